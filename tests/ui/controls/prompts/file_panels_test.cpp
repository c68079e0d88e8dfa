/*
 * Tests the folder chooser, the open and save file panels, the parsing of file filters and the
 * three-button question against Qt's own QFileDialog and QMessageBox. Each panel runs modally and
 * blocks the call that shows it. So a test first arms a polling timer (WhenShows, or the chain in
 * Save), and that timer acts on the panel from inside its modal loop: it reads what the panel
 * shows, types a name or presses a button. Filters are lists of name and pattern pairs built by
 * Filter, and the results come back through the path and folder buffers and the group number the
 * calls write.
 */
#include "ui/controls/prompts/file_panels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/standard_folders.h"
#include "tests/support/test_support.h"
#include "tests/ui/controls/file_panel_test_support.h"
#include "tests/ui/window/failure_closes_boxes.h"

// Fontconfig keeps a cache for the life of the process that LeakSanitizer
// reports at exit; it is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    // One suppression per line, each matching leaks whose stack passes through the named library.
    return "leak:libfontconfig.so\n";
}

namespace {

using vd::test::MakeTempDir;
using vd::test::TypeAndAccept;

// QApplication keeps a reference to argc and argv, so both are static and outlive it. The
// application is made once for the whole process and never deleted.
QApplication& App() {
    static int argc = 1;
    static char name[] = "file_panels_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* made = new QApplication(argc, argv);
        // Installed once, right after the application exists.
        vd::test::FailureClosesBoxes::Install();
        return made;
    }();
    return *app;
}

// Runs `act` on the next modal window of type T once it is up.
template <class T> void WhenShows(std::function<void(T*)> act) {
    // Polls instead of waiting for a signal, because the call under test shows the window only
    // after the test has entered it.
    auto* timer = new QTimer(vd::test::TestScope());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Any other modal widget fails the cast, so polling goes on until a T is the active modal
        // window.
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, so act never fires twice, even when it opens another modal
            // window. deleteLater is used because the timer is inside its own slot.
            timer->stop();
            timer->deleteLater();
            act(window);
        }
    });
    timer->start();
}

// Runs `act` on the folder dialog once it is up.
void WhenDialogShows(std::function<void(QFileDialog*)> act) {
    WhenShows<QFileDialog>(std::move(act));
}

class FilePanels : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

