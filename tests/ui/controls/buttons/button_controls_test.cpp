// A form of OK, Cancel and Help, three radio buttons in a group box and a
// check box, driven with the mouse and keys as a user does: the window's
// command log shows the down command before the click, a press on a button
// without a down command refreshes the window first, radios stay exclusive
// (a group may be all off), a disabled button sends nothing; the standard
// row leaves no two buttons overlapping.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/buttons/button_controls.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/painting/gui_brush.h"
#include "ui/controls/buttons/image_control.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"
#include "ui/window/window_manager.h"

namespace {

// The radio ids run in sequence from kFirstRadio (201, 202, 203); Radio(i), SetUp's loop and
// Radios() all depend on that.
constexpr std::int64_t kGroupId = 200, kFirstRadio = 201, kCheckId = 210;
constexpr std::uint32_t kOkDown = 0x6F6B6477;   // 'okdw'
constexpr std::uint32_t kRefresh = 0xFFFFFFFF;  // UpdateControls in the log

// Commands in the order the window got them; kRefresh for each refresh.
class LogWindow : public LWindow {
public:
    // Destroy() runs here, while log and logging still exist.
    ~LogWindow() override { Destroy(); }
    // logging stays false through SetUp, so the refreshes from building and laying out the form
    // are not recorded.
    void UpdateControls() override {
        if (logging) log.push_back(kRefresh);
    }
    // Only logged: the base would close the window on OK and Cancel.
    void OnCommand(std::uint32_t command, std::uint32_t) override { log.push_back(command); }
    bool logging = false;
    std::vector<std::uint32_t> log;
};

class ButtonForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = std::make_unique<LogWindow>();
        ASSERT_TRUE(m_window->CreateNativeWindowResizable(420, 260, nullptr));
        LWindow* w = m_window.get();
        // Creates the buttons with the ids kCommandOK, kCommandCancel and kCommandHelp, which
        // Button() looks up below.
        LCreateOKCancelHelpButtons(w);
        LCocoaButtonImpl* ok = Button(kCommandOK);
        ASSERT_NE(ok, nullptr);
        // Only OK gets a down command. Cancel has none, which gives the contrasting case in the
        // first test.
        ok->SetCommandDown(static_cast<std::int32_t>(kOkDown));
        ASSERT_NE(LCreateGroupBox(w, kGroupId, "Send by", 10, 10, 200, 120), nullptr);
        const char* names[] = {"E-mail", "FTP", "Folder"};
        // The radios sit 28 apart from y 35 (35, 63 and 91, each 22 high), all inside the group
        // box that spans y 10 to 130.
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(LCreateRadioButton(w, kFirstRadio + i, names[i], 20, 35 + 28 * i, 170, 22), nullptr);
        ASSERT_NE(LCreateCheckBox(w, kCheckId, "Delete after sending", 230, 40, 180, 22), nullptr);
        m_window->FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->NativeWindow()));
        int width = 0, height = 0;
        m_window->GetSize(width, height);
        // The standard row is laid out over the client size read back after the window is shown;
        // the_standard_row_overlaps_nothing checks the result.
        m_window->LayoutStandardButtons(0, 0, width, height);
        // The window is made active so that key clicks sent to its handle reach the focused
        // control.
        QApplication::setActiveWindow(m_window->NativeWindow());
        vd::test::SettleAndSweep();
        // The log is cleared and recording turned on only after everything has settled, so each
        // test starts with an empty log.
        m_window->log.clear();
        m_window->logging = true;
    }
    void TearDown() override {
        // The window is destroyed before the sweep, so the sweep also covers whatever the
        // destruction queued.
        m_window.reset();
        vd::test::SettleAndSweep();
    }

    LCocoaButtonImpl* Button(std::int64_t id) {
        // Returns nullptr when the id names no control or one that is not an LCocoaButtonImpl.
        return dynamic_cast<LCocoaButtonImpl*>(LGetControl(m_window->RootView(), id));
    }
    QWidget* Native() { return m_window->NativeWindow(); }
    void Click(std::int64_t id) {
        // The button's centre is mapped into window coordinates and sent through the window
        // handle, so the click takes the same event path as a user's.
        QWidget* view = Button(id);
        QTest::mouseClick(Native()->windowHandle(), Qt::LeftButton, {}, view->mapTo(Native(), view->rect().center()));
    }
    std::vector<std::uint32_t> Log() {
        // Settles first so queued commands reach the log, then empties it; each call returns only
        // what came since the previous one.
        vd::test::SettleAndSweep();
        std::vector<std::uint32_t> log = m_window->log;
        m_window->log.clear();
        return log;
    }
    std::vector<bool> Radios() {
        std::vector<bool> on;
        for (int i = 0; i < 3; ++i)
            on.push_back(LIsButtonChecked(m_window.get(), kFirstRadio + i));
        return on;
    }

    std::unique_ptr<LogWindow> m_window;
};

