// Text inputs, password inputs and static texts made through the control API
// and driven with keys: changes send commands, the real clipboard pastes only
// digits into a digits-only input and never receives a password, texts read
// back are bounded and cut on a character boundary, and a disabled label is
// drawn grey.
#include "ui/controls/text/text_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/text/static_text.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/control_metrics.h"
#include "ui/window/window_geometry.h"
#include "ui/window/view_commands.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kTextId = 6100;
constexpr std::int64_t kPasswordId = 6101;
constexpr std::int64_t kDigitsId = 6102;
constexpr std::int64_t kLabelId = 6103;

// Each test gets a fresh window holding a plain input, a password input, a digits-only input and a
// static label. The window's commands vector logs every command the controls send, in order.
class TextInputs : public ::testing::Test {
protected:
    // The GUI application is made once for the whole suite, before any fixture builds its window.
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        // The window is 400 by 220, which is large enough for the four controls placed at x 20
        // with y from 20 to 110.
        m_window = vd::test::ShowCountingWindow(400, 220);
        ASSERT_TRUE(m_window);
        // Only the second input gets a style, and its password flag is the one setting that
        // differs from the defaults passed as nullptr.
        LTextInputStyle password;
        password.password = true;
        ASSERT_TRUE(LCreateTextInput(m_window.get(), kTextId, nullptr, 20, 20, 200));
        ASSERT_TRUE(LCreateTextInput(m_window.get(), kPasswordId, &password, 20, 50, 200));
        ASSERT_TRUE(LCreateTextInput(m_window.get(), kDigitsId, nullptr, 20, 80, 200));
        // This turns kDigitsId into a digits-only field, which the paste test and the right-click
        // test rely on.
        LSetPositiveIntegersOnly(m_window.get(), kDigitsId);
        const LStaticTextStyle style;
        // The label is 200 by 21 at y 110, below the three inputs.
        ASSERT_TRUE(LCreateStaticText(m_window.get(), kLabelId, "Typist's address", &style, 20, 110, 200, 21));
        // Raising each control puts it on top, so grabs and synthetic clicks reach the control
        // itself.
        for (std::int64_t id : {kTextId, kPasswordId, kDigitsId, kLabelId})
            Control(id)->raise();
        // Activating the window lets setFocus in Focus take effect, so editing and focus-leaving
        // commands can happen.
        m_window->NativeWindow()->activateWindow();
        // Creating and setting up the controls may already have logged commands, and clearing the
        // log here keeps the tests' expectations exact.
        m_window->commands.clear();
    }
    void TearDown() override {
        // The window and its controls are destroyed before the sweep, so whatever their
        // destruction leaves pending is handled within this test.
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // Controls are looked up by id under the window's root view.
    QWidget* Control(std::int64_t id) { return LGetControl(m_window->RootView(), id); }
    // qobject_cast gives null for a control that is not a QLineEdit, such as the label, so Field
    // is only used on the three inputs.
    QLineEdit* Field(std::int64_t id) { return qobject_cast<QLineEdit*>(Control(id)); }
    void Focus(std::int64_t id) {
        Field(id)->setFocus();
        // Focus can arrive after setFocus returns, so the helper waits until the field reports it.
        VD_WAIT_UNTIL(Field(id)->hasFocus());
    }

    std::unique_ptr<CountingWindow> m_window;
};

TEST_F(TextInputs, typing_and_setting_text_send_the_id_or_the_registered_command) {
    Focus(kTextId);
    QTest::keyClicks(Field(kTextId), "ab");
    // Each typed character is one change, so "ab" sends the input's own id twice while no command
    // is registered.
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{kTextId, kTextId}));
    m_window->commands.clear();
    // Once 7000 is registered under kControl, changes send 7000 instead of the id.
    LSetViewCommandId(Field(kTextId), 7000, LCommandKey::kControl);
    // A change made by the program also sends the registered command, once.
    LSetControlText(m_window.get(), kTextId, "set by the program");
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{7000});
    // The cast relies on LCreateTextInput having built an LCocoaTextInputImpl. The changed flag
    // stays set after a programmatic change.
    auto* input = static_cast<LCocoaTextInputImpl*>(Field(kTextId));
    EXPECT_TRUE(input->textChanged());
    // Leaving the field ends its editing: its id, no edit-ended command being registered.
    m_window->commands.clear();
    Focus(kDigitsId);
    // Moving focus to the digits field is what ends the edit in kTextId.
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{kTextId});
}