// The dialog must open at the start folder. The buffer then receives whatever folder the dialog
// holds when it is accepted.
TEST_F(FilePanels, confirming_returns_the_chosen_folder) {
    std::string start = MakeTempDir("start");
    std::string chosen = start + "/chosen";
    ASSERT_EQ(mkdir(chosen.c_str(), 0700), 0);
    QString seenDirectory, seenAccept, seenTitle;
    bool readOnly = true;
    WhenDialogShows([&](QFileDialog* dialog) {
        seenDirectory = dialog->directory().absolutePath();
        seenAccept = dialog->labelText(QFileDialog::Accept);
        seenTitle = dialog->windowTitle();
        readOnly = dialog->testOption(QFileDialog::ReadOnly);
        dialog->setDirectory(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept();
    });
    char folder[kLPathSize];
    std::strcpy(folder, start.c_str());
    // true allows making folders (ReadOnly off); a null button label gives the default "Choose".
    ASSERT_TRUE(LChooseFolderPanel(nullptr, folder, "Data Folder", true, nullptr));
    EXPECT_EQ(std::string(folder), chosen);
    EXPECT_EQ(seenDirectory.toStdString(), start);
    EXPECT_EQ(seenAccept.toStdString(), "Choose");
    EXPECT_EQ(seenTitle.toStdString(), "Data Folder");
    EXPECT_FALSE(readOnly) << "folders may be made";
}

// A start folder that does not exist falls back to the desktop. Passing false turns ReadOnly on,
// and a cancel returns false and leaves the buffer as it was.
TEST_F(FilePanels, cancelling_leaves_the_buffer_and_a_missing_start_uses_the_desktop) {
    char desktop[kLPathSize];
    LGetDesktopFolder(desktop);
    QString seenDirectory, seenAccept;
    bool readOnly = false;
    WhenDialogShows([&](QFileDialog* dialog) {
        seenDirectory = dialog->directory().absolutePath();
        seenAccept = dialog->labelText(QFileDialog::Accept);
        readOnly = dialog->testOption(QFileDialog::ReadOnly);
        dialog->reject();
    });
    char folder[kLPathSize] = "/no/such/start/folder";
    EXPECT_FALSE(LChooseFolderPanel(nullptr, folder, "Pick", false, "Use"));
    EXPECT_STREQ(folder, "/no/such/start/folder");
    EXPECT_EQ(seenDirectory.toStdString(), std::string(desktop));
    EXPECT_EQ(seenAccept.toStdString(), "Use");
    EXPECT_TRUE(readOnly);
}

TEST_F(FilePanels, foundation_browse_reaches_the_panel_once_installed) {
    std::string start = MakeTempDir("browse");
    // From here on LBrowseForFolder opens this panel.
    LInstallFolderChooser();
    bool shown = false;
    WhenDialogShows([&](QFileDialog* dialog) {
        shown = true;
        static_cast<QDialog*>(dialog)->accept();
    });
    char folder[kLPathSize];
    std::strcpy(folder, start.c_str());
    // Accepting without moving returns the start folder.
    EXPECT_TRUE(LBrowseForFolder(nullptr, folder, "Title", nullptr));
    EXPECT_TRUE(shown);
    EXPECT_EQ(std::string(folder), start);
    // Removes the chooser, so later tests do not reach the panel through LBrowseForFolder.
    LSetFolderChooser(nullptr);
}

// The names the panel lists in its current folder, once they have loaded.
std::vector<std::string> Listed(QFileDialog* panel, size_t atLeast) {
    // listView is the list inside Qt's own (non-native) dialog; without it the result is empty.
    auto* view = panel->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    std::vector<std::string> names;
    // Up to 200 tries of 20 ms, about 4 s, while the folder loads.
    for (int tries = 0; view && tries < 200; ++tries) {
        QTest::qWait(20);
        names.clear();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            names.push_back(view->model()->index(row, 0, root).data().toString().toStdString());
        if (names.size() >= atLeast) {
            // Rows may show before the name filters apply, so the rows are read once more after a
            // short pause.
            QTest::qWait(100);  // filters apply after loading
            names.clear();
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                names.push_back(view->model()->index(row, 0, root).data().toString().toStdString());
            break;
        }
    }
    // Sorted so the result does not depend on the model's order.
    std::sort(names.begin(), names.end());
    return names;
}

// Each part ends in a NUL and one more NUL ends the list, so {"Audio", "*.wav"} gives
// "Audio\0*.wav\0\0". std::string keeps the inner NULs, and c_str passes them all.
std::string Filter(std::initializer_list<const char*> parts) {
    std::string filter;
    for (const char* part : parts)
        filter += std::string(part) + '\0';
    return filter + '\0';
}

TEST(FileFilter, groups_types_starts_and_the_default_group) {
    struct Case {
        std::string filter;
        const char* defaultExtension;
        int group;
        std::vector<std::string> groups, types;
        std::vector<int> starts;
        int defaultGroup;
    };
    // Groups are numbered from 1, and 0 means none. Types are the extensions without "*.", and a
    // group whose patterns start with "*.*" has the start -1. In the first case the default ".WAV"
    // picks group 2, Audio. A default found in no group gives 0, a group already chosen is kept,
    // and an empty filter gives nothing.
    const Case cases[] = {
        {Filter({"Dictation Files(*.dct)", "*.dct", "Audio", "*.wav;*.mp3"}),
         ".WAV",
         0,
         {"Dictation Files(*.dct)", "Audio"},
         {"dct", "wav", "mp3"},
         {0, 1},
         2},
        {Filter({"All", "*.*;*.wav", "Text", "*.txt"}), "txt", 0, {"All", "Text"}, {"wav", "txt"}, {-1, 1}, 2},
        {Filter({"Audio", "*.wav", "All", "*.*"}), "mp3", 0, {"Audio", "All"}, {"wav"}, {0, -1}, 0},
        {Filter({"Audio", "*.wav"}), "wav", 2, {"Audio"}, {"wav"}, {0}, 2},  // a chosen group stays
        {"", "wav", 0, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        int group = c.group;
        const LFileFilter parsed = LParseFileFilter(c.filter.c_str(), c.defaultExtension, &group);
        EXPECT_EQ(parsed.groups, c.groups) << c.filter;
        EXPECT_EQ(parsed.types, c.types) << c.filter;
        EXPECT_EQ(parsed.groupStarts, c.starts) << c.filter;
        EXPECT_EQ(group, c.defaultGroup) << c.filter;
    }
}

TEST(FileFilter, a_group_allows_its_types_up_to_the_next_typed_group) {
    int group = 0;
    const std::string filter = Filter({"Audio", "*.wav;*.mp3", "All", "*.*;*.dct", "Text", "*.txt"});
    // Groups 1, 2 and 3 are Audio, All and Text; the types are wav, mp3, dct and txt in that
    // order.
    const LFileFilter parsed = LParseFileFilter(filter.c_str(), "", &group);
    using Types = std::vector<std::string>;
    EXPECT_EQ(LFileFilterGroupTypes(parsed, 1), (Types{"wav", "mp3", "dct", "txt"}));  // next starts with "*.*"
    EXPECT_EQ(LFileFilterGroupTypes(parsed, 2), Types{});                              // every type
    EXPECT_EQ(LFileFilterGroupTypes(parsed, 3), Types{"txt"});
}

class Panels : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

TEST_F(Panels, open_panel_groups_restrict_the_list_and_the_chosen_group_comes_back) {
    // sox and lame make real sound files; the test stops when they are missing.
    ASSERT_TRUE(vd::test::ToolsPresentOrFailInCi({"sox", "lame"}));
    const std::string dir = MakeTempDir("open");
    ASSERT_EQ(
        vd::test::RunTool({"sox", "-n", "-r", "8000", "-c", "1", dir + "/take.wav", "synth", "0.2", "sine", "440"})
            .exitCode,
        0);
    ASSERT_EQ(vd::test::RunTool({"lame", "--quiet", dir + "/take.wav", dir + "/song.mp3"}).exitCode, 0);
    ASSERT_TRUE(vd::test::WriteFileBytes(dir + "/notes.txt", "notes"));

    std::vector<std::string> first, second;
    QString label;
    WhenShows<QFileDialog>([&](QFileDialog* panel) {
        if (auto* labelWidget = panel->findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) label = labelWidget->text();
        first = Listed(panel, 2);
        auto* combo = panel->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_TRUE(combo);
        // The down arrow moves the type list from Audio Files to All Files.
        QTest::keyClick(combo, Qt::Key_Down);
        second = Listed(panel, 3);
        QImage picture = panel->grab().toImage();
        // A picture for looking at by eye; nothing checks it.
        picture.save(QStringLiteral("/tmp/np_open_panel.png"));
        TypeAndAccept(panel, QStringLiteral("notes.txt"));
    });
    const std::string filter = Filter({"Audio Files", "*.wav;*.mp3", "All Files", "*.*"});
    char path[kLPathSize] = {}, folder[kLPathSize];
    std::strcpy(folder, dir.c_str());
    int group = 0;
    // mp3 belongs to Audio Files, so the panel opens on that group and lists only the two sound
    // files.
    ASSERT_TRUE(LChooseFileToOpen(nullptr, path, "Open", folder, filter.c_str(), "mp3", nullptr, &group));
    EXPECT_EQ(label.toStdString(), "Enable:");
    EXPECT_EQ(first, (std::vector<std::string>{"song.mp3", "take.wav"}));
    EXPECT_EQ(second, (std::vector<std::string>{"notes.txt", "song.mp3", "take.wav"}));
    EXPECT_EQ(std::string(path), dir + "/notes.txt");
    EXPECT_EQ(std::string(folder), dir);
    // All Files, the group in use when the user accepted.
    EXPECT_EQ(group, 2);

    // A cancel leaves the group, path and folder as they were.
    WhenShows<QFileDialog>([](QFileDialog* panel) { panel->reject(); });
    char other[kLPathSize] = "/kept";
    EXPECT_FALSE(LChooseFileToOpen(nullptr, other, "Open", folder, filter.c_str(), "mp3", nullptr, &group));
    EXPECT_EQ(group, 2);
    EXPECT_STREQ(other, "/kept");
}

struct SaveRun {
    // What LChooseFileToSaveEx returned.
    bool ok = false;
    std::string path;
    // -1 until the call writes the group.
    int group = -1;
    std::vector<std::string> questions;  // each question's title and buttons, left to right
    std::vector<std::string> texts;      // each question's text
    std::vector<QString> proposed;       // the name each panel proposed
};

// A save panel in dir over filter, where the user types each name in turn
// and answers each question with the button titled by answers.
SaveRun Save(const std::string& dir, const std::string& filter, const char* defaultExtension,
             std::vector<QString> names, std::vector<QString> answers) {
    // Each step arms the timer for the next modal window before it acts. Its act, typing a name or
    // clicking a button, either opens the question or brings the panel back, and that window
    // blocks inside the act. A step arms nothing when no step is left, so no timer is left
    // polling.
    SaveRun run;
    std::function<void()> next;
    auto panelStep = [&](QFileDialog* panel) {
        auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        run.proposed.push_back(edit ? edit->text() : QString());
        if (run.proposed.size() == 1) panel->grab().save(QStringLiteral("/tmp/np_save_panel.png"));
        const QString name = names.front();
        names.erase(names.begin());
        // Any answer or name still left means another window follows this panel.
        if (!answers.empty() || !names.empty()) next();
        TypeAndAccept(panel, name);
    };
    auto boxStep = [&](QMessageBox* box) {
        std::string seen = box->text().toStdString();
        run.texts.push_back(box->informativeText().toStdString());
        QList<QAbstractButton*> buttons = box->buttons();
        // Ordered by screen position, so the record shows the buttons left to right as a user sees
        // them.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        QAbstractButton* press = nullptr;
        for (QAbstractButton* button : buttons) {
            seen += " | " + button->text().toStdString();
            // A button is pressed only if its title matches the answer; if none matches, nothing
            // is pressed.
            if (button->text() == answers.front()) press = button;
        }
        run.questions.push_back(seen);
        answers.erase(answers.begin());
        // After a question, only the panel again can follow.
        if (!names.empty()) next();
        if (press) QTest::mouseClick(press, Qt::LeftButton);
    };
    next = [&] {
        // No parent: the timer deletes itself once it has found its window.
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer, &panelStep, &boxStep] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* panel = qobject_cast<QFileDialog*>(modal)) {
                timer->stop();
                timer->deleteLater();
                panelStep(panel);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // The box can be the active modal widget before it is shown. Waiting for it to
                // show gives its buttons screen positions to sort by.
                if (!box->isVisible()) return;
                timer->stop();
                timer->deleteLater();
                boxStep(box);
            }
        });
        timer->start();
    };
    next();
    // The proposed name comes from this path: "take one" with the default extension, so "take
    // one.dct", or "take one" when there is no default. A cancel leaves the path as it was.
    char path[kLPathSize] = "/old/take one.wav", folder[kLPathSize];
    std::strcpy(folder, dir.c_str());
    run.ok = LChooseFileToSaveEx(nullptr, path, "Save", folder, filter.c_str(), defaultExtension, &run.group);
    run.path = path;
    return run;
}

