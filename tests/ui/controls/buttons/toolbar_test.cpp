// The toolbar: its signature in the settings file across processes, tooltips
// with shortcuts, split and whole drop-down clicks, the darkened icons of the
// small bar, a restored window with a toolbar keeping its size, and teardown.
#include "ui/controls/buttons/toolbar.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"
#include "tests/support/child_test.h"
#include "ui/controls/painting/paint_control.h"
#include "ui/window/associated_data.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/control_metrics.h"
#include "ui/window/shortcuts.h"
#include "ui/window/window.h"

namespace {

namespace fs = std::filesystem;
using vd::test::CountingWindow;
using vd::test::IsChild;
using vd::test::RunChild;

// kSplitMenu and kWholeMenu are the drop-down commands of kSplit and kWhole; the hidden item takes
// kExtra + 1 so it never shares a command with kExtraItem.
constexpr std::int32_t kRecord = 1001, kPlay = 1002, kSplit = 1003, kSplitMenu = 1103, kWhole = 1004, kWholeMenu = 1104,
                       kCheck = 1005, kExtra = 1006;

// The first field is the kind and the second the command. The third is an icon number matching a
// file that MakeIcons writes. The fourth is the name that the signature lists, which is
// "Separator" for the separator although its label is empty. The sixth is the tooltip.
const LToolBar::ToolBarItem kItems[] = {
    {0, kRecord, 401, "Record", "Record", "Record a dictation", false, false},
    {0, kPlay, 402, "Play", "Play", "Play the dictation", false, false},
    {LToolBarKind::kSeparator, 0, 0, "Separator", "", "", false, false},
    {3, kSplit, 403, "Send", "Send", "Send the dictation", false, false},
    {16, kWhole, 404, "Options", "Options", "Options", false, false},
    {10, kCheck, 405, "Loop", "Loop", "Loop playback", false, false},
    {LToolBarKind::kNotInSignature, kExtra + 1, 406, "Hidden", "Hidden", "", false, false},
};
// Appended only when MakeBar is asked for the extra item, so the signature grows by "Mark".
const LToolBar::ToolBarItem kExtraItem = {0, kExtra, 406, "Mark", "Mark", "Mark a place", false, false};

// Record's key is R with the command modifier, which the tooltip test expects to show as Qt's
// native text for Ctrl+R.
const LKeyToCommandMap kKeys[] = {
    {{'R' | kKeyCommand, 0}, kRecord}, {{0, 0}, kSplit},  // an entry without a key leaves the tooltip alone
};

void Settle() {
    // The condition is never true, so this always waits the full 40 ms and lets queued events run
    // meanwhile.
    LWaitForCondition([] { return false; }, 40);
}

// Icons 401..406 as 32 x 32 TIFF pictures made by ImageMagick.
bool MakeIcons(const std::string& folder) {
    fs::create_directories(folder + "/tiff");
    const char* colours[] = {"#d03020", "#20a040", "#3050d0", "#e0b010", "#8030c0", "#30b0b0"};
    // Six solid-colour icons, 401 to 406, one per colour; any failed convert run fails the setup.
    for (int i = 0; i < 6; ++i) {
        vd::test::ToolResult made =
            vd::test::RunTool({"convert", "-size", "32x32", std::string("xc:") + colours[i], "-depth", "8",
                               folder + "/tiff/" + std::to_string(401 + i) + ".tiff"});
        if (made.exitCode != 0) return false;
    }
    return true;
}

// A window that opens the toolbar's menu when a drop-down command arrives,
// as the main window does for its share item.
class ToolbarWindow : public CountingWindow {
public:
    // The menu is opened first and the command is then passed on, so it is still recorded in
    // commands.
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        if (toolbar && command == kSplitMenu) toolbar->ShowPopupMenuAtItem(kSplit);
        CountingWindow::OnCommand(command, detail);
    }
    LToolBar* toolbar = nullptr;
};

