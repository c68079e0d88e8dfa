/*
 * Runs the task's operation on its parameter and keeps the result only while the alive token still
 * reads true.
 */
#include "ui/controls/progress_task.h"

LProgressTask::LProgressTask(const char* title, void* parameter)
    : LProgressDialog(title),
      m_parameter(parameter) {}

LResult LProgressTask::RunTask() {
    std::shared_ptr<const bool> alive = AliveToken();
    const LResult result = Operation(*this, m_parameter);
    if (*alive) m_result = result;
    return result;
}
