// The hyperlink clicked as a user does: a web link reaches xdg-open (a
// recording stub first on PATH) as one argument, never through a shell; a
// link of another scheme is refused with a message and starts nothing; a
// hyperlink without an address sends its id; it is drawn underlined in the
// link colour.
#include "ui/controls/text/hyperlink.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/run_loop_wait.h"
#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

// The id this link sends to its window when clicked without an address; the tab test places its
// other controls at the next ids, 5501 to 5503.
constexpr std::int64_t kLinkId = 5500;

// Each test gets a fresh temp directory holding a recording xdg-open stub that is first on PATH,
// plus a shown window with one link; commands collects the ids that window receives.
class Hyperlink : public ::testing::Test {
protected:
    // Runs once for the suite, before any test's SetUp builds a window.
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        // A stub xdg-open first on PATH writes its argument count and each
        // argument on a line of its own.
        m_dir = vd::test::MakeTempDir("hyperlink");
        // The stub writes record.txt.part and then renames it, so record.txt only appears once it
        // is complete; the tests wait for it to exist, and without the rename they could read it
        // half written.
        m_record = m_dir + "/record.txt";
        std::string stub = m_dir + "/xdg-open";
        ASSERT_TRUE(vd::test::WriteFileBytes(
            stub, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + m_record +
                      ".part'\nmv '" + m_record + ".part' '" + m_record + "'\n"));
        // Without the execute bit the stub could not be run from PATH.
        ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        // An unset PATH is saved as an empty string, so TearDown sets it empty rather than
        // unsetting it.
        m_oldPath = path ? path : "";
        // Putting the temp directory first makes its stub the xdg-open found before any installed
        // one.
        setenv("PATH", (m_dir + ":" + m_oldPath).c_str(), 1);

        m_window = vd::test::ShowCountingWindow(320, 80);
        ASSERT_TRUE(m_window);
        // The rect of 200 by 20 at (10, 20) lies inside the 320 by 80 window.
        m_link = new LCocoaHyperLinkImpl(m_window.get(), m_window->RootView(), QRect(10, 20, 200, 20));
        m_link->SetID(kLinkId);
        m_link->SetText("Open the help pages");
        m_link->show();
        vd::test::SettleAndSweep();
        // Clearing after the settle drops anything sent while the window and link were shown, so
        // each test counts only what its own actions send.
        m_window->commands.clear();
    }
    void TearDown() override {
        // Restores the saved PATH so later tests in the process no longer find the stub first.
        setenv("PATH", m_oldPath.c_str(), 1);
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // The point (10, 10) is relative to the link, well inside its 200 by 20 area.
    void Click() { QTest::mouseClick(m_link, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); }

    std::string m_dir, m_record, m_oldPath;
    std::unique_ptr<CountingWindow> m_window;
    LCocoaHyperLinkImpl* m_link = nullptr;
};

TEST_F(Hyperlink, a_web_link_reaches_xdg_open_as_one_argument_and_runs_nothing_else) {
    // If this reached a shell, the ';' would end the command and ${IFS} would expand to a space,
    // so touch would create /tmp/pw; the test checks that the file never appears.
    const char* hostile = "https://example.invalid/a;touch${IFS}/tmp/pw";
    // Removing any /tmp/pw left from an earlier run lets its absence below prove that this click
    // made none.
    unlink("/tmp/pw");
    m_link->SetURL(hostile);
    Click();
    // The stub runs apart from the click, so the test waits until the stub's rename makes the
    // record appear.
    ASSERT_EQ(LWaitForCondition([&] { return access(m_record.c_str(), F_OK) == 0; }, 10000), kRunLoopWaitCondition);
    // The leading 1 is the stub's $#: the whole URL, ';' and '${IFS}' included, arrived as a
    // single argument, neither split nor expanded.
    EXPECT_EQ(vd::test::ReadFileBytes(m_record), std::string("1\n") + hostile + "\n");
    // A condition that is never true turns this into a plain wait for the full 300, giving any
    // stray command time to create /tmp/pw before the check.
    LWaitForCondition([] { return false; }, 300);
    EXPECT_NE(access("/tmp/pw", F_OK), 0);
    EXPECT_TRUE(m_window->commands.empty());
}

TEST_F(Hyperlink, links_of_other_schemes_are_refused_with_the_message_and_start_nothing) {
    // Each scheme is refused on its own: a local file, a network share and ftp.
    for (const char* link : {"file:///etc/passwd", "smb://server/share", "ftp://example.invalid/x"}) {
        m_link->SetURL(link);
        QString shown;
        // The message box is modal, so Click does not return until it closes; this zero-delay
        // timer runs inside the box's loop, waits for it to be the active modal widget, keeps its
        // text and closes it.
        QTimer::singleShot(0, [&] {
            LWaitForCondition([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Both texts are searched, so the refusal may be in either one.
                shown = box->text() + "\n" + box->informativeText();
                box->done(0);
            }
        });
        Click();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(kLHyperlinkRefused))) << link << ": " << shown.toStdString();
    }
    LWaitForCondition([] { return false; }, 300);
    // No record file means the stub never ran for any of the three links.
    EXPECT_NE(access(m_record.c_str(), F_OK), 0);
    EXPECT_TRUE(m_window->commands.empty());
}

