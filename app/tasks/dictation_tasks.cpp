/*
 * Adapts each dictation worker to the single input record that a task passes in, and gives the
 * delete task its default question.
 */
#include "app/tasks/dictation_tasks.h"

#include "dictation/dictation_save_audio.h"
#include "dictation/hosted_server_jobs.h"
#include "dictation/send_job.h"
#include "ui/window/message_box.h"

LResult LRunSendDictation(LTaskContext& context, std::string& ddfPath) {
    return LSendDictation(context, ddfPath.c_str());
}

LResult LRunUpdateStatuses(LTaskContext& context, LNoTaskInput&) {
    return LUpdateDictationStatuses(context);
}

LResult LRunWaitForSending(LTaskContext& context, LNoTaskInput&) {
    return LWaitForSendToComplete(context);
}

LResult LRunDownloadTranscript(LTaskContext& context, LDictation& dictation) {
    return LDownloadTranscript(context, dictation);
}

// request.dictation must be set before Run, because it is dereferenced without a check.
LResult LRunReloadDictation(LTaskContext& context, LReloadRequest& request) {
    return LLoadDictationAudio(context, *request.dictation, request.source);
}

LResult LRunLaunchApplication(LTaskContext& context, LLaunchRequest& request) {
    return LLaunchApplication(&context, request);
}

LResult LDeleteDictationTask::Operation(LTaskContext& context, void* parameter) {
    auto& request = *static_cast<LDeleteDictationsRequest*>(parameter);
    // A question the caller brought is kept; only a missing one is replaced by the message box.
    if (!request.ask) {
        request.ask = [this](const char* text, bool& doForAll) {
            // "Keep", the safe choice, is the second button (Esc, close).
            const int button =
                LAskWithCheckBox(RootView(), text, Title(), "Do this for all", doForAll, "Delete", "Cancel", "Keep");
            // Answer 1 deletes the local copy and 3 cancels the deleting; any other answer, the
            // second button's included, keeps the copy. doForAll is passed by reference, so the
            // check box's state goes back to the caller.
            return button == 1 ? kLDeleteLocalCopy : button == 3 ? kLCancelDeleting : kLKeepLocalCopy;
        };
    }
    return LDictationTask::Operation(context, parameter);
}
