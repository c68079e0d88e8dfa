#include "app/tasks/extract_audio_task.h"

#include "ui/window/message_box.h"

bool LAskToNumberDuplicateNames(void* parentWindow) {
    LMessageBox box(static_cast<QWidget*>(parentWindow), kLDuplicateFileNamesQuestion, kLDuplicateFileNamesTitle);
    box.SetStyle(kMessageBoxWarning);
    box.SetButtons(kLDuplicateFileNamesApply, kLDuplicateFileNamesCancel, nullptr);
    return box.Run() == kMessageBoxButton1;
}

LExtractAudioTask::LExtractAudioTask(LExtractAudioRequest& request)
    : LDictationTask("Back Up Audio", request) {
    if (!request.askToNumber) request.askToNumber = LAskToNumberDuplicateNames;
}
