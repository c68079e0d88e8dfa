// LDictationTask: the shape of every long job of the dictation store run
// behind a progress dialog. A task class names its worker routine and the
// worker's input record; Run (the progress dialog's) calls the worker with
// the dialog as its task context, and Result() keeps what it returned
// (0 done, 1 cancelled, 2 failed; kLFailed when the window could not open).
//
// The caller keeps the input record alive during Run. Main thread only, as
// the progress dialog; the workers report their own failures.
#pragma once

#include "ui/controls/progress_task.h"

template <class Input, int (*Worker)(LTaskContext&, Input&)> class LDictationTask : public LProgressTask {
public:
    LDictationTask(const char* title, Input& input)
        : LProgressTask(title, &input) {}

protected:
    int Operation(LTaskContext& context, void* parameter) override {
        return Worker(context, *static_cast<Input*>(parameter));
    }
};
