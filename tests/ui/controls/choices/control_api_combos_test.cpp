// The combo-box control API: the saved history checked in the settings file
// itself and loaded back by a new process, the text setter that does nothing
// for the text already shown, and calls on a missing box or one of another
// kind.
#include "ui/controls/choices/control_api_combos.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings_file.h"
#include "foundation/settings_store.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/support/child_test.h"
#include "ui/controls/choices/combo_box.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/cocoa_window.h"

namespace {

using vd::test::CountingWindow;
using vd::test::IsChild;
using vd::test::RunChild;

// The box and a text input of another kind, both made in every SetUp; the input serves as the
// wrong-kind control.
constexpr std::int64_t kBoxId = 6400;
constexpr std::int64_t kInputId = 6401;

class ComboApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    // Every test starts with a box, a text input and an empty command log in a fresh window.
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(400, 200);
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(LCreateComboBox(m_window.get(), kBoxId, 20, 20, 220));
        ASSERT_TRUE(LCreateTextInput(m_window.get(), kInputId, nullptr, 20, 60, 200));
        m_window->commands.clear();
    }
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    LWindow* Window() { return m_window.get(); }
    // Finds the box by id; the cast relies on SetUp having made kBoxId a combo box.
    LCocoaComboBoxImpl* Box() { return static_cast<LCocoaComboBoxImpl*>(LGetControl(Window()->RootView(), kBoxId)); }
    // Shows the text as if typed, then saves it.
    bool Save(const char* section, const char* text) {
        // Setting the line edit's text directly bypasses the combo-box API, the way typing would.
        Box()->lineEdit()->setText(QString::fromUtf8(text));
        return LComboBoxSaveHistory(Window(), kBoxId, section);
    }
    std::string Text() {
        // The buffer takes the kLComboTextSize bytes the API writes into.
        char text[kLComboTextSize];
        return LComboBoxGetText(Window(), kBoxId, text);
    }

    std::unique_ptr<CountingWindow> m_window;
};

// The values of a section as the settings file holds them (name -> value).
std::map<std::string, std::string> SectionInFile(const std::string& section) {
    // Reads the settings file itself rather than going through the API. Keys are section/name; the
    // prefix match at position 0 keeps only this section, and for a key found more than once the
    // last value is kept.
    const std::string file = vd::test::ReadFileBytes(LSettingsDomain::Main().FilePath());
    std::map<std::string, std::string> values;
    for (const auto& [key, found] : vd::test::ParseKeyValueLines(file)) {
        if (key.rfind(section + "/", 0) == 0) values[key.substr(section.size() + 1)] = found.back();
    }
    return values;
}

// ---- the other process ---------------------------------------------------------------

VD_CHILD_TEST_F(ComboApi, child_loads_history, IsChild("history")) {
    // The child points its configuration home at the parent's, so it reads the same settings file;
    // VD_TEST_CONFIG carries that path in.
    setenv("XDG_CONFIG_HOME", std::getenv("VD_TEST_CONFIG"), 1);
    LComboBoxLoadHistory(Window(), kBoxId, std::getenv("VD_TEST_SECTION"));
    // The items one a line, the selected index and the shown text last.
    std::string lines;
    char text[kLComboTextSize];
    const int count = Box()->manager()->getItemCount();
    for (int i = 0; i < count; ++i)
        lines += std::string(Box()->manager()->getItemText(text, i, true)) + "\n";
    lines += std::to_string(LComboBoxGetSelectedIndex(Window(), kBoxId)) + "\n";
    lines += Box()->currentText().toStdString() + "\n";
    ASSERT_TRUE(vd::test::WriteFileBytes(std::getenv("VD_TEST_OUT"), lines));
    // The item count goes back to the parent on the RESULT line that RunChild collects.
    std::printf("RESULT %d\n", count);
}

// ---- saving, read back from the file ----------------------------------------------------