TEST_F(Panels, save_panel_checks_the_extension_against_the_default) {
    const std::string dir = MakeTempDir("save");
    const std::string oneType = Filter({"Dictation Files(*.dct)", "*.dct"});
    const std::string twoTypes = Filter({"Sound", "*.dct;*.wav"});
    // A question's title followed by its buttons left to right, as boxStep records them.
    const std::string different = "Selection Has Different File Extension | Repeat Selection | Cancel | Use .wav";

    // "x.DCT" matches ".dct" despite the case, so no question is asked, and the only group, 1,
    // comes back.
    SaveRun upper = Save(dir, oneType, ".dct", {"x.DCT"}, {});
    EXPECT_TRUE(upper.ok);
    EXPECT_EQ(upper.path, dir + "/x.DCT");
    EXPECT_TRUE(upper.questions.empty());
    EXPECT_EQ(upper.proposed, (std::vector<QString>{"take one.dct"}));
    EXPECT_EQ(upper.group, 1);

    SaveRun use = Save(dir, oneType, ".dct", {"x.wav"}, {"Use .wav"});
    EXPECT_TRUE(use.ok);
    EXPECT_EQ(use.path, dir + "/x.wav");
    EXPECT_EQ(use.questions, (std::vector<std::string>{different}));

    // Both extensions are named with their dot, however the default was given.
    for (const char* defaultExtension : {".dct", "dct"}) {
        SaveRun named = Save(dir, oneType, defaultExtension, {"x.wav"}, {"Use .wav"});
        EXPECT_EQ(named.texts, (std::vector<std::string>{"You provided a file with \".wav\" extension while the "
                                                         "default is \".dct\". Would you like to repeat the "
                                                         "selection?"}))
            << defaultExtension;
    }

    // Cancel returns false and leaves the path untouched.
    SaveRun cancel = Save(dir, oneType, ".dct", {"x.wav"}, {"Cancel"});
    EXPECT_FALSE(cancel.ok);
    EXPECT_EQ(cancel.path, "/old/take one.wav");

    // wav is one of the group's types, so no question is asked.
    SaveRun several = Save(dir, twoTypes, ".dct", {"x.wav"}, {});
    EXPECT_TRUE(several.ok);
    EXPECT_TRUE(several.questions.empty());

    // Repeat brings the panel back proposing the first name, not the typed one.
    SaveRun repeat = Save(dir, oneType, "dct", {"bare", "y.dct"}, {"Repeat Selection"});
    EXPECT_TRUE(repeat.ok);
    EXPECT_EQ(repeat.path, dir + "/y.dct");
    EXPECT_EQ(repeat.questions,
              (std::vector<std::string>{
                  "Selection Has No File Extension | Repeat Selection | Cancel | Proceed Without An Extension"}));
    EXPECT_EQ(repeat.proposed, (std::vector<QString>{"take one.dct", "take one.dct"}));

    // A panel without types allows every type: another extension is no question.
    SaveRun unfiltered = Save(dir, "", ".dct", {"z.wav"}, {});
    EXPECT_TRUE(unfiltered.ok);
    EXPECT_EQ(unfiltered.path, dir + "/z.wav");
    EXPECT_TRUE(unfiltered.questions.empty());
    EXPECT_EQ(unfiltered.group, 0);

    SaveRun plain = Save(dir, "", "", {"anything.xyz"}, {});
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.proposed, (std::vector<QString>{"take one"}));
    EXPECT_EQ(plain.group, 0);
}