class Toolbar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        // The test is skipped when convert is absent, unless the helper fails it instead.
        if (!vd::test::ToolsPresentOrFailInCi({"convert"})) GTEST_SKIP() << "ImageMagick is missing";
        m_images = vd::test::MakeTempDir("icons");
        ASSERT_TRUE(MakeIcons(m_images));
        // Icon lookups go to the temporary folder; TearDown clears this so later suites do not see
        // it.
        LSetImageResourceFolder(m_images.c_str());
    }
    void TearDown() override { LSetImageResourceFolder(nullptr); }

    // Shown, with its 'wrdy' delivered and forgotten.
    void Open(CountingWindow& window, int width, int height) {
        ASSERT_TRUE(window.CreateNativeWindowResizable(width, height, nullptr));
        window.FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.NativeWindow()));
        ASSERT_EQ(LWaitForCondition([&] { return window.readies > 0; }, 2000), kRunLoopWaitCondition)
            << "waited for the window's ready command";
        window.commands.clear();
    }
    static bool MakeBar(LToolBar& toolbar, LWindow& window, const char* name, bool extra = false) {
        toolbar.SetName(name);
        toolbar.SetIdentifier("TestToolbar");
        // One slot more than kItems for the optional extra item.
        LToolBar::ToolBarItem items[std::size(kItems) + 1];
        std::size_t count = 0;
        for (const auto& item : kItems)
            items[count++] = item;
        if (extra) items[count++] = kExtraItem;
        // Every bar shares the identifier "TestToolbar"; only the name set above differs.
        return toolbar.Create(&window, items, count, kKeys, std::size(kKeys));
    }

    std::string m_images;
};

// ---- the other process ----------------------------------------------------------------

VD_CHILD_TEST_F(Toolbar, child_makes_a_toolbar, IsChild("toolbar")) {
    // The child writes its settings into the folder the parent passed in VD_TEST_CONFIG, so the
    // parent can inspect them after the child exits.
    setenv("XDG_CONFIG_HOME", std::getenv("VD_TEST_CONFIG"), 1);
    CountingWindow window;
    Open(window, 300, 200);
    LToolBar toolbar;
    ASSERT_TRUE(MakeBar(toolbar, window, "TestBar", std::getenv("VD_TEST_EXTRA") != nullptr));
}

VD_CHILD_TEST_F(Toolbar, child_restores_a_window_with_a_toolbar, IsChild("restore")) {
    setenv("XDG_CONFIG_HOME", std::getenv("VD_TEST_CONFIG"), 1);
    CountingWindow window;
    Open(window, 300, 200);
    LToolBar toolbar;
    ASSERT_TRUE(MakeBar(toolbar, window, "RestoreBar"));
    // The bar is settled before the placement is restored, so its height is already part of the
    // window.
    Settle();
    window.RestorePlacement("ToolbarPlacement", 400, 300, 100, 100, false);
    Settle();
    int width = 0, height = 0, frameWidth = 0, frameHeight = 0;
    window.GetSizeExcludingStatusBar(width, height);
    window.GetSize(frameWidth, frameHeight);
    // The four numbers are the size without the status bar, the frame's extra height over that,
    // and the toolbar's height; the parent reads them from this RESULT line.
    std::printf("RESULT %d %d %d %d\n", width, height, frameHeight - height, window.ToolbarHeight());
}

// ---- the signature -----------------------------------------------------------------------

struct FileState {
    std::string bytes;
    // The modification time in nanoseconds.
    std::int64_t modified = 0;
};

// The one settings file of the configuration folder.
FileState SettingsFile(const std::string& config) {
    FileState state;
    // Every regular file is checked; if several contain "ToolBar/", the last one visited wins.
    for (const auto& entry : fs::recursive_directory_iterator(config)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = vd::test::ReadFileBytes(entry.path().string());
        if (bytes.find("ToolBar/") == std::string::npos) continue;
        struct stat info {};
        if (stat(entry.path().c_str(), &info) == 0)
            state.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        state.bytes = bytes;
    }
    return state;
}

