#include "app/tasks/pdf_report.h"

#include <QBuffer>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "dictation/paper_sizes.h"
#include "dictation/dictation_record.h"
#include "foundation/child_process.h"
#include "foundation/date_time.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/program_version.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "ui/controls/painting/paint_context.h"

namespace {

constexpr char kReportFileName[] = "report.pdf";
constexpr char kReportTitle[] = "Dictation Report";
constexpr char kReportProductLine[] =
    "Vantrel Dictate Digital Dictation Software v " VD_PROGRAM_VERSION " by Korvane Software";
constexpr char kReportDocumentTitle[] = "Korvane PDF File";
constexpr char kReportDocumentCreator[] = "Korvane Software";
constexpr uint32_t kReportLockMs = 1000;

// The report's paper: choice 1 is paper id 18 (US Letter) with its sides
// swapped, so the pages lie on their long side.
constexpr int kReportPaperChoice = 1;
constexpr int kReportPaperId = 18;

// The paint context measures fonts as on a 96-dpi screen, where a point of a
// font is 4/3 of the context's pixels. The report's pixels are PDF points,
// so its fonts are made at 3/4 of their size to come out at it in points.
constexpr float kReportFontScale = 72.0f / 96.0f;

// The report being drawn. The document goes into memory and reaches the file
// in one step when it is complete.
struct LPdfReport {
    QBuffer bytes;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    LPaintContext paint;
    int pageWidth = 0;  // points
    int pageHeight = 0;
    int resolution = 72;  // points per inch
    int pageDepth = 0;    // pages begun and not yet ended
    int pagesBegun = 0;
    LGuiFont titleFont;
    LGuiFont bodyFont;
    LGuiFont labelFont;
    char title[kLTextBufferSize] = {};
    unsigned long pageNumber = 0;
    bool firstBlock = true;
    // The text frame.
    int x = 0;
    int y = 0;
    int frameWidth = 0;
    int limit = 0;
};

int ReportSpacing(const LPdfReport& report) {
    return report.resolution * 5 / 100;
}

int MillimetresToPoints(double mm, int resolution) {
    return static_cast<int>(std::lround(mm / 25.4 * resolution));
}

void LPdfReportHeaderFooter(LPdfReport& report);

// Draws text in the frame at the current y, in the frame width.
void DrawFrameText(LPdfReport& report, const char* text, int height) {
    report.paint.DrawText(text, report.x, report.y, report.frameWidth, height, 0, 0, 1, 0);
}

// A header line: drawn where y stands; the advance (text height + spacing) is
// returned and taken.
int HeaderLine(LPdfReport& report, const char* text) {
    int width = 0, height = 0;
    report.paint.MeasureText(text, report.frameWidth, &width, &height);
    DrawFrameText(report, text, height);
    const int advance = height + ReportSpacing(report);
    report.y += advance;
    return advance;
}

void BeginReportPage(LPdfReport& report) {
    if (report.pagesBegun++ > 0) report.writer->newPage();
    // Qt's page already has its origin at the top left with y growing
    // downwards; the half-point shift centres hairlines on the points.
    report.painter.save();
    report.painter.translate(0.5, 0.5);
    ++report.pageDepth;
    LPdfReportHeaderFooter(report);
}

void LPdfReportEndPage(LPdfReport& report) {
    report.painter.translate(-0.5, -0.5);
    report.painter.restore();
    --report.pageDepth;
}

// The title, the product line and the page number, at the top of every page.
void LPdfReportHeaderFooter(LPdfReport& report) {
    ++report.pageNumber;
    report.x = 25;
    report.y = 25;
    report.frameWidth = report.pageWidth - 50;
    report.limit = report.pageHeight - 50;
    const LGuiFont callerFont = report.paint.font;
    report.paint.font = report.titleFont;
    const int titleAdvance = HeaderLine(report, report.title);
    report.paint.font = report.bodyFont;
    const int productAdvance = HeaderLine(report, kReportProductLine);
    char footer[kLTextBufferSize];
    LFormatToBuffer(footer, "Page %lu", report.pageNumber);
    int footerWidth = 0, footerHeight = 0;
    report.paint.MeasureText(footer, report.frameWidth, &footerWidth, &footerHeight);
    report.y = report.pageHeight - 25 - footerHeight;
    HeaderLine(report, footer);
    report.paint.font = callerFont;
    const int spacing = ReportSpacing(report);
    report.y = 25 + spacing + titleAdvance + productAdvance;
    report.limit = (report.pageHeight - 50) - footerHeight - 2 * spacing - (titleAdvance + productAdvance);
}

// A body line: on a new page when it would pass the limit.
void LPdfReportNextLine(LPdfReport& report, const char* text) {
    int width = 0, height = 0;
    report.paint.MeasureText(text, report.frameWidth, &width, &height);
    const int advance = height + ReportSpacing(report);
    if (report.y + advance > report.limit) {
        LPdfReportEndPage(report);
        BeginReportPage(report);
    }
    DrawFrameText(report, text, height);
    report.y += advance;
}

// Each line of the notes as a body line; lines end at CR, LF, CR LF or LF CR.
void NotesLines(LPdfReport& report, const char* notes) {
    std::string line;
    for (const char* p = notes; *p;) {
        const size_t length = std::strcspn(p, "\r\n");
        line.assign(p, length);
        p += length;
        if (!*p) {
            LPdfReportNextLine(report, line.c_str());
            break;
        }
        const char end = *p++;
        if ((*p == '\r' || *p == '\n') && *p != end) ++p;
        LPdfReportNextLine(report, line.c_str());
    }
}

void LPdfReportDictationBlock(LPdfReport& report, const LDictation& dictation) {
    if (!report.firstBlock) report.y += report.resolution * 10 / 100;
    report.paint.font = report.labelFont;
    LPdfReportNextLine(report, dictation.header.name);
    report.paint.font = report.bodyFont;
    char text[kLTextBufferSize];
    char date[kLDateTimeTextSize];
    char time[kLDateTimeTextSize];
    LTimeToDateTimeText(dictation.header.created, date, time);
    LFormatToBuffer(text, "Created Date Time: %s %s", date, time);
    LPdfReportNextLine(report, text);
    // Minutes are not cut at an hour: 3725 seconds is 62:05.
    LFormatToBuffer(text, "Duration: %02u:%02u", dictation.header.duration / 60, dictation.header.duration % 60);
    LPdfReportNextLine(report, text);
    LFormatToBuffer(text, "Priority: %s", LPriorityText(dictation.header.priority));
    LPdfReportNextLine(report, text);
    if (!dictation.notes.IsEmpty()) {
        LPdfReportNextLine(report, "Notes:");
        NotesLines(report, dictation.notes.c_str());
    }
    report.firstBlock = false;
}

// The document in memory with its info and page size, ready to draw.
bool LPdfCreateContext(LPdfReport& report, int paperIndex) {
    double widthMm = 0, heightMm = 0;
    if (paperIndex == kReportPaperChoice) LGetPaperSize(kReportPaperId, &widthMm, &heightMm);
    if (widthMm <= 0 || heightMm <= 0) {
        LFailF("The report's paper %d is not known", paperIndex);
        return false;
    }
    report.pageWidth = MillimetresToPoints(heightMm, report.resolution);
    report.pageHeight = MillimetresToPoints(widthMm, report.resolution);
    if (!report.bytes.open(QIODevice::WriteOnly)) {
        LFailText("The report could not be made in memory");
        return false;
    }
    report.writer = std::make_unique<QPdfWriter>(&report.bytes);
    report.writer->setResolution(report.resolution);
    report.writer->setTitle(QString::fromUtf8(kReportDocumentTitle));
    report.writer->setCreator(QString::fromUtf8(kReportDocumentCreator));
    // An exact size: Qt would otherwise take 791 x 612 for Letter's 792 x 612.
    const QPageSize size(QSizeF(report.pageWidth, report.pageHeight), QPageSize::Point, QString(),
                         QPageSize::ExactMatch);
    if (!report.writer->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Point))) {
        LFailText("The report's page size was refused by the PDF writer");
        return false;
    }
    if (!report.painter.begin(report.writer.get())) {
        LFailText("The PDF writer could not start drawing the report");
        return false;
    }
    report.paint.Attach(&report.painter, nullptr);
    return true;
}

