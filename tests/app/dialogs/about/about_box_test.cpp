// The About box offscreen: title, version and distributor from a
// SharedSettings.xml written as the sibling programs write it; the web link
// clicked hands its address (a bare host prefixed, a full address as it is)
// to a recording xdg-open; the credits name the libraries and follow them
// with the registered notices; every tab has one size and a layout a person
// can read; a second showing raises the same window.
#include "app/dialogs/about/about_box.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTabBar>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/notice_list.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/browser_stub_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/ui/window/layout_checks.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/text/hyperlink.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/control_metrics.h"

namespace {

using namespace vd::test;

// Writes a settings file with the given XML between the SharedSettings tags; an empty fragment
// leaves it with no distributor, so the box uses its default name and address.
void WriteSharedSettings(const std::string& distributorXml) {
    char path[260];
    LSharedSettingsPath(path);
    WriteFileBytes(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SharedSettings>\n" + distributorXml +
                             "</SharedSettings>\n");
}

// Reads a static text control's text through the control API into a 260-byte buffer.
std::string StaticText(LWindow* window, std::int64_t id) {
    char text[260];
    LGetStaticText(window, id, text);
    return text;
}

class AboutBox : public OwnerWindowTest {
protected:
    void SetUp() override {
        OwnerWindowTest::SetUp();
        // Notices are registered through a free function, not on a box, so they are cleared before
        // each test to keep one test's notice out of another's credits.
        LClearRegisteredNoticesForTesting();
    }
};

TEST_F(AboutBox, shows_the_program_version_and_distributor_of_the_shared_settings) {
    WriteSharedSettings("\t<Distributor>\n\t\t<Name value=\"Dictation Partners &amp; Co\"/>\n"
                        "\t\t<URL value=\"www.partners.example/vantrel\"/>\n\t</Distributor>\n");
    LAboutBox box;
    ASSERT_TRUE(box.Create(m_owner.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.NativeWindow()));
    EXPECT_EQ(box.NativeWindow()->windowTitle().toStdString(), "About Vantrel Dictate");
    EXPECT_EQ(StaticText(&box, LAboutBox::kName), "Vantrel Dictate");
    EXPECT_EQ(StaticText(&box, LAboutBox::kVersion), "Version 8.02");
    EXPECT_EQ(StaticText(&box, LAboutBox::kDistributor), "Distributed by Dictation Partners & Co");
    // No notices registered: the credits still name the libraries.
    ASSERT_EQ(box.TabCount(), 3);
    // Tab labels are read by index through the tab view API; index 0 is the About page, which
    // AboutPageShown checks.
    char label[260];
    LTabViewGetTabLabel(&box, LAboutBox::kTabs, 1, label);
    EXPECT_STREQ(label, "License Terms");
    LTabViewGetTabLabel(&box, LAboutBox::kTabs, 2, label);
    EXPECT_STREQ(label, "Credits");
    EXPECT_TRUE(box.AboutPageShown());
    KeepPicture(box.NativeWindow()->grab().toImage(), "about_box");

    // The link is looked up in the root view and cast to its Qt implementation so QTest can click
    // its centre as a user would.
    auto* link = dynamic_cast<LCocoaHyperLinkImpl*>(LGetControl(box.RootView(), LAboutBox::kWebLink));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isVisible());
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    // The recording browser logs one address per line, so one click yields one line.
    const std::string opened = "http://www.partners.example/vantrel\n";
    EXPECT_EQ(BrowserLogOnceSettled(opened), opened);
}

TEST_F(AboutBox, the_web_address_gets_http_only_when_it_names_no_scheme) {
    struct Case {
        const char* stored;
        const char* opened;
    } cases[] = {
        {"partners.example", "http://partners.example"},
        {"http://partners.example/a", "http://partners.example/a"},
        {"https://partners.example/a", "https://partners.example/a"},
        {"go.example/?next=http://partners.example", "go.example/?next=http://partners.example"},
    };
    for (const Case& c : cases) {
        WriteSharedSettings(std::string("\t<Distributor>\n\t\t<URL value=\"") + c.stored + "\"/>\n\t</Distributor>\n");
        EXPECT_EQ(LAboutBox::DistributorUrl(), c.opened) << c.stored;
    }
    WriteSharedSettings("");
    EXPECT_EQ(LAboutBox::DistributorUrl().rfind("https://", 0), 0u);
}

TEST_F(AboutBox, every_tab_has_one_size_and_nothing_cut_or_outside_its_frame) {
    WriteSharedSettings("");
    LAboutBox box;
    ASSERT_TRUE(box.Create(m_owner.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.NativeWindow()));
    // The size of the first page shown, About, is the reference every other tab must keep.
    const QSize size = box.NativeWindow()->size();
    auto* bar = LGetControl(box.RootView(), LAboutBox::kTabs)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    // Tabs are visited 1, 2, then 0, so each click changes page and the loop ends on the About
    // page, which proves that going back keeps the original size.
    for (int tab : {1, 2, 0}) {
        SCOPED_TRACE(tab);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        // The switch is polled for up to 5000 ms; AboutPageShown is true only for tab 0.
        ASSERT_TRUE(WaitWhileRunning([&] { return box.AboutPageShown() == (tab == 0); }, 5000));
        SettleAndSweep();
        EXPECT_EQ(box.NativeWindow()->size(), size);
        // An empty fault text means the layout checks found nothing cut off or outside its frame.
        EXPECT_EQ(LayoutFaultText(box.NativeWindow()), "");
        KeepPicture(box.NativeWindow()->grab().toImage(), "about_box_tab_" + std::to_string(tab));
    }
}

