// The dialog of the maker's other programs as a user meets it, with a
// recording xdg-open first on PATH: the tab it opens on and the one it
// remembers, the order of the program list, the featured tasks under an
// injected random source, the pages its clicks, search and links open
// (compared with Python's urllib), the "SuiteUsage" counts of each click and
// of the seconds it was open, and a look at the painted panels.
#include "app/dialogs/other_programs/other_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "foundation/settings_store.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/buttons/image_control.h"
#include "ui/window/menus.h"
#include "tests/app/dialogs/browser_stub_support.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

std::deque<int>& RandomNumbers() {
    static std::deque<int> numbers;
    return numbers;
}

// The test's random source: its numbers in turn, then counting up.
int NextRandomNumber() {
    static int counting = 0;
    std::deque<int>& numbers = RandomNumbers();
    if (numbers.empty()) return counting++;
    const int n = numbers.front();
    numbers.pop_front();
    return n;
}

std::string Setting(const char* section, const char* name) {
    char value[kLSettingsTextSize];
    return LSettingsRead(section, name, "(none)", value) ? value : "(none)";
}

// "lk|lt|lf|lc" of each numbered record of "SuiteUsage\Links".
std::vector<std::string> LinkRecords() {
    std::vector<std::string> records;
    for (int n = 1; n < 20; ++n) {
        const std::string section = "SuiteUsage\\Links/" + std::to_string(n);
        if (!LSettingsExists(section.c_str(), "lk")) continue;
        records.push_back(Setting(section.c_str(), "lk") + "|" + Setting(section.c_str(), "lt") + "|" +
                          Setting(section.c_str(), "lf") + "|" + Setting(section.c_str(), "lc"));
    }
    return records;
}

std::vector<std::string> EntryKeys(const LSuiteDialog& dialog) {
    std::vector<std::string> keys;
    for (const LSuiteProgramEntry& entry : dialog.ProgramList().Entries())
        keys.push_back(entry.program->key);
    return keys;
}

std::vector<std::string> FeaturedTasks(const LSuiteDialog& dialog) {
    std::vector<std::string> tasks;
    for (const LSuiteTaskItem& item : dialog.Featured().Items())
        tasks.push_back(item.task->task);
    return tasks;
}

const LSuiteProgramEntry* EntryOf(const LSuiteDialog& dialog, const char* key) {
    for (const LSuiteProgramEntry& entry : dialog.ProgramList().Entries())
        if (std::string(entry.program->key) == key) return &entry;
    return nullptr;
}

// The pointer moves over the view's point as a user moves it: through the
// window, so the view hears it come in and leave.
void MoveTo(QWidget* view, QPoint point) {
    QWidget* top = view->window();
    QTest::mouseMove(top->windowHandle(), view->mapTo(top, point));
    QTest::qWait(20);
}

QWidget* ListView(const LSuiteDialog& dialog) {
    return dialog.ProgramList().View();
}

void SelectTab(LSuiteDialog* dialog, const char* label) {
    auto* bar = Control(dialog, LSuiteDialog::kTabs)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabText(i) == label) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            ASSERT_EQ(dialog->SelectedTab(), label);
            return;
        }
    }
    FAIL() << "no tab " << label;
}

