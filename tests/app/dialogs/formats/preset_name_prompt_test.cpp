// The preset name prompt answered as a user answers it: names typed into the
// text prompt, each refusal's message box read and dismissed with OK, until a
// valid name or Cancel.
#include "app/dialogs/formats/preset_name_prompt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "tests/ui/controls/dialog_test_support.h"

namespace {

// What the user saw: each prompt's starting text and each message's texts.
struct Seen {
    // One entry per prompt shown, in order, holding the text it offered before any typing.
    std::vector<std::string> promptTexts;
    // One entry per message box: its non-empty label texts, each followed by "|".
    std::vector<std::string> messages;
};

// Clicks the first visible button whose text matches exactly; it returns false when none does,
// which the callers ignore.
bool ClickButton(QWidget* dialog, const char* text) {
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    return false;
}

// Answers every modal window in turn: a prompt gets the next typed name (an
// empty entry keeps the offered text; "<cancel>" cancels), a message box OK.
void Answer(std::vector<std::string> names, Seen& seen) {
    // Polls every 10 ms; ticks with no visible, exposed modal window do nothing.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The slot lambda is not mutable, so the count of names used lives behind a shared pointer
    // that the copied lambda can still advance.
    auto index = std::make_shared<size_t>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, names, index, &seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !QTest::qWaitForWindowExposed(modal)) return;
        if (QLineEdit* field = modal->findChild<QLineEdit*>(); field && field->isVisible()) {
            seen.promptTexts.push_back(field->text().toStdString());
            // Once the list is used up, any further prompt is cancelled.
            const std::string next = *index < names.size() ? names[(*index)++] : "<cancel>";
            if (next == "<cancel>") {
                timer->stop();
                timer->deleteLater();
                ClickButton(modal, "Cancel");
                return;
            }
            // A name replaces the offered text because all of it is selected before typing.
            if (!next.empty()) {
                field->selectAll();
                QTest::keyClicks(field, QString::fromStdString(next));
            }
            // The timer stops with the last name, so that name must be one the prompt accepts; any
            // later window would go unanswered.
            if (*index == names.size()) {
                timer->stop();
                timer->deleteLater();
            }
            ClickButton(modal, "OK");
            return;
        }
        std::string text;
        // A window with no visible line edit is taken as a message box: its label texts are kept
        // and it is dismissed with OK.
        for (QLabel* label : modal->findChildren<QLabel*>())
            if (!label->text().isEmpty()) text += label->text().toStdString() + "|";
        seen.messages.push_back(text);
        ClickButton(modal, "OK");
    });
    timer->start();
}

class PresetNamePrompt : public vd::test::DialogTest {};

}  // namespace

TEST_F(PresetNamePrompt, a_slash_is_cleaned_out_and_the_suggestion_offered) {
    Seen seen;
    // The empty second entry accepts the "ab" that the second prompt offers after "a/b" is
    // refused.
    Answer({"a/b", ""}, seen);
    std::string name = "Preset";
    ASSERT_TRUE(LAskPresetName(m_main.get(), name));
    EXPECT_EQ(name, "ab");
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_NE(seen.messages[0].find("Invalid Name"), std::string::npos);
    EXPECT_NE(seen.messages[0].find("invalid characters: \\ / < > | : \" * ? Please"), std::string::npos);
    ASSERT_EQ(seen.promptTexts.size(), 2u);
    EXPECT_EQ(seen.promptTexts[0], "Preset");
    EXPECT_EQ(seen.promptTexts[1], "ab");
}

TEST_F(PresetNamePrompt, empty_and_long_names_are_refused_until_a_good_one) {
    Seen seen;
    // A name of only spaces counts as no name; 28 characters are refused and 27 accepted.
    Answer({"   ", "1234567890123456789012345678", "123456789012345678901234567"}, seen);
    std::string name;
    ASSERT_TRUE(LAskPresetName(m_main.get(), name));
    EXPECT_EQ(name, "123456789012345678901234567");
    ASSERT_EQ(seen.messages.size(), 2u);
    EXPECT_NE(seen.messages[0].find("No Name Entered"), std::string::npos);
    EXPECT_NE(seen.messages[0].find("Please enter a name for the preset"), std::string::npos);
    EXPECT_NE(seen.messages[1].find("Please enter a preset name with no more than 27 characters."), std::string::npos);
}

TEST_F(PresetNamePrompt, cancel_answers_false_and_keeps_the_name) {
    Seen seen;
    // The first prompt is cancelled at once.
    Answer({"<cancel>"}, seen);
    std::string name = "Kept";
    EXPECT_FALSE(LAskPresetName(m_main.get(), name));
    EXPECT_EQ(name, "Kept");
}