TEST_F(Toolbar, signature_is_written_on_the_first_run_kept_when_unchanged_and_rewritten_for_a_new_item) {
    std::string config = vd::test::MakeTempDir("config");
    std::vector<std::string> env = {"VD_TEST_CONFIG=" + config};
    // Three child runs: the first writes the signature, the second changes nothing, and the third
    // adds the extra item.
    RunChild("toolbar", "Toolbar.child_makes_a_toolbar", env);
    FileState first = SettingsFile(config);
    ASSERT_NE(first.bytes.find("Record Play Separator Send Options Loop"), std::string::npos) << first.bytes;
    EXPECT_EQ(first.bytes.find("Hidden"), std::string::npos) << "kind 2 stays out of the signature";

    RunChild("toolbar", "Toolbar.child_makes_a_toolbar", env);
    FileState second = SettingsFile(config);
    EXPECT_EQ(second.bytes, first.bytes);
    // The time is compared as well as the bytes, because rewriting identical bytes would leave the
    // content equal.
    EXPECT_EQ(second.modified, first.modified) << "an unchanged signature is not written again";

    env.push_back("VD_TEST_EXTRA=1");
    RunChild("toolbar", "Toolbar.child_makes_a_toolbar", env);
    FileState third = SettingsFile(config);
    EXPECT_NE(third.bytes.find("Record Play Separator Send Options Loop Mark"), std::string::npos) << third.bytes;
}

// ---- tooltips, clicks and items -----------------------------------------------------------------

TEST_F(Toolbar, tooltips_carry_the_shortcut_only_for_commands_with_a_key) {
    CountingWindow window;
    Open(window, 500, 300);
    LToolBar toolbar;
    ASSERT_TRUE(MakeBar(toolbar, window, "TipBar"));
    ASSERT_NE(toolbar.Bar(), nullptr);
    // Qt's own text of the key, as the menus show it.
    QString ctrlR = QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText);
    EXPECT_EQ(toolbar.Bar()->ButtonOf(kRecord)->toolTip(), "Record a dictation (" + ctrlR + ")");
    // Play has no entry in kKeys, so its tooltip is the plain text.
    EXPECT_EQ(toolbar.Bar()->ButtonOf(kPlay)->toolTip(), "Play the dictation");
    EXPECT_EQ(toolbar.Bar()->ButtonOf(kSplit)->toolTip(), "Send the dictation");
}

TEST_F(Toolbar, help_toolbar_shows_the_manual_shortcut_in_its_tooltip) {
    CountingWindow window;
    Open(window, 600, 300);
    LToolBar toolbar;
    // Only Record and Play are given; the help button is added with command kCommandHelp.
    ASSERT_TRUE(toolbar.CreateWithHelp(&window, kItems, 2, nullptr, 0));
    QToolButton* help = toolbar.Bar()->ButtonOf(static_cast<std::int32_t>(kCommandHelp));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->toolTip().startsWith("Display the manual (")) << help->toolTip().toStdString();
    EXPECT_EQ(toolbar.Bar()->ButtonOf(kPlay)->toolTip(), "Play the dictation");
}

