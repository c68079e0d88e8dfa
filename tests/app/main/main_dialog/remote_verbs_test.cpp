// The verbs table of a second start, run against a fake window that logs
// what each verb asked of it: the checks every verb goes through (selection,
// arguments) in their order, each verb's effect and reply, and a run that
// stops at the first failing verb with the effects of the verbs before it.
// The files of a second start's line, named by their full paths as the start
// resolves them in its own working folder, and refused when it cannot read
// them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/main/argument_dispatch.h"
#include "app/main/main_dialog/remote_verbs.h"
#include "dictation/dictation_record.h"
#include "foundation/argument_block.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "tests/support/test_support.h"

namespace {

class FakeHost final : public VDRemoteVerbsHost {
public:
    FakeHost()
        : dictation("/nowhere/none.ddf") {
        LFormatToBufferN(dictation.header.name, sizeof dictation.header.name, "%s", "Memo");
        dictation.header.fileNumber = 4711;
        dictation.header.duration = 3725;
        dictation.listId = 3;
    }

    void MinimizeWindow() override { Log("minimize"); }
    void RestoreWindow() override { Log("restore"); }
    void Quit() override { Log("quit"); }
    int SelectedCount() override { return selected; }
    LDictation* SelectedDictation() override { return selected == 1 ? &dictation : nullptr; }
    const LDictation* FindDictation(std::int32_t listId) override {
        return listId == dictation.listId && !deletedOnRename ? &dictation : nullptr;
    }
    bool SelectFileNumber(std::uint32_t fileNumber) override {
        Log("select " + std::to_string(fileNumber));
        if (fileNumber != dictation.header.fileNumber) return false;
        selected = 1;
        return true;
    }
    void SelectAll() override {
        Log("select all");
        selected = 2;
    }
    void SelectNone() override {
        Log("select none");
        selected = 0;
    }
    std::uint32_t NewDictation() override {
        Log("new");
        return newFileNumber;
    }
    bool LoadFile(const char* path) override {
        Log(std::string("load ") + path);
        return loadWorks;
    }
    void RenameSelected(const char* name) override {
        Log(std::string("rename ") + name);
        if (renameWorks) LFormatToBufferN(dictation.header.name, sizeof dictation.header.name, "%s", name);
    }
    void SetPriority(std::uint8_t priority) override { Log("priority " + std::to_string(priority)); }
    void SetNotesTag(const char* tag, const char* value) override { Log(std::string("tag ") + tag + "=" + value); }
    bool SendToDefault() override {
        Log("send");
        return sendWorks;
    }
    void DeleteSelected() override { Log("delete"); }
    void Play() override { Log("play"); }
    std::uint32_t Record() override {
        Log("record");
        return recordFileNumber;
    }
    void Stop() override { Log("stop"); }
    void GoToStart() override { Log("start"); }
    void GoToEnd() override { Log("end"); }

    void Log(const std::string& call) { log += (log.empty() ? "" : ", ") + call; }

