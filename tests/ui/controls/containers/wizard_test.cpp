// The wizard run over a real window and driven by clicks and Return: Next
// and Back pass over a page that does not accept being shown, the buttons and
// the one default button follow the page, a one-page wizard shows only
// Finish, a page that refuses keeps the wizard on it, and pages are built
// the first time they show.
#include "ui/controls/containers/wizard.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/controls/dialog_test_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/support/child_test.h"
#include "ui/controls/text/static_text.h"
#include "ui/window/control_metrics.h"

namespace {

using vd::test::ClickControlById;
using vd::test::CountingWindow;
using vd::test::Settle;
using vd::test::WhenUp;

using Log = std::vector<std::string>;

// Test page that logs create, enter and leave under its name; accept decides whether Next and Back
// may land on it, and refuse makes it refuse to be left by Next.
class Page : public LWizardPage {
public:
    Page(std::string name, Log& log)
        : m_name(std::move(name)),
          m_log(log) {}
    // Each page destroys its own window; in these tests the pages are declared after the wizard,
    // so they are destroyed before it.
    ~Page() override { Destroy(); }
    // Runs only the first time the page shows, so the log's "create" entries show which pages were
    // built and when.
    void OnCreate() override {
        m_log.push_back("create " + m_name);
        auto* label = new QLabel(QString::fromStdString("Page " + m_name), RootView());
        label->setGeometry(0, 0, 200, 20);
        label->show();
    }
    void OnSetActive() override { m_log.push_back("enter " + m_name); }
    void OnKillActive() override { m_log.push_back("leave " + m_name); }
    // When false, Next and Back pass over this page to the one beyond.
    bool CanActivate() override { return accept; }
    // When true, Next leaves the wizard on this page.
    bool CanOK() override { return !refuse; }
    bool accept = true;
    bool refuse = false;

private:
    std::string m_name;
    Log& m_log;
};

// What the button row shows: each of Back, Next and Finish as "-" (hidden),
// "off" (shown, disabled), "on" or "default" (the one Return clicks).
struct Row {
    std::string back, next, finish;
    bool operator==(const Row&) const = default;
};

// Lets gtest print a Row when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.back << ", " << row.next << ", " << row.finish << "}";
}

// A missing button and a hidden one both read "-"; a shown button reads "off" when disabled,
// otherwise "default" or "on".
std::string StateOf(LWizard& wizard, std::int64_t id) {
    auto* button = qobject_cast<QPushButton*>(LGetControl(wizard.RootView(), id));
    if (!button || button->isHidden()) return "-";
    if (!button->isEnabled()) return "off";
    return button->isDefault() ? "default" : "on";
}

Row RowOf(LWizard& wizard) {
    // Next is the control with the kCommandOK id, so the row reads Back, Next, Finish in that
    // order.
    return {StateOf(wizard, kCommandBack), StateOf(wizard, kCommandOK), StateOf(wizard, kCommandFinish)};
}

class Wizard : public vd::test::DialogTest {
protected:
    Log m_log;
};