TEST_F(ComboApi, saves_follow_the_history_rules_in_the_settings_file) {
    const std::string section = "RecentPrompt1Data";
    // Starts from an empty section: either the delete succeeds or nothing was there.
    ASSERT_TRUE(LSettingsDeleteTree(kLSettingsCurrentUser, section.c_str()) || SectionInFile(section).empty());
    ASSERT_TRUE(Save(section.c_str(), "A"));
    // Item 0 holds the latest text and Items 1 to Count the list, newest first, so one save of A
    // gives Count 1 with A at both 0 and 1.
    EXPECT_EQ(SectionInFile(section),
              (std::map<std::string, std::string>{{"Count", "1"}, {"Item 0", "A"}, {"Item 1", "A"}}));
    ASSERT_TRUE(Save(section.c_str(), "B"));
    EXPECT_EQ(SectionInFile(section),
              (std::map<std::string, std::string>{{"Count", "2"}, {"Item 0", "B"}, {"Item 1", "B"}, {"Item 2", "A"}}));
    // Again A: to the top, its older copy overwritten, the count unchanged.
    ASSERT_TRUE(Save(section.c_str(), "A"));
    EXPECT_EQ(SectionInFile(section),
              (std::map<std::string, std::string>{{"Count", "2"}, {"Item 0", "A"}, {"Item 1", "A"}, {"Item 2", "B"}}));

    // Up to nine entries, then a tenth text drops the oldest.
    for (const char* text : {"C", "D", "E", "F", "G", "H", "I"})
        ASSERT_TRUE(Save(section.c_str(), text));
    std::map<std::string, std::string> nine = SectionInFile(section);
    EXPECT_EQ(nine["Count"], "9");
    EXPECT_EQ(nine["Item 1"], "I");
    EXPECT_EQ(nine["Item 9"], "B");
    // J pushes in at Item 1, the count stays at 9, and the oldest, B, drops out.
    ASSERT_TRUE(Save(section.c_str(), "J"));
    const std::map<std::string, std::string> expected = {
        {"Count", "9"},  {"Item 0", "J"}, {"Item 1", "J"}, {"Item 2", "I"}, {"Item 3", "H"}, {"Item 4", "G"},
        {"Item 5", "F"}, {"Item 6", "E"}, {"Item 7", "D"}, {"Item 8", "C"}, {"Item 9", "A"}};
    EXPECT_EQ(SectionInFile(section), expected);

    // An empty text saves nothing.
    ASSERT_TRUE(Save(section.c_str(), ""));
    EXPECT_EQ(SectionInFile(section), expected);
}

TEST_F(ComboApi, history_loads_in_a_new_process_in_order_with_the_saved_text_shown) {
    const std::string section = "RecentPrompt2Data";
    ASSERT_TRUE(LSettingsDeleteTree(kLSettingsCurrentUser, section.c_str()) || SectionInFile(section).empty());
    // Texts as typed: spaces, accents, an '=' and more than 259 bytes.
    const std::string longText = "Case " + std::string(300, 'x') + " end";
    const std::vector<std::string> saved = {"  Dr. Müller ", "a=b", longText, "Smith"};
    for (const std::string& text : saved)
        ASSERT_TRUE(Save(section.c_str(), text.c_str()));
    // Saving a=b again moves it to the top: a=b, Smith, the long text, then Dr. Müller, still four
    // items.
    ASSERT_TRUE(Save(section.c_str(), "a=b"));

    const std::string out = vd::test::MakeTempDir("history") + "/items.txt";
    // Runs the test binary again as a child that executes only child_loads_history, passing the
    // config home, section and output file in its environment.
    std::vector<int> got = RunChild("history", "ComboApi.child_loads_history",
                                    {"VD_TEST_CONFIG=" + std::string(std::getenv("XDG_CONFIG_HOME")),
                                     "VD_TEST_SECTION=" + section, "VD_TEST_OUT=" + out});
    ASSERT_EQ(got, std::vector<int>{4});
    // Item texts come back in 260-byte buffers; the shown text is whole.
    const std::string expected = "a=b\nSmith\n" + longText.substr(0, 259) + "\n  Dr. Müller \n0\na=b\n";
    EXPECT_EQ(vd::test::ReadFileBytes(out), expected);
    // The settings file itself keeps the long text whole.
    EXPECT_EQ(SectionInFile(section)["Item 3"], longText);
}

