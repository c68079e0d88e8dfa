// The "Back Up Audio" task over a main window, as a user meets it: three
// dictations of one name bring up the duplicate-names question once; "Apply"
// gives numbered WAV files in the backup folder, "Cancel" stops with none; an
// earlier backup of one name is kept when the user skips it.
#include "app/tasks/extract_audio_task.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dictation/dictation_record.h"
#include "foundation/settings_store.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/extraction_test_support.h"
#include "tests/ui/controls/progress_test_support.h"

namespace {

using namespace vd::test;

// What the question showed, and the button the user pressed.
struct Question {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
    int shown = 0;
};

// Waits for the question's box, notes it and presses the button titled answer.
void AnswerWhenAsked(Question& question, const std::string& answer) {
    // The callback reschedules itself every 20 ms until a message box is the active modal widget,
    // so it can be armed before task.Run opens the question. It captures question by reference, so
    // question must outlive the run; answer is copied.
    QTimer::singleShot(20, [&question, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            AnswerWhenAsked(question, answer);
            return;
        }
        // shown counts the boxes this callback has answered; each test below expects exactly one.
        ++question.shown;
        question.message = box->text().toStdString();
        question.informative = box->informativeText().toStdString();
        // Each box replaces the previous box's button list instead of adding to it.
        question.buttons.clear();
        QAbstractButton* press = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            question.buttons.push_back(button->text().toStdString());
            // The button is matched by its exact text. If no button has that text, press stays
            // null, nothing is clicked and the box stays open.
            if (button->text().toStdString() == answer) press = button;
        }
        // A picture of the box is written next to the test binary on every answer.
        box->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/extract_duplicate_names_question.png"));
        if (press) QTest::mouseClick(press, Qt::LeftButton);
    });
}

class ExtractAudioTaskTest : public ProgressFixture {
protected:
    void SetUp() override {
        // The tests need sox to make the dictations and soxi to read back durations.
        VD_REQUIRE_TOOLS("sox", "soxi");
        ProgressFixture::SetUp();
        UseFreshDataFolder();
        backupFolder = MakeTempDir("backup");
        // The backup folder is the CompressFolder value in the Backup settings, so every file the
        // task writes lands in this fresh temporary folder.
        LSettingsWrite("Backup", "CompressFolder", backupFolder.c_str());
        for (int i = 0; i < 3; ++i) {
            // All three dictations share the name "Ward round". They hold 16000, 32000 and 48000
            // frames at 16000 Hz mono, that is 1, 2 and 3 seconds, so a file's length tells which
            // dictation it came from. owned keeps them alive while request holds raw pointers.
            owned.push_back(MakeNoiseDictation("Ward round", 16000, 1, 16000 * (i + 1)));
            request.dictations.Add(owned.back().get());
        }
        request.parentWindow = m_main.RootView();
    }

    std::string backupFolder;
    std::vector<std::unique_ptr<LDictation>> owned;
    LExtractAudioRequest request;
};

TEST_F(ExtractAudioTaskTest, apply_numbers_the_duplicates_after_one_question) {
    Question question;
    AnswerWhenAsked(question, "Apply");
    LExtractAudioTask task(request);
    EXPECT_EQ(task.Run(m_main.RootView()), kLDone);
    EXPECT_EQ(task.Result(), kLDone);
    EXPECT_EQ(question.shown, 1);
    EXPECT_EQ(question.message, "Duplicate File Names");
    EXPECT_EQ(question.informative,
              "There are multiple dictations with the same file name. Apply a numerical suffix to duplicate file "
              "names?");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Apply", "Cancel"}));
    // The expected names are in byte order: the space before "(" sorts ahead of the "." in "Ward
    // round.wav".
    EXPECT_EQ(FilesIn(backupFolder),
              (std::vector<std::string>{"Ward round (2).wav", "Ward round (3).wav", "Ward round.wav"}));
    // The first dictation keeps the plain name and the later ones get "(2)" and "(3)" in selection
    // order. soxi -D prints seconds, so the expected outputs are "1.000000", "2.000000" and
    // "3.000000".
    const char* files[] = {"Ward round.wav", "Ward round (2).wav", "Ward round (3).wav"};
    for (int i = 0; i < 3; ++i) {
        const ToolResult r = RunTool({"soxi", "-D", backupFolder + "/" + files[i]});
        EXPECT_EQ(r.out, std::to_string(i + 1) + ".000000\n") << files[i];
    }
}

TEST_F(ExtractAudioTaskTest, cancel_in_the_question_stops_with_nothing_copied) {
    Question question;
    AnswerWhenAsked(question, "Cancel");
    LExtractAudioTask task(request);
    EXPECT_EQ(task.Run(m_main.RootView()), kLCancelled);
    EXPECT_EQ(question.shown, 1);
    EXPECT_TRUE(FilesIn(backupFolder).empty());
}

TEST_F(ExtractAudioTaskTest, skip_keeps_an_earlier_backup_of_the_same_name) {
    // The callback answers the numbering question with yes without showing it. The only box left
    // is the overwrite question for the existing "(2)" file.
    request.askToNumber = [](void*) { return true; };
    const std::string earlier = backupFolder + "/Ward round (2).wav";
    WriteFileBytes(earlier, "an earlier backup");
    Question question;
    // Skipping leaves the earlier file's bytes untouched. The other two files are still written,
    // which is why three names are listed.
    AnswerWhenAsked(question, "Skip");
    LExtractAudioTask task(request);
    EXPECT_EQ(task.Run(m_main.RootView()), kLDone);
    EXPECT_EQ(question.shown, 1);
    EXPECT_EQ(question.message, "Overwrite File?");
    EXPECT_EQ(question.informative, "The destination folder contains an existing file with the same name:\n\n    " +
                                        earlier + "\n\nOverwrite this file?");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Overwrite", "Skip", "Cancel"}));
    EXPECT_EQ(ReadFileBytes(earlier), "an earlier backup");
    EXPECT_EQ(FilesIn(backupFolder),
              (std::vector<std::string>{"Ward round (2).wav", "Ward round (3).wav", "Ward round.wav"}));
}

}  // namespace