TEST_F(Wizard, next_and_back_pass_over_a_page_that_is_not_shown_and_the_buttons_follow_the_page) {
    LWizard wizard;
    Page first("1", m_log), middle("2", m_log), last("3", m_log);
    // The last AddPage argument is true only for the first page, and Help is expected shown on the
    // first page and hidden on the last.
    wizard.AddPage(&first, "Microphone", "Choose the device you dictate with.", 200, 120, true);
    wizard.AddPage(&middle, "Foot pedal", "Press each pedal once.", 200, 120, false);
    wizard.AddPage(&last, "Done", "The controller is ready.", 200, 120, false);
    // Middle refuses to be shown, so the walk goes 0, Next to 2, Back to 0, Return to 2, and
    // Return again clicks Finish, which ends DoModal with true.
    middle.accept = false;
    std::vector<int> tabs;
    std::vector<Row> rows;
    bool helpOnFirst = false, helpOnLast = true;
    // Everything runs inside DoModal's loop, so the checks are gathered here and compared after
    // DoModal returns; the final Finish is what ends the loop.
    WhenUp(wizard, [&] {
        Settle();  // the first page shows once the window is ready
        tabs.push_back(wizard.TabView()->GetCurrentTab());
        rows.push_back(RowOf(wizard));
        helpOnFirst = !LGetControl(wizard.RootView(), kCommandHelp)->isHidden();
        wizard.NativeWindow()->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/wizard_first.png"));
        ClickControlById(wizard, kCommandOK);  // Next
        tabs.push_back(wizard.TabView()->GetCurrentTab());
        rows.push_back(RowOf(wizard));
        helpOnLast = !LGetControl(wizard.RootView(), kCommandHelp)->isHidden();
        wizard.NativeWindow()->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/wizard_last.png"));
        ClickControlById(wizard, kCommandBack);
        tabs.push_back(wizard.TabView()->GetCurrentTab());
        rows.push_back(RowOf(wizard));
        QTest::keyClick(wizard.NativeWindow(), Qt::Key_Return);  // Next, by the default button
        Settle();
        tabs.push_back(wizard.TabView()->GetCurrentTab());
        QTest::keyClick(wizard.NativeWindow(), Qt::Key_Return);  // Finish
    });
    EXPECT_TRUE(wizard.DoModal(m_main->RootView(), "Controller set-up"));
    EXPECT_EQ(tabs, (std::vector<int>{0, 2, 0, 2}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (Row{"off", "default", "-"}));
    // On the last page Next is hidden and Finish takes the default, so Return finishes.
    EXPECT_EQ(rows[1], (Row{"on", "-", "default"}));
    EXPECT_EQ(rows[2], rows[0]);
    EXPECT_TRUE(helpOnFirst);
    EXPECT_FALSE(helpOnLast);
    // The middle page was never shown and so never built.
    EXPECT_EQ(middle.RootView(), nullptr);
    // The last page is built once, on its first visit; coming back to it only enters it again.
    EXPECT_EQ(m_log, (Log{"create 1", "enter 1", "leave 1", "create 3", "enter 3", "leave 3", "enter 1", "leave 1",
                          "enter 3", "leave 3"}));
}

TEST_F(Wizard, a_one_page_wizard_shows_only_finish) {
    LWizard wizard;
    Page only("1", m_log);
    wizard.AddPage(&only, "Import", "Dictations from the folder are imported.", 200, 100, false);
    Row row;
    bool cancelShown = false;
    WhenUp(wizard, [&] {
        Settle();
        row = RowOf(wizard);
        cancelShown = !LGetControl(wizard.RootView(), kCommandCancel)->isHidden();
        wizard.NativeWindow()->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/wizard_one_page.png"));
        ClickControlById(wizard, kCommandFinish);
    });
    EXPECT_TRUE(wizard.DoModal(m_main->RootView(), "Import"));
    // With one page there is neither Back nor Next, and Finish is the default, while Cancel stays.
    EXPECT_EQ(row, (Row{"-", "-", "default"}));
    EXPECT_TRUE(cancelShown);
}

TEST_F(Wizard, a_refusing_page_keeps_the_wizard_and_back_on_the_first_page_stays) {
    LWizard wizard;
    Page first("1", m_log), second("2", m_log);
    wizard.AddPage(&first, "Server", "Where your typist collects dictations.", 200, 100, false);
    wizard.AddPage(&second, "Test", "", 200, 100, false);
    first.refuse = true;
    std::vector<int> tabs;
    WhenUp(wizard, [&] {
        Settle();
        // A refused Next does not leave the page, so the log gets no "leave 1" from it; the only
        // leave comes from Back.
        ClickControlById(wizard, kCommandOK);  // refused: stays
        tabs.push_back(wizard.TabView()->GetCurrentTab());
        first.EnableBack(true);                  // a page may offer Back on the first page
        ClickControlById(wizard, kCommandBack);  // nothing earlier: stays, the page is left all the same
        tabs.push_back(wizard.TabView()->GetCurrentTab());
        ClickControlById(wizard, kCommandCancel);
    });
    // Cancel ends DoModal with false; the second page never showed, so it was never built.
    EXPECT_FALSE(wizard.DoModal(m_main->RootView(), "Server set-up"));
    EXPECT_EQ(tabs, (std::vector<int>{0, 0}));
    EXPECT_EQ(m_log, (Log{"create 1", "enter 1", "leave 1"}));
    EXPECT_EQ(first.RootView(), nullptr);  // destroyed with the wizard
}

TEST_F(Wizard, pages_get_their_size_in_units_of_two_points_and_the_place_of_next_is_wide_enough) {
    LWizard wizard;
    Page first("1", m_log), second("2", m_log);
    // Sizes are in units of two points, so 200 by 150 is 400 by 300 points and the scale times
    // that in pixels; the first page is also the widest, since 200 is more than 100.
    wizard.AddPage(&first, "Size", "", 200, 150, false);
    wizard.AddPage(&second, "Small", "", 100, 50, false);
    double scale = wizard.GetScaleFactor();
    EXPECT_EQ(first.PageWidthPixels(), static_cast<int>(scale * 400));
    EXPECT_EQ(first.PageHeightPixels(), static_cast<int>(scale * 300));
    EXPECT_EQ(wizard.LargestPageWidth(), first.PageWidthPixels());
    QSize pageSize;
    int nextWidth = 0, cancelWidth = 0, x = 0, y = 0, h = 0;
    bool pageBelowTitles = false;
    WhenUp(wizard, [&] {
        Settle();
        pageSize = first.RootView()->size();
        LGetControlRect(&wizard, kCommandOK, x, y, nextWidth, h);
        LGetControlRect(&wizard, kCommandCancel, x, y, cancelWidth, h);
        LWizardPageViewItemImpl* item = first.ViewItem();
        pageBelowTitles = first.RootView()->geometry().top() > item->subtitle()->geometry().bottom();
        first.Cancel();  // posted to the wizard
    });
    EXPECT_FALSE(wizard.DoModal(m_main->RootView(), "Sizes"));
    EXPECT_EQ(pageSize, QSize(400, 300));
    // Next must be at least 12 character widths wide and Cancel at least 96 points times the
    // scale.
    EXPECT_GE(nextWidth, static_cast<int>(12 * wizard.CharWidthPixels()));
    EXPECT_GE(cancelWidth, static_cast<int>(96 * scale));
    EXPECT_TRUE(pageBelowTitles);
}

// At backing scale 2 (a second process) a page of 200 x 150 units is
// 800 x 600 pixels and still 400 x 300 points on screen.
VD_CHILD_TEST_F(Wizard, child_reports_its_page_size, vd::test::IsChild("scale")) {
    LWizard wizard;
    Page page("1", m_log);
    wizard.AddPage(&page, "Size", "", 200, 150, false);
    QSize points;
    WhenUp(wizard, [&] {
        Settle();
        points = page.RootView()->size();
        wizard.Cancel();
    });
    wizard.DoModal(m_main->RootView(), "Sizes");
    std::printf("RESULT %d %d %d %d %d\n", page.PageWidthPixels(), page.PageHeightPixels(), points.width(),
                points.height(), static_cast<int>(wizard.GetScaleFactor()));
}

TEST_F(Wizard, page_sizes_double_at_scale_2) {
    // The child runs with QT_SCALE_FACTOR=2, and the figures it prints come back in the same
    // order: 800 and 600 pixels, 400 and 300 points, scale 2.
    std::vector<int> figures = vd::test::RunChild("scale", "Wizard.child_reports_its_page_size", {"QT_SCALE_FACTOR=2"});
    EXPECT_EQ(figures, (std::vector<int>{800, 600, 400, 300, 2}));
}

}  // namespace