// Python's encoding of a search: urlencode with quote, '!' kept as the
// program keeps it.
std::string PythonSearchQuery(const std::string& text, const std::string& host) {
    const ToolResult run = RunTool({SystemPython(), "-c",
                                    "import sys, urllib.parse\n"
                                    "print(urllib.parse.urlencode({'q': sys.argv[1], 'site': sys.argv[2]},"
                                    " quote_via=urllib.parse.quote, safe='!'), end='')\n",
                                    text, host});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

class OtherPrograms : public OwnerWindowTest {
protected:
    static void SetUpTestSuite() {
        OwnerWindowTest::SetUpTestSuite();
        LInstallBubbleTips();
    }
    void SetUp() override {
        OwnerWindowTest::SetUp();
        LSettingsDeleteTree(kLSettingsCurrentUser, "SuiteUsage\\Links/");
        for (const char* name : {"ar", "ai", "os", "oi", "oe"})
            LSettingsDelete("SuiteUsage", name);
        LSettingsDelete("Settings", "SelectedTab");
        LSharedSettingsSet("Web", "Host", "www.korvanesoftware.com");
        RandomNumbers().clear();
        LSuiteSetRandomSourceForTesting(&NextRandomNumber);
    }
    void TearDown() override {
        LSuiteSetRandomSourceForTesting(nullptr);
        for (const std::string& program : m_installed)
            unlink(program.c_str());
        OwnerWindowTest::TearDown();
    }
    // A program of the catalogue's bundle table on PATH.
    void Install(const char* name) {
        const std::string path = TestHome() + "/stub-bin/" + name;
        WriteFileBytes(path, "#!/bin/sh\nexit 0\n");
        chmod(path.c_str(), 0700);
        m_installed.push_back(path);
    }
    // Runs the dialog over the owner with the start tab; body acts on it
    // once it shows, then it is closed.
    void RunDialog(const char* startTab, const std::function<void(LSuiteDialog*)>& body) {
        bool ran = false;
        WhenShown<LSuiteDialog> act([&](LSuiteDialog* dialog) {
            body(dialog);
            ran = true;
            dialog->Cancel();
        });
        LSuiteDialog dialog(startTab);
        EXPECT_EQ(dialog.Show(m_owner.get()), 0);
        EXPECT_TRUE(ran);
    }
    static void ClickButtonOf(LSuiteDialog* dialog, const char* key) {
        const LSuiteProgramEntry* entry = EntryOf(*dialog, key);
        ASSERT_NE(entry, nullptr) << key;
        MoveTo(ListView(*dialog), entry->button.center());
        QTest::mouseClick(ListView(*dialog), Qt::LeftButton, {}, entry->button.center());
    }

    std::vector<std::string> m_installed;
};

TEST_F(OtherPrograms, opens_on_the_start_tab_or_the_one_shown_last_and_counts_its_seconds) {
    const std::vector<std::string> tabs = {"Popular", "Audio",    "Dictation", "Business",
                                           "Video",   "Graphics", "Utilities", "Converters"};
    RunDialog("audio", [&](LSuiteDialog* dialog) {
        std::vector<std::string> shown;
        for (int i = 0; i < LTabViewGetCount(dialog, LSuiteDialog::kTabs); ++i) {
            char label[260];
            LTabViewGetTabLabel(dialog, LSuiteDialog::kTabs, i, label);
            shown.push_back(label);
        }
        EXPECT_EQ(shown, tabs);
        EXPECT_EQ(dialog->SelectedTab(), "Audio");
        EXPECT_EQ(dialog->NativeWindow()->windowTitle().toStdString(), "Korvane Software Suite");
        SelectTab(dialog, "Video");
        QTest::qWait(1600);
    });
    EXPECT_EQ(Setting("Settings", "SelectedTab"), "Video");
    const std::string seconds = Setting("SuiteUsage", "os");
    EXPECT_TRUE(seconds == "2" || seconds == "3") << seconds;

    // Without a start tab the one shown last comes back; with none stored,
    // "Dictation".
    RunDialog(nullptr, [](LSuiteDialog* dialog) { EXPECT_EQ(dialog->SelectedTab(), "Video"); });
    LSettingsDelete("Settings", "SelectedTab");
    RunDialog("", [](LSuiteDialog* dialog) { EXPECT_EQ(dialog->SelectedTab(), "Dictation"); });
    // An unknown start tab selects the first.
    RunDialog("Games", [](LSuiteDialog* dialog) { EXPECT_EQ(dialog->SelectedTab(), "Popular"); });
}

TEST_F(OtherPrograms, lists_programs_not_installed_first_then_by_rank_then_by_name_without_case) {
    Install("sonavel");
    RunDialog("Business", [&](LSuiteDialog* dialog) {
        // Ranked 700 and 400, then "docuvert" before "Rostera" though 'R'
        // sorts before 'd' byte for byte.
        EXPECT_EQ(EntryKeys(*dialog), (std::vector<std::string>{"Scribwell", "Ledgerly", "Docuvert", "Rostera"}));
        // The installed program ranked 800 goes after every other; its two
        // tasks share one entry.
        SelectTab(dialog, "Audio");
        EXPECT_EQ(EntryKeys(*dialog), (std::vector<std::string>{"Tallyrec", "Tonewise", "VantrelBurn", "Sonavel"}));
        EXPECT_EQ(EntryOf(*dialog, "Sonavel")->tasks.size(), 2u);
        EXPECT_TRUE(EntryOf(*dialog, "Sonavel")->installed);
        // A task whose program is not in the catalogue is left out.
        SelectTab(dialog, "Converters");
        EXPECT_EQ(EntryKeys(*dialog), (std::vector<std::string>{"Tonewise", "Clipmorph", "Docuvert", "Quillpad"}));
    });
    struct Case {
        LSuiteProgram a, b;
        bool aInstalled, bInstalled, aFirst;
    } cases[] = {
        {{"A", "Alpha Tool", "", "", 0, ""}, {"B", "beta tool", "", "", 0, ""}, false, false, true},
        {{"B", "beta tool", "", "", 0, ""}, {"A", "Alpha Tool", "", "", 0, ""}, false, false, false},
        {{"A", "Zed", "", "", 0, ""}, {"B", "Alpha", "", "", 5, ""}, false, false, false},
        {{"A", "Zed", "", "", 9, ""}, {"B", "Alpha", "", "", 5, ""}, false, false, true},
        {{"A", "Alpha", "", "", 900, ""}, {"B", "Zed", "", "", 0, ""}, true, false, false},
        // Equal entries: the new one goes after.
        {{"A", "Same", "", "", 3, ""}, {"B", "Same", "", "", 3, ""}, false, false, false},
        {{"A", "same", "", "", 0, ""}, {"B", "Same", "", "", 0, ""}, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LSuiteEntryGoesBefore(c.a, c.aInstalled, c.b, c.bInstalled), c.aFirst) << c.a.name << " " << c.b.name;
}

TEST(OtherProgramsCatalogue, bundle_names_and_download_words_fall_back_to_the_key_and_lower_case) {
    struct Case {
        const char* key;
        const char* bundle;
        bool build;
    } programs[] = {{"Sonavel", "sonavel", true},
                    {"Vantrel", "vantrel-dictate", true},
                    {"Ledgerly", "Ledgerly", false},
                    {"Nothing", "Nothing", false}};
    for (const Case& c : programs) {
        EXPECT_STREQ(LSuiteProgramBundleName(c.key), c.bundle) << c.key;
        EXPECT_EQ(LSuiteHasLinuxBuild(c.key), c.build) << c.key;
    }
    struct Word {
        const char* bundle;
        const char* word;
        const char* shortWord;
    } words[] = {{"vantrelburn", "vantrelburn", "burn"},
                 {"scribwell", "scribwell", "scw"},
                 {"Some Other App", "some other app", "some other app"},
                 {"SONAVEL", "sonavel", "sonavel"}};
    for (const Word& w : words) {
        char word[260], shortWord[260];
        LSuiteGetDownloadWord(word, w.bundle);
        LSuiteGetShortDownloadWord(shortWord, w.bundle);
        EXPECT_STREQ(word, w.word) << w.bundle;
        EXPECT_STREQ(shortWord, w.shortWord) << w.bundle;
    }
    // Every row of the bundle table has its program row.
    for (const LSuiteBundle& row : LSuiteBundles())
        EXPECT_NE(LSuiteFindProgram(row.key), nullptr) << row.key;
}

TEST_F(OtherPrograms, features_up_to_three_distinct_tasks_in_the_order_picked) {
    struct Case {
        const char* tab;
        std::deque<int> numbers;
        std::vector<std::string> featured;
    } cases[] = {
        {"Graphics", {7}, {"Resize a batch of photos"}},
        {"Utilities", {1, 3, 2}, {"Back up files to disc", "Free up disk space"}},
        {"Utilities", {0, 1}, {"Free up disk space", "Back up files to disc"}},
        // Five tasks: 4, then 4 again is drawn anew, then 6 % 5 = 1, then 3.
        {"Audio", {4, 4, 6, 3}, {"Burn an audio CD", "Remove noise from a recording", "Convert music between formats"}},
        // A source that keeps giving the same number ends with the first
        // free task rather than hanging the dialog.
        {"Utilities", std::deque<int>(1200, 0), {"Free up disk space", "Back up files to disc"}},
    };
    for (const Case& c : cases) {
        RandomNumbers() = c.numbers;
        RunDialog(c.tab, [&](LSuiteDialog* dialog) { EXPECT_EQ(FeaturedTasks(*dialog), c.featured) << c.tab; });
    }
}

TEST_F(OtherPrograms, a_button_without_a_build_here_opens_the_page_and_counts_each_click) {
    const std::string host = "localhost:4443";
    LSharedSettingsSet("Web", "Host", host.c_str());
    RunDialog("Business", [&](LSuiteDialog* dialog) {
        // Ledgerly has no build for this system: its button opens its page.
        EXPECT_EQ(EntryOf(*dialog, "Ledgerly")->installed, false);
        ClickButtonOf(dialog, "Ledgerly");
        EXPECT_EQ(BrowserLogOnceSettled("https://" + host + "/ledgerly/\n"), "https://" + host + "/ledgerly/\n");
        ClickButtonOf(dialog, "Ledgerly");
        ASSERT_TRUE(WaitWhileRunning([] { return ReadFileBytes(RecordingBrowserFirstOnPath()).size() > 60; }, 5000));
        // A '+' page lies on the second site, here the same host.
        ClickButtonOf(dialog, "Rostera");
        ASSERT_TRUE(WaitWhileRunning(
            [] { return ReadFileBytes(RecordingBrowserFirstOnPath()).find("rostera") != std::string::npos; }, 5000));
        // The rest of an entry opens the page without counting.
        const LSuiteProgramEntry* docuvert = EntryOf(*dialog, "Docuvert");
        QTest::mouseClick(ListView(*dialog), Qt::LeftButton, {},
                          QPoint(docuvert->rect.x() + 10, docuvert->rect.y() + 5));
        ASSERT_TRUE(WaitWhileRunning(
            [] { return ReadFileBytes(RecordingBrowserFirstOnPath()).find("docuvert") != std::string::npos; }, 5000));
        // A featured task counts with its text.
        SelectTab(dialog, "Graphics");
        const LSuiteTaskItem& item = dialog->Featured().Items().at(0);
        ASSERT_TRUE(WaitWhileRunning([&] { return !item.rect.isEmpty(); }, 5000));
        QWidget* strip = dialog->Featured().View();
        MoveTo(strip, item.rect.center());
        EXPECT_EQ(strip->toolTip().toStdString(), "Click to visit the webpage for Pixelbay Photo Editor");
        QTest::mouseClick(strip, Qt::LeftButton, {}, item.rect.center());
        ASSERT_TRUE(WaitWhileRunning(
            [] { return ReadFileBytes(RecordingBrowserFirstOnPath()).find("pixelbay") != std::string::npos; }, 5000));
        // The same program under another tab is a record of its own.
        SelectTab(dialog, "Popular");
        ClickButtonOf(dialog, "Ledgerly");
    });
    const std::string page = "https://" + host;
    EXPECT_EQ(BrowserLogOnceSettled(page + "/ledgerly/\n" + page + "/ledgerly/\n" + page + "/rostera/\n" + page +
                                    "/docuvert/\n" + page + "/pixelbay/\n" + page + "/ledgerly/\n"),
              page + "/ledgerly/\n" + page + "/ledgerly/\n" + page + "/rostera/\n" + page + "/docuvert/\n" + page +
                  "/pixelbay/\n" + page + "/ledgerly/\n");
    EXPECT_EQ(Setting("SuiteUsage", "ai"), "5");
    EXPECT_EQ(Setting("SuiteUsage", "ar"), "(none)");
    EXPECT_EQ(LinkRecords(),
              (std::vector<std::string>{"Ledgerly|Business||2", "Rostera|Business||1",
                                        "Pixelbay|Graphics|Resize a batch of photos|1", "Ledgerly|Popular||1"}));
}

TEST_F(OtherPrograms, a_program_with_a_build_here_is_never_started_or_downloaded) {
    Install("sonavel");
    MessageBoxAnswers answers;
    RunDialog("Audio", [&](LSuiteDialog* dialog) {
        const LSuiteProgramEntry* tonewise = EntryOf(*dialog, "Tonewise");
        MoveTo(ListView(*dialog), tonewise->button.center());
        EXPECT_EQ(ListView(*dialog)->toolTip().toStdString(), "Click to install and run Tonewise Audio Converter");
        EXPECT_EQ(ListView(*dialog)->cursor().shape(), Qt::PointingHandCursor);
        ClickButtonOf(dialog, "Tonewise");
        ASSERT_TRUE(WaitWhileRunning([&] { return answers.seen.size() == 1; }, 5000));
        ClickButtonOf(dialog, "Sonavel");
        ASSERT_TRUE(WaitWhileRunning([&] { return answers.seen.size() == 2; }, 5000));
        MoveTo(ListView(*dialog), QPoint(2, 2));
        EXPECT_EQ(ListView(*dialog)->toolTip().toStdString(), "");
    });
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].title, "Vantrel Dictate Digital Dictation Software");
    EXPECT_EQ(answers.seen[0].text,
              "Vantrel Dictate Digital Dictation Software cannot launch the program required to perform the selected "
              "task. Please go to https://www.korvanesoftware.com/software/index.html to download it and try again.");
    EXPECT_EQ(answers.seen[1].text,
              "Sonavel Audio Editor is installed on this computer. Start it from your desktop's list of applications.");
    EXPECT_EQ(BrowserLogOnceSettled(""), "");
    EXPECT_EQ(Setting("SuiteUsage", "ai"), "1");
    EXPECT_EQ(Setting("SuiteUsage", "ar"), "1");
    EXPECT_EQ(LinkRecords(), (std::vector<std::string>{"Tonewise|Audio||1", "Sonavel|Audio||1"}));
}

