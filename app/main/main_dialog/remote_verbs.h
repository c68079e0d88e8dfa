// VDRemoteVerbs: the verbs of a second start's command line, run on the live
// main window. The frame's argument dispatch hands over every command line of
// two or more arguments; the test switches ("-testapi", "-version") answer
// here, everything else runs as verbs, in order, each acting as the user's
// own command would. An argument that is no verb is a file to load as a new
// dictation; the program's start refuses a line with a switch that would be
// taken so (FindUnknownSwitch) before it reaches here. The switches the start
// takes for itself are left out of the verbs' line wherever they stand
// (VerbLine), by the second start and the instance alike. The instance runs
// in a working folder of its own, so a second start names those files by
// their full paths and refuses one it cannot read (ResolveFilesToLoad).
//
// The verbs are a table: each row names a verb, the arguments it takes, what
// it needs of the selection and its handler. The checks run in the same
// order for every verb (selection, arguments), then the handler; the first
// verb that fails ends the run with its message in the reply. "-exit" quits
// the window after every other verb of its line has run, wherever it stands,
// and not when one of them failed.
//
// The part keeps no state: the main window builds one around its host for
// each command line. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class LDictation;

// The reply buffer a remote command may fill.
inline constexpr std::size_t kLRemoteReplySize = 8192;

// What the verbs need of the main window.
class VDRemoteVerbsHost {
public:
    virtual ~VDRemoteVerbsHost() = default;

    // ---- the window ----
    virtual void MinimizeWindow() = 0;
    virtual void RestoreWindow() = 0;
    virtual void Quit() = 0;

    // ---- the list and its selection ----
    // The selected rows' count; 0 while the list is not up.
    virtual int SelectedCount() = 0;
    // The one selected row's dictation, null unless exactly one is selected.
    virtual LDictation* SelectedDictation() = 0;
    // The listed dictation with the list id, null when none.
    virtual const LDictation* FindDictation(std::int32_t listId) = 0;
    // Pending notes written, the row with the dictation's file number
    // selected and shown; false (nothing done) when no row has it.
    virtual bool SelectFileNumber(std::uint32_t fileNumber) = 0;
    virtual void SelectAll() = 0;
    virtual void SelectNone() = 0;
    // The file number of the new dictation, 0 when none was made.
    virtual std::uint32_t NewDictation() = 0;
    // True when the file became a dictation.
    virtual bool LoadFile(const char* path) = 0;
    // The selected row renamed as an in-place edit would (the name may be
    // refused, leaving the old one).
    virtual void RenameSelected(const char* name) = 0;
    virtual void SetPriority(std::uint8_t priority) = 0;
    virtual void SetNotesTag(const char* tag, const char* value) = 0;
    virtual bool SendToDefault() = 0;
    virtual void DeleteSelected() = 0;

    // ---- the transport ----
    virtual void Play() = 0;
    // The recorded dictation's file number, 0 when nothing was started.
    virtual std::uint32_t Record() = 0;
    virtual void Stop() = 0;
    virtual void GoToStart() = 0;
    virtual void GoToEnd() = 0;
};

class VDRemoteVerbs {
public:
    explicit VDRemoteVerbs(VDRemoteVerbsHost& host)
        : m_host(host) {}

    // A whole command line (count arguments after the program path): the
    // test switches, else the verbs. Answers 0, -1 or -2 with the message in
    // reply (kLRemoteReplySize bytes).
    int RunCommand(int count, const char* const* args, char* reply);
    // The verbs, in order: each either succeeds or ends the run with its
    // message in reply ("OK" when no verb wrote one). Answers 0, -1 or -2.
    int RunVerbs(int count, const char* const* args, char* reply);

    // A command line (as RunCommand takes it) as the verbs see it: each of
    // startSwitches (the switches the start takes for itself) left out
    // wherever the verbs would take it for a file to load, so never where it
    // is a verb's value nor after a test switch that opens the line. Those
    // left out go to leftOut when it is given.
    static std::vector<const char*> VerbLine(int count, const char* const* args,
                                             std::span<const char* const> startSwitches,
                                             std::vector<const char*>* leftOut = nullptr);
    // The first argument of a command line (as RunCommand takes it) that
    // reads as a switch ('-' first) but is no test switch opening the verbs'
    // line (VerbLine), no verb, no verb's value and none of startSwitches:
    // RunVerbs would take it for a file to load. Null when there is none. A
    // file whose name begins with '-' is named as "./-name" or by its full
    // path.
    static const char* FindUnknownSwitch(int count, const char* const* args,
                                         std::span<const char* const> startSwitches);
    // A command line (as RunCommand takes it) as a second start hands it
    // over, into line: each argument RunVerbs would load as a file (neither
    // a verb, a verb's value nor a switch) named by its full path, resolved
    // in folder (the start's working folder) unless it is absolute; every
    // other argument, startSwitches among them, as it is. False, with the
    // reason recorded naming the file, for the first file this start cannot
    // read (missing, a folder, a pipe, a device or anything else that is no
    // regular file, no read permission) or whose full path the hand-over
    // would cut (259 bytes); a relative name without a folder (null) is
    // refused so too.
    static bool ResolveFilesToLoad(int count, const char* const* args, std::span<const char* const> startSwitches,
                                   const char* folder, std::vector<std::string>& line);

    // A tag "-dictdataset" accepts: an XML name without a namespace prefix
    // (letters, digits, '_', '-', '.', any non-ASCII character; not starting
    // with a digit, '-' or '.').
    static bool IsNotesTagName(const char* tag);

private:
    VDRemoteVerbsHost& m_host;
};
