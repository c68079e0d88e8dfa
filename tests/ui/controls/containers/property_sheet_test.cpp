// The property sheet run over a real window and driven by clicks: OK asks
// every page in tab order and a page that refuses comes to the front while
// the sheet stays; pages are entered and left in order as the tabs change;
// the sheet holds its largest page whichever tab shows; a page's Cancel ends
// the whole sheet; closing it destroys every page.
#include "ui/controls/containers/property_sheet.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/controls/dialog_test_support.h"
#include "tests/ui/controls/paint_test_support.h"

namespace {

using vd::test::ClickControlById;
using vd::test::CountingWindow;
using vd::test::Settle;
using vd::test::WhenUp;

using Log = std::vector<std::string>;

// Builds each page's content: a label at (12, 12), 200 x 20, on the page's root view. The integer
// arguments are not used.
void AddLabel(LWindow* window, int, int, int) {
    auto* label = new QLabel(QStringLiteral("Send the dictation to"), window->RootView());
    label->setGeometry(12, 12, 200, 20);
    label->show();
}

// A page template with the given size and title. strncpy copies at most sizeof title − 1 bytes of
// the title.
OpenGenData Template(int width, int height, const char* title) {
    OpenGenData data{width, height, {}, false, AddLabel};
    std::strncpy(data.title, title, sizeof data.title - 1);
    return data;
}

// A page that logs each call the sheet makes on it under its name. refuse decides what CanOK
// answers.
class Page : public LPropertyPage {
public:
    Page(std::string name, Log& log)
        : m_name(std::move(name)),
          m_log(log) {}
    // Destroy runs when the page goes out of scope, whether or not the sheet already took it down.
    ~Page() override { Destroy(); }
    void OnCreate() override { m_log.push_back("create " + m_name); }
    void OnDestroy() override { m_log.push_back("destroy " + m_name); }
    void OnSetActive() override { m_log.push_back("enter " + m_name); }
    void OnKillActive() override { m_log.push_back("leave " + m_name); }
    bool CanOK() override {
        m_log.push_back("ok? " + m_name);
        return !refuse;
    }
    bool refuse = false;

private:
    std::string m_name;
    // A reference: the log must outlive the page; here it is the fixture's, which outlives every
    // test's pages.
    Log& m_log;
};

// Clicks the centre of the tab's rectangle on the tab bar. It then settles so the page changes
// finish before the caller checks them.
void ClickTab(LPropertySheet& sheet, int index) {
    QTabBar* bar = sheet.TabView()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    Settle();
}

// Entries of the log that start with the prefix ("enter ", "leave ", "ok? ").
Log Only(const Log& log, const std::vector<std::string>& prefixes) {
    Log out;
    for (const std::string& entry : log)
        for (const std::string& prefix : prefixes)
            if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
    return out;
}

// The dialog test fixture supplies m_main, the counting parent window that DoModal runs over.
class PropertySheet : public vd::test::DialogTest {
protected:
    Log m_log;
};

// Three pages of 300 x 200, 250 x 260 and 200 x 100 points, added to the
// sheet. Made after the sheet, so they go before it.
struct Pages {
    // A page added with a null label takes its title as the tab label: the tabs read General,
    // Recording &Level and Sending.
    Pages(LPropertySheet& sheet, Log& log)
        : general("General", log),
          recording("Recording", log),
          sending("Sending", log) {
        sheet.AddPage(&general, Template(300, 200, "General"), nullptr);
        sheet.AddPage(&recording, Template(250, 260, "Recording"), "Recording &Level");
        sheet.AddPage(&sending, Template(200, 100, "Sending"), nullptr);
    }
    Page general, recording, sending;
};

// OK asks every page in tab order. When Sending refuses, its tab comes to the front and the sheet
// stays open. After a tab click and with the refusal lifted, a second OK ends DoModal with true.
TEST_F(PropertySheet, a_page_that_refuses_ok_comes_to_the_front_and_the_sheet_stays) {
    LPropertySheet sheet;
    Pages pages(sheet, m_log);
    pages.sending.refuse = true;
    bool openAfterOK = false;
    int selectedAfterOK = -1;
    bool closeBox = true;
    // The lambda runs once the sheet is up inside DoModal, so the clicks happen while the modal
    // loop is running.
    WhenUp(sheet, [&] {
        // Records whether the sheet window has a close box; the check below expects none.
        closeBox = sheet.NativeWindow()->windowFlags() & Qt::WindowCloseButtonHint;
        ClickControlById(sheet, kCommandOK);
        openAfterOK = sheet.IsOpen() && sheet.IsVisible();
        selectedAfterOK = sheet.TabView()->GetCurrentTab();
        sheet.NativeWindow()->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/property_sheet.png"));
        ClickTab(sheet, 1);
        pages.sending.refuse = false;
        ClickControlById(sheet, kCommandOK);
    });
    // The last argument is the starting page, 0 here, so the log begins with "enter General".
    EXPECT_TRUE(sheet.DoModal(m_main->RootView(), "Preferences", 0));
    EXPECT_TRUE(openAfterOK);
    EXPECT_EQ(selectedAfterOK, 2);
    EXPECT_FALSE(closeBox);
    EXPECT_EQ(Only(m_log, {"enter ", "leave ", "ok? "}), (Log{
                                                             "enter General",
                                                             "ok? General",
                                                             "ok? Recording",
                                                             "ok? Sending",  // refuses
                                                             "leave General",
                                                             "enter Sending",
                                                             "leave Sending",  // the click on the second tab
                                                             "enter Recording",
                                                             "ok? General",
                                                             "ok? Recording",
                                                             "ok? Sending",
                                                         }));
}

// The largest page over all three is 300 wide (General) and 260 high (Recording), and the page
// area keeps that size on every tab.
TEST_F(PropertySheet, holds_its_largest_page_whichever_tab_shows) {
    LPropertySheet sheet;
    Pages pages(sheet, m_log);
    EXPECT_EQ(sheet.LargestPageWidth(), 300);
    EXPECT_EQ(sheet.LargestPageHeight(), 260);
    std::vector<QSize> pageAreas, clients;
    std::vector<QString> labels;
    WhenUp(sheet, [&] {
        // Tabs are visited out of order, 2, 0, 1, so no size can come from the page that happened
        // to show first.
        for (int tab : {2, 0, 1}) {
            ClickTab(sheet, tab);
            pageAreas.push_back(sheet.TabView()->currentWidget()->size());
            int width = 0, height = 0;
            sheet.GetClientSize(width, height);
            clients.emplace_back(width, height);
            labels.push_back(sheet.TabView()->tabText(tab));
        }
        // Cancel from inside the modal loop makes DoModal return false.
        sheet.Cancel();
    });
    EXPECT_FALSE(sheet.DoModal(m_main->RootView(), "Preferences", 0));
    ASSERT_EQ(pageAreas.size(), 3u);
    // The client size is in pixels while the page sizes are in points. Here 300 + 80 points times
    // the scale is the upper bound for the width.
    double scale = LGetBackingScaleFactor(m_main->RootView());
    for (std::size_t i = 0; i < pageAreas.size(); ++i) {
        // Room for 300 x 260 points, and not much more.
        EXPECT_GE(pageAreas[i].width(), 300) << i;
        EXPECT_GE(pageAreas[i].height(), 260) << i;
        EXPECT_LE(pageAreas[i].width(), 330) << i;
        EXPECT_LE(pageAreas[i].height(), 300) << i;
        EXPECT_EQ(pageAreas[i], pageAreas[0]) << i;
        EXPECT_EQ(clients[i], clients[0]) << i;
        EXPECT_LT(clients[i].width(), (300 + 80) * scale) << i;
    }
    EXPECT_EQ(labels, (std::vector<QString>{"Sending", "General", "Recording &Level"}));
}

// Starting at page 1 enters only Recording. A command a page posts to its target reaches the
// sheet's parent window as the last command it received.
TEST_F(PropertySheet, starts_at_the_page_asked_for_and_sends_page_commands_to_the_parent) {
    LPropertySheet sheet;
    Pages pages(sheet, m_log);
    WhenUp(sheet, [&] {
        pages.recording.PostCommandToTarget(4711);
        Settle();
        ClickControlById(sheet, kCommandCancel);
    });
    EXPECT_FALSE(sheet.DoModal(m_main->RootView(), "Preferences", 1));
    EXPECT_EQ(Only(m_log, {"enter ", "leave "}), (Log{"enter Recording"}));
    ASSERT_FALSE(m_main->commands.empty());
    EXPECT_EQ(m_main->commands.back(), 4711u);
}

TEST_F(PropertySheet, a_pages_cancel_ends_the_sheet_and_every_page_is_destroyed) {
    LPropertySheet sheet;
    Pages pages(sheet, m_log);
    // Starts as true so the false checked below can only come from DoModal.
    bool ok = true;
    // A page's own Cancel ends the whole sheet, not just that page.
    WhenUp(sheet, [&] { pages.recording.Cancel(); });
    ok = sheet.DoModal(m_main->RootView(), "Preferences", 0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(sheet.IsOpen());
    // Pages are created in tab order when the sheet opens and destroyed in the same order when it
    // closes. Afterwards no page has a root view.
    EXPECT_EQ(Only(m_log, {"create ", "destroy "}), (Log{"create General", "create Recording", "create Sending",
                                                         "destroy General", "destroy Recording", "destroy Sending"}));
    for (Page* page : {&pages.general, &pages.recording, &pages.sending})
        EXPECT_EQ(page->RootView(), nullptr);
}

}  // namespace
