// MainDialog: Save As, the notes export, editing in the user's sound
// editor, the audio backup and the PDF report.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "app/dialogs/dictation/backup_audio_dialog.h"
#include "app/dialogs/folder_settings.h"
#include "app/main/main_dialog.h"
#include "app/main/main_dialog_settings.h"
#include "app/main/main_window_undo_owner.h"
#include "app/tasks/dictation_tasks.h"
#include "app/tasks/extract_audio_task.h"
#include "app/tasks/pdf_report.h"
#include "audio/core/channel_converter.h"
#include "audio/formats/wav_reader.h"
#include "dictation/dictation_undo.h"
#include "dictation/sending/recipient_access.h"
#include "foundation/child_process.h"
#include "foundation/file_ops.h"
#include "foundation/program_launcher.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/window/message_box.h"

namespace {

constexpr const char* kSavingTitle = "Saving Dictation";
constexpr const char* kEditUndoLabel = "Edit with Sound Editor";
constexpr const char* kEditorTitle = "Sound Editor";
// This is a fixed name in the program data folder, so each OpenNotesInEditor writes over the file
// left by the last one.
constexpr const char* kNotesFileName = "DictationNotes.txt";

using LSaveWavTask = LDictationTask<LAudioSaveRequest, LSaveDictationInRecipientFormat>;
using LSaveAsDctTask = LDictationTask<LDctSaveRequest, LSaveDictationAsDct>;
using LSaveAsMp3Task = LDictationTask<LAudioSaveRequest, LSaveDictationAsMp3>;
using LReloadTask = LDictationTask<LReloadRequest, LRunReloadDictation>;

// A save writes the dictation's own audio: while it runs the dictation has
// no recipient, whose format or key would apply otherwise. The record never
// sees the change.
class NoRecipientWhileSaving {
public:
    // Stores the dictation's recipient before clearing it. The destructor puts the stored value
    // back on every way out of the scope, including early returns.
    explicit NoRecipientWhileSaving(LDictation& dictation)
        : m_dictation(dictation),
          m_recipient(dictation.header.recipient) {
        dictation.header.recipient = kLRecipientNone;
    }
    ~NoRecipientWhileSaving() { m_dictation.header.recipient = m_recipient; }
    // Copying is removed so the recipient is restored exactly once, by the one guard that cleared
    // it.
    NoRecipientWhileSaving(const NoRecipientWhileSaving&) = delete;
    NoRecipientWhileSaving& operator=(const NoRecipientWhileSaving&) = delete;

private:
    LDictation& m_dictation;
    std::uint8_t m_recipient;
};

// The result is compared below against dotted forms such as ".wav". An empty string means the path
// has no extension.
std::string ExtensionOf(const char* path) {
    char extension[260] = {};
    LPathGetExtension(extension, path);
    return extension;
}

// The comparison ignores case, so "Memo.WAV" counts as a wave file.
bool SameText(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The dictation's name as a file name, "Untitled" when nothing is left.
std::string CleanFileName(const LDictation& dictation) {
    char name[260] = {};
    // Falls back when LMakeValidFileName fails, or when it succeeds but leaves an empty name.
    if (!LMakeValidFileName(dictation.header.name, name) || !name[0]) return "Untitled";
    return name;
}

// The folder setting, else the user's Documents folder.
void ReadFolderSetting(const LTextSetting& setting, char* folder) {
    char documents[260] = {};
    LGetDocumentsFolder(documents);
    // The Documents folder is only used when the setting has no stored value.
    setting.ReadOr(documents, folder);
}

bool FileExists(const char* path) {
    struct stat info = {};
    return ::stat(path, &info) == 0;
}

// Writes the text through a temporary name and a rename; false with why
// recorded (result.h) when it could not.
bool WritePrivateText(const char* path, const char* text) {
    LAtomicFileWriter writer;
    // Any failing step (begin, write or commit) records the writer's failure text for LFailureText
    // and then aborts the writer.
    if (!writer.Begin(path, 3000) || !writer.WriteAll(text, std::strlen(text)) || !writer.Commit()) {
        LFailText(writer.Result().Text());
        writer.Abort();
        return false;
    }
    return true;
}

// Two stamps are equal only when existence, modification time to the nanosecond and size all
// match. A missing file gives the default stamp, so two missing files compare equal.
struct FileStamp {
    bool exists = false;
    timespec modified = {};
    off_t size = 0;

    bool operator==(const FileStamp& other) const {
        return exists == other.exists && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && size == other.size;
    }
};

FileStamp StampOf(const char* path) {
    struct stat info = {};
    FileStamp stamp;
    // When stat fails, the stamp keeps exists false and zero time and size.
    if (::stat(path, &info) != 0) return stamp;
    stamp.exists = true;
    stamp.modified = info.st_mtim;
    stamp.size = info.st_size;
    return stamp;
}

}  // namespace

// ---- Save As --------------------------------------------------------------------------

bool MainDialog::SaveDictationAs() {
    // The panel and the save's progress window gone, the window has the keys again.
    struct Refocus {
        MainDialog* dialog;
        // Runs on every return from SaveDictationAs, early ones included. It reactivates the
        // window only while it is still open and has a native window.
        ~Refocus() {
            if (dialog->IsOpen() && dialog->NativeWindow()) dialog->NativeWindow()->activateWindow();
        }
    } refocus{this};
    StopTransport();
    CommitNotes();
    char folder[kLSettingsTextSize] = {};
    ReadFolderSetting(kLSaveFolder, folder);
    LDictation* dictation = GetSelectedDictation();
    if (!dictation) return false;
    // A sample rate below 1 or a zero length means there is no audio to write in any format.
    if (dictation->header.sampleRate < 1 || DictationLengthMs(*dictation) == 0) {
        LMessageBoxInfo(this, "The selected dictation cannot be saved because it has no audio.", "Empty Dictation");
        return false;
    }
    // The guard lives to the end of the function, so the whole save task below runs with no
    // recipient set.
    NoRecipientWhileSaving noRecipient(*dictation);

    char path[260] = {};
    // When the joined name does not fit, the path falls back to "Untitled" in the same folder.
    if (!LPathJoin(path, folder, CleanFileName(*dictation).c_str())) LPathJoin(path, folder, "Untitled");
    // The filter holds name and pattern pairs separated by nulls. The panel's 1-based group
    // follows their order: 1 DCT, 2 WAV, 3 MP3, matching the choice of added extension below.
    static const char kFilter[] = "Dictation Files(*.dct)\0*.dct\0Wave Files(*.wav)\0*.wav\0"
                                  "Mp3 Files(*.mp3)\0*.mp3\0\0";
    int group = 1;
    if (!LChooseFileToSaveEx(RootView(), path, "Save File As", folder, kFilter, "dct", &group)) return false;
    // The loop repeats only when the user answers No to overwriting and picks another file in the
    // panel. Every other answer breaks out or returns.
    for (;;) {
        std::string extension = ExtensionOf(path);
        if (!SameText(extension, ".mp3") && !SameText(extension, ".dct") && !SameText(extension, ".wav")) {
            // For example, "memo" chosen in group 2 becomes "memo.wav", and "memo.txt" in group 1
            // becomes "memo.txt.dct".
            const char* added = group == 3 ? ".mp3" : group == 2 ? ".wav" : ".dct";
            // 259 characters leaves room for the terminator in the 260-byte path buffer.
            if (std::strlen(path) + std::strlen(added) > 259) {
                LMessageBoxCritical(this, "The file name is too long.", "Error");
                return false;
            }
            std::strcat(path, added);
            extension = added;
        }
        // What is lost depends on the format actually written, whatever
        // group the panel showed.
        if (!dictation->attachments.IsEmpty() && !SameText(extension, ".dct")) {
            LMessageBox box(RootView(),
                            "The dictation has attachments, these attachments can not be saved in the non-DCT "
                            "format dictation and will be lost.",
                            "Confirm Dictation Save");
            box.SetStyle(kMessageBoxWarning);
            box.SetButtons("Continue", "Cancel", nullptr);
            if (box.Run() != kMessageBoxButton1) return false;
        }
        // The folder is stored before the overwrite question, so it is kept even when that
        // question is cancelled.
        kLSaveFolder.Write(folder);
        if (!FileExists(path)) break;
        const std::string question = std::string("File \"") + path + "\" already exists. Do you want to overwrite it?";
        const int answer =
            LAskThreeButtons(RootView(), question.c_str(), "File already exists", "Overwrite", "Cancel", "No");
        // 1 is Overwrite and 2 is No, which reopens the panel; any other answer cancels the save.
        if (answer == 1) break;
        if (answer != 2) return false;
        if (!LChooseFileToSaveEx(RootView(), path, "Save File As", folder, kFilter, "dct", &group)) return false;
    }

    const std::string extension = ExtensionOf(path);
    if (SameText(extension, ".wav") || SameText(extension, ".mp3")) {
        // WAV and MP3 share one request type; snprintf cuts the path to the size of outputPath.
        LAudioSaveRequest request;
        request.dictation = dictation;
        std::snprintf(request.outputPath, sizeof request.outputPath, "%s", path);
        if (SameText(extension, ".wav")) {
            LSaveWavTask task(kSavingTitle, request);
            task.Run(RootView());
        } else {
            LSaveAsMp3Task task(kSavingTitle, request);
            task.Run(RootView());
        }
        // True means a save task was run; its result is not checked here.
        return true;
    }
    if (SameText(extension, ".dct")) {
        LDctSaveRequest request;
        request.dictation = dictation;
        std::snprintf(request.outputPath, sizeof request.outputPath, "%s", path);
        LSaveAsDctTask task(kSavingTitle, request);
        task.Run(RootView());
        return true;
    }
    const std::string message = "Invalid file extension: " + extension;
    LMessageBoxCritical(this, message.c_str(), "Error");
    return false;
}

// ---- notes ----------------------------------------------------------------------------

void MainDialog::ExportNotes() {
    // Does nothing before the controls exist or with no dictation selected.
    if (!m_uiReady || LListViewGetSelectedCount(this, kLDictationListControlId) < 1) return;
    CommitNotes();
    char folder[kLSettingsTextSize] = {};
    ReadFolderSetting(kLExportNotesFolder, folder);
    char path[260] = {};
    LPathJoin(path, folder, "notes.txt");
    static const char kFilter[] = "(*.txt)\0*.txt\0\0";
    const bool chosen = LChooseFileToSave(RootView(), path, "Export Notes", folder, kFilter, "txt");
    // Declining the overwrite still stores the folder but writes nothing.
    if (chosen && FileExists(path)) {
        LMessageBox box(RootView(), "Overwrite file?", "Export Notes");
        box.SetStyle(kMessageBoxWarning);
        box.SetButtons("Overwrite", "Cancel", nullptr);
        if (box.Run() != kMessageBoxButton1) {
            kLExportNotesFolder.Write(folder);
            return;
        }
    }
    if (chosen) {
        LStringLong text;
        // The text comes from the notes control itself; CommitNotes above has already moved it
        // into the dictation.
        LGetControlTextLongEntry(this, kVDNotesViewId, text);
        if (!WritePrivateText(path, text.c_str())) {
            const std::string message = std::string("Error exporting notes.\n\n") + LFailureText();
            LMessageBoxCritical(this, message.c_str(), "Error");
        }
    }
    // The folder is stored whether or not a file was chosen.
    kLExportNotesFolder.Write(folder);
}

// Writes the selected dictation's notes to a fixed file and opens it with xdg-open, without
// waiting. Any failing step ends in a single error box.
void MainDialog::OpenNotesInEditor() {
    CommitNotes();
    LDictation* dictation = GetSelectedDictation();
    if (!dictation) return;
    char folder[260] = {};
    LGetProgramDataFolder(folder);
    char path[260] = {};
    std::string message;
    if (!LPathJoin(path, folder, kNotesFileName)) {
        message = "The notes file's path is too long.";
    } else if (::unlink(path) != 0 && errno != ENOENT) {
        message = std::string("Cannot delete ") + path + ": " + std::strerror(errno);
    } else if (!WritePrivateText(path, dictation->notes.c_str())) {
        message = LFailureText();
    } else {
        // A successful spawn returns without a box.
        if (LSpawnDetached({"xdg-open", path})) return;
        message = LFailureText();
    }
    LMessageBoxCritical(this, message.c_str(), "Error");
}

// ---- editing in the sound editor --------------------------------------------------------

bool MainDialog::RunSoundEditor(const char* file) {
    // Returns true only when the configured editor was found, launched and its task ended with
    // kLDone.
    char editor[kLSettingsTextSize] = {};
    kLExternalEditor.Read(editor);
    if (!editor[0]) {
        LMessageBoxInfo(this,
                        "No sound editor is set. Name the program to edit dictations with in the setting "
                        "\"ExternalEditor\" of the section \"Settings\".",
                        kEditorTitle);
        return false;
    }
    char program[260] = {};
    if (!LResolveToolPath(editor, program)) {
        const std::string message = std::string("The sound editor \"") + editor + "\" was not found.";
        LMessageBoxCritical(this, message.c_str(), kEditorTitle);
        return false;
    }
    // The file is one argument: nothing in its name reaches a shell.
    LLaunchRequest request;
    request.arguments = {program, file};
    // With wait set, Run returns after the editor exits, so the caller can compare the file's
    // stamps.
    request.wait = true;
    LLaunchApplicationTask task("Run Sound Editor", request);
    return task.Run(RootView()) == kLDone;
}

void MainDialog::EditWithSoundEditor() {
    StopTransport();
    LDictation* dictation = GetSelectedDictation();
    if (!dictation) return;
    char caches[260] = {};
    LGetCachesFolder(caches);
    LAudioSaveRequest save;
    save.dictation = dictation;
    // The file goes to caches/<clean name>.wav; a path that is too long stops before anything is
    // written.
    if (!LPathJoin(save.outputPath, caches, CleanFileName(*dictation).c_str(), ".wav")) {
        LMessageBoxCritical(this, "The dictation's name is too long for a file to edit.", kEditorTitle);
        return;
    }
    const std::string file = save.outputPath;
    {
        NoRecipientWhileSaving noRecipient(*dictation);
        LSaveWavTask task(kSavingTitle, save);
        if (task.Run(RootView()) != kLDone) return;
    }
    const FileStamp before = StampOf(file.c_str());
    // The dictation counts as edited only when the editor succeeded and the file's stamp changed.
    // A failed editor or an untouched file just removes the temporary file.
    const bool edited = RunSoundEditor(file.c_str()) && !(StampOf(file.c_str()) == before);
    if (!edited) {
        ::unlink(file.c_str());
        return;
    }

    // The edited audio is read back in full before it replaces anything:
    // it goes in as a new segment after the old ones, which become the undo
    // base once the import succeeded.
    LReloadRequest reload;
    reload.dictation = dictation;
    reload.source = LOpenWavSource(file.c_str());
    // An unreadable file, or one with no channels, leaves the dictation unchanged and deletes the
    // file.
    if (reload.source->Status() != kSourceOk || reload.source->Channels() == 0) {
        const std::string message = "The edited file could not be read; the dictation is unchanged.\n\n" + file +
                                    "\n\n" + reload.source->StatusDetail();
        LMessageBoxCritical(this, message.c_str(), kEditorTitle);
        ::unlink(file.c_str());
        return;
    }
    const std::uint32_t rate = dictation->header.sampleRate;
    const std::uint8_t channels = dictation->header.channels;
    // A source whose rate or channels differ is adapted to the dictation's header, so the appended
    // segment matches it.
    if (reload.source->SampleRate() != static_cast<std::int32_t>(rate) || reload.source->Channels() != channels)
        LAdaptSoundSource(static_cast<std::int32_t>(rate), channels, reload.source);
    // This copy of the cut list is both the rollback if the reload fails and the undo base if it
    // succeeds.
    LDictationAudioCutList old;
    old.Assign(dictation->cuts);
    const std::size_t oldCount = dictation->cuts.GetCount();
    int result = kLFailed;
    {
        LReloadTask task("Reloading File", reload);
        result = task.Run(RootView());
    }
    // The source is released before its file is unlinked.
    reload.source.ResetToNull();
    ::unlink(file.c_str());
    // Success needs kLDone and exactly one more cut: 3 cuts before means 4 after. Anything else
    // restores the cuts, rate and channels, saves, and deletes segment files that are no longer
    // used.
    if (result != kLDone || dictation->cuts.GetCount() != oldCount + 1) {
        dictation->cuts.Assign(old);
        dictation->header.sampleRate = rate;
        dictation->header.channels = channels;
        dictation->UpdateDuration();
        dictation->Save();
        dictation->DeleteUnusedSegmentFiles();
        return;
    }
    LDictationAudioCutList newAudio;
    // Keeps only the last cut, the one just imported: cuts A, B, C, N become the list N.
    for (const LDictationAudioCut* cut = dictation->cuts.Head(); cut; cut = cut->next)
        if (!cut->next) newAudio.AppendCopy(cut->segmentId, cut->startFrame, cut->endFrame);
    dictation->cuts.Assign(newAudio);
    dictation->UpdateDuration();
    dictation->Save();
    // The old cut list goes into the undo record, so undoing brings back the audio from before the
    // edit.
    LDictationRecordAudioEdit(LGetMainWindowUndoOwner(), kEditUndoLabel, *dictation, old);
    RefreshDictationRow(dictation);
    // The length changed, so the transport gets the new length and playback restarts at 0.
    m_transport.SetLength(DictationLengthMs(*dictation));
    SetPosition(0);
    ShowSelectedDictation();
}

// ---- backup and report ------------------------------------------------------------------

void MainDialog::BackupAudio() {
    if (!m_uiReady || LListViewGetSelectedCount(this, kLDictationListControlId) < 1) return;
    StopTransport();
    CommitNotes();
    if (!LRunBackupAudioDialog(this)) return;
    LExtractAudioRequest request;
    request.parentWindow = RootView();
    // Each selected row's data is looked up as a list id. One missing dictation aborts with a box,
    // and nothing is extracted.
    const int rows = LListViewGetRowCount(this, kLDictationListControlId);
    for (int row = 0; row < rows; ++row) {
        if (!LListViewIsRowSelected(this, kLDictationListControlId, row)) continue;
        LDictation* dictation = m_list.Dictations().FindById(
            static_cast<std::int32_t>(LListViewGetRowData(this, kLDictationListControlId, row)));
        if (!dictation) {
            LMessageBoxCritical(this, "One of the selected dictations could not be loaded.", "Dictation Load Error");
            return;
        }
        request.dictations.Add(dictation);
    }
    LExtractAudioTask task(request);
    task.Run(RootView());
}

void MainDialog::GenerateReport() {
    CommitNotes();
    LPdfReportRequest request;
    // The report covers every dictation in the list, not only the selected ones.
    for (LDictation* d = m_list.Dictations().dictations.Head(); d; d = d->next)
        request.dictations.Add(d);
    LPdfReportTask task(request);
    task.Run(RootView());
}
