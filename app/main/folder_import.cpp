/*
 * Imports a portable recorder's recordings in one of two ways: by recording the audio cable, or by
 * scanning a folder for files in the recorder formats. LDockImportRun picks the way from the
 * stored method. The scan collects files through LDockImportWalkFolder and LDockImportMatchFile
 * into a list that LDockImportAddFile keeps sorted by modification time. It then drops the files
 * already handled and loads the rest through the host, oldest first. After each file, MarkHandled
 * stores the last date and that second's paths, so an import that stops part-way resumes with the
 * next file.
 */
#include "app/main/folder_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/dialogs/dock_settings.h"
#include "app/dialogs/preferences/folder_auto_load_options.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "foundation/debug_log.h"
#include "foundation/file_paths.h"
#include "foundation/find_file.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "ui/window/message_box.h"
#include "ui/window/menus.h"
#include "ui/window/window.h"

namespace {

// The recorders' formats, matched in this order.
constexpr const char* kPatterns[] = {"*.wav", "*.mp3", "*.aifc", "*.caf", "*.ds2", "*.dss", "*.qcp",  "*.wma", "*.vox",
                                     "*.dct", "*.dvs", "*.aac",  "*.3gp", "*.act", "*.pcm", "*.aiff", "*.au",  "*.dvf",
                                     "*.flv", "*.gsm", "*.mid",  "*.moh", "*.MOD", "*.mpg", "*.mp2",  "*.m4a", "*.MSV",
                                     "*.mov", "*.rm",  "*.ram",  "*.rmj", "*.shn", "*.avi", "*.amr",  "*.ape", "*.flac",
                                     "*.mpc", "*.ogg", "*.spx",  "*.wv",  "*.VOC", "*.asf", "*.wmv"};

// A slash is added only when the folder lacks one, so ("/a", "b") and ("/a/", "b") both give
// "/a/b".
std::string JoinPath(const char* folder, const char* name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path + name;
}

// Splits the stored text on newlines. Empty pieces are skipped, including the one after the
// trailing newline that MarkHandled writes, and a null text gives an empty list.
std::vector<std::string> HandledPaths() {
    LStringLongTemplate<char> stored;
    kLDockLastDateFiles.ReadLong(stored);
    std::vector<std::string> paths;
    std::string text = stored.c_str() ? stored.c_str() : "";
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) paths.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

// Records a handled file: a later second starts the list anew.
void MarkHandled(const LDockFoundFile& file, std::int64_t& lastDate, std::vector<std::string>& handled) {
    // Example: handled holds "a" of second 100, and a file of second 101 clears the list before
    // adding itself. The list therefore only ever names files of the stored last date.
    if (file.time != lastDate) handled.clear();
    lastDate = file.time;
    handled.push_back(file.path);
    std::string joined;
    for (const std::string& path : handled)
        joined += path + '\n';
    // Both values are rewritten together so that they stay paired. A failed write is only logged,
    // and the import goes on.
    if (!kLDockLastDate.Write(file.time) || !kLDockLastDateFiles.Write(joined.c_str()))
        LDebugLog::Program().WriteJoined("Dock import: could not write the last date: %s", LFailureText());
}

// The record lies in the Send folder (the cable window sent it).
bool InSendFolder(const LDictation& dictation) {
    // Compares resolved paths, so a link or ".." in either path does not hide a match. A record
    // path without a slash, or a path that cannot be resolved, counts as outside the Send folder.
    const std::string record = dictation.recordPath;
    const std::size_t slash = record.rfind('/');
    if (slash == std::string::npos) return false;
    char send[PATH_MAX], folder[PATH_MAX];
    return ::realpath(LGetSendFolder(), send) && ::realpath(record.substr(0, slash).c_str(), folder) &&
           std::string(send) == folder;
}

}  // namespace

bool LDockImportHost::RunFolderOptions() {
    return LRunAutoLoadOptionsDialog(ImportWindow());
}

void LDockImportHost::OfferMethods() {
    LWindow* window = ImportWindow();
    if (!window) return;
    LPopupMenu menu;
    menu.Create(window, "");
    menu.AddItem(kLDockCommandCable, "Audio Cable Method");
    menu.AddItem(kLDockCommandFiles, "Audio File Transfer Method");
    // The chosen item's command goes to the window.
    menu.TrackAtMouse(window, false);
}

// upper_bound finds the first entry strictly later, so a new file goes after every file of equal
// time. Example: times [5,7,7,9] and a new 7 is inserted at index 3.
void LDockImportAddFile(std::vector<LDockFoundFile>& list, LDockFoundFile file, std::int64_t minimumTime) {
    if (file.time < minimumTime) return;
    const auto later =
        std::upper_bound(list.begin(), list.end(), file.time,
                         [](std::int64_t time, const LDockFoundFile& found) { return time < found.time; });
    list.insert(later, std::move(file));
}

