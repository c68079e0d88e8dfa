// Opening any audio file the user loads, drops or imports: the extension
// picks one of the program's own readers; when that fails the platform audio
// file service gets a second chance and, for the extensions that have one,
// an external decoder writing a temporary file a third; when everything
// fails one message names the likely cause. The same unit holds the list of
// extensions the program accepts at all.
//
// Callers: the main window's load command and imports, on the thread of the
// LOpenFileContext they pass (a worker thread or the main thread); the
// decoders run on that thread and ask the context for cancellation. Until
// the window layer installs its dialogs, the open runs without them: raw
// files open with the saved raw options, messages go to the installed
// presenter (none: they are kept in the context for the caller to log).
#pragma once

#include <cstdint>
#include <string>

#include "audio/formats/sound_source.h"
#include "foundation/task_context.h"

// 0 opened, 1 cancelled by the user, 2 failed.
enum LOpenSoundFileStatus : int { kOpenSoundFileOk = 0, kOpenSoundFileCancelled = 1, kOpenSoundFileFailed = 2 };

// The task context of one file open. Waits, cancellation, status lines and
// progress go to the inner context (none: a never-cancelled plain one). A
// reported message is shown over the parent window through the installed
// presenter only while the caller's ask-once flag is set, and clears it, so
// one load shows at most one options dialog or one error message.
class LOpenFileContext : public LTaskContext {
public:
    LOpenFileContext(uint8_t* askFlag, void* parentWindow, LTaskContext* inner = nullptr);

    bool IsCancelled() override;
    LResult Sleep(uint32_t ms) override;
    LResult WaitSignal(LSignalObject& signal, uint32_t ms) override;
    LResult WaitPollSet(LPollSet& set, uint32_t ms) override;
    void SetStatusText(const char* text, int line) override;
    void SetProgress(double fraction) override;
    void NotifyCode4() override;
    void NotifyCode5() override;
    void ReportMessage(const char* text) override;

    // The flag's value, which is then cleared (0 without a flag).
    uint8_t TakeAskFlag();
    void* ParentWindow() const { return m_parent; }
    // The last text reported, shown or not.
    const std::string& LastMessage() const { return m_lastMessage; }

private:
    uint8_t* m_askFlag;
    void* m_parent;
    LTaskContext* m_inner;
    LDefaultTaskContext m_plain;
    std::string m_lastMessage;
};

// What shows a message box over a window; installed by the window layer.
using LOpenFileMessagePresenter = void (*)(void* parentWindow, const char* text);
void LSetOpenFileMessagePresenter(LOpenFileMessagePresenter presenter);

// The raw-format parameters of ".vox" and ".raw"/".snd" files.
struct LRawOpenParams {
    int32_t sampleRate = 44100;
    int32_t channels = 1;
    int32_t codecIndex = 3;
    uint8_t matchSourceChannels = 0;
    uint8_t matchSourceSampleRate = 0;
};
// Reads the saved parameters of section "VoxAudio" or "RawAudio".
LRawOpenParams LLoadRawOpenParams(bool vox);
// The raw options dialog (edits the record; false when cancelled); installed
// by the window layer. Without one, files open with the saved parameters.
using LRawOptionsDialog = bool (*)(void* parentWindow, bool vox, LRawOpenParams* params);
void LSetRawOptionsDialog(LRawOptionsDialog dialog);

// Opens the file into out. quiet suppresses the failure message. The
// temporary folder (may be null or empty: the user's caches folder) takes
// the decoded files, which are deleted when their source is released.
int LOpenSoundFileByType(LSoundSource& out, const char* path, LOpenFileContext& context, bool quiet,
                         const char* temporaryFolder);

// Builds the failure message for the path from the status that explains the
// failure (and, for codec texts, the temporary decoded file) and reports it.
void LReportSoundFileOpenError(LOpenFileContext& context, uint8_t status, const char* path, const char* tempPath);
// The message itself.
std::string LSoundFileOpenErrorText(uint8_t status, const char* path, const char* tempPath);

// Case-insensitive membership of an extension (dot included) in the list of
// extensions the program accepts.
bool LIsSupportedSoundFileExtension(const char* extension);

// The addresses named in the messages.
inline constexpr const char* kLSupportedFormatsPage = "https://www.korvanesoftware.com/dictate/formats.html";
inline constexpr const char* kLCodecsPage = "https://www.korvanesoftware.com/dictate/codecs.html";
