// The progress tasks of the dictation store: one class per job, each running
// its worker (dictation/) behind a progress dialog. The caller fills the
// input record, runs the task modally (Run over its window), reads Result()
// and destroys it; the record outlives the Run.
//
// The audio extraction and PDF report tasks live with their workers' other
// callers.
#pragma once

#include <string>

#include "app/tasks/dictation_task.h"
#include "dictation/backup_audio.h"
#include "dictation/container_import.h"
#include "dictation/delete_job.h"
#include "dictation/recover_job.h"
#include "dictation/sendable_file_builder.h"
#include "dictation/sending_dictation.h"
#include "foundation/program_launcher.h"
#include "audio/formats/sound_source.h"

class LDictation;

// Adapters from the workers' own parameters to an input record.
LResult LRunSendDictation(LTaskContext& context, std::string& ddfPath);
LResult LRunUpdateStatuses(LTaskContext& context, LNoTaskInput& input);
LResult LRunWaitForSending(LTaskContext& context, LNoTaskInput& input);
LResult LRunDownloadTranscript(LTaskContext& context, LDictation& dictation);

// The reload task's input: the dictation and the audio that replaces its own.
struct LReloadRequest {
    LDictation* dictation = nullptr;
    LSoundSource source;
};
LResult LRunReloadDictation(LTaskContext& context, LReloadRequest& request);
LResult LRunLaunchApplication(LTaskContext& context, LLaunchRequest& request);

// Starts another program under a progress window of the caller's title.
using LLaunchApplicationTask = LDictationTask<LLaunchRequest, LRunLaunchApplication>;

using LSendDictationTask = LTitledDictationTask<std::string, LRunSendDictation, "Sending Dictation">;

using LRecoverDictationTask = LTitledDictationTask<LRecoverRequest, LRecoverDictation, "Recover Dictation">;

using LUpdateStatusTask = LTitledDictationTask<LNoTaskInput, LRunUpdateStatuses, "Updating Status">;

// Asks "Delete" / "Keep" / "Cancel" with "Do this for all" over its window
// when a server delete fails (unless the request brings its own question).
class LDeleteDictationTask : public LDictationTask<LDeleteDictationsRequest, LDeleteDictations> {
public:
    explicit LDeleteDictationTask(LDeleteDictationsRequest& request)
        : LDictationTask("Deleting Dictations", request) {}

protected:
    LResult Operation(LTaskContext& context, void* parameter) override;
};

using LDownloadTranscriptTask = LTitledDictationTask<LDictation, LRunDownloadTranscript, "Downloading Transcript">;

using LWaitForSendingTask = LTitledDictationTask<LNoTaskInput, LRunWaitForSending, "Sending Dictations">;

using LSendingDictationTask = LTitledDictationTask<LSendingRequest, LSendingDictation, "Sending Dictation">;

using LSaveWithCodecTask = LTitledDictationTask<LAudioSaveRequest, LSaveDictationInRecipientFormat, "Saving Audio">;

using LSaveDctTask = LTitledDictationTask<LDctSaveRequest, LSaveDictationAsDct, "Saving Dictation">;

using LSaveMp3Task = LTitledDictationTask<LAudioSaveRequest, LSaveDictationAsMp3, "Saving MP3">;

using LLoadDictationTask = LTitledDictationTask<LLoadDictationRequest, LLoadAudioFileAsDictation, "Loading Dictation">;

using LReloadDictationTask = LTitledDictationTask<LReloadRequest, LRunReloadDictation, "Loading Audio">;

using LBackupAudioTask = LTitledDictationTask<LBackupAudioRequest, LCompressAndCopyFiles, "Backup">;
