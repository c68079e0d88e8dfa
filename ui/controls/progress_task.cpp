#include "ui/controls/progress_task.h"

LProgressTask::LProgressTask(const char* title, void* parameter)
    : LProgressDialog(title),
      m_parameter(parameter) {}

int LProgressTask::RunTask() {
    std::shared_ptr<const bool> alive = AliveToken();
    int result = Operation(*this, m_parameter);
    if (*alive) m_result = result;
    return result;
}