TEST_F(AboutBox, the_credits_name_each_library_with_its_licence_then_the_notices) {
    WriteSharedSettings("");
    LRegisterNotice("Encoder notice: made with a test encoder.", nullptr);
    LAboutBox box;
    ASSERT_TRUE(box.Create(m_owner.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.NativeWindow()));
    auto* bar = LGetControl(box.RootView(), LAboutBox::kTabs)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    ASSERT_TRUE(WaitWhileRunning([&] { return !box.AboutPageShown(); }, 5000));
    LStringLongTemplate<char> shown;
    LGetControlTextLong(&box, LAboutBox::kText, shown);
    const std::string credits(shown.View());
    // Each library the program links, named on the paragraph of its licence.
    const struct {
        const char* library;
        const char* licence;
    } libraries[] = {
        {"Qt 6", "Lesser General Public License version 3"},
        {"OpenSSL", "Apache License 2.0"},
        {"libsndfile", "Lesser General Public License version 2.1"},
        {"ALSA", "Lesser General Public License version 2.1"},
        {"FluidSynth", "Lesser General Public License version 2.1"},
        {"lilv", "ISC License"},
        {"hidapi", "BSD-style"},
        {"libudev", "Lesser General Public License version 2.1"},
        {"libxkbcommon", "MIT License"},
    };
    for (const auto& l : libraries) {
        // A library's paragraph runs from its name to the next blank line; when none follows, end
        // is npos and substr takes the rest of the text.
        const std::size_t at = credits.find(l.library);
        ASSERT_NE(at, std::string::npos) << l.library;
        const std::size_t end = credits.find("\n\n", at);
        EXPECT_NE(credits.substr(at, end - at).find(l.licence), std::string::npos) << l.library;
    }
    // The notice must come after the last library listed, so registered notices follow the
    // credits.
    EXPECT_GT(credits.find("Encoder notice"), credits.find("libxkbcommon"));
}

TEST_F(AboutBox, the_credits_tab_shows_the_notices_and_the_text_pages_keep_the_size) {
    WriteSharedSettings("");
    LRegisterNotice("Encoder notice: made with a test encoder.", nullptr);
    LAboutBox box;
    ASSERT_TRUE(box.Create(m_owner.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.NativeWindow()));
    ASSERT_EQ(box.TabCount(), 3);
    // An empty settings file yields the default distributor name.
    EXPECT_EQ(StaticText(&box, LAboutBox::kDistributor), "Distributed by Korvane Software");
    const QSize small = box.NativeWindow()->size();

    auto* bar = LGetControl(box.RootView(), LAboutBox::kTabs)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    ASSERT_TRUE(WaitWhileRunning([&] { return !box.AboutPageShown(); }, 5000));
    // The credits tab shows the text control and hides the About page's icon; the pointer is kept
    // to check that the control hides again on tab 0.
    QWidget* text = LGetControl(box.RootView(), LAboutBox::kText);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_FALSE(LGetControl(box.RootView(), LAboutBox::kIcon)->isVisible());
    LStringLongTemplate<char> shown;
    LGetControlTextLong(&box, LAboutBox::kText, shown);
    EXPECT_NE(std::string(shown.View()).find("Encoder notice"), std::string::npos);
    EXPECT_EQ(box.NativeWindow()->size(), small);
    KeepPicture(box.NativeWindow()->grab().toImage(), "about_box_credits");

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    // The license tab uses the same text control, so the wait ends when its text starts with the
    // agreement's heading.
    ASSERT_TRUE(WaitWhileRunning(
        [&] {
            LStringLongTemplate<char> now;
            LGetControlTextLong(&box, LAboutBox::kText, now);
            return now.View().rfind("SOFTWARE END USER LICENSE AGREEMENT (EULA)", 0) == 0;
        },
        5000));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    ASSERT_TRUE(WaitWhileRunning([&] { return box.AboutPageShown(); }, 5000));
    EXPECT_EQ(box.NativeWindow()->size(), small);
    EXPECT_FALSE(text->isVisible());
}

TEST_F(AboutBox, a_second_showing_raises_the_same_window) {
    WriteSharedSettings("");
    LAboutBox box;
    ASSERT_TRUE(box.Create(m_owner.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.NativeWindow()));
    QWidget* first = box.NativeWindow();
    // Visible top-level windows are counted before and after the second Create; an equal count and
    // the same NativeWindow show that no new window was built.
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        windows += top->isVisible() ? 1 : 0;
    // The owner is activated first, so the second Create has to raise the box instead of finding
    // it already active.
    m_owner->NativeWindow()->activateWindow();
    ASSERT_TRUE(box.Create(m_owner.get()));
    SettleAndSweep();
    EXPECT_EQ(box.NativeWindow(), first);
    int after = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        after += top->isVisible() ? 1 : 0;
    EXPECT_EQ(after, windows);
    // Esc closes it; shown again, it is built anew.
    QTest::keyClick(box.NativeWindow(), Qt::Key_Escape);
    // Escape closes the box at once, and the next Create opens it again.
    EXPECT_FALSE(box.IsOpen());
    ASSERT_TRUE(box.Create(m_owner.get()));
    EXPECT_TRUE(box.IsOpen());
}

}  // namespace
