// LDictationTask: the shape of every long job of the dictation store run
// behind a progress dialog. A task class names its worker routine and the
// worker's input record; Run (the progress dialog's) calls the worker with
// the dialog as its task context, and Result() keeps what it returned
// (0 done, 1 cancelled, 2 failed; kLFailed when the window could not open).
//
// The caller keeps the input record alive during Run. Main thread only, as
// the progress dialog; the workers report their own failures.
#pragma once

#include <algorithm>
#include <cstddef>

#include "ui/controls/progress_task.h"

// Worker: a function taking (LTaskContext&, Input&) or (LTaskContext&,
// const Input&) and returning the status.
template <class Input, auto Worker> class LDictationTask : public LProgressTask {
public:
    LDictationTask(const char* title, Input& input)
        : LProgressTask(title, &input) {}

protected:
    LResult Operation(LTaskContext& context, void* parameter) override {
        return Worker(context, *static_cast<Input*>(parameter));
    }
};

// A task's title as a template argument.
template <std::size_t N> struct LTaskTitle {
    constexpr LTaskTitle(const char (&title)[N]) { std::copy_n(title, N, text); }
    char text[N] = {};
};

// A task class made of its input, worker and title alone.
template <class Input, auto Worker, LTaskTitle Title>
class LTitledDictationTask : public LDictationTask<Input, Worker> {
public:
    explicit LTitledDictationTask(Input& input)
        : LDictationTask<Input, Worker>(Title.text, input) {}
};

// The input of the tasks whose workers take none.
struct LNoTaskInput {};
