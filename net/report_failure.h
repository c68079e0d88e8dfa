// Failures the network clients find themselves (input they refuse, a peer
// that broke the protocol) where the user is told in the program's own
// words: the one text goes to the task's report and becomes the thread's
// recorded failure (foundation/result.h). Where a deeper failure was already
// recorded (a refused connection, the server's reply), callers report their
// text with the task alone and keep that record.
//
// Caller's thread.
#pragma once

#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

inline LResult LReportFailure(LTaskContext& task, const char* text) {
    task.ReportMessage(text);
    return LFailText(text);
}

template <class... A> LResult LReportFailureF(LTaskContext& task, LFormatStringFor<A...> format, const A&... args) {
    char text[LTaskContext::kFormattedReportSize];
    LFormatToBufferN(text, sizeof text, format, args...);
    return LReportFailure(task, text);
}