// Runs the action and waits until xdg-open has logged one more address (each
// runs on its own, so a next one could overtake it).
void Opening(const std::function<void()>& action) {
    auto lines = [] {
        const std::string log = ReadFileBytes(RecordingBrowserFirstOnPath());
        return std::count(log.begin(), log.end(), '\n');
    };
    const auto before = lines();
    action();
    ASSERT_TRUE(WaitWhileRunning([&] { return lines() == before + 1; }, 5000));
}

// Picks the item of the pop-up menu that shows next, as a user clicks it.
void PickFromNextMenu(const char* title, bool* picked) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, title, picked] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        for (QAction* action : menu->actions()) {
            if (LMenuItemTitle(action) != title) continue;  // the title without its mnemonic mark
            // The keyboard picks it, as a user may.
            // Qt's own menu handles the keys and clicks on its items; the
            // choice is what reaches the dialog.
            action->trigger();
            *picked = true;
        }
        if (menu->isVisible()) menu->close();
    });
    timer->start();
}

TEST_F(OtherPrograms, a_scrolled_list_and_the_launch_menu_reach_the_entry_under_the_pointer) {
    RunDialog("Popular", [&](LSuiteDialog* dialog) {
        // The last of five entries, scrolled into view.
        EXPECT_EQ(EntryKeys(*dialog),
                  (std::vector<std::string>{"Sonavel", "Scribwell", "Framewise", "Pixelbay", "Ledgerly"}));
        auto* scroll = dynamic_cast<QAbstractScrollArea*>(Control(dialog, LSuiteDialog::kProgramList));
        ASSERT_NE(scroll, nullptr);
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::qWait(50);
        KeepPicture(dialog->NativeWindow()->grab().toImage(), "other_programs_popular_scrolled");
        ClickButtonOf(dialog, "Ledgerly");
        ASSERT_TRUE(WaitWhileRunning(
            [] { return ReadFileBytes(RecordingBrowserFirstOnPath()).find("ledgerly") != std::string::npos; }, 5000));
        // A secondary click on Pixelbay's button offers "Launch...".
        const LSuiteProgramEntry* pixelbay = EntryOf(*dialog, "Pixelbay");
        MoveTo(ListView(*dialog), pixelbay->button.center());
        bool picked = false;
        PickFromNextMenu("Launch...", &picked);
        QTest::mouseClick(ListView(*dialog), Qt::RightButton, {}, pixelbay->button.center());
        ASSERT_TRUE(WaitWhileRunning([&] { return picked; }, 5000));
        ASSERT_TRUE(WaitWhileRunning(
            [] { return ReadFileBytes(RecordingBrowserFirstOnPath()).find("pixelbay") != std::string::npos; }, 5000));
    });
    EXPECT_EQ(
        BrowserLogOnceSettled("https://www.korvanesoftware.com/ledgerly/\nhttps://www.korvanesoftware.com/pixelbay/\n"),
        "https://www.korvanesoftware.com/ledgerly/\nhttps://www.korvanesoftware.com/pixelbay/\n");
    EXPECT_EQ(LinkRecords(), (std::vector<std::string>{"Ledgerly|Popular||1", "Pixelbay|Popular||1"}));
}

