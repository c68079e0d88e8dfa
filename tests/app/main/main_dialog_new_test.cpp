// New dictations from the main window with the "New Dictation" prompts
// answered as a user does: values become the name or tagged notes elements
// (checked in the record file by the independent Python reader), a second
// value replaces its element, and a cancelled prompt leaves no dictation.
#include <gtest/gtest.h>

#include <dirent.h>

#include <QComboBox>
#include <QLineEdit>

#include <string>
#include <vector>

#include "app/dialogs/preferences/prompts_dialog.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/main/main_dialog_list_support.h"

namespace {

using namespace vd::test;

// The record files (".ddf") in the Current folder.
std::vector<std::string> CurrentRecords() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(LGetCurrentFolder())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ddf") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

std::string RecordOf(std::uint32_t fileNumber) {
    return std::string(LGetCurrentFolder()) + "/" + std::to_string(fileNumber) + ".ddf";
}

class MainDialogNew : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        UseFreshDataFolder();
        for (const char* section : {"Prompt1", "Prompt2", "RecentPrompt1Data", "RecentPrompt2Data"})
            LSettingsDeleteTree(kLSettingsCurrentUser, section);
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
    }
    void TearDown() override { CloseMainDialog(dialog); }

    // New dictation with the prompts answered (null: leave the box empty).
    std::uint32_t NewAnswered(const char* first, const char* second, bool* twoShown = nullptr) {
        WhenDialogShows([=](LWindow* prompts) {
            if (twoShown) *twoShown = Control(prompts, LPromptsDialog::kValue2) != nullptr;
            if (first) Type(prompts, LPromptsDialog::kValue1, first);
            if (second) Type(prompts, LPromptsDialog::kValue2, second);
            Click(prompts, kCommandOK);
        });
        return w->NewDictation();
    }

    std::unique_ptr<MainDialog> dialog;
    MainDialog* w = nullptr;
};

TEST_F(MainDialogNew, a_tagged_value_starts_the_notes_and_a_second_value_replaces_it) {
    LSettingsWrite("Prompt1", "Prompt", "1");
    LSettingsWrite("Prompt1", "XMLTag", "Case");
    const std::uint32_t number = NewAnswered("A&B", nullptr);
    ASSERT_NE(number, 0u);
    const std::string record = RecordOf(number);
    EXPECT_EQ(RecordField(record, "file_number"), std::to_string(number));
    EXPECT_EQ(RecordField(record, "notes").rfind("<Case>A&amp;B</Case>\n", 0), 0u) << RecordField(record, "notes");
    ASSERT_EQ(LListViewGetSelectedCount(w, kListId), 1);

    // The typist's own lines follow the element; a second value replaces
    // the element and leaves no blank line behind.
    auto* view = LGetEditViewImpl(w, kNotesId);
    ASSERT_TRUE(view);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(view, "Dear Sir");
    w->SetNotesTag("Case", "C<D");
    const std::string notes = RecordField(record, "notes");
    EXPECT_EQ(notes.rfind("<Case>C&lt;D</Case>\n", 0), 0u) << notes;
    EXPECT_EQ(notes.find("A&amp;B"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("\n\n"), std::string::npos) << notes;
    EXPECT_NE(notes.find("Dear Sir"), std::string::npos) << notes;
    KeepPicture(w->NativeWindow()->grab().toImage(), "main_dialog_new_tagged");

    // An empty tag writes nothing.
    w->SetNotesTag("", "X");
    EXPECT_EQ(RecordField(record, "notes"), notes);
}

TEST_F(MainDialogNew, prompt_values_name_the_dictation_or_become_elements_in_prompt_order) {
    struct Case {
        bool ask1, ask2;
        const char* name1;  // "1": the value names the dictation
        const char* name2;
        const char* tag1;
        const char* tag2;
        const char* value1;
        const char* value2;
        const char* name;   // expected name; null: the default one
        const char* notes;  // expected start of the notes
    };
    const Case cases[] = {
        {true, true, "1", "1", "", "", "4711", "Smith", "4711", ""},
        {true, true, "", "", "File", "Client", "4711", "Smith", nullptr, "<File>4711</File>\n<Client>Smith</Client>\n"},
        {true, true, "", "1", "File", "", "4711", "Smith", "Smith", "<File>4711</File>\n"},
        // Prompt 1 is asked even when only prompt 2 is on, but not applied.
        {false, true, "", "1", "File", "", "0815", "Jones", "Jones", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value1) + "/" + c.value2);
        LSettingsWrite("Prompt1", "Prompt", c.ask1 ? "1" : "0");
        LSettingsWrite("Prompt2", "Prompt", c.ask2 ? "1" : "0");
        LSettingsWrite("Prompt1", "DictationName", c.name1);
        LSettingsWrite("Prompt2", "DictationName", c.name2);
        LSettingsWrite("Prompt1", "XMLTag", c.tag1);
        LSettingsWrite("Prompt2", "XMLTag", c.tag2);
        bool two = false;
        const std::uint32_t number = NewAnswered(c.value1, c.value2, &two);
        ASSERT_NE(number, 0u);
        EXPECT_TRUE(two);
        const std::string record = RecordOf(number);
        if (c.name) {
            EXPECT_EQ(RecordField(record, "name"), c.name);
            EXPECT_EQ(Cell(w, LListViewGetFirstSelectedRow(w, kListId), 0), c.name);
        }
        const std::string notes = RecordField(record, "notes");
        EXPECT_EQ(notes.rfind(c.notes, 0), 0u) << notes;
        if (!c.ask1) {
            EXPECT_EQ(notes.find(c.value1), std::string::npos) << notes;
        }
        LStringLong previous;
        LSettingsReadLong("Prompt1", "Previous", "", previous);
        EXPECT_STREQ(previous.c_str(), c.value1);
    }
}

