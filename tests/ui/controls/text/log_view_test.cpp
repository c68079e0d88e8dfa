// The log view in a shown window: lines appended on the main thread show at
// once in the colour of their level; eight threads writing 500 lines each
// reach the widget only through the main thread, which never holds more than
// 4096 bytes and ends with a whole line; a view that goes first gets no late
// wake-up.
#include "ui/controls/text/log_view.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/run_loop_wait.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kLogId = 830;

std::string ViewText(const QPlainTextEdit* view) {
    return view->toPlainText().toStdString();
}

// The last line of text that ends with "\n" (Qt's plain text drops that end).
std::string LastLine(const std::string& text) {
    std::string body = text;
    while (!body.empty() && body.back() == '\n')
        body.pop_back();
    std::size_t start = body.rfind('\n');
    return start == std::string::npos ? body : body.substr(start + 1);
}

class LogView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(500, 300);
        ASSERT_TRUE(m_window);
        m_log = std::make_unique<LLogView>();
        ASSERT_TRUE(m_log->Create(m_window.get(), kLogId));
        LMoveControl(m_window.get(), kLogId, 10, 10, 480, 280);
    }
    void TearDown() override {
        m_log.reset();
        m_window.reset();
        vd::test::SettleAndSweep();
    }

    std::unique_ptr<CountingWindow> m_window;
    std::unique_ptr<LLogView> m_log;
};

TEST_F(LogView, main_thread_lines_show_at_once_in_the_colour_of_their_level) {
    QPlainTextEdit* view = m_log->View();
    ASSERT_TRUE(view);
    EXPECT_EQ(LViewTag(view), kLogId);
    EXPECT_TRUE(view->isReadOnly());
    m_log->Append("10:15:02", "Sent \"memo 12\" to the typist", 0);
    EXPECT_EQ(ViewText(view), "10:15:02\tSent \"memo 12\" to the typist\n");
    EXPECT_EQ(view->palette().color(QPalette::Text), QColor(0xF0, 0xF0, 0xF0));
    m_log->Append("10:15:09", "The server refused the upload", 1);
    EXPECT_EQ(view->palette().color(QPalette::Text), QColor(0xF6, 0x28, 0x50));
    m_log->SetTextColor(LRGBColor{0x1234, 0xABCD, 0x00FF});
    EXPECT_EQ(view->palette().color(QPalette::Text), QColor(0x12, 0xAB, 0x00));
    vd::test::KeepPicture(m_window->NativeWindow()->grab().toImage(), "log_view");
}

TEST_F(LogView, eight_threads_reach_the_widget_through_the_main_thread_in_4096_bytes) {
    QPlainTextEdit* view = m_log->View();
    std::atomic<int> running{8};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                std::string first = "writer " + std::to_string(t);
                std::string second = "line " + std::to_string(i) + " " + std::string(i % 41, '-');
                m_log->Append(first.c_str(), second.c_str(), i == 499 && t == 0 ? 1 : 0);
            }
            --running;
        });
    std::size_t largest = 0;
    while (running.load() > 0) {
        LWaitForCondition([] { return false; }, 5);
        largest = std::max(largest, static_cast<std::size_t>(view->toPlainText().toUtf8().size()));
    }
    for (std::thread& writer : writers)
        writer.join();
    LWaitForCondition([&] { return ViewText(view) == m_log->Buffer().Text(); }, 5000);
    std::string shown = ViewText(view);
    EXPECT_EQ(shown, m_log->Buffer().Text());
    largest = std::max(largest, shown.size());
    EXPECT_LE(largest + 1, LLogBuffer::kCapacity);
    EXPECT_GT(shown.size(), 3000u);
    // The newest line is one a writer wrote whole.
    std::string last = LastLine(shown);
    int writer = -1, number = -1, used = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "writer %d\tline %d %n", &writer, &number, &used), 2) << last;
    EXPECT_EQ(number, 499) << "every writer's last line comes last of its own";
    EXPECT_EQ(last.size() - static_cast<std::size_t>(used), static_cast<std::size_t>(499 % 41)) << last;
}

TEST_F(LogView, a_log_view_gone_before_its_wake_up_gets_none) {
    std::thread writer([this] { m_log->Append("late", "line", 0); });
    writer.join();
    m_log.reset();
    vd::test::SettleAndSweep();
    SUCCEED();
}

}  // namespace
