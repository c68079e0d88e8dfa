// The tray icon as a Linux desktop drives it: a click or a double click on
// the icon chooses the menu's default item, whose command reaches the menu's
// window as if chosen from the menu; a right or middle click (the desktop
// opens the menu itself) and a disabled default item choose nothing. The
// offscreen desktop has no tray, so the test acts as the desktop.
#include "ui/window/tray_icon.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdint>
#include <vector>

#include "tests/ui/window/window_test_support.h"
#include "ui/window/menus.h"

namespace {

constexpr std::uint32_t kOpen = 6000, kNew = 1001;

TEST(TrayIcon, a_click_on_the_icon_chooses_the_menus_default_item) {
    vd::test::GuiApp();
    vd::test::CountingWindow window;
    ASSERT_TRUE(vd::test::ShowWindowWithView(window, 300, 200, QRect(10, 10, 50, 20)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.readies > 0; }));
    LPopupMenu menu;
    menu.Create(&window, "");
    menu.AddItem(kOpen, "Open");
    menu.AddItem(kNew, "New Dictation");
    auto* popup = qobject_cast<QMenu*>(menu.Menu());
    ASSERT_TRUE(popup);
    popup->setDefaultAction(LCocoaMenuImpl::findFirstItem(popup, kOpen));
    LTrayIcon::AssumeTrayForTests(true);
    LTrayIcon tray;
    const bool shown = tray.Show(menu, "Vantrel Dictate", {});
    LTrayIcon::AssumeTrayForTests(false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(tray.Icon()->contextMenu(), popup);

    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        bool openEnabled;
        std::vector<std::uint32_t> commands;
    };
    const Case cases[] = {
        {QSystemTrayIcon::Trigger, true, {kOpen}}, {QSystemTrayIcon::DoubleClick, true, {kOpen}},
        {QSystemTrayIcon::Context, true, {}},      {QSystemTrayIcon::MiddleClick, true, {}},
        {QSystemTrayIcon::Unknown, true, {}},      {QSystemTrayIcon::Trigger, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        menu.EnableItem(kOpen, c.openEnabled);
        window.commands.clear();
        emit tray.Icon()->activated(c.reason);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.commands, c.commands);
    }
    tray.Hide();
    menu.Release();
    window.Destroy();
    vd::test::SettleAndSweep();
}

}  // namespace