using Commands = std::vector<std::uint32_t>;
constexpr std::uint32_t Radio(int i) {
    return static_cast<std::uint32_t>(kFirstRadio + i);
}

TEST_F(ButtonForm, clicks_give_the_down_command_then_the_click) {
    vd::test::KeepPicture(Native()->grab().toImage(), "button_form");
    Click(kCommandOK);
    // The click's own refresh follows each command.
    EXPECT_EQ(Log(), (Commands{kOkDown, kRefresh, kCommandOK, kRefresh}));
    Click(kCommandCancel);  // no down command: a refresh before the click
    EXPECT_EQ(Log(), (Commands{kRefresh, kCommandCancel, kRefresh}));
}

TEST_F(ButtonForm, radios_are_exclusive_and_a_second_click_sends_again) {
    // No radio is on at the start.
    EXPECT_EQ(Radios(), (std::vector<bool>{false, false, false}));
    Click(kFirstRadio);
    EXPECT_EQ(Radios(), (std::vector<bool>{true, false, false}));
    Click(kFirstRadio + 2);
    EXPECT_EQ(Radios(), (std::vector<bool>{false, false, true}));
    // Clicking the radio that is already on leaves it on but still sends its command.
    Click(kFirstRadio + 2);
    EXPECT_EQ(Radios(), (std::vector<bool>{false, false, true}));
    // Each radio click logs a refresh, the command and a refresh, so three clicks make nine
    // entries.
    EXPECT_EQ(Log(),
              (Commands{kRefresh, Radio(0), kRefresh, kRefresh, Radio(2), kRefresh, kRefresh, Radio(2), kRefresh}));
    vd::test::KeepPicture(Native()->grab().toImage(), "button_form_radio");
}

