// The dictation PDF report: "report.pdf" in the program's data folder lists
// the chosen dictations (name, creation time, duration, priority and notes)
// under a header on every page, and is then opened in the desktop's PDF
// viewer. The body of the "Generating report" progress task.
//
// Pages are US Letter turned sideways (paper id 18 with its sides swapped:
// 791 x 612 points), drawn with Qt's PDF writer through the paint context.
// The report is made in memory and written to the file in one step: a report
// that cannot be written leaves any older "report.pdf" as it was, fails with
// a message and opens nothing. A cancel writes what was drawn but does not
// open it.
//
// Main thread only (the fonts and the painter are Qt's GUI classes): 0 done,
// 1 cancelled, 2 failed (reported through the task context).
#pragma once

#include "app/tasks/dictation_task.h"
#include "foundation/containers.h"
#include "foundation/result.h"

class LDictation;

struct LPdfReportRequest {
    LVector<LDictation*> dictations;  // in order; not owned
    char outputPath[260] = {};        // set: where the report was written
};

LResult LWritePdfReport(LTaskContext& task, LPdfReportRequest& request);

// "Low" below 35, "Normal" up to 80, "High" above.
const char* LPriorityText(unsigned priority);

using LPdfReportTask = LTitledDictationTask<LPdfReportRequest, LWritePdfReport, "Generating report">;
