// The text prompt run over a real window and answered as a user answers it:
// typing over the selected text, clearing it, OK, Cancel and Help.
#include "ui/controls/text/text_input_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "tests/ui/controls/dialog_test_support.h"

namespace {

// Runs fn on the modal prompt once it is up and shown.
void WhenPromptUp(std::function<void(QWidget*)> fn) {
    // Polls every 20 on the application object and calls itself again until the modal prompt has
    // its line edit and is exposed; fn is moved along with each retry, so it runs once, when the
    // prompt can take input.
    QTimer::singleShot(20, QCoreApplication::instance(), [fn = std::move(fn)]() mutable {
        QWidget* prompt = QApplication::activeModalWidget();
        if (prompt && prompt->findChild<QLineEdit*>() && QTest::qWaitForWindowExposed(prompt))
            fn(prompt);
        else
            WhenPromptUp(std::move(fn));
    });
}

// Matches the button text exactly; a missing button records a failure instead of ending the test.
void ClickButton(QWidget* prompt, const char* text) {
    for (QAbstractButton* button : prompt->findChildren<QAbstractButton*>())
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button " << text;
}

// The prompt's LWindow, found from its text field as the window layer finds it.
LWindow* PromptWindow(QWidget* prompt) {
    // Climbs from the line edit through its parents and returns the first widget the window layer
    // maps to an LWindow, or null if none does.
    for (QWidget* view = prompt->findChild<QLineEdit*>(); view; view = view->parentWidget())
        if (LWindow* window = LGetWindowFromView(view)) return window;
    return nullptr;
}

// Returns the first label that has text, or an empty string if none does.
std::string LabelText(QWidget* prompt) {
    for (QLabel* label : prompt->findChildren<QLabel*>())
        if (!label->text().isEmpty()) return label->text().toStdString();
    return {};
}

class TextPrompt : public vd::test::DialogTest {};

TEST_F(TextPrompt, ok_takes_the_typed_text_over_the_selected_initial_one) {
    char buffer[260] = "Preset 1";
    std::string title, label, selected;
    bool buttonsInside = true;
    WhenPromptUp([&](QWidget* prompt) {
        title = prompt->windowTitle().toStdString();
        label = LabelText(prompt);
        QLineEdit* field = prompt->findChild<QLineEdit*>();
        // The initial text starts out selected, so the typed keys replace it instead of adding to
        // it.
        selected = field->selectedText().toStdString();
        for (QAbstractButton* button : prompt->findChildren<QAbstractButton*>()) {
            const QRect frame(button->mapTo(prompt, QPoint()), button->size());
            // Every button must lie wholly inside the prompt and below the line edit.
            buttonsInside = buttonsInside && prompt->rect().contains(frame) && frame.top() > field->geometry().bottom();
        }
        prompt->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/text_input_dialog.png"));
        QTest::keyClicks(field, "Warm voice");
        ClickButton(prompt, "OK");
    });
    // The prompt runs modally, so the lambda above runs inside this call and the checks below run
    // after the prompt closes.
    EXPECT_EQ(LRunTextInputDialog(buffer, "Effect preset", m_main.get(), nullptr, nullptr), kCommandOK);
    EXPECT_STREQ(buffer, "Warm voice");
    EXPECT_EQ(title, "Effect preset");
    EXPECT_EQ(label, "Effect preset:") << "the title and a colon without a prompt";
    EXPECT_EQ(selected, "Preset 1");
    EXPECT_TRUE(buttonsInside) << "Help, Cancel and OK along the bottom";
}

TEST_F(TextPrompt, cancel_leaves_the_buffer_as_it_was) {
    char buffer[260] = "Preset 1";
    std::string label;
    WhenPromptUp([&](QWidget* prompt) {
        label = LabelText(prompt);
        QTest::keyClicks(prompt->findChild<QLineEdit*>(), "Changed");
        ClickButton(prompt, "Cancel");
    });
    EXPECT_EQ(LRunTextInputDialog(buffer, "Effect preset", m_main.get(), "Name of the new preset:", nullptr),
              kCommandCancel);
    // Cancel leaves the buffer untouched even though the field was edited.
    EXPECT_STREQ(buffer, "Preset 1");
    EXPECT_EQ(label, "Name of the new preset:");
}

TEST_F(TextPrompt, ok_copies_an_emptied_field) {
    char buffer[260] = "Preset 1";
    WhenPromptUp([&](QWidget* prompt) {
        // One Backspace clears all of "Preset 1", because it starts selected.
        QTest::keyClick(prompt->findChild<QLineEdit*>(), Qt::Key_Backspace);
        ClickButton(prompt, "OK");
    });
    EXPECT_EQ(LRunTextInputDialog(buffer, "Effect preset", m_main.get(), nullptr, nullptr), kCommandOK);
    EXPECT_STREQ(buffer, "");
}

TEST_F(TextPrompt, help_opens_the_callers_topic_or_the_index) {
    // The opener lambda captures nothing, so the topic goes into a static.
    static std::string opened;
    LInstallHelpTopicOpener([](QWidget*, const char* topic) { opened = topic; });
    // A null topic must open "index".
    for (const char* topic : {"effects", static_cast<const char*>(nullptr)}) {
        opened.clear();
        char buffer[260] = "";
        WhenPromptUp([&](QWidget* prompt) {
            LWindow* window = PromptWindow(prompt);
            ASSERT_NE(window, nullptr);
            // The Help control is clicked by its command id through the prompt's LWindow, not
            // found by its text.
            vd::test::ClickControlById(*window, kCommandHelp);
            ClickButton(prompt, "Cancel");
        });
        EXPECT_EQ(LRunTextInputDialog(buffer, "Effect preset", m_main.get(), nullptr, topic), kCommandCancel);
        EXPECT_EQ(opened, topic ? topic : "index");
    }
    // Removing the opener keeps it from outliving this test.
    LInstallHelpTopicOpener(nullptr);
}

}  // namespace
