// The notice of the kept changes a start could not apply, offscreen on a
// screen 1000 px tall: it holds no modal session, fits the screen's free
// area at any count (its changes scroll, its Close button stays on the
// screen), and goes when closed.
#include "app/main/main_dialog/kept_changes_notice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <string>

#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/ui/window/window_test_support.h"

namespace {

using namespace vd::test;

// The application, made on one screen of 1280 x 1000 (before any other
// test makes it).
QApplication& TallScreenApp() {
    static const bool configured = [] {
        const std::string path = TestHome() + "/screen.json";
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(R"({"screens": [{"name": "tall", "x": 0, "y": 0, "width": 1280, "height": 1000,
            "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1);
        return true;
    }();
    EXPECT_TRUE(configured);
    return GuiApp();
}

// count changes as a start tells them: why, what it would have changed,
// where its file went.
std::string Entries(int count) {
    std::string entries;
    for (int n = 1; n <= count; ++n)
        entries += (n > 1 ? "\n\n\"Letter " : "\"Letter ") + std::to_string(n) +
                   "\": its record was saved since.\nIt would name it \"Letter to Mrs Jones\"; its notes differ.\n"
                   "Moved to /home/someone/.local/state/vantrel-dictate/Kept Changes Not Applied/" +
                   std::to_string(n) + ".kept";
    return entries;
}

constexpr char kIntro[] = "These changes were kept when the program last had to end without saving them.";

QPushButton* CloseButton(QWidget* notice) {
    for (QPushButton* button : notice->findChildren<QPushButton*>())
        if (button->text().remove('&') == "Close") return button;
    return nullptr;
}

class KeptChangesNotice : public ::testing::Test {
protected:
    void SetUp() override {
        TallScreenApp();
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().height(), 1000);
    }
};

TEST_F(KeptChangesNotice, forty_changes_fit_a_screen_1000_px_tall_and_scroll) {
    for (const int count : {1, 40, 400}) {
        SCOPED_TRACE(count);
        QPointer<QWidget> notice = VDShowKeptChangesNotice(nullptr, kIntro, Entries(count));
        VD_WAIT_UNTIL(notice->isVisible());
        EXPECT_EQ(notice->windowTitle().toStdString(), "Kept Changes Not Applied");
        // Nothing modal runs: handed-over command lines do not wait for it.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(notice->isModal());
        const QRect free = notice->screen()->availableGeometry();
        EXPECT_TRUE(free.contains(notice->geometry())) << notice->geometry().height() << " px tall";
        QPushButton* close = CloseButton(notice);
        ASSERT_TRUE(close);
        EXPECT_TRUE(close->isVisible());
        const QRect button(close->mapToGlobal(QPoint(0, 0)), close->size());
        EXPECT_TRUE(free.contains(button)) << button.y() << " + " << button.height();
        EXPECT_TRUE(notice->rect().contains(QRect(close->mapTo(notice, QPoint(0, 0)), close->size())));
        // Every change is in the text; what the window cannot show scrolls.
        auto* entries = notice->findChild<QTextEdit*>("entries");
        ASSERT_TRUE(entries);
        EXPECT_EQ(entries->toPlainText().toStdString(), Entries(count));
        if (count == 1)
            EXPECT_EQ(entries->verticalScrollBar()->maximum(), 0) << "one change does not scroll";
        else
            EXPECT_GT(entries->verticalScrollBar()->maximum(), 0);
        if (count == 40) KeepPicture(notice->grab().toImage(), "kept_changes_notice_forty");
        QTest::mouseClick(close, Qt::LeftButton);
        VD_WAIT_UNTIL(!notice);
    }
}

}  // namespace