TEST_F(TextInputs, the_first_typed_change_begins_editing_with_the_registered_command) {
    LSetViewCommandId(Field(kTextId), 7000, LCommandKey::kControl);
    Focus(kTextId);
    QTest::keyClicks(Field(kTextId), "ab");
    // Begin editing, then one change command a character.
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{7000, 7000, 7000}));
    m_window->commands.clear();
    LSetControlText(m_window.get(), kTextId, "set by the program");  // not an edit
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{7000});
    m_window->commands.clear();
    QTest::keyClick(Field(kTextId), Qt::Key_Return);  // ends editing; the next key begins again
    QTest::keyClick(Field(kTextId), Qt::Key_X);
    // Return ends the edit and sends kTextId. X then begins a new edit (7000) and changes the text
    // (7000).
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{kTextId, 7000, 7000}));
}

TEST_F(TextInputs, a_right_click_sends_the_right_click_command_and_nothing_else) {
    // The plain input and the password input must behave the same way.
    for (std::int64_t id : {kTextId, kPasswordId}) {
        SCOPED_TRACE(id);
        QLineEdit* field = Field(id);
        // Text is set first so the test can check afterwards that the right click neither changed
        // it nor selected it.
        LSetControlText(m_window.get(), id, "kept");
        // 7300 is registered under kRightClick, so a right click should log 7300 and nothing else.
        LSetViewCommandId(field, 7300, LCommandKey::kRightClick);
        Focus(id);  // Qt, unlike the Mac, focuses on any press: keep that out of the log
        m_window->commands.clear();
        QTest::mouseClick(field, Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
        // The platform's context menu event as well: no menu opens.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 10), field->mapToGlobal(QPoint(20, 10)));
        QApplication::sendEvent(field, &menu);
        vd::test::SettleAndSweep();
        // Both the mouse click and the context menu event together yield exactly one command.
        EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{7300});
        // No popup may be open, which shows the context menu event did not open the line edit's
        // own menu.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(field->text(), "kept");
        EXPECT_FALSE(field->hasSelectedText());
    }
    // Without a right-click command a right click sends nothing.
    LSetControlText(m_window.get(), kDigitsId, "1");
    m_window->commands.clear();
    // kDigitsId never had a right-click command registered, so its click must leave the log empty.
    QTest::mouseClick(Field(kDigitsId), Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_TRUE(m_window->commands.empty());
}

TEST_F(TextInputs, the_prompt_of_an_empty_input_is_light_grey_where_its_text_starts) {
    auto* input = static_cast<LCocoaTextInputImpl*>(Field(kTextId));
    input->setPrompt("Search");
    EXPECT_EQ(input->prompt(), "Search");
    // Ink inside the one-point frame: its left-most column and darkest grey.
    auto ink = [&] {
        // Converting to RGB32 makes qGray read plain colour values whatever format the grab
        // returns.
        QImage picture = input->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int left = picture.width(), darkest = 255;
        // Skipping two pixels on each edge keeps the one-point frame out of both measurements.
        for (int y = 2; y < picture.height() - 2; ++y)
            for (int x = 2; x < picture.width() - 2; ++x) {
                const int grey = qGray(picture.pixel(x, y));
                // Only pixels below 235 grey count when finding the left-most column. The darkest
                // value is taken over every inner pixel.
                if (grey < 235) left = std::min(left, x);
                darkest = std::min(darkest, grey);
            }
        return std::make_pair(left, darkest);
    };
    vd::test::KeepPicture(input->grab().toImage(), "text_input_prompt");
    const auto [promptLeft, promptDarkest] = ink();
    EXPECT_NEAR(promptLeft, 7, 1);
    // Prompt ink comes out at about 170 grey, while real text must be darker than 100.
    EXPECT_NEAR(promptDarkest, 170, 20);
    input->setText("Search");
    const auto [textLeft, textDarkest] = ink();
    EXPECT_NEAR(textLeft, 7, 1);
    EXPECT_LT(textDarkest, 100);
}

TEST_F(TextInputs, the_real_clipboard_pastes_only_digits_into_a_digits_field) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    Focus(kDigitsId);
    // "12a" holds a letter, so the whole paste is refused and the field stays empty rather than
    // taking "12".
    clipboard->setText("12a");
    QTest::keySequence(Field(kDigitsId), QKeySequence::Paste);
    EXPECT_EQ(Field(kDigitsId)->text(), "");
    clipboard->setText("123");
    QTest::keySequence(Field(kDigitsId), QKeySequence::Paste);
    EXPECT_EQ(Field(kDigitsId)->text(), "123");
    QTest::keyClick(Field(kDigitsId), Qt::Key_Backspace);  // deleting is always allowed
    EXPECT_EQ(Field(kDigitsId)->text(), "12");
}