    LDictation dictation;
    int selected = 0;
    std::uint32_t newFileNumber = 12;
    std::uint32_t recordFileNumber = 13;
    bool loadWorks = true;
    bool renameWorks = true;
    bool deletedOnRename = false;
    bool sendWorks = true;
    std::string log;
};

struct VerbRun {
    int status;
    std::string reply;
};

VerbRun RunVerbs(FakeHost& host, const std::vector<const char*>& args) {
    std::string reply(kLRemoteReplySize, '\xAA');
    const int status = VDRemoteVerbs(host).RunCommand(static_cast<int>(args.size()), args.data(), reply.data());
    return {status, reply.substr(0, reply.find('\0'))};
}

std::string Line(const std::vector<const char*>& args) {
    std::string line;
    for (const char* a : args)
        line += std::string("[") + a + "]";
    return line;
}

// Each verb with the arguments it takes and what it needs of the selection.
struct VerbNeeds {
    const char* verb;
    int arguments;
    enum { kNothing, kOne, kSome } selection;
};

const VerbNeeds kVerbs[] = {
    {"-winminimize", 0, VerbNeeds::kNothing},    {"-winrestore", 0, VerbNeeds::kNothing},
    {"-exit", 0, VerbNeeds::kNothing},           {"-dictcreate", 0, VerbNeeds::kNothing},
    {"-dictcreatedateget", 0, VerbNeeds::kOne},  {"-dictcreatetimeget", 0, VerbNeeds::kOne},
    {"-dictselect", 1, VerbNeeds::kNothing},     {"-dictselectall", 0, VerbNeeds::kNothing},
    {"-dictselectnone", 0, VerbNeeds::kNothing}, {"-dictidget", 0, VerbNeeds::kOne},
    {"-dictnameset", 1, VerbNeeds::kOne},        {"-dictpriorityset", 1, VerbNeeds::kSome},
    {"-dictdataset", 2, VerbNeeds::kOne},        {"-dictsend", 0, VerbNeeds::kSome},
    {"-dictdelete", 0, VerbNeeds::kSome},        {"-useridget", 0, VerbNeeds::kNothing},
    {"-usernameget", 0, VerbNeeds::kNothing},    {"-useremailget", 0, VerbNeeds::kNothing},
    {"-usercompanyget", 0, VerbNeeds::kNothing}, {"-audioplay", 0, VerbNeeds::kOne},
    {"-audiorecord", 0, VerbNeeds::kNothing},    {"-audiostop", 0, VerbNeeds::kNothing},
    {"-audioseekstart", 0, VerbNeeds::kOne},     {"-audioseekend", 0, VerbNeeds::kOne},
    {"-audiodurationget", 0, VerbNeeds::kOne},
};

TEST(RemoteVerbsTable, a_verb_short_of_its_arguments_does_nothing) {
    for (const VerbNeeds& needs : kVerbs) {
        SCOPED_TRACE(needs.verb);
        for (int given = 0; given < needs.arguments; ++given) {
            FakeHost host;
            host.selected = 1;
            std::vector<const char*> args = {needs.verb};
            for (int a = 0; a < given; ++a)
                args.push_back("x");
            EXPECT_EQ(RunVerbs(host, args).reply, "Argument missing");
            EXPECT_EQ(RunVerbs(host, args).status, -1);
            EXPECT_EQ(host.log, "");
        }
    }
}

TEST(RemoteVerbsTable, the_selection_is_checked_before_the_arguments) {
    for (const VerbNeeds& needs : kVerbs) {
        SCOPED_TRACE(needs.verb);
        for (const int selected : {0, 2}) {
            FakeHost host;
            host.selected = selected;
            const VerbRun r = RunVerbs(host, {needs.verb});
            const bool refused = needs.selection == VerbNeeds::kOne    ? selected != 1
                                 : needs.selection == VerbNeeds::kSome ? selected < 1
                                                                       : false;
            if (!refused) continue;
            EXPECT_EQ(r.status, -1);
            EXPECT_EQ(r.reply, selected == 0 ? "No dictation selected" : "Too many dictations selected");
            EXPECT_EQ(host.log, "");
        }
    }
}

TEST(RemoteVerbsTable, each_verb_acts_and_replies) {
    struct Case {
        std::vector<const char*> args;
        int status;
        const char* reply;
        const char* log;
    };
    const Case cases[] = {
        {{"-winminimize", "-winrestore", "-exit"}, 0, "OK", "minimize, restore, quit"},
        // The quit comes after the whole line, wherever it stands, once.
        {{"-exit", "-dictcreate", "-dictselect", "4711", "-dictnameset", "after-exit"},
         0,
         "12",
         "new, select 4711, rename after-exit, quit"},
        {{"-exit", "-winminimize", "-exit"}, 0, "OK", "minimize, quit"},
        {{"-dictcreate"}, 0, "12", "new"},
        {{"-dictselect", "4711"}, 0, "OK", "select 4711"},
        {{"-dictselect", "4712"}, -1, "Dictation with ID not found: 4712", "select 4712"},
        {{"-dictselect", "04711"}, -1, "Invalid dictation ID: 04711", ""},
        {{"-dictselect", "+4711"}, -1, "Invalid dictation ID: +4711", ""},
        {{"-dictselect", "4711", "-dictidget"}, 0, "4711", "select 4711"},
        {{"-dictselect", "4711", "-audiodurationget"}, 0, "62:05", "select 4711"},
        {{"-dictselect", "4711", "-dictcreatedateget"}, 0, "", "select 4711"},
        {{"-dictselectall", "-dictpriorityset", "low"}, 0, "OK", "select all, priority 20"},
        {{"-dictselectall", "-dictpriorityset", "normal"}, 0, "OK", "select all, priority 50"},
        {{"-dictselectall", "-dictpriorityset", "high"}, 0, "OK", "select all, priority 100"},
        {{"-dictselectall", "-dictpriorityset", "urgent"}, -1, "Invalid priority: urgent", "select all"},
        {{"-dictselectall", "-dictsend", "-dictdelete"}, 0, "OK", "select all, send, delete"},
        {{"-dictselectall", "-dictselectnone", "-dictsend"}, -1, "No dictation selected", "select all, select none"},
        {{"-dictselect", "4711", "-dictdataset", "Client", "Smith"}, 0, "OK", "select 4711, tag Client=Smith"},
        {{"-dictselect", "4711", "-dictdataset", "1st", "x"}, -1, "Invalid tag", "select 4711"},
        {{"-dictselect", "4711", "-dictnameset", "  Letter "}, 0, "OK", "select 4711, rename   Letter "},
        {{"-dictselect", "4711", "-audioplay", "-audioseekstart", "-audioseekend", "-audiostop"},
         0,
         "OK",
         "select 4711, play, start, end, stop"},
        {{"-audiorecord"}, 0, "13", "record"},
        {{"/tmp/a.wav", "/tmp/b.wav"}, 0, "OK", "load /tmp/a.wav, load /tmp/b.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Line(c.args));
        FakeHost host;
        const VerbRun r = RunVerbs(host, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reply, c.reply);
        EXPECT_EQ(host.log, c.log);
    }
}

TEST(RemoteVerbsTable, a_failing_verb_ends_the_run) {
    struct Case {
        std::vector<const char*> args;
        void (*fault)(FakeHost& host);
        int status;
        const char* reply;
        const char* log;
    };
    const Case cases[] = {
        {{"-dictselect", "4711", "-dictsend", "-dictdelete"},
         [](FakeHost& host) { host.sendWorks = false; },
         -1,
         "Send failed",
         "select 4711, send"},
        {{"-dictcreate", "-exit"},
         [](FakeHost& host) { host.newFileNumber = 0; },
         -1,
         "Couldn't create dictation",
         "new"},
        {{"-exit", "-dictcreate"},
         [](FakeHost& host) { host.newFileNumber = 0; },
         -1,
         "Couldn't create dictation",
         "new"},
        {{"-audiorecord", "-exit"},
         [](FakeHost& host) { host.recordFileNumber = 0; },
         -1,
         "Couldn't start recording",
         "record"},
        {{"-winminimize", "/tmp/a.wav", "-exit"},
         [](FakeHost& host) { host.loadWorks = false; },
         -2,
         "Couldn't load file: /tmp/a.wav",
         "minimize, load /tmp/a.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Line(c.args));
        FakeHost host;
        c.fault(host);
        const VerbRun r = RunVerbs(host, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reply, c.reply);
        EXPECT_EQ(host.log, c.log);
    }
}

TEST(RemoteVerbsTable, a_refused_name_is_no_success) {
    struct Case {
        const char* name;
        bool renameWorks;
        bool deleted;
        int status;
    };
    const Case cases[] = {
        {"Letter", true, false, 0},
        {"Letter", false, false, -1},  // the old name stayed
        {" Memo ", false, false, 0},   // the same name, blanks trimmed
        {"Letter", true, true, -1},    // the dictation went
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.renameWorks = c.renameWorks;
        host.deletedOnRename = c.deleted;
        const VerbRun r = RunVerbs(host, {"-dictselect", "4711", "-dictnameset", c.name, "-exit"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reply, c.status == 0 ? std::string("OK") : std::string("Invalid dictation name: ") + c.name);
        EXPECT_EQ(host.log.find("quit") != std::string::npos, c.status == 0);
    }
}

// A start refuses a line whose switch the verbs would take for a file to
// load; a verb's value and a file named by its path are no switches.
TEST(RemoteVerbsTable, an_unknown_switch_is_one_the_verbs_would_load_as_a_file) {
    struct Case {
        std::vector<const char*> args;
        const char* unknown;  // "" when there is none
    };
    const Case cases[] = {
        {{"-nosuchverb"}, "-nosuchverb"},
        {{"-dictcreate", "-nosuchverb", "-exit"}, "-nosuchverb"},
        {{"-"}, "-"},
        {{"-dictselect", "4711", "-dictnameset", "-draft-"}, ""},
        {{"-dictselect", "4711", "-dictdataset", "Client", "-x"}, ""},
        {{"-dictnameset"}, ""},  // short of its value: the verb says so
        {{"./-letter.wav", "/tmp/-letter.wav"}, ""},
        {{"-testapi", "-anything"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Line(c.args));
        const char* found = VDRemoteVerbs::FindUnknownSwitch(static_cast<int>(c.args.size()), c.args.data(), {});
        EXPECT_STREQ(found ? found : "", c.unknown);
        // The verbs take that one, and no other switch, for a file.
        FakeHost host;
        host.selected = 1;
        RunVerbs(host, c.args);
        EXPECT_EQ(host.log.find("load -") != std::string::npos, *c.unknown != 0) << host.log;
        if (*c.unknown) {
            EXPECT_NE(host.log.find(std::string("load ") + c.unknown), std::string::npos) << host.log;
        }
    }
    // Every verb is known, whatever its values read like.
    for (const VerbNeeds& needs : kVerbs) {
        std::vector<const char*> args = {needs.verb};
        args.resize(1 + needs.arguments, "-value");
        EXPECT_EQ(VDRemoteVerbs::FindUnknownSwitch(static_cast<int>(args.size()), args.data(), {}), nullptr)
            << needs.verb;
    }
    // The start's own switches, which the verbs do not know, are passed in.
    const char* line[] = {"-winminimize", "-installer", "-install"};
    EXPECT_STREQ(VDRemoteVerbs::FindUnknownSwitch(3, line, kLStartSwitches), "-install");
}

// The switches the start takes for itself leave the verbs' line wherever
// they stand, so neither side of the hand-over takes one for a file; as a
// verb's value, or on a test switch's line, each is the text it is.
// "-version" is the line's own only where it opens what the verbs see.
TEST(RemoteVerbsTable, the_starts_own_switches_leave_the_verbs_line_wherever_they_stand_but_as_a_value) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> verbs;    // what RunCommand gets
        std::vector<std::string> leftOut;  // what the start takes
        const char* unknown;               // "" when there is none
    };
    const Case cases[] = {
        {{"-installer"}, {}, {"-installer"}, ""},
        {{"-dictcreate", "-installer"}, {"-dictcreate"}, {"-installer"}, ""},
        {{"-dictcreate", "-installer", "-dictidget"}, {"-dictcreate", "-dictidget"}, {"-installer"}, ""},
        {{"letter.wav", "-scheduled_launch", "-surveysched"},
         {"letter.wav"},
         {"-scheduled_launch", "-surveysched"},
         ""},
        {{"-dictnameset", "-installer"}, {"-dictnameset", "-installer"}, {}, ""},
        {{"-dictdataset", "-surveysched", "-installer"}, {"-dictdataset", "-surveysched", "-installer"}, {}, ""},
        {{"-dictcreate", "-dictnameset", "-version"}, {"-dictcreate", "-dictnameset", "-version"}, {}, ""},
        {{"-installer", "-version"}, {"-version"}, {"-installer"}, ""},
        {{"-installer", "-testapi", "-installer"}, {"-testapi", "-installer"}, {"-installer"}, ""},
        {{"-testapi", "-surveysched"}, {"-testapi", "-surveysched"}, {}, ""},
        {{"-dictcreate", "-version"}, {"-dictcreate", "-version"}, {}, "-version"},
        {{"-installer", "-dictcreate", "-testapi", "x"}, {"-dictcreate", "-testapi", "x"}, {"-installer"}, "-testapi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Line(c.args));
        const int count = static_cast<int>(c.args.size());
        std::vector<const char*> leftOut;
        const std::vector<const char*> verbs = VDRemoteVerbs::VerbLine(count, c.args.data(), kLStartSwitches, &leftOut);
        EXPECT_EQ(std::vector<std::string>(verbs.begin(), verbs.end()), c.verbs);
        EXPECT_EQ(std::vector<std::string>(leftOut.begin(), leftOut.end()), c.leftOut);
        const char* found = VDRemoteVerbs::FindUnknownSwitch(count, c.args.data(), kLStartSwitches);
        EXPECT_STREQ(found ? found : "", c.unknown);
        // The verbs, given what is left, load none of the start's switches
        // as a file.
        FakeHost host;
        host.selected = 1;
        RunVerbs(host, verbs);
        for (const char* own : kLStartSwitches)
            EXPECT_EQ(host.log.find(std::string("load ") + own), std::string::npos) << host.log;
    }
}

// A second start's line as the instance gets it, or why the start refused
// it ("" when it did not).
struct Resolved {
    std::vector<std::string> line;
    std::string refusal;
};

Resolved Resolve(const std::vector<const char*>& args, const char* folder) {
    Resolved r;
    LClearFailure();
    if (!VDRemoteVerbs::ResolveFilesToLoad(static_cast<int>(args.size()), args.data(), kLStartSwitches, folder, r.line))
        r.refusal = LFailureText();
    return r;
}

// A start in a folder of files as sox and a user leave them names each file
// to load by its full path there, and the verbs' own values as they are.
TEST(RemoteVerbsTable, a_second_start_names_its_files_by_full_paths_and_refuses_those_it_cannot_read) {
    const std::string folder = vd::test::MakeTempDir("started here");
    const std::string elsewhere = vd::test::MakeTempDir("elsewhere");
    for (const std::string& file : {folder + "/letter.wav", folder + "/-note.wav",
                                    folder + "/clinic letter \xC3\xA9.wav", elsewhere + "/memo.wav"})
        ASSERT_TRUE(vd::test::WriteFileBytes(file, "RIFF")) << file;
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
    const std::string absolute = elsewhere + "/./memo.wav", none = elsewhere + "/none.wav";
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> line;  // "@" stands for the start's folder
        const char* refused;            // "" when the line is handed over, else the file named
    };
    const Case cases[] = {
        {{"letter.wav"}, {"@/letter.wav"}, ""},
        {{"./-note.wav"}, {"@/-note.wav"}, ""},
        {{".//./-note.wav"}, {"@/-note.wav"}, ""},
        {{"clinic letter \xC3\xA9.wav"}, {"@/clinic letter \xC3\xA9.wav"}, ""},
        {{absolute.c_str()}, {absolute}, ""},
        {{"sub/../letter.wav"}, {"@/sub/../letter.wav"}, ""},
        {{"-dictselectnone", "letter.wav", "-dictnameset", "letter.wav", "-dictdataset", "Ref", "./x"},
         {"-dictselectnone", "@/letter.wav", "-dictnameset", "letter.wav", "-dictdataset", "Ref", "./x"},
         ""},
        {{"-testapi", "letter.wav"}, {"-testapi", "letter.wav"}, ""},
        {{"-installer", "-winrestore"}, {"-installer", "-winrestore"}, ""},
        {{"missing.wav"}, {}, "missing.wav"},
        {{"letter.wav", "./gone/-note.wav"}, {}, "./gone/-note.wav"},
        {{"sub"}, {}, "sub"},
        {{"."}, {}, "."},
        {{"./"}, {}, "./"},
        {{""}, {}, ""},
        {{none.c_str()}, {}, "none.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Line(c.args));
        const Resolved r = Resolve(c.args, folder.c_str());
        if (*c.refused || c.line.empty()) {
            EXPECT_NE(r.refusal.find("Cannot open the file \""), std::string::npos) << r.refusal;
            EXPECT_NE(r.refusal.find(c.refused), std::string::npos) << r.refusal;
            continue;
        }
        EXPECT_EQ(r.refusal, "");
        std::vector<std::string> wanted;
        for (const std::string& arg : c.line)
            wanted.push_back(arg[0] == '@' ? folder + arg.substr(1) : arg);
        EXPECT_EQ(r.line, wanted);
    }
    // The reason names the path the start looked at, in the system's words
    // (Python's, as the file system told it).
    const vd::test::ToolResult python =
        vd::test::RunTool({vd::test::SystemPython(), "-c",
                           "import os, sys\nfor p in sys.argv[1:]:\n    try:\n        open(p).close()\n"
                           "    except OSError as e:\n        print(p + ': ' + os.strerror(e.errno))",
                           folder + "/missing.wav", folder + "/sub"});
    ASSERT_EQ(python.exitCode, 0) << python.err;
    for (const char* name : {"missing.wav", "sub"}) {
        const std::string refusal = Resolve({name}, folder.c_str()).refusal;
        EXPECT_NE(python.out.find(refusal.substr(refusal.find('\n') + 1) + "\n"), std::string::npos)
            << refusal << " / " << python.out;
    }
    // Without a working folder a relative name cannot be resolved; an
    // absolute one still can.
    EXPECT_NE(Resolve({"letter.wav"}, nullptr).refusal.find("letter.wav"), std::string::npos);
    EXPECT_EQ(Resolve({absolute.c_str()}, nullptr).line, std::vector<std::string>{absolute});
    // A full path the hand-over would cut names another file: refused.
    std::string deep = folder;
    while (deep.size() < static_cast<std::size_t>(kLArgumentSlotSize)) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep;
    }
    ASSERT_TRUE(vd::test::WriteFileBytes(deep + "/long.wav", "RIFF"));
    const std::string tail = deep.substr(folder.size() + 1) + "/long.wav";
    EXPECT_NE(Resolve({tail.c_str()}, folder.c_str()).refusal.find("longer than 259 bytes"), std::string::npos);
}

// Only a regular file is a recording: the instance would wait for ever on a
// pipe's writer, and read a device or a socket it cannot open without end,
// its box meanwhile holding every later line. The start refuses each one
// as it refuses a missing file, naming it; a link is judged by what it names.
TEST(RemoteVerbsTable, a_second_start_refuses_a_pipe_a_socket_or_a_device_as_it_refuses_a_missing_file) {
    const std::string folder = vd::test::MakeTempDir("specials");
    ASSERT_TRUE(vd::test::WriteFileBytes(folder + "/letter.wav", "RIFF"));
    ASSERT_EQ(mkfifo((folder + "/pipe.wav").c_str(), 0600), 0);
    const int listening = vd::test::BindUnixSocketFile(folder + "/socket.wav");
    ASSERT_GE(listening, 0) << std::strerror(errno);
    ASSERT_EQ(symlink("pipe.wav", (folder + "/link to pipe.wav").c_str()), 0);
    ASSERT_EQ(symlink("letter.wav", (folder + "/link to letter.wav").c_str()), 0);
    for (const char* name : {"pipe.wav", "socket.wav", "link to pipe.wav", "/dev/zero", "/dev/urandom", "/dev/null"}) {
        SCOPED_TRACE(name);
        const std::string path = name[0] == '/' ? std::string(name) : folder + "/" + name;
        const Resolved r = Resolve({"-dictselectnone", name, "-dictcreate"}, folder.c_str());
        EXPECT_EQ(r.refusal, std::string("Cannot open the file \"") + name +
                                 "\". Check it exists and you have read access.\n" + path + ": Not a regular file");
    }
    EXPECT_EQ(Resolve({"link to letter.wav"}, folder.c_str()).line,
              std::vector<std::string>{folder + "/link to letter.wav"});
    close(listening);
}

// A file the user may not read is refused by the start, not handed to an
// instance that could not read it either. Root reads every file: the check
// then runs as another user (65534) in a child.
TEST(RemoteVerbsTable, a_second_start_refuses_a_file_it_may_not_read) {
    const std::string folder = vd::test::MakeReachableTempDir();
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/private letter.wav";
    ASSERT_TRUE(vd::test::WriteFileBytes(file, "RIFF"));
    ASSERT_EQ(chmod(file.c_str(), 0200), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const Resolved r = Resolve({"private letter.wav"}, folder.c_str());
        const std::string told = r.refusal.empty() ? "handed over" : r.refusal;
        _exit(write(pipeFds[1], told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0 : 4);
    }
    close(pipeFds[1]);
    std::string told;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(told.find("Cannot open the file \"private letter.wav\""), std::string::npos) << told;
    EXPECT_NE(told.find(file + ": " + std::strerror(EACCES)), std::string::npos) << told;
    vd::test::RunTool({"rm", "-rf", folder});
}

TEST(RemoteVerbsTable, notes_tags_are_xml_names_without_a_prefix) {
    for (const char* tag : {"Client", "_x", "a-b.c", "\xC3\xA9t\xC3\xA9", "A1"})
        EXPECT_TRUE(VDRemoteVerbs::IsNotesTagName(tag)) << tag;
    for (const char* tag : {"", "1st", "-a", ".a", "a b", "ns:tag", "a<b", "a&b"})
        EXPECT_FALSE(VDRemoteVerbs::IsNotesTagName(tag)) << tag;
    EXPECT_FALSE(VDRemoteVerbs::IsNotesTagName(nullptr));
}

}  // namespace