TEST_F(Panels, three_button_question_answers_by_argument_and_esc_takes_the_middle) {
    struct Case {
        const char* press;
        int answer;
    };
    // The buttons are given as One, Three, Two and are expected in that order left to right. Each
    // answer is the position of its button in the argument list, so One is 1, Three is 3 and Two
    // is 2. Escape answers 3, the button shown in the middle.
    for (Case c : {Case{"One", 1}, Case{"Three", 3}, Case{"Two", 2}, Case{nullptr, 3}}) {
        std::vector<std::string> order;
        WhenShows<QMessageBox>([&](QMessageBox* box) {
            QList<QAbstractButton*> buttons = box->buttons();
            std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
                return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
            });
            for (QAbstractButton* button : buttons)
                order.push_back(button->text().toStdString());
            if (c.answer == 1) box->grab().save(QStringLiteral("/tmp/np_question.png"));
            if (!c.press) {
                // Escape only; no button is pressed.
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* button : buttons)
                if (button->text() == c.press) QTest::mouseClick(button, Qt::LeftButton);
        });
        EXPECT_EQ(LAskThreeButtons(nullptr, "Text", "Title", "One", "Three", "Two"), c.answer);
        EXPECT_EQ(order, (std::vector<std::string>{"One", "Three", "Two"}));
    }
}

}  // namespace
