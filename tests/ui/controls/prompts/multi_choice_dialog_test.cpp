// The multi-choice dialog run over a real window and answered as a user
// answers it: a click on a choice, Return for the default one, the Cancel or
// Close button, the close box and Esc. Its texts are its own copies, its
// controls stack top to bottom, and with the can-close flag off nothing but
// a choice ends it.
#include "ui/controls/prompts/multi_choice_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "tests/ui/controls/dialog_test_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/buttons/command_link_button.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/control_metrics.h"

namespace {

using vd::test::CountingWindow;
using vd::test::WhenUp;

// The list runs up to the entry with id 0 and no title. Id 8 has no description, so its button
// shows a title alone. The layout test passes kChoices + 3, which points straight at the end entry
// and gives a dialog with no choices.
constexpr LChoiceEntry kChoices[] = {
    {7, "&Download and install now", "Version 4.2 replaces this one; your dictations stay as they are."},
    {8, "Remind me tomorrow", nullptr},
    {9, "Skip this version", "You are not told about version 4.2 again."},
    {0, nullptr, nullptr},
};

// A user's click in the middle of a control (a command-link button takes
// its mouse through the window).
void ClickControl(LWindow& window, std::int64_t id) {
    // ASSERT_NE inside a void helper ends only this helper, not the calling test. The test goes on
    // and its later checks fail instead.
    QWidget* view = LGetControl(window.RootView(), id);
    ASSERT_NE(view, nullptr) << id;
    QWindow* native = window.NativeWindow()->windowHandle();
    // The control's centre is mapped into the top-level widget's coordinates because the events go
    // to the window handle. Qt then finds the control by hit testing, as it would for a real
    // pointer.
    QPoint centre = view->mapTo(window.NativeWindow(), view->rect().center());
    // Move, press and release are sent as three separate events. This lets the button see the
    // pointer arrive before the press, as with a real mouse.
    QTest::mouseMove(native, centre);
    QTest::mousePress(native, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(native, Qt::LeftButton, {}, centre);
}

QRect Frame(LWindow& window, std::int64_t id) {
    // All four start at zero, so if the call leaves them untouched the result is an empty rect at
    // the origin.
    int x = 0, y = 0, w = 0, h = 0;
    LGetControlRect(&window, id, x, y, w, h);
    return QRect(x, y, w, h);
}

class ChoiceDialog : public vd::test::DialogTest {};

TEST_F(ChoiceDialog, a_click_returns_the_chosen_id_and_the_check_box_state) {
    // The default id is 8 and the detail line is filled in.
    LChoiceDialog dialog(m_main.get(), "Vantrel Dictate", "A new version is ready.", "Version 4.2 (12 MB)", kChoices, 8,
                         false);
    dialog.SetShowCheckBox(true);
    bool menuBlocked = false;
    WhenUp(dialog, [&] {
        // This is read while the dialog is up, because only then can it be the active modal
        // widget.
        menuBlocked = QApplication::activeModalWidget() == dialog.NativeWindow();
        dialog.NativeWindow()->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/multi_choice_dialog.png"));
        // The check box is clicked before the choice because the choice ends the dialog.
        QTest::mouseClick(LGetControl(dialog.RootView(), kChoiceCheckBoxId), Qt::LeftButton);
        // The offset 2 is the third button, whose entry in kChoices has id 9.
        ClickControl(dialog, kChoiceFirstButtonId + 2);
    });
    EXPECT_EQ(dialog.Run(), kLDone);
    EXPECT_EQ(dialog.ChosenId(), 9);
    EXPECT_FALSE(dialog.CheckState());  // on at first, cleared by the click
    EXPECT_TRUE(menuBlocked);
    EXPECT_FALSE(dialog.IsOpen());
}

TEST_F(ChoiceDialog, ways_of_closing_without_a_choice_return_minus_one) {
    // Each way of ending the dialog is paired with a default id and the result and chosen id it
    // should give.
    enum Way { kCloseBox, kEsc, kCancelButton, kReturnKey };
    struct Case {
        Way way;
        std::int32_t defaultId;
        LResult result;
        std::int32_t chosen;
    } cases[] = {
        {kCloseBox, 8, kLCancelled, -1},     {kEsc, 8, kLCancelled, -1},
        {kCancelButton, 8, kLCancelled, -1}, {kReturnKey, 8, kLDone, 8},  // Return takes the default choice
        {kReturnKey, 42, kLDone, 7},                                      // no entry has the default id: the first one
    };
    // A fresh dialog is built for each case, so one case's state cannot reach the next.
    for (const Case& c : cases) {
        LChoiceDialog dialog(m_main.get(), "Vantrel Dictate", "A new version is ready.", "", kChoices, c.defaultId,
                             false);
        WhenUp(dialog, [&] {
            switch (c.way) {
            case kCloseBox: dialog.NativeWindow()->close(); break;
            case kEsc: QTest::keyClick(dialog.NativeWindow(), Qt::Key_Escape); break;
            case kCancelButton:
                QTest::mouseClick(LGetControl(dialog.RootView(), kCommandCancel), Qt::LeftButton);
                break;
            case kReturnKey: QTest::keyClick(dialog.NativeWindow(), Qt::Key_Return); break;
            }
        });
        // The way is streamed as its enum number, 0 to 3, so a failing case can be told apart.
        EXPECT_EQ(dialog.Run(), c.result) << c.way;
        EXPECT_EQ(dialog.ChosenId(), c.chosen) << c.way;
    }
}

// The can-close flag is turned off before Run, so the checks below see the dialog as first shown.
TEST_F(ChoiceDialog, with_can_close_off_only_a_choice_ends_it) {
    LChoiceDialog dialog(m_main.get(), "Vantrel Dictate", "Choose how to go on.", "", kChoices, 7, true);
    dialog.SetCanClose(false);
    bool closeBox = true, cancelButton = true, openAfterClose = false, openAfterEsc = false;
    WhenUp(dialog, [&] {
        // The window's flags are read while it is up, after the dialog has built its native
        // window.
        closeBox = dialog.NativeWindow()->windowFlags() & Qt::WindowCloseButtonHint;
        cancelButton = LGetControl(dialog.RootView(), kCommandCancel) != nullptr;
        dialog.NativeWindow()->close();
        // Settle lets the close request be handled before the dialog is checked, so a dialog that
        // did close would show here as not open.
        vd::test::Settle();
        openAfterClose = dialog.IsOpen() && dialog.IsVisible();
        QTest::keyClick(dialog.NativeWindow(), Qt::Key_Escape);
        vd::test::Settle();
        openAfterEsc = dialog.IsOpen() && dialog.IsVisible();
        // A choice is the one thing that still ends this dialog: the button at offset 1 gives id
        // 8.
        ClickControl(dialog, kChoiceFirstButtonId + 1);
    });
    EXPECT_EQ(dialog.Run(), kLDone);
    EXPECT_EQ(dialog.ChosenId(), 8);
    EXPECT_FALSE(closeBox);
    EXPECT_FALSE(cancelButton);
    EXPECT_TRUE(openAfterClose);
    EXPECT_TRUE(openAfterEsc);
}

TEST_F(ChoiceDialog, keeps_its_own_copies_of_the_texts) {
    char title[64], message[64], choiceTitle[64], note[64];
    std::strcpy(title, "Vantrel Dictate");
    std::strcpy(message, "The typist has a newer transcript.");
    std::strcpy(choiceTitle, "Open the transcript");
    std::strcpy(note, "It replaces the one you have.");
    LChoiceEntry choices[] = {{3, choiceTitle, note}, {0, nullptr, nullptr}};
    // The detail text is nullptr here, not an empty string.
    LChoiceDialog dialog(m_main.get(), title, message, nullptr, choices, 3, true);
    // Each buffer is overwritten once construction is done. Anything read afterwards must come
    // from copies the dialog took when it was built.
    std::memset(title, 'x', sizeof title - 1);
    std::memset(message, 'x', sizeof message - 1);
    std::memset(choiceTitle, 'x', sizeof choiceTitle - 1);
    std::memset(note, 'x', sizeof note - 1);
    QString shownTitle, shownMessage, cancelText;
    std::string linkTitle, linkNote;
    WhenUp(dialog, [&] {
        shownTitle = dialog.NativeWindow()->windowTitle();
        // qobject_cast gives null for a widget that is not a QLabel, and text() is then called on
        // it without a check.
        shownMessage = qobject_cast<QLabel*>(LGetControl(dialog.RootView(), kChoiceMessageId))->text();
        // dynamic_cast gives null if the first choice is not a command-link button, and the ASSERT
        // below then stops the lambda.
        auto* link = dynamic_cast<LCocoaCommandLinkButton*>(LGetControl(dialog.RootView(), kChoiceFirstButtonId));
        ASSERT_NE(link, nullptr);
        linkTitle = link->cmdLinkBtn()->Title();
        linkNote = link->cmdLinkBtn()->Description();
        char text[260];
        LGetButtonText(&dialog, kCommandCancel, text, sizeof text);
        cancelText = QString::fromUtf8(text);
        // Cancel ends Run with kLCancelled, once the texts have been read.
        dialog.Cancel();
    });
    EXPECT_EQ(dialog.Run(), kLCancelled);
    EXPECT_EQ(shownTitle, QStringLiteral("Vantrel Dictate"));
    EXPECT_EQ(shownMessage, QStringLiteral("The typist has a newer transcript."));
    EXPECT_EQ(linkTitle, "Open the transcript");
    EXPECT_EQ(linkNote, "It replaces the one you have.");
    EXPECT_EQ(cancelText, QStringLiteral("Close"));  // the close wording
}

TEST_F(ChoiceDialog, its_controls_stack_from_the_message_to_the_bottom_row) {
    struct Case {
        const LChoiceEntry* choices;
        bool checkBox;
    } cases[] = {{kChoices, true}, {kChoices + 3, true}};  // three choices; none
    for (const Case& c : cases) {
        LChoiceDialog dialog(m_main.get(), "Vantrel Dictate", "A new version is ready.", "Version 4.2", c.choices, 7,
                             false);
        dialog.SetShowCheckBox(c.checkBox);
        dialog.SetCheckText("Check for new versions at every start");
        std::vector<QRect> column;
        QRect check, cancel, client;
        bool checkShown = false;
        WhenUp(dialog, [&] {
            column.push_back(Frame(dialog, kChoiceMessageId));
            column.push_back(Frame(dialog, kChoiceDetailId));
            // ChoiceCount is asked of the dialog, so the loop follows the number of buttons it
            // actually made.
            for (int i = 0; i < dialog.ChoiceCount(); ++i)
                column.push_back(Frame(dialog, kChoiceFirstButtonId + i));
            check = Frame(dialog, kChoiceCheckBoxId);
            cancel = Frame(dialog, kCommandCancel);
            checkShown = LGetControl(dialog.RootView(), kChoiceCheckBoxId)->isVisible();
            // When the dialog's right edge is not positive, the client rect is empty and the
            // contains checks below fail.
            client =
                dialog.GetRect().right > 0 ? QRect(0, 0, dialog.GetRect().right, dialog.GetRect().bottom) : QRect();
            dialog.NativeWindow()->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/multi_choice_layout.png"));
            dialog.Cancel();
        });
        EXPECT_EQ(dialog.Run(), kLCancelled);
        ASSERT_FALSE(column.empty());
        // Each control must start below the bottom of the one before it and share the message's
        // left edge. Both checks are made for each pair.
        for (std::size_t i = 1; i < column.size(); ++i) {
            EXPECT_GT(column[i].top(), column[i - 1].bottom()) << i;
            EXPECT_EQ(column[i].left(), column[0].left()) << i;
        }
        EXPECT_TRUE(checkShown);
        // The check box sits below the last control in the column: the last button, or the detail
        // line when there are no choices.
        EXPECT_GT(check.top(), column.back().bottom());
        EXPECT_LT(check.right(), cancel.left());  // the check box stops before Cancel
        EXPECT_GE(cancel.width(), 96);
        // The sizes are printed on failure so a clipped layout can be measured.
        EXPECT_TRUE(client.contains(cancel)) << client.width() << "x" << client.height();
        EXPECT_TRUE(client.contains(column.back()));
    }
}

}  // namespace
