// The command-link button driven as a user does: hovering and pressing fill
// it grey in the grabbed picture, a click sends its id once, a press dragged
// out of it sends nothing; its texts lose their mnemonic markers and its
// preferred size follows its texts.
#include "ui/controls/buttons/command_link_button.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kLinkId = 4100;

class CommandLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(520, 200);
        ASSERT_TRUE(m_window);
        // The title starts with a single ampersand, which the control strips, as the ampersand
        // test checks on Title().
        m_view = LCreateCommandLinkButton(m_window.get(), kLinkId, "&Send the dictation now",
                                          "Sends the finished dictation to your typist by e-mail, with the "
                                          "settings of the Send page.");
        ASSERT_TRUE(m_view);
        // m_view is the Qt widget that is grabbed and clicked; m_button is the control object
        // whose IsPressed, IsHovered and HasCapture state the tests read.
        m_button = m_view->cmdLinkBtn();
        int width = 0, height = 0;
        // The button is moved to exactly its preferred size, so the view's rect, which Centre and
        // Blank use, is the area the control asks for.
        m_button->GetPreferredSize(&width, &height);
        LMoveControl(m_window.get(), kLinkId, 10, 10, width, height);
        // Drops whatever creating and placing the control posted, so each test compares only the
        // commands its own input produced.
        m_window->commands.clear();
    }
    void TearDown() override {
        // The window goes first and takes the button with it; the sweep then runs before the next
        // test makes its window.
        m_window.reset();
        vd::test::SettleAndSweep();
    }

    // QTest is given the QWindow handle, so every point passed with it must be in the native
    // window's coordinates, as At gives them.
    QWindow* Native() { return m_window->NativeWindow()->windowHandle(); }
    // A point of the button in the native window's coordinates.
    QPoint At(QPoint point) { return m_view->mapTo(m_window->NativeWindow(), point); }
    QPoint Centre() { return At(m_view->rect().center()); }
    // The commands the window got after its queue ran.
    std::vector<std::uint32_t> Commands() {
        // The window receives commands through its queue, so the queue is run before reading; read
        // at once, a click would seem to send nothing.
        vd::test::SettleAndSweep();
        return m_window->commands;
    }
    // A pixel of the grabbed button away from its icon and texts.
    QColor Blank() {
        QImage picture = m_view->grab().toImage();
        // The ratio scales logical points to image pixels: at ratio 2, a button 300 wide is
        // sampled at x = (300 - 6) * 2 = 588.
        double s = picture.devicePixelRatio();
        // The sample is 6 pixels from the right edge and 4 from the bottom, a corner away from the
        // icon on the left and the texts.
        return picture.pixelColor(int((m_view->width() - 6) * s), int((m_view->height() - 4) * s));
    }

    std::unique_ptr<CountingWindow> m_window;
    // A QPointer becomes null once the view is deleted, which the last test relies on.
    QPointer<LCocoaCommandLinkButton> m_view;
    LCommandLinkButton* m_button = nullptr;
};

