// Folder and dock import: a portable recorder's recordings come in either
// through the audio cable (the dock transfer window records the sound input
// into a new dictation) or as files copied from a folder (each file becomes
// a new dictation, oldest first, optionally sent at once). The method is
// chosen once and kept as "Dock"/"Method" (0 cable, 1 files, -1 not chosen).
//
// The file scan walks the "Dock"/"Folder" (its sub-folders first, when
// "Recursive"), matching the recorder formats' extensions in any case; names
// beginning with '.' or "__MACOSX" are never entered, links are not
// followed and only regular files are taken. With "OnlyNewFiles" a file comes in once: "LastDate" holds
// the time of the last file handled and "LastDateFiles" the paths handled
// within that second, so an import stopped between two files of the same
// second resumes with the one not yet handled. The source of a file that
// failed to load is never deleted.
//
// The main window drives it through LDockImportHost. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LDictation;
class LWindow;

// One file found by the scan: its modification time (seconds) and path.
struct LDockFoundFile {
    std::int64_t time = 0;
    std::string path;
};

// What the import asks of the main window.
class LDockImportHost {
public:
    virtual ~LDockImportHost() = default;
    // The parent of the import's questions and dialogs.
    virtual LWindow* ImportWindow() = 0;
    // Loads the file as a new dictation of the Current list (and sends it to
    // the default recipient when asked); false when it did not become one.
    virtual bool LoadFile(const char* path, bool autoSend) = 0;
    // Set while the import runs (the transport keeps still); cleared on
    // every way out.
    virtual void SetImporting(bool importing) = 0;
    // The folder options; false when the user cancels.
    virtual bool RunFolderOptions();
    // The cable: records a new dictation (the dock transfer window), or
    // none; the caller owns it.
    virtual LDictation* RecordFromCable() = 0;
    // Takes the cable's dictation into the Current list and selects it. On
    // false the dictation is handed back in the pointer, and the import
    // deletes its files.
    virtual bool AddCableDictation(std::unique_ptr<LDictation>&& dictation) = 0;
    // Offers the two methods (commands 1011 cable, 1012 files).
    virtual void OfferMethods();
};

// Commands of the method menu.
inline constexpr std::uint32_t kLDockCommandCable = 1011;
inline constexpr std::uint32_t kLDockCommandFiles = 1012;

// By "Dock"/"Method": 1 files, 0 cable, -1 offers the methods.
void LDockImportRun(LDockImportHost& host);
// The audio cable method; the new dictation (owned by the Current list), or
// null (also when the cable window sent it at once: it then stays in the
// Send folder, listed with the sent dictations).
LDictation* LDockImportFromCable(LDockImportHost& host);
// The file method; the number of files that became dictations.
int LDockImportScan(LDockImportHost& host);

// The scan. Files older than minimumTime are left out; the list stays
// sorted by time, files of equal time in the order found.
void LDockImportWalkFolder(const char* folder, std::vector<LDockFoundFile>& list, std::int64_t minimumTime);
void LDockImportMatchFile(const char* folder, std::vector<LDockFoundFile>& list, std::int64_t minimumTime);
void LDockImportAddFile(std::vector<LDockFoundFile>& list, LDockFoundFile file, std::int64_t minimumTime);