// The value entered last is offered again selected, so the keys typed
// replace it and Return alone keeps it (once the caret sat after it, and
// "Case 99" typed after "Case 4711" named the dictation "Case 4711Case 99").
TEST_F(MainDialogNew, the_last_value_is_offered_selected_so_typing_replaces_it_and_return_keeps_it) {
    LSettingsWrite("Prompt1", "Prompt", "1");
    LSettingsWrite("Prompt1", "DictationName", "1");
    struct Step {
        const char* typed;  // null: Return alone
        const char* offered;
        const char* name;
    };
    const Step steps[] = {
        {"Case 4711", "", "Case 4711"}, {"Case 99", "Case 4711", "Case 99"}, {nullptr, "Case 99", "Case 99"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed ? step.typed : "Return alone");
        std::string offered, selected;
        WhenDialogShows([&](LWindow* prompts) {
            // Keys go where the window's focus is (the offscreen desktop
            // may not have activated the window yet).
            QWidget* focus = prompts->NativeWindow()->focusWidget();
            auto* box = qobject_cast<QComboBox*>(Control(prompts, LPromptsDialog::kValue1));
            if (!box || !box->lineEdit() || (focus != box && !box->isAncestorOf(focus))) {
                ADD_FAILURE() << "the first value does not have the focus";
                Click(prompts, kCommandCancel);
                return;
            }
            offered = box->lineEdit()->text().toStdString();
            selected = box->lineEdit()->selectedText().toStdString();
            if (step.typed) QTest::keyClicks(focus, step.typed);
            QTest::keyClick(focus, Qt::Key_Return);
        });
        const std::uint32_t number = w->NewDictation();
        ASSERT_NE(number, 0u);
        EXPECT_EQ(offered, step.offered);
        EXPECT_EQ(selected, step.offered);
        EXPECT_EQ(RecordField(RecordOf(number), "name"), step.name);
    }
}

TEST_F(MainDialogNew, a_cancelled_prompt_leaves_no_dictation_behind) {
    LSettingsWrite("Prompt1", "Prompt", "1");
    const size_t before = CurrentRecords().size();
    WhenDialogShows([](LWindow* prompts) {
        Type(prompts, LPromptsDialog::kValue1, "4711");
        Click(prompts, kCommandCancel);
    });
    EXPECT_EQ(w->NewDictation(), 0u);
    EXPECT_EQ(CurrentRecords().size(), before);
    EXPECT_EQ(LListViewGetRowCount(w, kListId), static_cast<int>(before));

    // Without prompts a new dictation is made at once and selected.
    LSettingsWrite("Prompt1", "Prompt", "0");
    const std::uint32_t number = w->NewDictation();
    ASSERT_NE(number, 0u);
    EXPECT_EQ(CurrentRecords().size(), before + 1);
    EXPECT_EQ(LListViewGetSelectedCount(w, kListId), 1);
    EXPECT_TRUE(FileExists(RecordOf(number)));
}

}  // namespace
