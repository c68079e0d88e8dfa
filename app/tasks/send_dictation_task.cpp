/*
 * Unwraps the task's path string for LSendDictation, returning its result unchanged.
 */
#include "app/tasks/send_dictation_task.h"

#include "dictation/send_job.h"

int LRunSendDictation(LTaskContext& context, std::string& ddfPath) {
    return LSendDictation(context, ddfPath.c_str());
}
