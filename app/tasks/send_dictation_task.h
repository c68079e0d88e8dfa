// LSendDictationTask: sends one stored dictation to its recipient now, behind
// a progress dialog (the send job, dictation/send_job.h). Its input is the
// dictation's ".ddf" path.
#pragma once

#include <string>

#include "app/tasks/dictation_task.h"

int LRunSendDictation(LTaskContext& context, std::string& ddfPath);

class LSendDictationTask : public LDictationTask<std::string, LRunSendDictation> {
public:
    explicit LSendDictationTask(std::string& ddfPath)
        : LDictationTask("Sending Dictation", ddfPath) {}
};