TEST_F(Toolbar, split_item_arrow_opens_its_menu_and_its_main_part_sends_the_command) {
    ToolbarWindow window;
    Open(window, 600, 300);
    LToolBar toolbar;
    window.toolbar = &toolbar;
    // The popup menu is given an entry before the bar is made; ToolbarWindow opens this menu on
    // kSplitMenu.
    toolbar.PopupMenu().Create(&window, "Send to");
    toolbar.PopupMenu().AddItem(2001, "Typist");
    ASSERT_TRUE(MakeBar(toolbar, window, "SplitBar"));
    toolbar.SetDropDownCommand(kSplit, kSplitMenu);
    toolbar.SetDropDownCommand(kWhole, kWholeMenu);
    Settle();

    auto* split = dynamic_cast<LCocoaDropDownButton*>(toolbar.Bar()->ButtonOf(kSplit));
    ASSERT_NE(split, nullptr);
    // x = 5 lies in the main part of the split button, which sends kSplit itself.
    QTest::mouseClick(split, Qt::LeftButton, {}, QPoint(5, 20));
    ASSERT_FALSE(window.commands.empty());
    EXPECT_EQ(window.commands.back(), static_cast<std::uint32_t>(kSplit));

    if (const char* keep = std::getenv("VD_KEEP_GRABS")) {
        // The pressed arrow part, to look at.
        QTest::mousePress(split, Qt::LeftButton, {}, QPoint(split->width() - 4, 20));
        split->grab().save(QString::fromUtf8(keep) + "/split_pressed.png");
        QTest::mouseRelease(split, Qt::LeftButton, {}, QPoint(-50, 20));
    }
    // Four pixels from the right edge falls on the arrow, which sends the drop-down command.
    QTest::mouseClick(split, Qt::LeftButton, {}, QPoint(split->width() - 4, 20));
    EXPECT_EQ(window.commands.back(), static_cast<std::uint32_t>(kSplitMenu));
    auto* menu = qobject_cast<QMenu*>(toolbar.PopupMenu().Menu());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(LWaitForCondition([&] { return menu->isVisible(); }, 2000), kRunLoopWaitCondition)
        << "waited for the split button's menu to show";
    // Under the item.
    QPoint below = split->mapToGlobal(QPoint(0, split->height()));
    // Within 2 pixels of the button's bottom edge in global coordinates.
    EXPECT_NEAR(menu->pos().y(), below.y(), 2);
    menu->hide();

    // A whole drop-down sends its drop-down command wherever it is clicked.
    QToolButton* whole = toolbar.Bar()->ButtonOf(kWhole);
    QTest::mouseClick(whole, Qt::LeftButton, {}, QPoint(3, 20));
    EXPECT_EQ(window.commands.back(), static_cast<std::uint32_t>(kWholeMenu));

    LRectangle rect;
    // The item's rect starts at the top and is as wide as its button; an unknown command such as
    // 4242 gives false.
    ASSERT_TRUE(toolbar.GetDropDownItemRect(kSplit, rect));
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right - rect.left, split->width());
    EXPECT_FALSE(toolbar.GetDropDownItemRect(4242, rect));
}

TEST_F(Toolbar, enable_show_and_select_act_on_items_and_ignore_what_is_not_there) {
    CountingWindow window;
    Open(window, 600, 300);
    LToolBar toolbar;
    ASSERT_TRUE(MakeBar(toolbar, window, "ItemBar"));
    Settle();

    toolbar.EnableItem(kPlay, false);
    EXPECT_FALSE(toolbar.IsItemEnabled(kPlay));
    QTest::mouseClick(toolbar.Bar()->ButtonOf(kPlay), Qt::LeftButton);
    EXPECT_TRUE(window.commands.empty()) << "a disabled item sends nothing";
    // Command 0 matches no item, so nothing changes.
    toolbar.EnableItem(0, false);  // nothing
    toolbar.EnableItem(kPlay, true);
    QTest::mouseClick(toolbar.Bar()->ButtonOf(kPlay), Qt::LeftButton);
    ASSERT_EQ(window.commands.size(), 1u);
    EXPECT_EQ(window.commands[0], static_cast<std::uint32_t>(kPlay));

    toolbar.ShowItem(kPlay, true);  // already shown: nothing
    EXPECT_TRUE(toolbar.IsItemVisible(kPlay));
    // Hiding an item twice leaves it as hiding it once.
    toolbar.ShowItem(kPlay, false);
    toolbar.ShowItem(kPlay, false);
    EXPECT_FALSE(toolbar.IsItemVisible(kPlay));
    toolbar.ShowItem(kPlay, true);
    EXPECT_TRUE(toolbar.IsItemVisible(kPlay));
    toolbar.ShowItem(4242, false);  // no such item

    // A check item changes only when selected, not by a click.
    QTest::mouseClick(toolbar.Bar()->ButtonOf(kCheck), Qt::LeftButton);
    EXPECT_FALSE(toolbar.IsItemSelected(kCheck));
    toolbar.SelectItem(kCheck, true);
    EXPECT_TRUE(toolbar.IsItemSelected(kCheck));
    toolbar.SelectItem(kCheck, false);
    EXPECT_FALSE(toolbar.IsItemSelected(kCheck));
}