TEST_F(Hyperlink, a_mail_link_reaches_xdg_open) {
    // The %20 must reach xdg-open as written, not decoded to a space.
    m_link->SetURL("mailto:typist@example.invalid?subject=Dictation%2012");
    Click();
    ASSERT_EQ(LWaitForCondition([&] { return access(m_record.c_str(), F_OK) == 0; }, 10000), kRunLoopWaitCondition);
    EXPECT_EQ(vd::test::ReadFileBytes(m_record), "1\nmailto:typist@example.invalid?subject=Dictation%2012\n");
}

TEST_F(Hyperlink, without_an_address_a_click_sends_its_id) {
    m_link->SetURL("https://example.invalid/");
    // Setting an address and then clearing it shows that an empty URL puts the link back to
    // sending its id.
    m_link->SetURL("");
    EXPECT_TRUE(m_link->URL().empty());
    Click();
    vd::test::SettleAndSweep();
    // One click sends exactly one command, the id 5500.
    ASSERT_EQ(m_window->commands.size(), 1u);
    EXPECT_EQ(m_window->commands[0], std::uint32_t(kLinkId));
    EXPECT_NE(access(m_record.c_str(), F_OK), 0);
}

TEST_F(Hyperlink, is_drawn_underlined_in_the_link_colour_with_a_pointing_hand) {
    EXPECT_TRUE(m_link->font().underline());
    EXPECT_EQ(m_link->cursor().shape(), Qt::PointingHandCursor);
    QImage picture = m_link->grab().toImage();
    vd::test::KeepPicture(picture, "hyperlink");
    // Looks for any strongly blue pixel: (0, 0, 238) passes and (120, 120, 255) fails on red; both
    // loops stop at the first match.
    bool linkBlue = false;
    for (int y = 0; y < picture.height() && !linkBlue; ++y)
        for (int x = 0; x < picture.width() && !linkBlue; ++x) {
            QColor c = picture.pixelColor(x, y);
            linkBlue = c.blue() > 150 && c.red() < 80 && c.green() < 80;
        }
    EXPECT_TRUE(linkBlue);
    m_link->UpdateTextNormal();
    // UpdateTextNormal takes the underline away again.
    EXPECT_FALSE(m_link->font().underline());
}

TEST_F(Hyperlink, tab_reaches_it_where_a_static_text_never_takes_the_focus) {
    LWindow* w = m_window.get();
    // With no address, the first link sends its id when it is clicked at the end.
    m_link->SetURL("");
    ASSERT_TRUE(LCreateTextInput(w, 5501, nullptr, 220, 20, 90));
    ASSERT_TRUE(LCreateStaticTextDefaultRect(w, 5502, "Label"));
    LCocoaHyperLinkImpl* second = LCreateHyperLinkDefaultRect(w, 5503, "Second link");
    ASSERT_NE(second, nullptr);
    // Made out of sight, one text line high, until the layout places it.
    EXPECT_LT(second->geometry().bottom(), 0);
    // One line high, rounded by adding 0.5 before truncation: a character height of 16 gives 19.68
    // + 0.5 = 20.18, so 20.
    EXPECT_EQ(second->height(), static_cast<int>(1.23 * w->CharHeightPixels() + 0.5));
    // Placing the static text and the second link by id puts them in the row below the input and
    // shows them.
    LMoveControl(w, 5502, 10, 50, 60, 20);
    LMoveControl(w, 5503, 80, 50, 100, 20);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->text(), "Second link");
    QWidget* input = LGetControl(w->RootView(), 5501);
    QWidget* label = LGetControl(w->RootView(), 5502);
    // The window is activated first, because a widget in an inactive window does not report
    // hasFocus.
    m_window->NativeWindow()->activateWindow();
    input->setFocus();
    VD_WAIT_UNTIL(input->hasFocus());
    QTest::keyClick(input, Qt::Key_Tab);  // past the static text to the link
    VD_WAIT_UNTIL(second->hasFocus());
    QTest::keyClick(second, Qt::Key_Tab);
    // The static text is skipped by Tab in both directions and never takes the focus.
    EXPECT_FALSE(label->hasFocus());
    input->setFocus();
    VD_WAIT_UNTIL(input->hasFocus());
    m_window->commands.clear();
    Click();  // ends the input's editing; the window keeps the focus
    EXPECT_FALSE(input->hasFocus());
    EXPECT_FALSE(m_link->hasSelectedText());  // never selectable
    vd::test::SettleAndSweep();
    // The input's 5501 comes first, sent as the click ends its editing, and the link's 5500
    // follows it.
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{5501, std::uint32_t(kLinkId)}));
}

}  // namespace
