// MainDialog: loading audio files and dictation containers as dictations of
// the Current folder, from the open panel, the command line, drops and
// folder trees.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "app/dialogs/dictation/decryption_key_dialog.h"
#include "app/dialogs/folder_settings.h"
#include "app/main/main_dialog.h"
#include "app/tasks/dictation_tasks.h"
#include "audio/formats/open_by_type.h"
#include "dictation/sending/recipient_access.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "ui/controls/drag_drop/dragged_files.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/window/message_box.h"

namespace {

using LLoadAudioTask = LDictationTask<LReloadRequest, LRunReloadDictation>;
using LLoadContainerTask = LDictationTask<LLoadDictationRequest, LLoadAudioFileAsDictation>;
using LSendLoadedTask = LDictationTask<LSendingRequest, LSendingDictation>;

// The open panel's groups: every type the program reads, then one group
// per format.
constexpr char kLoadFilter[] =
    "Audio Files\0*.wav;*.mp3;*.oga;*.ogg;*.wma;*.aif;*.aiff;*.aifc;*.au;*.ra;*.ram;*.rm;*.rmj;*.flac;*.aac;*.caf;"
    "*.gsm;*.3ga;*.vox;*.raw;*.ds2;*.dct;*.m4a;*.mp4;*.m4b;*.m4r;*.mov;*.mp2;*.mpc;*.mpga;*.shn;*.amr;*.ape;*.spx;"
    "*.opus;*.wv;*.mid;*.smf;*.voc;*.moh\0"
    "CD Audio Tracks (*.cda)\0*.cda\0"
    "Video Files\0*.mp4;*.mov;*.m4v;*.avi;*.wmv\0"
    "Wave Files (*.wav)\0*.wav\0"
    "MPEG Layer-3 Files (*.mp3, *.mp2, *.mpga)\0*.mp3;*.mp2;*.mpga\0"
    "Ogg Vorbis Files (*.oga, *.ogg)\0*.oga;*.ogg\0"
    "Windows Media Audio Files (*.wma)\0*.wma\0"
    "Apple AIFF Files (*.aif, *.aiff, *.aifc)\0*.aif;*.aiff;*.aifc\0"
    "Sun AU Files (*.au)\0*.au\0"
    "Real Audio Files (*.ra, *.ram, *.rm, *.rmj)\0*.ra;*.ram;*.rm;*.rmj\0"
    "FLAC Files (*.flac)\0*.flac\0"
    "AAC Files (*.aac, *.m4a, *.m4b)\0*.aac;*.m4a;*.m4b\0"
    "Dictation Files (*.dct)\0*.dct\0"
    "All Files\0*.*\0\0";

// Only the extension decides, compared without case, so "Memo.DCT" also counts as a container.
bool IsContainer(const char* path) {
    char extension[260] = {};
    LPathGetExtension(extension, path);
    return strcasecmp(extension, ".dct") == 0;
}

// Accepts containers and any extension the sound layer supports; an empty extension is refused
// before the sound layer is asked.
bool IsLoadable(const char* path) {
    char extension[260] = {};
    LPathGetExtension(extension, path);
    return strcasecmp(extension, ".dct") == 0 || (extension[0] && LIsSupportedSoundFileExtension(extension));
}

// Skips every dot name, which covers "." and "..", and any name beginning with "__MACOSX", since
// only the first eight characters are compared.
bool IsSkippedName(const char* name) {
    return name[0] == '.' || std::strncmp(name, "__MACOSX", 8) == 0;
}

}  // namespace

// The panel opens in the folder last saved in settings, or in the music folder when none is saved;
// the folder is written back only after the panel is accepted. Each chosen path is loaded on its
// own, so one failure does not stop the rest.
void MainDialog::LoadFiles(bool send) {
    char music[260] = {};
    LGetMusicFolder(music);
    char folder[kLSettingsTextSize] = {};
    kLLoadFolder.ReadOr(music, folder);
    LStringList paths;
    if (!LChooseFilesToOpen(RootView(), &paths, send ? "Load and Send File(s)" : "Load File(s)", folder, kLoadFilter,
                            "wav", nullptr, nullptr))
        return;
    kLLoadFolder.Write(folder);
    for (const char* path : paths)
        LoadFile(path, send);
}

void MainDialog::LoadAndSend() {
    if (LRecipientGetDefault() != kLRecipientNone) return LoadFiles(true);
    const std::uint8_t index = LRecipientCountUsed();
    if (index == kLRecipientNone) return;
    if (RunRecipientProperties(this, index)) LoadFiles(true);
}