TEST_F(Toolbar, selectable_items_keep_one_of_them_selected) {
    // Kinds 7 and 14 form a group that keeps one item selected; kind 0 is plain. Clicking the
    // plain item sends its command but leaves 3002 selected. SelectItem moves the selection or
    // clears it without sending anything, so commands holds only the three clicks.
    const LToolBar::ToolBarItem rows[] = {
        {7, 3001, 401, "List", "List", "", false, false},
        {14, 3002, 402, "Tree", "Tree", "", false, false},
        {0, 3003, 403, "Plain", "Plain", "", false, false},
    };
    CountingWindow window;
    Open(window, 400, 200);
    LToolBar toolbar;
    ASSERT_TRUE(toolbar.Create(&window, rows, std::size(rows), nullptr, 0));
    QTest::mouseClick(toolbar.Bar()->ButtonOf(3001), Qt::LeftButton);
    EXPECT_TRUE(toolbar.IsItemSelected(3001));
    QTest::mouseClick(toolbar.Bar()->ButtonOf(3002), Qt::LeftButton);
    EXPECT_FALSE(toolbar.IsItemSelected(3001));
    EXPECT_TRUE(toolbar.IsItemSelected(3002));
    QTest::mouseClick(toolbar.Bar()->ButtonOf(3003), Qt::LeftButton);
    EXPECT_FALSE(toolbar.IsItemSelected(3003));
    EXPECT_TRUE(toolbar.IsItemSelected(3002));
    toolbar.SelectItem(3001, true);
    EXPECT_FALSE(toolbar.IsItemSelected(3002));
    toolbar.SelectItem(3001, false);
    EXPECT_FALSE(toolbar.IsItemSelected(3001));
    std::vector<std::uint32_t> expected = {3001, 3002, 3003};
    EXPECT_EQ(window.commands, expected);
}

TEST_F(Toolbar, main_toolbar_ends_with_share_products_and_help_and_share_opens_the_share_menu) {
    CountingWindow window;
    Open(window, 700, 200);
    LToolBar toolbar;
    // Two items become six: a flexible space, the share item, an item with command 98 and the help
    // item are appended.
    ASSERT_TRUE(toolbar.CreateMainToolbar(&window, kItems, 2, nullptr, 0));
    ASSERT_EQ(toolbar.ItemCount(), 6u);
    EXPECT_EQ(toolbar.Item(2).kind, LToolBarKind::kFlexibleSpace);
    EXPECT_STREQ(toolbar.Item(3).tooltip, "Share Vantrel Dictate");
    EXPECT_EQ(toolbar.Item(4).command, 98);
    EXPECT_EQ(toolbar.Item(5).command, static_cast<std::int32_t>(kCommandHelp));

    Settle();
    EXPECT_TRUE(toolbar.Bar()->isVisible());
    if (const char* keep = std::getenv("VD_KEEP_GRABS"))
        window.NativeWindow()->grab().save(QString::fromUtf8(keep) + "/main_toolbar.png");
    // A click at (4, 10) on the 9303 button sends its command, and the popup menu then holds four
    // entries.
    QTest::mouseClick(toolbar.Bar()->ButtonOf(9303), Qt::LeftButton, {}, QPoint(4, 10));
    ASSERT_EQ(window.commands.size(), 1u);
    EXPECT_EQ(window.commands[0], 9303u);
    auto* menu = qobject_cast<QMenu*>(toolbar.PopupMenu().Menu());
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, QStringList({"Like Korvane Software on Facebook", "Share Vantrel Dictate on Facebook",
                                   "Share Vantrel Dictate on Twitter", "Share Vantrel Dictate on LinkedIn"}));
    // ShowPopupMenuAtItem also shows that menu for the item.
    ASSERT_TRUE(toolbar.ShowPopupMenuAtItem(9303));
    EXPECT_EQ(LWaitForCondition([&] { return menu->isVisible(); }, 2000), kRunLoopWaitCondition)
        << "waited for the item's menu to show";
    menu->hide();
}

// Closes itself, or deletes its toolbar, from the toolbar's own click.
class ClosingWindow : public CountingWindow {
public:
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        // Deletes the toolbar from inside the handler of its own click.
        if (command == kPlay) toolbar.reset();
        CountingWindow::OnCommand(command, detail);
    }
    std::unique_ptr<LToolBar> toolbar = std::make_unique<LToolBar>();
};

