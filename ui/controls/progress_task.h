// LProgressTask: one operation run behind a progress dialog. The caller fills
// the operation's parameter record, runs the task (LProgressDialog::Run over
// its window) and reads the operation's result afterwards.
//
// Each task class supplies its operation (Operation), which gets the task
// itself as its task context and the parameter given at construction (not
// owned; the caller keeps it alive during Run). The result starts at
// kLFailed, so a task whose window could not open reads as failed. Main
// thread only, as the dialog.
#pragma once

#include "ui/controls/progress_dialog.h"

class LProgressTask : public LProgressDialog {
public:
    // The title is copied.
    LProgressTask(const char* title, void* parameter);

    // The operation's status (0 done, 1 cancelled, 2 failed); kLFailed
    // until it has run.
    LResult Result() const { return m_result; }
    void* Parameter() const { return m_parameter; }

protected:
    // The task's operation.
    virtual LResult Operation(LTaskContext& context, void* parameter) = 0;

private:
    // Runs the operation and keeps its result, which Run also returns.
    LResult RunTask() final;

    void* m_parameter;
    LResult m_result = kLFailed;
};