TEST_F(OtherPrograms, search_and_links_open_the_maker_pages_encoded_once) {
    const std::string host = "localhost:4443";
    LSharedSettingsSet("Web", "Host", host.c_str());
    const std::string search = "https://" + host + "/software/search.html?";
    RunDialog("Popular", [&](LSuiteDialog* dialog) {
        // Nothing typed (blanks only): a hint at the button, nothing opened.
        Type(dialog, LSuiteDialog::kSearchText, "   ");
        Click(dialog, LSuiteDialog::kSearch);
        EXPECT_EQ(BubbleText(dialog), "Please enter keywords to search for");
        Type(dialog, LSuiteDialog::kSearchText, " a b&c ");
        Opening([&] { Click(dialog, LSuiteDialog::kSearch); });
        // Return in the search box searches and leaves the dialog open.
        Type(dialog, LSuiteDialog::kSearchText, "100%! x/y");
        Opening([&] { QTest::keyClick(Control(dialog, LSuiteDialog::kSearchText), Qt::Key_Return); });
        QTest::qWait(100);
        EXPECT_TRUE(dialog->NativeWindow()->isVisible());
        EXPECT_EQ(Control(dialog, LSuiteDialog::kSoftwareLink)->toolTip().toStdString(),
                  "See the complete list of products made by Korvane Software");
        EXPECT_EQ(Control(dialog, LSuiteDialog::kNewsletterLink)->toolTip().toStdString(),
                  "Subscribe to our newsletter announcing new and updated products");
        Opening([&] { Click(dialog, LSuiteDialog::kSoftwareLink); });
        Opening([&] { Click(dialog, LSuiteDialog::kNewsletterLink); });
        // The logo: resting on it shows its tip, a click opens the home page.
        QWidget* logo = Control(dialog, LSuiteDialog::kLogo);
        MoveTo(logo, logo->rect().center());
        ASSERT_TRUE(WaitWhileRunning([&] { return !dialog->LogoTip().empty(); }, 3000));
        EXPECT_EQ(dialog->LogoTip(), "Click to visit our website");
        Opening([&] { Click(dialog, LSuiteDialog::kLogo); });
        MoveTo(Control(dialog, LSuiteDialog::kSearch), QPoint(2, 2));
        EXPECT_EQ(dialog->LogoTip(), "");
    });
    const std::string expected = search + PythonSearchQuery("a b&c", host) + "\n" + search +
                                 PythonSearchQuery("100%! x/y", host) + "\n" + "https://" + host +
                                 "/software/index.html\nhttps://" + host + "/software/newsletter.html\nhttps://" +
                                 host + "/index.html\n";
    EXPECT_EQ(BrowserLogOnceSettled(expected), expected);
    EXPECT_NE(expected.find("q=a%20b%26c&site=localhost%3A4443\n"), std::string::npos) << expected;
    // Other text is encoded byte by byte as Python's quote does.
    for (const char* text : {"caf\xC3\xA9 \xE2\x82\xAC"
                             "5",
                             "~a-b_c.d!", "+=?#/\\\"'<>"})
        EXPECT_EQ(LSuiteSearchUrl(text), search + PythonSearchQuery(text, host)) << text;
    // A long search is cut at 259 characters, never inside an escape.
    const std::string long_text(100, '&');
    const std::string url = LSuiteSearchUrl(long_text.c_str());
    const std::string q = url.substr(url.find("q=") + 2, url.find("&site=") - url.find("q=") - 2);
    EXPECT_EQ(q.size(), 258u);
    EXPECT_EQ(q.substr(q.size() - 3), "%26");
}