TEST_F(Toolbar, a_click_that_deletes_the_toolbar_or_closes_the_window_is_safe) {
    ClosingWindow window;
    Open(window, 500, 200);
    ASSERT_TRUE(MakeBar(*window.toolbar, window, "CloseBar"));
    QTest::mouseClick(window.toolbar->Bar()->ButtonOf(kPlay), Qt::LeftButton);
    // The toolbar is gone once the click returns; after the sweep the window reserves no height
    // for it.
    EXPECT_EQ(window.toolbar, nullptr);
    vd::test::SettleAndSweep();
    EXPECT_EQ(window.ToolbarHeight(), 0);

    const LToolBar::ToolBarItem cancel[] = {
        {0, static_cast<std::int32_t>(kCommandCancel), 401, "Close", "Close", "", false, false}};
    window.toolbar = std::make_unique<LToolBar>();
    ASSERT_TRUE(window.toolbar->Create(&window, cancel, 1, nullptr, 0));
    QTest::mouseClick(window.toolbar->Bar()->ButtonOf(static_cast<std::int32_t>(kCommandCancel)), Qt::LeftButton);
    vd::test::SettleAndSweep();
    EXPECT_FALSE(window.IsOpen());
    window.toolbar.reset();
}

TEST_F(Toolbar, command_9500_hides_and_shows_the_bar_and_a_grab_shows_it) {
    CountingWindow window;
    Open(window, 640, 240);
    LToolBar toolbar;
    ASSERT_TRUE(MakeBar(toolbar, window, "GrabBar"));
    toolbar.SelectItem(kCheck, true);
    Settle();
    int height = window.ToolbarHeight();
    // A bar with icons is at least 56 pixels high.
    EXPECT_GE(height, 56);
    QImage shot = window.NativeWindow()->grab().toImage();
    if (const char* keep = std::getenv("VD_KEEP_GRABS")) shot.save(QString::fromUtf8(keep) + "/toolbar.png");
    // The Record icon's red shows in the bar, above the root view.
    QPoint record = toolbar.Bar()->ButtonOf(kRecord)->mapTo(window.NativeWindow(), QPoint(24, 18));
    QColor red = shot.pixelColor(record * shot.devicePixelRatio());
    EXPECT_NEAR(red.red(), 0xd0, 2);
    EXPECT_NEAR(red.green(), 0x30, 2);

    // Toggling twice hides the bar, giving height 0, and then brings back the same height.
    window.SendCommand(kCommandToggleToolbar);
    Settle();
    EXPECT_EQ(window.ToolbarHeight(), 0);
    window.SendCommand(kCommandToggleToolbar);
    Settle();
    EXPECT_EQ(window.ToolbarHeight(), height);
}

// ---- size across processes ------------------------------------------------------------------

TEST_F(Toolbar, window_with_a_toolbar_saved_at_800_by_600_comes_back_at_800_by_600) {
    // The child is given this process's configuration folder, so it reads the placement saved
    // here.
    std::string config = std::getenv("XDG_CONFIG_HOME");
    {
        CountingWindow window;
        Open(window, 300, 200);
        LToolBar toolbar;
        ASSERT_TRUE(MakeBar(toolbar, window, "RestoreBar"));
        Settle();
        window.SetSize(800, 600);
        Settle();
        window.SavePlacement("ToolbarPlacement");
    }
    EXPECT_EQ(LSettingsReadInt("ToolbarPlacement", "Width", 0), 800);
    EXPECT_EQ(LSettingsReadInt("ToolbarPlacement", "Height", 0), 600);
    // On a screen with room for the frame around 800x600 (placement keeps
    // a whole window on its screen).
    const std::string screen = config + "/large_screen.json";
    // The offscreen platform reads this file and gets one 1280 by 1024 screen at ratio 1, large
    // enough for the frame around 800 by 600.
    ASSERT_TRUE(vd::test::WriteFileBytes(
        screen, "{\"screens\": [{\"name\": \"large\", \"x\": 0, \"y\": 0, \"width\": 1280, "
                "\"height\": 1024, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}"));
    std::vector<int> got = RunChild("restore", "Toolbar.child_restores_a_window_with_a_toolbar",
                                    {"VD_TEST_CONFIG=" + config, "QT_QPA_PLATFORM=offscreen:configfile=" + screen});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], 800);
    EXPECT_EQ(got[1], 600);
    EXPECT_GT(got[3], 0);
    // got[2] is the frame's height over the content, and it must equal the toolbar height from
    // got[3].
    EXPECT_EQ(got[2], got[3]) << "the frame holds the toolbar once";
}