void LDockImportMatchFile(const char* folder, std::vector<LDockFoundFile>& list, std::int64_t minimumTime) {
    struct stat info {};
    if (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return;
    // The program's own files are never taken in as new dictations.
    if (LIsInProgramFolders(folder)) return;
    // Each pattern makes its own pass over the folder, so files of the same second end up in
    // pattern order.
    for (const char* pattern : kPatterns) {
        LFindFile find;
        for (bool more = find.FindFirst(folder, pattern); more; more = find.FindNext()) {
            // Others may write the folder: a link is not followed, and a FIFO
            // or device is no recording. A recorder names its files in either
            // case, which the pattern already allowed.
            char path[kLPathSize];
            // A file whose path or lstat fails is skipped. Otherwise info now holds the file's own
            // modification time.
            if (!find.RegularFilePath(path, "") || ::lstat(path, &info) != 0) continue;
            LDockImportAddFile(list, {static_cast<std::int64_t>(info.st_mtime), path}, minimumTime);
        }
    }
}

void LDockImportWalkFolder(const char* folder, std::vector<LDockFoundFile>& list, std::int64_t minimumTime) {
    // LFindFile leaves out dot names and "__MACOSX"; a link is not a folder.
    LFindFile find;
    // Sub-folders are walked before this folder's files are matched. Since the list is sorted,
    // this order only decides ties of equal time.
    for (bool more = find.FindFirst(folder); more; more = find.FindNext()) {
        if (!find.IsFolder()) continue;
        const std::string sub = JoinPath(folder, find.Name());
        if (!LIsInProgramFolders(sub.c_str())) LDockImportWalkFolder(sub.c_str(), list, minimumTime);
    }
    LDockImportMatchFile(folder, list, minimumTime);
}

void LDockImportRun(LDockImportHost& host) {
    // Any other stored value does nothing.
    switch (kLDockMethod.Read()) {
    case 1: LDockImportScan(host); break;
    case 0: LDockImportFromCable(host); break;
    case -1: host.OfferMethods(); break;
    default: break;
    }
}

LDictation* LDockImportFromCable(LDockImportHost& host) {
    // The method is stored before the window runs, so the next import goes straight to the cable
    // even when nothing is recorded.
    kLDockMethod.Write(0);
    std::unique_ptr<LDictation> dictation(host.RecordFromCable());
    if (!dictation) return nullptr;
    if (InSendFolder(*dictation)) {
        // Sent on Done: it is listed with the sent ones, where its files are.
        return nullptr;
    }
    if (dictation->header.sampleRate != 0) {
        dictation->UpdateDuration();
        dictation->Save();
    }
    // Taken before the move: after a successful add the list owns the dictation and this pointer
    // may be empty.
    LDictation* added = dictation.get();
    if (!host.AddCableDictation(std::move(dictation))) {
        // Not listed: nothing would ever show or send it.
        if (dictation) dictation->DeleteFiles();
        return nullptr;
    }
    return added;
}

int LDockImportScan(LDockImportHost& host) {
    kLDockMethod.Write(1);
    // A cancelled options dialog scans nothing, but the method is already stored.
    if (!host.RunFolderOptions()) return 0;

    const bool onlyNew = kLDockOnlyNewFiles.On();
    std::int64_t lastDate = kLDockLastDate.Read();
    std::vector<std::string> handled = HandledPaths();
    char folder[260];
    kLDockFolder.Read(folder);

    std::vector<LDockFoundFile> files;
    // With only-new, files older than the last date are dropped during the scan, and those of that
    // same second are filtered below.
    const std::int64_t minimumTime = onlyNew ? lastDate : 0;
    if (kLDockRecursive.On())
        LDockImportWalkFolder(folder, files, minimumTime);
    else
        LDockImportMatchFile(folder, files, minimumTime);
    if (onlyNew) {
        // Files of the last date's second come in unless already handled
        // (an older setting without the list handled them all).
        std::erase_if(files, [&](const LDockFoundFile& file) {
            // Example: lastDate 100 and handled ["a"]; of a(100), b(100) and c(101), b and c
            // remain. With an empty list, every file of second 100 is dropped.
            return file.time == lastDate &&
                   (handled.empty() || std::find(handled.begin(), handled.end(), file.path) != handled.end());
        });
    }
    if (files.empty()) return 0;

    // SetImporting(false) runs on every way out of this function, including the break on Cancel.
    struct ImportingMark {
        LDockImportHost& host;
        explicit ImportingMark(LDockImportHost& h)
            : host(h) {
            host.SetImporting(true);
        }
        ~ImportingMark() { host.SetImporting(false); }
    } mark(host);

    int loaded = 0;
    for (const LDockFoundFile& file : files) {
        // Read again for each file.
        const bool autoSend = kLDockAutoSend.On();
        const bool ok = host.LoadFile(file.path.c_str(), autoSend);
        if (ok) {
            ++loaded;
        } else {
            LDebugLog::Program().WriteJoined("Dock import: %s did not load", file.path.c_str());
            char text[600];
            std::snprintf(text, sizeof text, "Failed to load file : %s", file.path.c_str());
            LWindow* window = host.ImportWindow();
            LMessageBox box(window ? window->RootView() : nullptr, text, "Dictation Load Failed");
            box.SetStyle(kMessageBoxWarning);
            box.SetButtons("Continue", "Cancel", nullptr);
            // Any answer but Continue stops here, before the mark, so an only-new import offers
            // this file again. With Continue, the file is marked handled below and its source is
            // kept.
            if (box.Run() != kMessageBoxButton1) break;
        }
        // Files come oldest first, so lastDate only rises as the loop goes on.
        MarkHandled(file, lastDate, handled);
        // A source is deleted only once its dictation holds it.
        if (ok && kLDockDeleteFiles.On() && ::unlink(file.path.c_str()) != 0)
            LDebugLog::Program().WriteJoined("Dock import: could not delete %s", file.path.c_str());
    }
    // Only the files that loaded are counted.
    return loaded;
}