// Returns true only when the dictation ends up either in the Current list or sent; an empty or
// null path fails before anything is stopped or made.
bool MainDialog::LoadFile(const char* path, bool send) {
    if (!path || !*path) return false;
    // Playback is stopped and the notes are saved before a new dictation joins the list.
    StopTransport();
    CommitNotes();
    char title[260] = {};
    LPathGetTitle(title, path);
    // The file's name comes from outside: it names the dictation only as a
    // valid file name (no controls, no reordering characters, UTF-8).
    char name[kLPathSize] = {};
    LMakeValidFileName(title, name);
    // The dictation is made first and the load fills it in; its listId is kept so a failed load
    // can delete it by id.
    LDictation* dictation = m_dictationList.AddNew(name);
    if (!dictation) {
        LMessageBoxCritical(this, "A new dictation could not be made for the file.", "Load File(s)");
        return false;
    }
    const std::int32_t id = dictation->listId;
    bool loaded = false;
    if (!IsContainer(path)) {
        LReloadRequest request;
        request.dictation = dictation;
        std::uint8_t ask = 1;
        LOpenFileContext context(&ask, this);
        if (LOpenSoundFileByType(request.source, path, context, false, nullptr) == kOpenSoundFileOk) {
            // With more than two channels no load task runs: only the channel count is recorded,
            // and the check further down reports the file and discards it.
            if (request.source->Channels() > 2) {
                dictation->header.channels = request.source->Channels();
            } else {
                LLoadAudioTask task("Load File(s)", request);
                loaded = task.Run(RootView()) == kLDone;
            }
        }
    } else {
        LLoadDictationRequest request;
        request.dictation = dictation;
        std::snprintf(request.path, sizeof request.path, "%s", path);
        {
            LLoadContainerTask task("Loading file", request);
            loaded = task.Run(RootView()) == kLDone;
        }
        // A container that failed because it needs a key gets exactly one retry, with the key the
        // user types; cancelling the key dialog leaves the load failed.
        if (!loaded && request.needsKey) {
            LDecryptionKeyDialog keyDialog(title, request.userId);
            if (keyDialog.Run(this)) {
                std::snprintf(request.key, sizeof request.key, "%s", keyDialog.Key().c_str());
                request.needsKey = false;
                LLoadContainerTask task("Loading file", request);
                loaded = task.Run(RootView()) == kLDone;
            }
        }
    }
    // The channel check covers both kinds of load, since a container can also bring in more than
    // two channels; forcing loaded to false makes the dictation be deleted below.
    if (loaded || dictation->header.channels > 2) {
        if (dictation->header.channels > 2) {
            LMessageBoxCritical(this, "The file could not be loaded because it contains more than two audio channels.",
                                "Invalid Audio File");
            loaded = false;
        }
    }
    // Sending also needs a default recipient; without one, a load and send only loads.
    const std::uint8_t recipient = LRecipientGetDefault();
    if (loaded && send && recipient != kLRecipientNone) {
        LSendingRequest request;
        request.dictation = dictation;
        request.recipient = recipient;
        request.worker = m_send.Queue();
        LSendLoadedTask task("Sending Dictation", request);
        loaded = task.Run(RootView()) == kLDone;
        // Sent, it belongs to the Send folder: the Current list lets it go
        // and its files stay where the send put them.
        if (loaded) {
            m_dictationList.Remove(dictation);
            return true;
        }
    }
    // Also reached when the send failed: the dictation is then deleted even though its file had
    // loaded.
    if (!loaded) {
        if (!m_dictationList.DeleteById(id))
            LDebugLog::Program().WriteJoined("The dictation of a failed load could not be deleted:", path);
        return false;
    }
    // Only a loaded, unsent dictation is added and selected.
    AddAndSelect(dictation);
    return true;
}

// Walks the tree depth first, each subfolder by a recursive call, so the depth of the call stack
// follows the depth of the folder nesting.
void MainDialog::LoadFolderTree(const char* folder) {
    DIR* dir = ::opendir(folder);
    if (!dir) {
        LDebugLog::Program().WriteJoined("A dropped folder could not be read:", folder);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (!IsSkippedName(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    // Sorting the names makes files load in byte order of their names, whatever order readdir
    // returned them in.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        char path[260] = {};
        // A path that does not fit is logged and skipped; its siblings still load.
        if (!LPathJoin(path, folder, name.c_str())) {
            LDebugLog::Program().WriteJoined("A path too long to load was left out:", name.c_str());
            continue;
        }
        // lstat: a link to a folder is not followed, so a link back up the
        // tree cannot make the walk go round.
        struct stat info = {};
        if (::lstat(path, &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            LoadFolderTree(path);
            continue;
        }
        // A link is followed only when it leads to a regular file; broken links and links to
        // folders or other kinds of entry are skipped.
        if (S_ISLNK(info.st_mode) && (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))) continue;
        // Files found while walking a folder are filtered by extension, so unrelated files in a
        // dropped tree are passed over quietly.
        if (IsLoadable(path)) LoadFile(path, false);
    }
}

bool MainDialog::LoadDroppedFiles(const LDragDropRecord& record) {
    LDropFileList files(record.data, record.view);
    // A dropped entry that is itself a folder, judged by lstat so a link to a folder does not
    // count, is walked as a tree. Every other entry goes straight to LoadFile with no extension
    // filter.
    for (; files.FileCount() != 0 && files.NextIndex() <= files.FileCount(); files.Next()) {
        struct stat info = {};
        if (::lstat(files.Current(), &info) == 0 && S_ISDIR(info.st_mode))
            LoadFolderTree(files.Current());
        else
            LoadFile(files.Current(), false);
    }
    // True whenever the drop held any files, whether or not they loaded.
    return files.FileCount() != 0;
}

void MainDialog::AcceptFileDrops() {
    // Drops are registered only when the root view is of the Cocoa view type; for any other view
    // nothing is set.
    if (auto* view = dynamic_cast<LCocoaViewBase*>(RootView())) view->setDragDropHandler(this);
}
