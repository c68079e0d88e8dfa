/*
 * Supplies the message boxes that a backup extraction asks its questions through when the request
 * brings none of its own.
 */
#include "app/tasks/extract_audio_task.h"

#include "foundation/formatter.h"
#include "ui/window/message_box.h"

bool LAskToNumberDuplicateNames(void* parentWindow) {
    LMessageBox box(static_cast<QWidget*>(parentWindow), kLDuplicateFileNamesQuestion, kLDuplicateFileNamesTitle);
    box.SetStyle(kMessageBoxWarning);
    box.SetButtons(kLDuplicateFileNamesApply, kLDuplicateFileNamesCancel, nullptr);
    // Only the first button answers true; any other way the box ends counts as no.
    return box.Run() == kMessageBoxButton1;
}

int LAskToOverwriteBackup(void* parentWindow, const char* path, bool* forAll) {
    char text[2 * kLTextBufferSize];
    LFormatToBufferN(text, sizeof text, kLBackupOverwriteQuestion, path);
    // The check box starts unchecked on every question, and its state reaches *forAll only after
    // the box closes.
    bool state = false;
    const int answer = LAskWithCheckBox(static_cast<QWidget*>(parentWindow), text, kLBackupOverwriteTitle,
                                        "Do this for all", state, "Overwrite", "Cancel", "Skip");
    *forAll = state;
    return answer;
}

LExtractAudioTask::LExtractAudioTask(LExtractAudioRequest& request)
    : LDictationTask("Back Up Audio", request) {
    // Only empty questions are filled in, so a caller's own questions stay in place.
    if (!request.askToNumber) request.askToNumber = LAskToNumberDuplicateNames;
    if (!request.askOverwrite) request.askOverwrite = LAskToOverwriteBackup;
}