// ---- the small bar ----------------------------------------------------------------------------

// The colour controls worked out on one 8-bit component.
int Darkened(int component, double luma) {
    // Saturation 0.25 mixes 75 % luma with 25 % of the component. Contrast 0.25 around 0.35 is
    // then offset by 0.375. Grey 200 gives c = luma = 0.784, then 0.25 * 0.434 + 0.375 = 0.484,
    // and 123 after rounding.
    double c = component / 255.0;
    double saturated = (1 - 0.25) * luma + 0.25 * c;
    double contrasted = 0.25 * (saturated - 0.35) + 0.5 * (1 - 0.25);
    return static_cast<int>(std::round(std::clamp(contrasted, 0.0, 1.0) * 255));
}

TEST_F(Toolbar, darkened_icon_pixels_follow_the_colour_controls_within_one_level) {
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, qRgba(x * 17, y * 17, 255 - (x + y) * 8, 255 - y * 10));
    QImage darkened = LDarkenToolbarImage(image);
    ASSERT_EQ(darkened.size(), image.size());
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            QColor in = image.pixelColor(x, y);
            QColor out = darkened.pixelColor(x, y);
            double luma = 0.2125 * in.redF() + 0.7154 * in.greenF() + 0.0721 * in.blueF();
            EXPECT_NEAR(out.red(), Darkened(in.red(), luma), 1) << x << "," << y;
            EXPECT_NEAR(out.green(), Darkened(in.green(), luma), 1) << x << "," << y;
            EXPECT_NEAR(out.blue(), Darkened(in.blue(), luma), 1) << x << "," << y;
            EXPECT_EQ(out.alpha(), in.alpha());
        }
    }
    // A grey stays grey and only darker: saturation cannot tint it.
    QImage plain(1, 1, QImage::Format_RGB32);
    plain.fill(QColor(200, 200, 200));
    QColor grey = LDarkenToolbarImage(plain).pixelColor(0, 0);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.red(), grey.blue());
    EXPECT_LT(grey.red(), 200);
}

class BarHost : public CountingWindow {
public:
    void OnCreate() override {
        // After the base creation, paint control 801 is placed at (10, 20), 300 by 24, and the
        // small bar's buttons are laid out from it.
        CountingWindow::OnCreate();
        LCocoaPaintControlImpl* bar = LCreatePaintControlView(this, 801);
        LSetViewRect(this, bar, 10, 20, 300, 24);
    }
};