TEST_F(ComboApi, loading_replaces_the_items_and_skips_missing_entries) {
    // "old" must be gone after loading, since loading replaces the items.
    LComboBoxAddItems(Window(), kBoxId, std::vector<const char*>{"old", nullptr}.data());
    // Count 3 but only Items 1 and 3: the missing Item 2 is skipped, leaving "one" and "three",
    // and Item 0, "three", selects index 1.
    ASSERT_TRUE(LSettingsWrite("Gappy", "Count", "3"));
    ASSERT_TRUE(LSettingsWrite("Gappy", "Item 1", "one"));
    ASSERT_TRUE(LSettingsWrite("Gappy", "Item 3", "three"));
    ASSERT_TRUE(LSettingsWrite("Gappy", "Item 0", "three"));
    LComboBoxLoadHistory(Window(), kBoxId, "Gappy");
    EXPECT_EQ(Box()->count(), 2);
    EXPECT_EQ(LComboBoxFindItem(Window(), kBoxId, "three"), 1);
    EXPECT_EQ(LComboBoxFindItem(Window(), kBoxId, "old"), -1);
    EXPECT_EQ(LComboBoxGetSelectedIndex(Window(), kBoxId), 1);
    EXPECT_EQ(Text(), "three");
}

TEST_F(ComboApi, setting_the_shown_text_again_changes_nothing) {
    LComboBoxAddItems(Window(), kBoxId, std::vector<const char*>{"8000 Hz", "16000 Hz", nullptr}.data());
    // Typed text matching item 1 selects nothing, and setting the same text again leaves the
    // selection at -1.
    Box()->lineEdit()->setText("16000 Hz");  // typed: no selection
    LComboBoxSetText(Window(), kBoxId, "16000 Hz");
    EXPECT_EQ(LComboBoxGetSelectedIndex(Window(), kBoxId), -1);
    // A different text matching item 0 selects it; a text matching no item clears the selection
    // and is still shown.
    LComboBoxSetText(Window(), kBoxId, "8000 Hz");
    EXPECT_EQ(LComboBoxGetSelectedIndex(Window(), kBoxId), 0);
    LComboBoxSetText(Window(), kBoxId, "22050 Hz");
    EXPECT_EQ(LComboBoxGetSelectedIndex(Window(), kBoxId), -1);
    EXPECT_EQ(Text(), "22050 Hz");
    LComboBoxSelectByText(Window(), kBoxId, "16000 Hz");
    EXPECT_EQ(LComboBoxGetSelectedIndex(Window(), kBoxId), 1);
    EXPECT_EQ(Text(), "16000 Hz");
    // None of these setters sends a command.
    EXPECT_TRUE(m_window->commands.empty());
}

TEST_F(ComboApi, calls_on_a_missing_box_or_another_control_do_nothing) {
    LSetControlText(Window(), kInputId, "input");
    // kInputId is a text input and 9999 no control; each getter gives its empty answer, and saving
    // reports success without writing.
    for (std::int64_t id : {kInputId, std::int64_t{9999}}) {
        SCOPED_TRACE(id);
        char text[kLComboTextSize] = "stale";
        EXPECT_STREQ(LComboBoxGetText(Window(), id, text), "");
        LComboBoxSetText(Window(), id, "x");
        LComboBoxAddItems(Window(), id, std::vector<const char*>{"x", nullptr}.data());
        LComboBoxSelectItem(Window(), id, 0);
        LComboBoxSelectByText(Window(), id, "x");
        LComboBoxDeleteAll(Window(), id);
        LComboBoxLoadHistory(Window(), id, "Nothing");
        EXPECT_TRUE(LComboBoxSaveHistory(Window(), id, "Nothing"));
        EXPECT_EQ(LComboBoxFindItem(Window(), id, "x"), -1);
        EXPECT_EQ(LComboBoxGetSelectedIndex(Window(), id), -1);
    }
    char text[kLComboTextSize];
    // The combo calls left the text input's own text alone.
    EXPECT_STREQ(LGetControlText(Window(), kInputId, text), "input");
    EXPECT_TRUE(SectionInFile("Nothing").empty());
    EXPECT_EQ(LCreateComboBox(nullptr, kBoxId, 0, 0, 10), nullptr);
}

}  // namespace