TEST_F(OtherPrograms, shows_the_painted_list_and_strip) {
    Install("scribwell");
    RandomNumbers() = {0, 1, 2};
    RunDialog("Dictation", [&](LSuiteDialog* dialog) {
        MoveTo(ListView(*dialog), EntryOf(*dialog, "Quillpad")->button.center());
        QTest::qWait(50);
        const QImage picture = dialog->NativeWindow()->grab().toImage();
        KeepPicture(picture, "other_programs_dictation");
        // This program's own entry is listed first (not installed, ranked
        // 900) but not laid out or painted: the first entry painted is
        // Sonavel's, its name in the list's blue.
        EXPECT_EQ(EntryKeys(*dialog), (std::vector<std::string>{"Vantrel", "Sonavel", "Quillpad", "Scribwell"}));
        EXPECT_TRUE(EntryOf(*dialog, "Vantrel")->rect.isEmpty());
        const QImage list = ListView(*dialog)->grab().toImage();
        const LSuiteProgramEntry* top = EntryOf(*dialog, "Sonavel");
        EXPECT_LT(top->rect.y(), 12);
        bool blue = false;
        for (int x = top->rect.x(); x < top->rect.x() + 80 && !blue; ++x)
            for (int y = top->rect.y(); y < top->rect.y() + 16 && !blue; ++y)
                blue = list.pixelColor(x, y) == QColor(17, 34, 204);
        EXPECT_TRUE(blue);
        const LSuiteProgramEntry* first = EntryOf(*dialog, "Quillpad");
        // The hot button of a program with a build that is not installed:
        // green (83, 215, 92) lightened by 30 in the gradient's middle.
        const QPoint middle = first->button.center() + QPoint(-first->button.width() / 2 + 3, 0);
        const QColor hot = list.pixelColor(middle);
        EXPECT_NEAR(hot.green(), 245 * 0.96, 12) << hot.name().toStdString();
        EXPECT_NEAR(hot.red(), 113 * 0.96, 12) << hot.name().toStdString();
        // The strip shows two of the three tasks (this program's own is
        // picked but not shown).
        EXPECT_EQ(FeaturedTasks(*dialog).size(), 3u);
        const QImage strip = dialog->Featured().View()->grab().toImage();
        EXPECT_EQ(strip.pixelColor(0, 0), QColor(137, 140, 149));
        EXPECT_EQ(strip.pixelColor(strip.width() / 2, strip.height() / 2), QColor(Qt::white));
        // The logo and the icons come from the program's resources.
        const QImage logo = Control(dialog, LSuiteDialog::kLogo)->grab().toImage();
        int badge = 0;
        for (int y = 0; y < logo.height(); ++y)
            for (int x = 0; x < logo.width(); ++x)
                badge += logo.pixelColor(x, y).blue() > 150 && logo.pixelColor(x, y).red() < 60 ? 1 : 0;
        EXPECT_GT(badge, logo.width() * logo.height() / 3);
        for (std::int64_t icon :
             {LSuiteDialog::kSearchIcon, LSuiteDialog::kSoftwareIcon, LSuiteDialog::kNewsletterIcon})
            EXPECT_TRUE(static_cast<LCocoaImageControlImpl*>(Control(dialog, icon))->HasImage()) << icon;
    });
}

}  // namespace