TEST_F(TextInputs, a_password_reaches_the_program_but_never_the_clipboard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard is seeded with "before", so any copy or cut out of the password field would
    // change it.
    clipboard->setText("before");
    Focus(kPasswordId);
    QTest::keyClicks(Field(kPasswordId), "s3cret");
    Field(kPasswordId)->selectAll();
    QTest::keySequence(Field(kPasswordId), QKeySequence::Copy);
    QTest::keySequence(Field(kPasswordId), QKeySequence::Cut);
    // The direct copy() call is checked as well as the key sequences.
    Field(kPasswordId)->copy();
    EXPECT_EQ(clipboard->text(), "before");
    char buffer[260];
    // The program still reads the real password through the control API, not a masked form.
    EXPECT_STREQ(LGetControlText(m_window.get(), kPasswordId, buffer), "s3cret");
    // "s3cret" is six ASCII bytes.
    EXPECT_EQ(LGetControlTextLength(m_window.get(), kPasswordId), 6u);
    // With dragging off, the text cannot be dragged out of the field either.
    EXPECT_FALSE(Field(kPasswordId)->dragEnabled());
    // The picture shows no letter of it.
    Field(kPasswordId)->grab().save("/tmp/f-inputs-password.png");
}

TEST_F(TextInputs, reading_text_is_bounded_and_cut_on_a_character_boundary) {
    // 300 bytes: "é" (2 bytes) x 150; a 260-byte buffer holds 129 of them.
    std::string note;
    // Each "é" is two UTF-8 bytes, so 150 of them make 300 bytes.
    for (int i = 0; i < 150; ++i)
        note += "é";
    LSetControlText(m_window.get(), kTextId, note.c_str());
    // The buffer has two more bytes than the 260 that LGetControlText is given, and the 'X' fill
    // shows any byte written past them.
    char buffer[262];
    std::memset(buffer, 'X', sizeof buffer);
    ASSERT_TRUE(LGetControlText(m_window.get(), kTextId, buffer));
    // 129 letters take 258 bytes plus the terminator. A 130th letter would need 261 bytes, so it
    // is dropped whole instead of being split.
    EXPECT_EQ(std::strlen(buffer), 258u);
    EXPECT_EQ(buffer[259], 'X');  // nothing written past the 260 bytes
    char small[6];
    // The six-byte buffer holds two letters (4 bytes) plus the terminator. A third letter would
    // need 7 bytes.
    EXPECT_STREQ(LGetControlTextN(m_window.get(), kTextId, small, sizeof small), "éé");
    LStringLongTemplate<char> whole;
    // The long form is not bounded, so it returns all 300 bytes.
    LGetControlTextLong(m_window.get(), kTextId, whole);
    EXPECT_EQ(whole.Length(), 300u);

    LSetControlText(m_window.get(), kLabelId, "  padded  ");
    // Spaces are removed from both ends of the label's text.
    EXPECT_STREQ(LGetControlTextTrimmed(m_window.get(), kLabelId, buffer), "padded");
    // There is no control with id 999, so the call returns nullptr and leaves an empty string in
    // the buffer.
    EXPECT_EQ(LGetControlTextN(m_window.get(), 999, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "");
    // The integer is written as its decimal text.
    LSetControlInt(m_window.get(), kDigitsId, 42);
    EXPECT_STREQ(LGetControlText(m_window.get(), kDigitsId, buffer), "42");
    // The password field counts as a text input, but the static label does not.
    EXPECT_TRUE(LIsTextInput(m_window.get(), kPasswordId));
    EXPECT_FALSE(LIsTextInput(m_window.get(), kLabelId));
}

TEST_F(TextInputs, selection_of_the_field_being_edited) {
    LSetControlText(m_window.get(), kTextId, "abcde");
    Focus(kTextId);
    // With the cursor at 2 and nothing selected, the selection reads back as first 2 and last 1,
    // so last is inclusive and is one less than first when the selection is empty.
    Field(kTextId)->setCursorPosition(2);
    int first = -1, last = -1;
    LGetControlSelection(m_window.get(), kTextId, first, last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 1);
    // Setting the selection from 1 to 3 inclusive selects the three characters b, c and d.
    LSetControlSelection(m_window.get(), kTextId, 1, 3);
    LGetControlSelection(m_window.get(), kTextId, first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(Field(kTextId)->selectedText(), "bcd");
}

TEST_F(TextInputs, a_disabled_label_is_drawn_grey) {
    auto* label = static_cast<LCocoaTextStaticImpl*>(Control(kLabelId));
    // Wide W letters give solid ink, so the darkest pixel reflects the text colour.
    label->setText("WWWWWWWW");
    label->setEnabled(false);
    QImage picture = label->grab().toImage();
    picture.save("/tmp/f-inputs-label-disabled.png");
    // The darkest ink of the letters is the grey, not black.
    int darkest = 255;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            darkest = std::min(darkest, qGray(picture.pixel(x, y)));
    }
    // A disabled label's darkest ink must fall between 150 and 170 grey.
    EXPECT_GE(darkest, 150);
    EXPECT_LE(darkest, 170);
    label->setEnabled(true);
    picture = label->grab().toImage();
    darkest = 255;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            darkest = std::min(darkest, qGray(picture.pixel(x, y)));
    }
    // Once enabled again, the same letters must be darker than 100.
    EXPECT_LT(darkest, 100);
}