// Begins the report: the document, its fonts and the first page.
bool LPdfReportBeginPage(LPdfReport& report, const char* title) {
    LCopyToBufferN(report.title, sizeof report.title, title);
    if (!LPdfCreateContext(report, kReportPaperChoice)) return false;
    report.titleFont.Create("Helvetica", true, false, 0, 21 * kReportFontScale);
    report.bodyFont.Create("Helvetica", false, false, 0, 13 * kReportFontScale);
    report.labelFont.Create("Helvetica", true, false, 0, 13 * kReportFontScale);
    report.paint.font = report.bodyFont;
    report.firstBlock = true;
    BeginReportPage(report);
    return true;
}

// Ends the open page and the document and writes it to path in one step.
// False, with the reason recorded, when it could not be written.
bool LPdfReleaseContext(LPdfReport& report, const char* path) {
    if (report.pageDepth > 0) LPdfReportEndPage(report);
    const bool ended = report.painter.isActive() && report.painter.end();
    report.writer.reset();
    report.bytes.close();
    if (!ended) {
        LFailText("The PDF writer could not finish the report");
        return false;
    }
    const QByteArray& data = report.bytes.data();
    LAtomicFileWriter file;
    if (file.Begin(path, kReportLockMs) && file.WriteAll(data.constData(), static_cast<size_t>(data.size())) &&
        file.Commit())
        return true;
    file.Result().Raise();
    file.Abort();
    return false;
}

}  // namespace

const char* LPriorityText(unsigned priority) {
    if (priority < 35) return "Low";
    return priority <= 80 ? "Normal" : "High";
}

LResult LWritePdfReport(LTaskContext& task, LPdfReportRequest& request) {
    request.outputPath[0] = 0;
    const size_t count = request.dictations.GetCount();
    if (count == 0) return kLDone;
    char folder[kLPathSize];
    LGetProgramDataFolder(folder);
    char path[kLPathSize];
    if (!LPathJoin(path, folder, kReportFileName))
        return task.ReportFailureF("The report cannot be saved: the path of the data folder %s is too long.", folder);

    LPdfReport report;
    if (!LPdfReportBeginPage(report, kReportTitle))
        return task.ReportFailureF("The report could not be made:\n\n%s", LFailureText());
    LResult result = kLDone;
    for (size_t i = 0; i < count; ++i) {
        if (task.IsCancelled()) {
            result = kLCancelled;
            break;
        }
        const LDictation& dictation = *request.dictations[i];
        task.SetStatusText(dictation.header.name, 0);
        task.SetProgress(static_cast<double>(i) / count);
        LPdfReportDictationBlock(report, dictation);
    }
    if (!LPdfReleaseContext(report, path))
        return task.ReportFailureF("The report could not be saved as %s:\n\n%s", path, LFailureText());
    LCopyToBufferN(request.outputPath, sizeof request.outputPath, path);
    if (result != kLDone) return result;
    task.SetProgress(1.0);

    if (!LSpawnDetached({"xdg-open", path}))
        return task.ReportFailureF("The report was saved as %s but could not be opened:\n\n%s", path, LFailureText());
    return kLDone;
}
