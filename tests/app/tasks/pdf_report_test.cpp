// The dictation PDF report read back with poppler's tools: the document's
// title and creator, 791 x 612 point pages, a header on every page, the
// dictation blocks as text, the report handed to xdg-open only when it was
// written whole, and an older report kept when a new one cannot be written.
#include "app/tasks/pdf_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dictation/paper_sizes.h"
#include "dictation/dictation_record.h"
#include "foundation/date_time.h"
#include "foundation/file_ops.h"
#include "foundation/standard_folders.h"
#include "tests/dictation/dct_test_support.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/ui/window/window_test_support.h"

namespace {

using namespace vd::test;

std::string PdfInfo(const std::string& path) {
    const ToolResult r = RunTool({"pdfinfo", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The text of pages first..last in reading order.
std::string PdfText(const std::string& path, int first, int last) {
    const ToolResult r =
        RunTool({"pdftotext", "-layout", "-f", std::to_string(first), "-l", std::to_string(last), path, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The local date and time text Python's time module gives.
std::string PythonLocalTime(LDateTime time) {
    const ToolResult r = RunTool({SystemPython(), "-c",
                                  "import sys, time; print(time.strftime('%Y-%m-%d %H:%M:%S', "
                                  "time.localtime(int(sys.argv[1]))))",
                                  std::to_string(time)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

class PdfReport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        LInitPaperSizes();  // as start-up does
    }

    void SetUp() override {
        VD_REQUIRE_TOOLS("pdfinfo", "pdftotext");
        UseFreshDataFolder();
        // A stub xdg-open first on PATH writes down what it was given.
        const std::string bin = MakeTempDir("bin");
        opened = MakeTempDir("opened") + "/args";
        ASSERT_TRUE(WriteFileBytes(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened + "'\n"));
        ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        setenv("PATH", (bin + ":" + m_savedPath).c_str(), 1);
        char folder[260];
        LGetProgramDataFolder(folder);
        reportPath = std::string(folder) + "/report.pdf";
        RunTool({"rm", "-rf", reportPath});
    }
    void TearDown() override { setenv("PATH", m_savedPath.c_str(), 1); }

    LDictation* Add(const char* name, uint32_t duration, uint8_t priority, const std::string& notes) {
        auto d = std::make_unique<LDictation>();
        EXPECT_FALSE(d->IsEmpty()) << d->Result().Text();
        d->SetName(name);
        d->header.duration = duration;
        d->header.priority = priority;
        d->header.created = 1765000000;
        d->SetNotes(notes.c_str());
        request.dictations.Add(d.get());
        owned.push_back(std::move(d));
        return owned.back().get();
    }

    // What the stub xdg-open was given, one argument a line; waits a little
    // for the detached stub to run.
    std::string Opened() {
        for (int i = 0; i < 200 && !Exists(opened); ++i)
            LSleepMs(10);
        LSleepMs(50);
        return ReadFileBytes(opened);
    }

    std::string opened;
    std::string reportPath;
    std::vector<std::unique_ptr<LDictation>> owned;
    LPdfReportRequest request;
    RecordingTask task;

private:
    std::string m_savedPath;
};

std::string LongNotes(const char* what, int lines) {
    std::string notes;
    for (int i = 1; i <= lines; ++i)
        notes += std::string(what) + " line " + std::to_string(i) + "\r\n";
    return notes;
}

TEST_F(PdfReport, three_dictations_with_long_notes_fill_landscape_letter_pages_with_headers) {
    Add("Smith discharge letter", 3725, 50, LongNotes("Smith", 14));
    Add("Jones referral", 59, 20, LongNotes("Jones", 14));
    Add("Brown clinic notes", 600, 90, LongNotes("Brown", 14));
    ASSERT_EQ(LWritePdfReport(task, request), kLDone) << (task.messages.empty() ? "" : task.messages[0]);
    EXPECT_EQ(std::string(request.outputPath), reportPath);

    const std::string info = PdfInfo(reportPath);
    EXPECT_NE(info.find("Title:           Korvane PDF File\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Korvane Software\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       791 x 612 pts\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("Pages:           1\n"), std::string::npos) << info;

    const std::string all = PdfText(reportPath, 1, 99);
    for (const char* text : {"Duration: 62:05", "Duration: 00:59", "Duration: 10:00", "Priority: Normal",
                             "Priority: Low", "Priority: High", "Smith line 14", "Jones line 1", "Brown line 14"})
        EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
    EXPECT_NE(all.find("Created Date Time: " + PythonLocalTime(1765000000)), std::string::npos) << all;
    // The second page carries the header again, its number at the foot.
    const std::string second = PdfText(reportPath, 2, 2);
    EXPECT_NE(second.find("Dictation Report"), std::string::npos) << second;
    EXPECT_NE(second.find("Vantrel Dictate Digital Dictation Software"), std::string::npos) << second;
    EXPECT_NE(second.find("Page 2"), std::string::npos) << second;
    EXPECT_LT(second.find("Dictation Report"), second.find("Page 2"));
    EXPECT_EQ(task.status[0], "Brown clinic notes");

    EXPECT_EQ(Opened(), reportPath + "\n");
    struct stat st = {};
    ASSERT_EQ(stat(reportPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (const char* keep = std::getenv("VD_KEEP_REPORT")) RunTool({"cp", reportPath, keep});
}

TEST_F(PdfReport, priorities_and_every_kind_of_line_end_in_the_notes) {
    Add("P34", 0, 34, "a\r\nb\n\rc");
    Add("P35", 0, 35, "d\re\nf");
    Add("P80", 0, 80, "");
    Add("P81", 0, 81, "");
    ASSERT_EQ(LWritePdfReport(task, request), kLDone);
    const std::string text = PdfText(reportPath, 1, 99);
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = text.substr(at, end - at);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        while (!line.empty() && (line.front() == ' ' || line.front() == '\f'))
            line.erase(0, 1);
        // A block may run on over a page break (where depends on the metrics
        // of the fonts installed): the pages' title, product line and number
        // are not part of it.
        const bool pageFurniture =
            line == "Dictation Report" || line.rfind("Vantrel Dictate Digital", 0) == 0 || line.rfind("Page ", 0) == 0;
        if (!line.empty() && !pageFurniture) lines.push_back(line);
    }
    // The lines of a block after its name, dropping the creation and duration lines.
    auto block = [&](const std::string& name, size_t count) {
        std::vector<std::string> out;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != name) continue;
            for (size_t k = i + 3; k < lines.size() && out.size() < count; ++k)
                out.push_back(lines[k]);
            break;
        }
        return out;
    };
    EXPECT_EQ(block("P34", 5), (std::vector<std::string>{"Priority: Low", "Notes:", "a", "b", "c"})) << text;
    EXPECT_EQ(block("P35", 5), (std::vector<std::string>{"Priority: Normal", "Notes:", "d", "e", "f"})) << text;
    EXPECT_EQ(block("P80", 1), (std::vector<std::string>{"Priority: Normal"})) << text;
    // Blocks without notes have no "Notes:" line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Notes:"), 2) << text;
    EXPECT_EQ(block("P81", 1), (std::vector<std::string>{"Priority: High"})) << text;
}

TEST_F(PdfReport, a_report_that_cannot_be_written_fails_and_opens_nothing) {
    // A folder stands where the report goes, holding an older report.
    ASSERT_EQ(mkdir(reportPath.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFileBytes(reportPath + "/old", "older"));
    Add("Smith", 10, 50, "");
    EXPECT_EQ(LWritePdfReport(task, request), kLFailed);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_EQ(task.messages[0].rfind("The report could not be saved as " + reportPath + ":\n\n", 0), 0u)
        << task.messages[0];
    EXPECT_EQ(ReadFileBytes(reportPath + "/old"), "older");
    EXPECT_EQ(request.outputPath[0], 0);
    LSleepMs(200);
    EXPECT_FALSE(Exists(opened));
}

TEST_F(PdfReport, a_cancel_keeps_what_was_drawn_and_opens_nothing) {
    Add("First", 10, 50, "");
    Add("Second", 10, 50, "");
    task.cancelAfter = 1;
    EXPECT_EQ(LWritePdfReport(task, request), kLCancelled);
    const std::string text = PdfText(reportPath, 1, 99);
    EXPECT_NE(text.find("First"), std::string::npos) << text;
    EXPECT_EQ(text.find("Second"), std::string::npos) << text;
    LSleepMs(200);
    EXPECT_FALSE(Exists(opened));
}

TEST_F(PdfReport, an_empty_selection_writes_and_opens_nothing) {
    EXPECT_EQ(LWritePdfReport(task, request), kLDone);
    EXPECT_FALSE(Exists(reportPath));
    LSleepMs(200);
    EXPECT_FALSE(Exists(opened));
}

}  // namespace