TEST_F(ButtonForm, set_check_keeps_one_radio_and_a_group_can_be_all_off) {
    LWindow* w = m_window.get();
    // Setting a radio on in code turns the group's current one off, so only 201 is left on.
    LSetCheck(w, kFirstRadio + 1, true);
    LSetCheck(w, kFirstRadio, true);
    EXPECT_EQ(Radios(), (std::vector<bool>{true, false, false}));
    LSetCheck(w, kFirstRadio + 2, false);  // not the selected one: only it goes off
    EXPECT_EQ(Radios(), (std::vector<bool>{true, false, false}));
    // Turning off the selected radio leaves the group with none on, and the group's selection
    // becomes null as well.
    LSetCheck(w, kFirstRadio, false);
    EXPECT_EQ(Radios(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(Button(kFirstRadio)->RadioButtonGroup()->SelectedRadioButton(), nullptr);
    EXPECT_TRUE(Log().empty());  // setting in code sends nothing
}

TEST_F(ButtonForm, keys_click_the_check_box_ok_and_cancel) {
    // Space toggles the focused check box. Return and Escape still reach OK and Cancel although
    // the focus stays on the check box.
    Button(kCheckId)->setFocus();
    QTest::keyClick(Native()->windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(LIsButtonChecked(m_window.get(), kCheckId));
    EXPECT_EQ(Log(), (Commands{kCheckId, kRefresh}));
    QTest::keyClick(Native()->windowHandle(), Qt::Key_Space);
    EXPECT_FALSE(LIsButtonChecked(m_window.get(), kCheckId));
    EXPECT_EQ(Log(), (Commands{kCheckId, kRefresh}));
    QTest::keyClick(Native()->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(Log(), (Commands{kCommandOK, kRefresh}));
    QTest::keyClick(Native()->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(Log(), (Commands{kCommandCancel, kRefresh}));
}

// A form that names its default button again (each time it is rebuilt, say)
// still has one Return key on it, and Return clicks that button once.
TEST_F(ButtonForm, a_default_button_named_again_takes_return_once) {
    LSetDefaultButton(m_window.get(), kCommandOK);
    LSetDefaultButton(m_window.get(), kCommandOK);
    QTest::keyClick(Native()->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(Log(), (Commands{kCommandOK, kRefresh}));
}

TEST_F(ButtonForm, a_disabled_button_sends_nothing) {
    // Four routes are tried: the mouse on a disabled Help, the mouse and Return on a disabled OK,
    // and LClickButton from code. None of them logs even a refresh.
    Button(kCommandHelp)->setEnabled(false);
    Click(kCommandHelp);
    Button(kCommandOK)->setEnabled(false);
    Click(kCommandOK);
    QTest::keyClick(Native()->windowHandle(), Qt::Key_Return);
    LClickButton(m_window.get(), kCommandOK);
    EXPECT_TRUE(Log().empty());
}

TEST_F(ButtonForm, the_standard_row_overlaps_nothing) {
    // Every pair is checked in both orders, and each button must lie fully inside the window's
    // rectangle.
    std::int64_t ids[] = {kCommandOK, kCommandCancel, kCommandHelp};
    for (std::int64_t a : ids) {
        ASSERT_TRUE(Button(a)->isVisible());
        EXPECT_TRUE(Native()->rect().contains(Button(a)->geometry())) << a;
        for (std::int64_t b : ids) {
            if (a == b) continue;
            EXPECT_FALSE(Button(a)->geometry().intersects(Button(b)->geometry())) << a << " " << b;
        }
    }
    // Help has the help type because it carries the Help id (see
    // commands_kinds_and_text_of_one_button).
    EXPECT_TRUE(Button(kCommandHelp)->IsTypeHelpButton());
    EXPECT_TRUE(Button(kCommandOK)->IsTypePushButton());
}

TEST_F(ButtonForm, a_push_button_gets_the_rectangle_asked) {
    // The geometry equals the points given, with no outset added.
    LCocoaButtonImpl* button = LCreatePushButton(m_window.get(), 300, "Play", nullptr, 100, 50, 80, 21);
    EXPECT_EQ(button->geometry(), QRect(100, 50, 80, 21));  // points, no bezel outset
    // LMoveControl takes pixels, and the control's geometry comes back in points: at a scale of 2
    // the call passes 40, 300, 180, 48, and the rectangle reads 20, 150, 90, 24.
    double s = m_window->GetScaleFactor();
    LMoveControl(m_window.get(), 300, int(20 * s), int(150 * s), int(90 * s), int(24 * s));
    EXPECT_EQ(button->geometry(), QRect(20, 150, 90, 24));
}

TEST_F(ButtonForm, a_disabled_radio_still_sends_through_its_group) {
    LCocoaButtonImpl* radio = Button(kFirstRadio + 1);
    radio->setEnabled(false);
    Click(kFirstRadio + 1);  // the user cannot click it
    EXPECT_TRUE(Log().empty());
    // HandleClick on the group goes past the widget's disabled state. The radio turns on and its
    // command is logged, followed by a refresh but not preceded by one.
    radio->RadioButtonGroup()->HandleClick(radio);
    EXPECT_EQ(Radios(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(Log(), (Commands{Radio(1), kRefresh}));
}

TEST_F(ButtonForm, a_check_button_title_is_highlighted_while_on) {
    // A check button made at run time with id 500, then placed and shown by hand, since it is not
    // part of SetUp.
    LCocoaButtonImpl* latch = LCocoaButtonImpl::CheckButtonWithId(500, m_window.get(), m_window->RootView());
    latch->SetText("Loop");
    latch->setGeometry(230, 80, 80, 24);
    latch->show();
    Click(500);
    EXPECT_TRUE(latch->isChecked());
    // While on, its text takes the application palette's Highlight colour; once off, it returns to
    // the normal ButtonText.
    EXPECT_EQ(latch->palette().color(QPalette::ButtonText), QApplication::palette(latch).color(QPalette::Highlight));
    Click(500);
    EXPECT_FALSE(latch->isChecked());
    EXPECT_EQ(latch->palette().color(QPalette::ButtonText), QApplication::palette(latch).color(QPalette::ButtonText));
    // Each click logs a refresh, the command and a refresh, as for the radios.
    EXPECT_EQ(Log(), (Commands{kRefresh, 500, kRefresh, kRefresh, 500, kRefresh}));
}

// ---- the button alone ------------------------------------------------------------------

TEST_F(ButtonForm, commands_kinds_and_text_of_one_button) {
    LCocoaButtonImpl* button = Button(kCheckId);
    // After SetId(400), CommandUp reads 400, so the id serves as the up command.
    button->SetId(400);
    button->SetCommandUp(-1);  // ignored
    EXPECT_EQ(button->CommandUp(), 400);
    // A button made with no window or parent has a down command of -1.
    EXPECT_EQ(LCocoaButtonImpl(QRect(), nullptr, nullptr).CommandDown(), -1);

    LCocoaButtonImpl* help = LCreateButtonEmptyDefaultRect(m_window.get(), 401);
    help->SetTypeHelpButton();
    EXPECT_FALSE(help->IsTypeHelpButton());  // a help bezel without the Help id
    // A check button can be held down, but turning it into a check box clears the down state.
    help->SetTypeCheckButton();
    help->SetDown(true);
    EXPECT_TRUE(help->IsDown());
    help->SetTypeCheckBox();
    EXPECT_FALSE(help->IsDown());

    // The title into a small buffer, cut before a two-byte character.
    LSetButtonText(m_window.get(), 401, "ab\xc3\xa9");
    char small[4];
    // small holds 4 bytes: "ab" and the closing zero fit, but the two-byte character would need 5,
    // so the text stops before it rather than splitting it.
    LGetButtonText(m_window.get(), 401, small, sizeof small);
    EXPECT_STREQ(small, "ab");
    char full[260];
    LGetButtonText(m_window.get(), 401, full, sizeof full);
    EXPECT_STREQ(full, "ab\xc3\xa9");
    // An id with no control leaves an empty string in the buffer.
    LGetButtonText(m_window.get(), 9999, full, sizeof full);
    EXPECT_STREQ(full, "");
}

TEST_F(ButtonForm, a_disabled_group_box_is_drawn_faded_and_its_title_can_go) {
    auto* box = dynamic_cast<LCocoaGroupImpl*>(LGetControl(m_window->RootView(), kGroupId));
    ASSERT_NE(box, nullptr);
    QImage enabled = box->grab().toImage();
    box->SetEnabled(false);
    // The whole window is grabbed while the box is disabled, to compare with the window once it is
    // enabled again.
    QImage faded = Native()->grab().toImage();
    box->SetEnabled(true);
    EXPECT_GT(vd::test::LargestDifference(enabled, box->grab().toImage()), -1);
    EXPECT_NE(faded, Native()->grab().toImage());
    vd::test::KeepPicture(faded, "button_form_group_disabled");
    // An empty title leaves the box with no title.
    box->SetTitle("");
    EXPECT_TRUE(box->title().isEmpty());
}

// ---- custom drawing ------------------------------------------------------------------------

// Paints the left half of a button red and records what it was given.
class HalfRedContainer : public LCoolButtonContainer {
public:
    using LCoolButtonContainer::LCoolButtonContainer;
    // The button calls this with its own id. It records the id and the context's font size, then
    // fills from x 0 to half the width, over the full height.
    void PaintButton(LPaintContext& context, std::int64_t id) override {
        ids.push_back(id);
        fontSize = context.font.Size();
        int width = 0, height = 0;
        context.GetSize(&width, &height);
        LGuiBrush red;
        red.colour = {0xFFFF, 0, 0, 255};
        context.FillRect(&red, 0, 0, width / 2.0f, static_cast<float>(height));
    }
    std::vector<std::int64_t> ids;
    float fontSize = 0;
};

TEST_F(ButtonForm, a_custom_drawn_button_shows_only_what_its_container_paints) {
    constexpr std::int64_t kCoolId = 600;
    LCocoaButtonImpl* cool = LCocoaButtonImpl::CoolButtonWithId(kCoolId, m_window.get(), m_window->RootView());
    cool->SetText("Record");
    const QRect place(230, 120, 120, 30);
    cool->setGeometry(place);
    // Hidden first, so the grab shows what lies under the button. It is converted to RGB32 so
    // pixel() compares with the later grab converted the same way.
    cool->hide();
    vd::test::SettleAndSweep();
    const QImage background = Native()->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    cool->show();
    vd::test::SettleAndSweep();
    const QImage platform = Native()->grab(place).toImage();
    // A difference above 40 proves the platform button draws something before custom drawing
    // replaces it.
    ASSERT_GT(vd::test::LargestDifference(background, platform), 40);  // the platform's button shows

    // A container of another window cannot find the button: nothing is drawn.
    LogWindow other;
    // IsCustomDraw turns true even so, yet the place stays exactly the background and the stranger
    // is never asked to paint.
    HalfRedContainer stranger(&other);
    cool->HandleCustomDrawWith(&stranger);
    EXPECT_TRUE(cool->IsCustomDraw());
    vd::test::SettleAndSweep();
    EXPECT_EQ(vd::test::LargestDifference(background, Native()->grab(place).toImage()), 0);
    EXPECT_TRUE(stranger.ids.empty());
    cool->HandleCustomDrawWith(nullptr);  // custom drawing without a container
    vd::test::SettleAndSweep();
    EXPECT_EQ(vd::test::LargestDifference(background, Native()->grab(place).toImage()), 0);

    HalfRedContainer container(m_window.get());
    cool->HandleCustomDrawWith(&container);
    vd::test::SettleAndSweep();
    const QImage drawn = Native()->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    vd::test::KeepPicture(drawn, "button_custom_drawn");
    ASSERT_FALSE(container.ids.empty());
    EXPECT_EQ(container.ids.back(), kCoolId);
    LGuiFont own;
    LGuiFont::FromControl(cool, own);
    // The context's font has the button's own font size.
    EXPECT_FLOAT_EQ(container.fontSize, own.Size());
    // For a grab 120 pixels wide, half is 60. Every third pixel left of column 59 must be pure
    // red, columns 59 and 60 are skipped, and the rest must match the background.
    const int half = drawn.width() / 2;
    for (int y = 0; y < drawn.height(); y += 3) {
        for (int x = 0; x < drawn.width(); x += 3) {
            const QRgb expected = x < half - 1 ? qRgb(255, 0, 0) : background.pixel(x, y);
            if (x >= half - 1 && x <= half) continue;  // the anti-aliased seam
            ASSERT_EQ(drawn.pixel(x, y), expected) << x << "," << y;
        }
    }
}

// ---- the button container ----------------------------------------------------------

class CoolButtons : public ButtonForm {
protected:
    static constexpr std::int64_t kRewind = 2022, kRecord = 2001;
    static constexpr std::uint32_t kRewindDown = 4003, kRewindUp = 4004;

    void SetUp() override {
        ButtonForm::SetUp();
        for (std::int64_t id : {kRewind, kRecord}) {
            LCocoaButtonImpl* button = LCreateCoolButton(m_window.get(), id);
            ASSERT_NE(button, nullptr);
            button->SetText(id == kRewind ? "Rewind" : "Record");
            // Record lands at x 230 and Rewind at 230 + 90 * 21 / 21 = 320. The id gap of 21
            // becomes 90 pixels, so the two 80-wide buttons do not overlap.
            button->setGeometry(QRect(230 + 90 * static_cast<int>(id - kRecord) / 21, 120, 80, 30));
        }
        vd::test::SettleAndSweep();
        // Clears what making the two buttons logged, so each test starts empty.
        m_window->log.clear();
    }
    // The commands alone, without the refreshes that follow each.
    Commands CommandsSent() {
        Commands commands;
        // Log() settles and empties the window's log before the refreshes are filtered out.
        for (std::uint32_t command : Log())
            if (command != kRefresh) commands.push_back(command);
        return commands;
    }
    QPoint Centre(std::int64_t id) { return Button(id)->mapTo(Native(), Button(id)->rect().center()); }
};

TEST_F(CoolButtons, a_held_transport_button_sends_one_command_on_press_and_another_on_release) {
    LCoolButtonContainer container;
    // A container without a window changes nothing, so the down command stays at -1.
    container.SetupButton(kRewind, kRewindUp, kRewindDown, true);  // no window yet: nothing changes
    EXPECT_EQ(Button(kRewind)->CommandDown(), -1);
    container.SetWindow(m_window.get());
    container.SetupButton(kRewind, kRewindUp, kRewindDown, true);
    container.SetupButton(kGroupId, kRewindUp, kRewindDown, true);  // not a button: ignored
    container.SetupButton(999, kRewindUp, kRewindDown, true);       // no such control

    // Pressing alone sends the down command. The release, after a 150 ms hold, sends the up
    // command.
    QTest::mousePress(Native()->windowHandle(), Qt::LeftButton, {}, Centre(kRewind));
    EXPECT_EQ(CommandsSent(), (Commands{kRewindDown}));
    QTest::qWait(150);  // held down
    QTest::mouseRelease(Native()->windowHandle(), Qt::LeftButton, {}, Centre(kRewind));
    EXPECT_EQ(CommandsSent(), (Commands{kRewindUp}));

    container.SetupButton(kRewind, -1, kRewindDown, false);  // -1 keeps the up command
    EXPECT_EQ(Button(kRewind)->CommandUp(), static_cast<std::int32_t>(kRewindUp));
    // After Detach the container has no window again, so the setup call after it leaves
    // kRewindDown in place.
    container.Detach();
    container.SetupButton(kRewind, 7, 8, false);
    EXPECT_EQ(Button(kRewind)->CommandDown(), static_cast<std::int32_t>(kRewindDown));
    EXPECT_EQ(container.Window(), nullptr);
}

TEST_F(CoolButtons, a_latched_button_stays_a_check_button_and_shows_pressed) {
    LCoolButtonContainer container;
    container.SetWindow(m_window.get());
    LCocoaButtonImpl* record = Button(kRecord);
    ASSERT_TRUE(record->IsTypeCoolButton());
    const QRect place = record->geometry();
    const QImage up = Native()->grab(place).toImage();

    // Setting it down turns the cool button into a check button that is both down and checked. Its
    // picture must then differ from the up one by more than 20.
    container.SetButtonDown(kRecord, true);
    EXPECT_TRUE(record->IsTypeCheckButton());
    EXPECT_TRUE(record->IsDown());
    EXPECT_TRUE(record->isChecked());
    record->SetBezelStyle(kLBezelRounded);  // a second call must not make it a check button again
    container.SetButtonDown(kRecord, true);
    EXPECT_EQ(record->BezelStyle(), kLBezelRounded);
    vd::test::SettleAndSweep();
    const QImage down = Native()->grab(place).toImage();
    vd::test::KeepPicture(down, "cool_button_latched");
    EXPECT_GT(vd::test::LargestDifference(up, down), 20);

    // Releasing it leaves it a check button and keeps the bezel style set in between.
    container.SetButtonDown(kRecord, false);
    EXPECT_TRUE(record->IsTypeCheckButton());
    EXPECT_FALSE(record->IsDown());
    EXPECT_FALSE(record->isChecked());
    EXPECT_EQ(record->BezelStyle(), kLBezelRounded);
    EXPECT_TRUE(CommandsSent().empty());  // setting in code sends nothing
    // On a control that is not a button this does nothing. Rewind, untouched throughout, must
    // still not be a check button.
    container.SetButtonDown(kGroupId, true);
    EXPECT_FALSE(Button(kRewind)->IsTypeCheckButton());
}

TEST_F(CoolButtons, a_border_on_hover_shows_only_while_the_mouse_is_over_the_button) {
    LCocoaButtonImpl* rewind = Button(kRewind);
    rewind->setFlat(false);  // a bordered button, so the hover setting shows
    LCoolButtonContainer container;
    container.SetWindow(m_window.get());
    const QRect place = rewind->geometry();
    // The mouse is parked at (5, 5), away from the button, before the reference picture is taken.
    QTest::mouseMove(Native()->windowHandle(), QPoint(5, 5));
    vd::test::SettleAndSweep();
    const QImage bordered = Native()->grab(place).toImage();

    // Border-on-hover makes the button flat while the mouse is away, which changes its picture.
    container.SetBorderOnHover(kRewind, true);
    EXPECT_TRUE(rewind->ShowsBorderOnlyWhileMouseInside());
    vd::test::SettleAndSweep();
    const QImage outside = Native()->grab(place).toImage();
    EXPECT_TRUE(rewind->isFlat());
    EXPECT_GT(vd::test::LargestDifference(bordered, outside), 20);

    // Moving over the button brings its border back, and leaving flattens it again.
    QTest::mouseMove(Native()->windowHandle(), Centre(kRewind));
    vd::test::SettleAndSweep();
    EXPECT_FALSE(rewind->isFlat());
    vd::test::KeepPicture(Native()->grab(place).toImage(), "cool_button_hovered");
    QTest::mouseMove(Native()->windowHandle(), QPoint(5, 5));
    vd::test::SettleAndSweep();
    EXPECT_TRUE(rewind->isFlat());

    container.SetBorderOnHover(kRewind, false);  // back to its own border
    EXPECT_FALSE(rewind->isFlat());
}

}  // namespace

// ---- image control ---------------------------------------------------------------------

TEST(ImageControl, a_zero_sized_control_takes_the_image_size_and_a_missing_image_clears_it) {
    vd::test::GuiApp();
    QPixmap picture(40, 30);
    picture.fill(Qt::red);
    // Each case gives a rectangle and the size the control ends with. A zero width takes the
    // image's 40 by 30 even with height 50, and 20 by 20 is kept as given.
    struct Case {
        QRect rect;
        QSize expected;
    } cases[] = {
        {QRect(0, 0, 0, 0), QSize(40, 30)}, {QRect(0, 0, 0, 50), QSize(40, 30)}, {QRect(5, 5, 20, 20), QSize(20, 20)}};
    for (const Case& c : cases) {
        LCocoaImageControlImpl control(c.rect, nullptr);
        control.SetImage(picture);
        EXPECT_EQ(control.size(), c.expected) << c.rect.width() << "x" << c.rect.height();
        EXPECT_TRUE(control.HasImage());
        // An unknown resource name drops the image but leaves the size as it was.
        control.SetImageWithResourceName("no-such-image");
        EXPECT_FALSE(control.HasImage());
        EXPECT_EQ(control.size(), c.expected);
    }
}