TEST_F(TextInputs, label_colours_and_truncation) {
    // Each 16-bit channel of 0xFFFF reads back as 255 in the 8-bit picture, so this gives pure red
    // text on a pure blue background.
    LSetStaticTextColor(m_window.get(), kLabelId, LRGBColor16{0xFFFF, 0x0000, 0x0000});
    LSetStaticTextBackground(m_window.get(), kLabelId, LRGBColor16{0x0000, 0x0000, 0xFFFF});
    LSetStaticText(m_window.get(), kLabelId, "WWWW");
    auto* label = static_cast<LCocoaTextStaticImpl*>(Control(kLabelId));
    QImage picture = label->grab().toImage();
    picture.save("/tmp/f-inputs-label-colours.png");
    // Near the right edge of the 200-pixel label, the short "WWWW" leaves only background, so that
    // pixel must be exactly blue.
    EXPECT_EQ(picture.pixelColor(picture.width() - 2, 1), QColor(0, 0, 255));
    bool red = false;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            red = red || picture.pixelColor(x, y).red() > 200;
    }
    EXPECT_TRUE(red);

    LStaticTextStyle middle;
    // With this truncation value, the test expects the ellipsis U+2026 inside the shown text, with
    // both the path's start and its end kept.
    middle.truncation = 1;
    const char* path = "/home/typist/dictations/2026/december/very long folder name/recording 0042.dct";
    ASSERT_TRUE(LCreateStaticText(m_window.get(), 6300, path, &middle, 20, 140, 120, 21));
    auto* cut = static_cast<LCocoaTextStaticImpl*>(Control(6300));
    const QString shown = cut->shownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.startsWith("/home"));
    EXPECT_TRUE(shown.endsWith(".dct"));
    // The shown text must fit within the label's 120-pixel width.
    EXPECT_LE(cut->fontMetrics().horizontalAdvance(shown), 120);
    char buffer[260];
    EXPECT_STREQ(LGetControlText(m_window.get(), 6300, buffer), path);  // the program still reads it whole
    cut->grab().save("/tmp/f-inputs-label-cut.png");
}

TEST_F(TextInputs, an_unplaced_input_gets_the_pixel_rectangle_asked) {
    // The input is created without a position or size.
    ASSERT_TRUE(LCreateTextInputDefaultRect(m_window.get(), 6200, nullptr));
    int x = 0, y = 0, width = 0, height = 0;
    LGetControlRect(m_window.get(), 6200, x, y, width, height);
    EXPECT_LT(y, 0);  // out of sight until placed
    LMoveControl(m_window.get(), 6200, 30, 140, 150, 21);
    LGetControlRect(m_window.get(), 6200, x, y, width, height);
    // After the move, the rectangle reads back exactly as it was asked for, in pixels.
    EXPECT_EQ(QRect(x, y, width, height), QRect(30, 140, 150, 21));
}

}  // namespace
