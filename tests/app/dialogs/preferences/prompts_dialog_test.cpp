// The "New Dictation" prompts dialog driven as a user does: labels and
// recent values, the remembered values, the blank-name refusal and the
// validation rules counted in characters; and the tagged notes element that
// a prompt's value becomes.
#include "app/dialogs/preferences/prompts_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include <string>
#include <vector>

#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/message_box_answers.h"

namespace {

using namespace vd::test;
using Dialog = LPromptsDialog;

// Reads through LSettingsReadLong with "" as the default, so a missing key and an empty stored
// value both come back as ""; the blank-value test below uses LSettingsExists to tell the two
// apart.
std::string Setting(const char* section, const char* name) {
    LStringLong value;
    LSettingsReadLong(section, name, "", value);
    return value.c_str();
}

// A missing control, or one that is not a QLabel, gives an empty string, so a wrong id fails the
// comparison in the test instead of crashing it.
std::string LabelText(LWindow* w, std::int64_t id) {
    auto* label = qobject_cast<QLabel*>(Control(w, id));
    return label ? label->text().toStdString() : std::string();
}

// Types any text (QTest's key names stop at ASCII): one key event per
// character, carrying the character as a keyboard layout would.
void TypeAnyText(LWindow* w, std::int64_t id, const char* text) {
    // The shared Type helper runs first with no text, so the key events below go into an emptied
    // field rather than after an earlier value.
    Type(w, id, "");
    QWidget* box = Control(w, id);
    // Composite controls that hand their focus to an inner editor get the keys at that editor,
    // because keys sent to the outer widget would not reach the text.
    QWidget* target = box->focusProxy() ? box->focusProxy() : box;
    // QString iterates UTF-16 code units, so each unit gets its own press and release pair.
    for (const QChar ch : QString::fromUtf8(text)) {
        // Key_unknown with the text set makes the widget insert the text as typed, with no key
        // code needed for characters that have none.
        QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

class PromptsDialogTest : public ::testing::Test {
protected:
    // Both prompt sections and both recent-value sections are deleted before each test, so
    // remembered values and recent lists from one test never show up in another.
    void SetUp() override {
        GuiApp();
        LInstallBubbleTips();
        for (const char* section : {"Prompt1", "Prompt2", "RecentPrompt1Data", "RecentPrompt2Data"})
            LSettingsDeleteTree(kLSettingsCurrentUser, section);
    }

    // Runs the one-prompt dialog, types the value and presses OK; what the
    // refusal said ("" when the dialog closed with OK).
    std::string RefusalOf(const char* value) {
        // Collects every message box shown while it lives in answers.seen, which the refusal text
        // is read from below.
        MessageBoxAnswers answers;
        answers.picture = "prompts_refusal";
        bool closed = false;
        // After one OK the dialog has either closed, meaning accepted, or stayed open because it
        // showed a refusal; Cancel then closes it so that RunPromptsDialog returns.
        WhenDialogShows([&](LWindow* w) {
            TypeAnyText(w, Dialog::kValue1, value);
            // Checks that the field holds exactly the typed value, so a refusal comes from the
            // rule and not from lost keystrokes.
            EXPECT_EQ(Selected(w, Dialog::kValue1), value);
            Click(w, kCommandOK);
            closed = !w->IsOpen();
            if (!closed) Click(w, kCommandCancel);
        });
        // false runs the one-prompt form; the dialog's result must match whether OK alone closed
        // it.
        const bool ok = RunPromptsDialog(nullptr, false);
        EXPECT_EQ(ok, closed);
        if (closed) return "";
        // A refused OK must show exactly one message box; "?" returned when none came fails every
        // expected refusal.
        EXPECT_EQ(answers.seen.size(), 1u);
        if (answers.seen.empty()) return "?";
        EXPECT_EQ(answers.seen[0].title, "Vantrel Dictate");
        return answers.seen[0].text;
    }
};

TEST_F(PromptsDialogTest, two_prompts_show_their_labels_and_offer_the_values_entered_before) {
    // Prompt 2 takes its label from its Text setting; prompt 1 has none and keeps the label
    // checked below.
    LSettingsWrite("Prompt2", "Text", "Patient:");
    const std::vector<std::pair<std::string, std::string>> entries = {{"4711", "Ann Smith"}, {"0815", "Bo Li"}};
    // Two dialogs in turn: 4711 with Ann Smith, then 0815 with Bo Li; each OK overwrites Previous
    // with the values just entered.
    for (const auto& [first, second] : entries) {
        WhenDialogShows([&](LWindow* w) {
            Type(w, Dialog::kValue1, first.c_str());
            Type(w, Dialog::kValue2, second.c_str());
            Click(w, kCommandOK);
        });
        // true runs the two-prompt form.
        ASSERT_TRUE(RunPromptsDialog(nullptr, true));
        EXPECT_EQ(Setting("Prompt1", "Previous"), first);
        EXPECT_EQ(Setting("Prompt2", "Previous"), second);
    }

    std::vector<std::string> items1, items2;
    std::string label1, label2, title;
    WhenDialogShows([&](LWindow* w) {
        label1 = LabelText(w, Dialog::kLabel1);
        label2 = LabelText(w, Dialog::kLabel2);
        title = w->NativeWindow()->windowTitle().toStdString();
        items1 = Items(w, Dialog::kValue1);
        items2 = Items(w, Dialog::kValue2);
        KeepPicture(w->NativeWindow()->grab().toImage(), "prompts_two");
        // A fresh value is typed and then cancelled, to show that Cancel stores nothing.
        Type(w, Dialog::kValue1, "9999");
        Click(w, kCommandCancel);
    });
    EXPECT_FALSE(RunPromptsDialog(nullptr, true));
    EXPECT_EQ(title, "New Dictation");
    EXPECT_EQ(label1, "Enter case or file no.:");
    EXPECT_EQ(label2, "Patient:");
    // Recent values come newest first: 0815, entered second, is listed before 4711.
    EXPECT_EQ(items1, (std::vector<std::string>{"0815", "4711"}));
    EXPECT_EQ(items2, (std::vector<std::string>{"Bo Li", "Ann Smith"}));
    // Cancel remembers nothing.
    EXPECT_EQ(Setting("Prompt1", "Previous"), "0815");
}

TEST_F(PromptsDialogTest, a_blank_first_value_is_refused_only_when_it_names_the_dictation) {
    // Both prompts are set to name the dictation, but only prompt 1 is required, as the second OK
    // below shows.
    LSettingsWrite("Prompt1", "DictationName", "1");
    LSettingsWrite("Prompt2", "DictationName", "1");
    std::string bubble;
    bool focused = false, stayed = false;
    WhenDialogShows([&](LWindow* w) {
        // The first OK comes with both fields still empty.
        Click(w, kCommandOK);
        stayed = w->IsOpen();
        bubble = BubbleText(w);
        // The focus may sit on an editor inside the value control rather than on the control
        // itself, so either case counts.
        focused =
            Control(w, Dialog::kValue1)->isAncestorOf(QApplication::focusWidget()) || HasFocus(w, Dialog::kValue1);
        KeepPicture(w->NativeWindow()->grab().toImage(), "prompts_blank_refused");
        // Prompt 2 may stay blank although it names the dictation too.
        Type(w, Dialog::kValue1, "Smith");
        Click(w, kCommandOK);
    });
    // true only after the second OK, which comes once prompt 1 has a value.
    ASSERT_TRUE(RunPromptsDialog(nullptr, true));
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(focused);
    EXPECT_EQ(bubble, "Cannot be blank when \"Replace default dictation name\" option is enabled");
    EXPECT_EQ(Setting("Prompt1", "Previous"), "Smith");
    // Prompt 2's empty value is still written; Setting cannot tell empty from missing, so the next
    // line checks the key exists.
    EXPECT_EQ(Setting("Prompt2", "Previous"), "");
    EXPECT_TRUE(LSettingsExists("Prompt2", "Previous"));
}

TEST_F(PromptsDialogTest, rules_count_characters_and_explain_a_refusal) {
    // Every refusal names the prompt by this label.
    LSettingsWrite("Prompt1", "Text", "Case:");
    // Each case writes the four rule settings, types value, and names the tail of the expected
    // refusal.
    struct Case {
        const char* validate;
        const char* minimum;
        const char* maximum;
        const char* numberOnly;
        const char* value;
        const char* refusal;  // the end of the message; "" accepted
    };
    // Worked cases: with ValidateChars on and no MinChars, an empty value is refused at 2
    // characters and "ab" passes; "0042" passes NumberOnly because only digits are checked, not
    // the number; with MinChars 3, a value of 2 characters in 6 bytes fails, although a byte count
    // would pass it; in the last case the length is fine but the numbers rule still refuses "x".
    const Case cases[] = {
        {"1", "", "", "", "", "\"Case:\" must be at least 2 characters long."},
        {"1", "", "", "", "ab", ""},
        {"0", "", "", "1", "", ""},  // an empty value has no letters
        {"", "", "", "1", "12a", "\"Case:\" must contain only numbers."},
        {"", "", "", "1", "\xd9\xa1\xd9\xa2", "\"Case:\" must contain only numbers."},  // Arabic-Indic digits
        {"", "", "", "1", "0042", ""},
        {"1", "3", "4", "", "\xc3\x84\xc3\x96\xc3\x9c\xc3\x84", ""},  // 4 characters in 8 bytes
        {"1", "3", "4", "", "\xc3\x84\xc3\x96\xc3\x9c\xc3\x84\xc3\x96",
         "\"Case:\" must be shorter than 4 characters long."},
        {"1", "3", "9", "", "\xe6\x97\xa5\xe6\x9c\xac", "\"Case:\" must be at least 3 characters long."},  // 2 in 6
        {"1", "1", "9", "1", "x", "\"Case:\" must contain only numbers."},
    };
    // Every refusal text begins with this fixed paragraph and a CRLF blank line, followed by the
    // rule's sentence.
    const std::string intro =
        "The data you have entered is not valid. Please check your data and try again. To change the data "
        "validation rules please see Options -> Creation.\r\n\r\n";
    // The settings are rewritten before each case and RefusalOf opens a new dialog, so each case
    // sees only its own rules.
    for (const Case& c : cases) {
        LSettingsWrite("Prompt1", "ValidateChars", c.validate);
        LSettingsWrite("Prompt1", "MinChars", c.minimum);
        LSettingsWrite("Prompt1", "MaxChars", c.maximum);
        LSettingsWrite("Prompt1", "NumberOnly", c.numberOnly);
        const std::string refusal = RefusalOf(c.value);
        // An accepted case expects "", which RefusalOf returns when OK closed the dialog; the
        // value is printed on failure.
        EXPECT_EQ(refusal, *c.refusal ? intro + c.refusal : std::string()) << c.value;
    }
}

// Calls LNotesWithTagElement directly, with no dialog.
TEST(PromptNotesElement, an_element_goes_in_front_and_replaces_its_older_self) {
    struct Case {
        const char* notes;
        const char* tag;
        const char* value;
        const char* expected;
    };
    // In every case the new element comes first and ends in "\n", with & < > escaped in the value;
    // an older complete element of the tag is cut out wherever it stands, taking the line break
    // after it ("\r\n" included), while a mid-line one leaves both neighbouring spaces; an
    // unclosed open tag, a close before the open, or a longer tag such as Caseload is left in
    // place.
    const Case cases[] = {
        {"", "Case", "A&B", "<Case>A&amp;B</Case>\n"},
        {"Dear Sir", "Case", "<1>", "<Case>&lt;1&gt;</Case>\nDear Sir"},
        // Replaced with its line break: no blank line stays behind.
        {"<Case>A</Case>\nDear Sir", "Case", "B", "<Case>B</Case>\nDear Sir"},
        {"<Case>A</Case>\r\nDear Sir", "Case", "B", "<Case>B</Case>\nDear Sir"},
        {"<Name>Bo</Name>\n<Case>A</Case>\nDear Sir", "Case", "B", "<Case>B</Case>\n<Name>Bo</Name>\nDear Sir"},
        {"Dear <Case>A</Case> Sir", "Case", "B", "<Case>B</Case>\nDear  Sir"},
        // Opened but never closed: the new element goes in front of it all.
        {"<Case>A\nDear Sir", "Case", "B", "<Case>B</Case>\n<Case>A\nDear Sir"},
        {"</Case><Case>A", "Case", "B", "<Case>B</Case>\n</Case><Case>A"},
        {"<Caseload>7</Caseload>", "Case", "B", "<Case>B</Case>\n<Caseload>7</Caseload>"},
    };
    for (const Case& c : cases) {
        LStringLong out;
        // Succeeds for every case here, since each has a non-empty tag; notes are printed on
        // failure.
        ASSERT_TRUE(LNotesWithTagElement(c.notes, c.tag, c.value, out)) << c.notes;
        EXPECT_STREQ(out.c_str(), c.expected) << c.notes;
    }
}

TEST(PromptNotesElement, an_empty_tag_is_refused) {
    // out starts as "kept" to show that a refused call leaves it untouched.
    LStringLong out("kept");
    EXPECT_FALSE(LNotesWithTagElement("notes", "", "A", out));
    EXPECT_FALSE(LNotesWithTagElement("notes", nullptr, "A", out));
    EXPECT_STREQ(out.c_str(), "kept");
}

}  // namespace