TEST_F(Toolbar, small_bar_places_square_buttons_and_a_release_posts_the_command) {
    BarHost window;
    Open(window, 400, 200);
    LToolBar toolbar;
    ASSERT_TRUE(toolbar.CreateSmallIconBar(&window, 801, kItems, 3, kKeys, std::size(kKeys)));
    Settle();
    LSmallToolBarButton* record = toolbar.SmallButton(kRecord);
    LSmallToolBarButton* play = toolbar.SmallButton(kPlay);
    ASSERT_TRUE(record && play);
    int x = 0, y = 0, w = 0, h = 0;
    LGetControlRect(&window, kRecord, x, y, w, h);
    // Buttons are 24 pixels square, matching the host's height, and start at the host's corner;
    // Play follows at 10 + 24 = 34.
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 24);
    LGetControlRect(&window, kPlay, x, y, w, h);
    EXPECT_EQ(x, 34);
    // rfind at position 0 equal to 0 is a prefix test; Record's tooltip carries its shortcut.
    EXPECT_EQ(record->View()->toolTip().toStdString().rfind("Record a dictation (", 0), 0u);

    QTest::mouseClick(play->View(), Qt::LeftButton, {}, QPoint(12, 12));
    // The release posts the command, so the test waits for it instead of reading at once.
    ASSERT_EQ(LWaitForCondition([&] { return !window.commands.empty(); }, 2000), kRunLoopWaitCondition)
        << "waited for the click on Play to send a command";
    EXPECT_EQ(window.commands.back(), static_cast<std::uint32_t>(kPlay));

    toolbar.EnableItem(kPlay, false);
    EXPECT_FALSE(toolbar.IsItemEnabled(kPlay));

    // Marked down: the darkened icon on a grey gradient. The Record icon is
    // #d03020 (luma worked out from the same components).
    LAssociatedData::SetData(1, record->View());
    QImage shot = record->View()->grab().toImage();
    if (const char* keep = std::getenv("VD_KEEP_GRABS")) shot.save(QString::fromUtf8(keep) + "/small_bar.png");
    QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    double luma = 0.2125 * 0xd0 / 255.0 + 0.7154 * 0x30 / 255.0 + 0.0721 * 0x20 / 255.0;
    EXPECT_NEAR(centre.red(), Darkened(0xd0, luma), 1);
    EXPECT_NEAR(centre.green(), Darkened(0x30, luma), 1);
    EXPECT_NEAR(centre.blue(), Darkened(0x20, luma), 1);
    QColor corner = shot.pixelColor(1, 1);
    // Pixel (1, 1) is just inside the frame, at the top of the gradient; (0, 0) is the frame
    // itself.
    EXPECT_NEAR(corner.red(), 160, 4) << "the gradient's top";
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(130, 130, 130)) << "the frame";
}

TEST_F(Toolbar, small_bar_layout_follows_the_bar_and_its_buttons_go_with_the_toolbar) {
    BarHost window;
    Open(window, 400, 200);
    auto toolbar = std::make_unique<LToolBar>();
    // Four items, so Send follows the separator.
    ASSERT_TRUE(toolbar->CreateSmallIconBar(&window, 801, kItems, 4, nullptr, 0));
    Settle();
    int x = 0, y = 0, w = 0, h = 0;
    // Record at 10, Play at 34, the separator half a side, Send at 70.
    LGetControlRect(&window, kSplit, x, y, w, h);
    EXPECT_EQ(x, 70);
    // Moving the host and laying out again moves every button to the new origin.
    LMoveControl(&window, 801, 40, 60, 300, 24);
    toolbar->LayoutSmallIconBar();
    LGetControlRect(&window, kRecord, x, y, w, h);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 60);
    // A row of command 0 leaves 6 pixels.
    LGetControlRect(&window, kSplit, x, y, w, h);
    // 40 + 24 + 24 + 6 = 94.
    EXPECT_EQ(x, 40 + 24 + 24 + 6);

    toolbar.reset();
    // Destroying the toolbar removes its buttons but leaves the host control 801.
    EXPECT_EQ(LGetControl(window.RootView(), kRecord), nullptr);
    EXPECT_NE(LGetControl(window.RootView(), 801), nullptr);
}

// ---- teardown ----------------------------------------------------------------------------------

TEST_F(Toolbar, toolbar_and_window_go_in_either_order) {
    {
        CountingWindow window;
        Open(window, 300, 200);
        auto toolbar = std::make_unique<LToolBar>();
        ASSERT_TRUE(MakeBar(*toolbar, window, "OrderBar"));
        Settle();
        // Destroying the toolbar first leaves the window with no toolbar height.
        toolbar.reset();
        Settle();
        EXPECT_EQ(window.ToolbarHeight(), 0);
    }
    // This toolbar outlives the window made in the next scope.
    LToolBar toolbar;
    {
        CountingWindow window;
        Open(window, 300, 200);
        ASSERT_TRUE(MakeBar(toolbar, window, "OrderBar"));
        // A second Create on a toolbar that already exists fails.
        EXPECT_FALSE(toolbar.Create(&window, kItems, 1, nullptr, 0)) << "a toolbar is made once";
    }
    vd::test::SettleAndSweep();
    // With its window gone, EnableItem changes nothing and GetDropDownItemRect finds no item.
    toolbar.EnableItem(kPlay, false);  // its window is gone: nothing
    LRectangle rect;
    EXPECT_FALSE(toolbar.GetDropDownItemRect(kSplit, rect));
}

}  // namespace