TEST_F(CommandLink, a_click_inside_sends_its_id_once) {
    QTest::mouseMove(Native(), Centre());
    QTest::mousePress(Native(), Qt::LeftButton, {}, Centre());
    QTest::mouseRelease(Native(), Qt::LeftButton, {}, Centre());
    // The list must hold exactly one entry, the id; no command or a second one fails the check.
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(kLinkId)}));
    EXPECT_FALSE(m_button->IsPressed());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(CommandLink, a_press_dragged_out_and_released_outside_sends_nothing) {
    // A point 20 pixels right of the button at half its height, in window coordinates.
    QPoint outside = At(QPoint(m_view->width() + 20, m_view->height() / 2));
    QTest::mouseMove(Native(), Centre());
    QTest::mousePress(Native(), Qt::LeftButton, {}, Centre());
    EXPECT_TRUE(m_button->IsPressed());
    QTest::mouseMove(Native(), outside);
    EXPECT_FALSE(m_button->IsPressed());
    EXPECT_FALSE(m_button->IsHovered());
    QTest::mouseRelease(Native(), Qt::LeftButton, {}, outside);
    EXPECT_TRUE(Commands().empty());
    // Dragged out and back in before the release: the press was given up.
    QTest::mouseMove(Native(), Centre());
    QTest::mousePress(Native(), Qt::LeftButton, {}, Centre());
    QTest::mouseMove(Native(), outside);
    QTest::mouseMove(Native(), Centre());
    QTest::mouseRelease(Native(), Qt::LeftButton, {}, Centre());
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(CommandLink, hover_and_press_fill_it_grey_225_and_200) {
    QImage idle = m_view->grab().toImage();
    vd::test::KeepPicture(idle, "command_link_idle");
    QColor background = Blank();
    // The idle colour must differ from the hover grey, or the later checks would pass without any
    // change of state.
    EXPECT_NE(background, QColor(225, 225, 225));
    // From the window beside the button onto it.
    QTest::mouseMove(Native(), At(QPoint(-5, 5)));
    EXPECT_FALSE(m_button->IsHovered());
    QTest::mouseMove(Native(), Centre());
    ASSERT_TRUE(m_button->IsHovered());
    vd::test::KeepPicture(m_view->grab().toImage(), "command_link_hover");
    EXPECT_EQ(Blank(), QColor(225, 225, 225));
    QTest::mousePress(Native(), Qt::LeftButton, {}, Centre());
    vd::test::KeepPicture(m_view->grab().toImage(), "command_link_pressed");
    EXPECT_EQ(Blank(), QColor(200, 200, 200));
    QTest::mouseRelease(Native(), Qt::LeftButton, {}, Centre());
    EXPECT_EQ(Blank(), QColor(225, 225, 225));
    QTest::mouseMove(Native(), At(QPoint(m_view->width() + 20, 5)));
    EXPECT_FALSE(m_button->IsHovered());
    // Leaving the button restores the colour captured before any hover.
    EXPECT_EQ(Blank(), background);
}

TEST_F(CommandLink, the_icon_title_and_description_show_in_the_picture) {
    QImage picture = m_view->grab().toImage();
    // Ink right of the icon's column, in the title's and the description's rows.
    int inkRows = 0;
    // Converted to RGB32 so that pixel() gives plain RGB whatever format the grab has.
    QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    // The break counts each row at most once, and starting at an eighth of the width skips the
    // icon's column.
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = rgb.width() / 8; x < rgb.width() - 4; ++x)
            if (qGray(rgb.pixel(x, y)) < 100) {
                ++inkRows;
                break;
            }
    // More than 10 rows with dark pixels (qGray below 100) means both texts were drawn.
    EXPECT_GT(inkRows, 10);
    // The icon: green in the column left of the texts.
    int green = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width() / 16; ++x) {
            QColor c = rgb.pixelColor(x, y);
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) ++green;
        }
    EXPECT_GT(green, 20);
}

TEST_F(CommandLink, texts_lose_single_ampersands_and_keep_doubled_ones) {
    // In "Save && &close" the doubled ampersand becomes one and the single one before c is
    // removed.
    ASSERT_TRUE(m_button->SetTexts(m_window.get(), kLinkId, "Save && &close", "A&&B"));
    EXPECT_STREQ(m_button->Title(), "Save & close");
    EXPECT_STREQ(m_button->Description(), "A&B");
    // No control has id 9999, so SetTexts reports false.
    EXPECT_FALSE(m_button->SetTexts(m_window.get(), 9999, "x", "y"));
}

TEST_F(CommandLink, the_preferred_size_follows_the_texts_and_is_0_unattached) {
    // A control never attached to a window.
    LCommandLinkButton loose;
    // The -1 start values show that GetPreferredSize writes zeros rather than leaving its outputs
    // alone.
    int width = -1, height = -1;
    loose.GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    int shortWidth = 0, shortHeight = 0;
    ASSERT_TRUE(m_button->SetTexts(m_window.get(), kLinkId, "Send", "Now."));
    m_button->GetPreferredSize(&shortWidth, &shortHeight);
    int longWidth = 0, longHeight = 0;
    // Four hundred 'w's with a space at 5, 11, 17 and so on give five-letter words, so the
    // description can wrap at spaces.
    std::string longText(400, 'w');
    for (std::size_t i = 5; i < longText.size(); i += 6)
        longText[i] = ' ';
    ASSERT_TRUE(m_button->SetTexts(m_window.get(), kLinkId, "Send", longText.c_str()));
    m_button->GetPreferredSize(&longWidth, &longHeight);
    EXPECT_GT(longWidth, shortWidth);
    EXPECT_GT(longHeight, shortHeight);  // the description wraps at 62 characters
    float cw = m_window->CharWidthPixels();
    // The bound is 62 characters of text plus margins on both sides; with cw = 7, side = 2 * (14 +
    // 2 + 9) = 50 and the limit is 434 + 50 = 484.
    int side = 2 * (int(std::lround(2 * cw)) + int(std::lround(0.25 * cw)) + int(std::lround(1.25 * cw)));
    EXPECT_LE(longWidth, int(std::lround(62 * cw)) + side);
}

TEST_F(CommandLink, destroying_the_window_mid_press_leaves_no_grab) {
    QTest::mouseMove(Native(), Centre());
    QTest::mousePress(Native(), Qt::LeftButton, {}, Centre());
    // A press gives the button the mouse capture, which destroying the window must then release.
    ASSERT_TRUE(m_button->HasCapture());
    m_window->Destroy();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // Both Qt's grabber and the shared capture object must be cleared.
    EXPECT_EQ(LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture(), nullptr);
    vd::test::SettleAndSweep();
    // After the sweep the view has gone with its window, so the QPointer is null.
    EXPECT_FALSE(m_view);
}

}  // namespace
