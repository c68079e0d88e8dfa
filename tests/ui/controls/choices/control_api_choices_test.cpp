// The choice controls driven by id as a window drives them: pull-down lists
// filled, read and picked from (the playback-device list from a test ALSA
// configuration of two file devices over "null"), up-downs whose stored
// value lies outside their range, the volume slider and image controls.
#include "ui/controls/choices/control_api_choices.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/audio_devices.h"
#include "tests/support/test_support.h"
#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/buttons/image_control.h"
#include "ui/controls/choices/pull_down.h"
#include "ui/controls/text/text_input.h"
#include "ui/controls/choices/up_down.h"
#include "ui/controls/levels/volume_slider.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_image.h"
#include "ui/window/scroll_view.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

// Ids for this file's controls are spaced apart because an up-down's text field takes the next id,
// kUpDownId + 1, and must not collide with another control.
constexpr std::int64_t kListId = 5600;
constexpr std::int64_t kUpDownId = 5610;
constexpr std::int64_t kOtherId = 5620;

// Two playback devices of the test's own ALSA configuration, in this order;
// the second has no description and shows by its name.
void WriteAlsaConfiguration() {
    // A fresh temporary folder holds both the configuration and the .raw files the two file
    // devices write into.
    const std::string dir = vd::test::MakeTempDir("alsa");
    // The configuration first includes the system ALSA configuration, so the usual devices still
    // exist next to the two added here.
    std::string conf = "</usr/share/alsa/alsa.conf>\n";
    for (const char* name : {"vdfirst", "vdsecond"}) {
        // Each device is a file plugin over "null": whatever is played is written raw to
        // dir/name.raw and otherwise discarded, so no sound hardware is needed.
        conf += std::string("pcm.") + name + " {\n  type file\n  slave.pcm \"null\"\n  file \"" + dir + "/" + name +
                ".raw\"\n  format \"raw\"\n";
        // Only vdfirst gets a hint with a description, so the list must show "First test output"
        // for it and the bare name for vdsecond.
        if (std::string(name) == "vdfirst") conf += "  hint { show on description \"First test output\" }\n";
        conf += "}\n";
    }
    vd::test::WriteFileBytes(dir + "/asound.conf", conf);
    // ALSA reads its configuration file from this variable, so it has to be set before anything
    // lists devices; the last argument 1 overwrites a value already in the environment.
    setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
}

class ControlApiChoices : public ::testing::Test {
protected:
    // Runs once for the suite: the configuration is in place before the GUI application starts, so
    // every device listing in the suite sees the two test devices.
    static void SetUpTestSuite() {
        WriteAlsaConfiguration();
        vd::test::GuiApp();
    }
    // Each test gets a fresh window, made active and settled; the command log is cleared last so
    // that showing and activating the window count for nothing.
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(420, 260);
        ASSERT_TRUE(m_window);
        m_window->NativeWindow()->activateWindow();
        // The focus waits in later tests depend on this window being the active one, since Qt
        // gives focus only to widgets in the active window.
        VD_WAIT_UNTIL(m_window->NativeWindow()->isActiveWindow());
        vd::test::SettleAndSweep();
        m_window->commands.clear();
    }
    // The window is destroyed before the settle, so work it leaves behind runs inside this test
    // and not in the next one.
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    LWindow* W() { return m_window.get(); }
    // Collects the item titles in index order; a list with no items gives an empty vector.
    std::vector<std::string> ListTexts(LCocoaPullDownListImpl* list) {
        std::vector<std::string> texts;
        for (int i = 0; i < list->getItemCount(); ++i)
            texts.push_back(list->getItemTitleAtIndex(i).toStdString());
        return texts;
    }
    std::unique_ptr<CountingWindow> m_window;
};

TEST_F(ControlApiChoices, a_pull_down_is_filled_read_and_picked_by_id) {
    // Asked for a height of 22, the list comes back 25 high; it is found by its id under the root
    // view, and its selection command starts out as that same id.
    LCocoaPullDownListImpl* list = LCreatePullDownList(W(), kListId, 20, 20, 200, 22);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->geometry(), QRect(20, 20, 200, 25));
    EXPECT_EQ(LGetControl(m_window->RootView(), kListId), list);
    EXPECT_EQ(list->selectionChangeCommand(), kListId);

    // The nullptr ends the array for LPullDownListAddItems; these three take indexes 0 to 2, so
    // the next two adds return 3 and 4.
    const char* texts[] = {"Mono", "Stereo", "Surround", nullptr};
    LPullDownListAddItems(W(), kListId, texts);
    EXPECT_EQ(LPullDownListAddItemWithData(W(), kListId, "Custom", 42), 3);
    EXPECT_EQ(LPullDownListAddItem(W(), kListId, "Other"), 4);
    EXPECT_EQ(LPullDownListFindData(W(), kListId, 42), 3);
    // Data set on item 1 reads back, while item 0, which never got data, reads -1; a missing
    // control reads 0 instead, as the next test shows.
    LPullDownListSetItemData(W(), kListId, 1, 7);
    EXPECT_EQ(LPullDownListGetItemData(W(), kListId, 1), 7);
    EXPECT_EQ(LPullDownListGetItemData(W(), kListId, 0), -1);
    EXPECT_EQ(LPullDownListGetSelectedIndex(W(), kListId), -1);
    // The buffer starts as "x" so the check proves that the empty answer is actually written into
    // it.
    char buffer[260] = "x";
    EXPECT_STREQ(LPullDownListGetSelectedText(W(), kListId, buffer), "");

    // Selecting by item, by text and by index all move the selection without sending a command, as
    // the empty log below shows; index -1 clears the selection.
    LPullDownListSelectItem(W(), kListId, LPullDownItem{2, 0});
    EXPECT_EQ(LPullDownListGetSelectedItem(W(), kListId).index, 2);
    EXPECT_STREQ(LPullDownListGetSelectedText(W(), kListId, buffer), "Surround");
    LPullDownListSelectByText(W(), kListId, "Stereo");
    EXPECT_EQ(LPullDownListGetSelectedIndex(W(), kListId), 1);
    LPullDownListSelectIndex(W(), kListId, -1);
    EXPECT_EQ(LPullDownListGetSelectedIndex(W(), kListId), -1);
    EXPECT_TRUE(m_window->commands.empty());

    // A pick by the user sends the list's command: its id, then the one set.
    // Space opens the list, Down and Return pick the next item.
    auto pickNext = [list] {
        QTest::keyClick(list, Qt::Key_Space);
        VD_WAIT_UNTIL(list->view()->isVisible());
        QTest::keyClick(list->view(), Qt::Key_Down);
        QTest::keyClick(list->view(), Qt::Key_Return);
        VD_WAIT_UNTIL(!list->view()->isVisible());
    };
    LPullDownListSelectIndex(W(), kListId, 0);
    pickNext();
    EXPECT_EQ(LPullDownListGetSelectedIndex(W(), kListId), 1);
    // After this call the next pick sends 9001 instead of the list's id, so the log becomes {5600,
    // 9001}.
    LPullDownListSetSelectionCommand(W(), kListId, 9001);
    pickNext();
    EXPECT_EQ(LPullDownListGetSelectedIndex(W(), kListId), 2);
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{std::uint32_t(kListId), 9001}));

    // Deleting all the items also empties the title the list shows.
    LPullDownListDeleteAll(W(), kListId);
    EXPECT_EQ(list->getItemCount(), 0);
    EXPECT_EQ(list->title(), "");
}

TEST_F(ControlApiChoices, a_missing_or_foreign_control_answers_nothing) {
    // A text input under kOtherId is a control of another kind, and 999 is no control at all; both
    // must give empty answers, and the setters must act on nothing.
    ASSERT_TRUE(LCreateTextInput(W(), kOtherId, nullptr, 10, 10, 100));
    char buffer[260] = "x";
    for (std::int64_t id : {kOtherId, std::int64_t(999)}) {
        EXPECT_EQ(LPullDownListAddItem(W(), id, "A"), -1);
        EXPECT_EQ(LPullDownListAddItemWithData(W(), id, "A", 1), -1);
        EXPECT_EQ(LPullDownListGetSelectedIndex(W(), id), -1);
        EXPECT_EQ(LPullDownListGetSelectedItem(W(), id).index, -1);
        EXPECT_STREQ(LPullDownListGetSelectedText(W(), id, buffer), "");
        // Item data of a list that isn't there reads 0, not the -1 a real list gives for an item
        // that has no data.
        EXPECT_EQ(LPullDownListGetItemData(W(), id, 0), 0);
        EXPECT_EQ(LPullDownListFindData(W(), id, 1), -1);
        EXPECT_EQ(LGetUpDownValue(W(), id), 0);
        LPullDownListFillPlaybackDevices(W(), id);
        LSetUpDownRange(W(), id, 0, 1, 1);
        LSetImageControlResource(W(), id, 401);
    }
    // Without a window nothing is made, and each maker returns null.
    EXPECT_EQ(LCreatePullDownListDefaultRect(nullptr, kListId), nullptr);
    EXPECT_EQ(LCreateUpDown(nullptr, kUpDownId, nullptr, 0, 0, 10), nullptr);
    EXPECT_EQ(LCreateImageControlDefaultRect(nullptr, 1), nullptr);
}

TEST_F(ControlApiChoices, a_selected_text_is_cut_to_whole_characters_in_the_buffer) {
    ASSERT_TRUE(LCreatePullDownListDefaultRect(W(), kListId));
    // 200 two-byte characters make 400 bytes; a 260-byte buffer leaves 259 bytes of text, which
    // would split a character, so the text is cut at 258 bytes (129 characters).
    std::string longText;
    for (int i = 0; i < 200; ++i)
        longText += "\xC3\xA9";  // é, two bytes
    LPullDownListAddItem(W(), kListId, longText.c_str());
    LPullDownListSelectIndex(W(), kListId, 0);
    char buffer[262];
    // Guard bytes past the buffer's 260 bytes: buffer[260] must still hold '#' afterwards, showing
    // nothing is written beyond that size.
    buffer[259] = buffer[260] = buffer[261] = '#';
    LPullDownListGetSelectedText(W(), kListId, buffer);
    EXPECT_EQ(std::string(buffer), longText.substr(0, 258));
    EXPECT_EQ(buffer[260], '#');
}

TEST_F(ControlApiChoices, the_playback_list_has_the_default_first_then_the_devices_in_order) {
    ASSERT_TRUE(LCreatePullDownListDefaultRect(W(), kListId));
    auto* list = static_cast<LCocoaPullDownListImpl*>(LGetControl(m_window->RootView(), kListId));
    // A stale item added first must be gone, since each fill replaces the list's items rather than
    // adding to them.
    LPullDownListAddItem(W(), kListId, "stale");
    // Filled twice: the second fill replaces the first.
    LPullDownListFillPlaybackDevices(W(), kListId);
    LPullDownListFillPlaybackDevices(W(), kListId);
    const std::vector<std::string> texts = ListTexts(list);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Default Playback Device");
    // Gives the index of a text in the list, or texts.size() when the text is absent.
    auto at = [&texts](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
    const auto first = at("First test output");
    const auto second = at("vdsecond");
    // Both test devices must be present, and the first must come before the second, as the
    // configuration writes them.
    ASSERT_LT(first, std::ptrdiff_t(texts.size()));
    ASSERT_LT(second, std::ptrdiff_t(texts.size()));
    EXPECT_LT(first, second);
    EXPECT_EQ(at("stale"), std::ptrdiff_t(texts.size()));
    // "null" is the slave of both test devices, yet neither its name nor its description may
    // appear as an entry.
    EXPECT_EQ(at("null"), std::ptrdiff_t(texts.size()));
    for (const std::string& text : texts)
        EXPECT_EQ(text.find("Discard all samples"), std::string::npos) << text;  // null's description
    // One entry for each device LListOutputDevices reports, plus the default at index 0, which is
    // also the title the list shows.
    EXPECT_EQ(texts.size(), LListOutputDevices().size() + 1);
    EXPECT_EQ(list->title(), "Default Playback Device");
}

TEST_F(ControlApiChoices, an_up_down_reads_a_stored_value_outside_its_range_as_the_nearer_bound) {
    LCocoaInputUpDownImpl* upDown = LCreateUpDown(W(), kUpDownId, nullptr, 20, 30, 80);
    ASSERT_TRUE(upDown);
    // The height follows the text height: 1.29 times the character height, plus 0.5 and truncated,
    // then divided by the scale and rounded; a 14-pixel character height gives int(18.56) = 18,
    // and at scale 1 a height of 18.
    const int height = static_cast<int>(std::lround(int(1.29 * W()->CharHeightPixels() + 0.5) / W()->GetScaleFactor()));
    EXPECT_EQ(upDown->geometry(), QRect(20, 30, 80, height));
    // The text field is registered under the next id, kUpDownId + 1, apart from the up-down
    // itself.
    EXPECT_EQ(LGetControl(m_window->RootView(), kUpDownId + 1), upDown->textField());
    EXPECT_FALSE(upDown->textField()->isReadOnly());
    // Range 10 to 60, step 5; the step is stored as given.
    LSetUpDownRange(W(), kUpDownId, 10, 60, 5);
    EXPECT_EQ(upDown->step(), 5);

    struct Case {
        double stored;
        int read;
    };
    // The read is clamped to the range: 30 reads as stored, 200 reads 60, -7 reads 10, and the
    // bounds themselves read unchanged.
    for (const Case& c : {Case{30, 30}, Case{200, 60}, Case{-7, 10}, Case{60, 60}, Case{10, 10}}) {
        LSetUpDownValue(W(), kUpDownId, c.stored);
        EXPECT_EQ(LGetUpDownValue(W(), kUpDownId), c.read) << c.stored;
    }
    // A field that shows decimals: the value read is cut to a whole number.
    upDown->setFormatDouble(1);
    LSetUpDownValue(W(), kUpDownId, 37.9);
    EXPECT_EQ(upDown->textField()->text(), "37.9");
    EXPECT_EQ(LGetUpDownValue(W(), kUpDownId), 37);
    // A range narrowed under a stored value.
    LSetUpDownValue(W(), kUpDownId, 55);
    // Narrowing the range leaves 55 in the field, now shown with the one decimal set above, while
    // the read clamps to the new top, 50.
    LSetUpDownRange(W(), kUpDownId, 0, 50, 1);
    EXPECT_EQ(upDown->textField()->text(), "55.0");
    EXPECT_EQ(LGetUpDownValue(W(), kUpDownId), 50);
    // A value the user types is read the same way.
    upDown->textField()->setFocus();
    VD_WAIT_UNTIL(upDown->textField()->hasFocus());
    upDown->textField()->selectAll();
    // "-3" replaces the selected text and reads as 0, the bottom of the range 0 to 50.
    QTest::keyClicks(upDown->textField(), "-3");
    EXPECT_EQ(LGetUpDownValue(W(), kUpDownId), 0);
}

// Made by id, an up-down reports what the user does under its own id: a
// click on its arrows, a digit typed, and the clamp when a value typed
// beyond the range is left. A value set (by a click, the Up and Down keys
// or the program) also names the field, id + 1.
TEST_F(ControlApiChoices, an_up_down_made_by_id_reports_its_own_id) {
    LCocoaInputUpDownImpl* upDown = LCreateUpDown(W(), kUpDownId, nullptr, 20, 30, 80);
    ASSERT_TRUE(upDown);
    ASSERT_TRUE(LCreateTextInput(W(), kOtherId, nullptr, 20, 80, 120));
    // Range 0 to 100, step 10, starting at 90, so one step up lands exactly on the top.
    LSetUpDownRange(W(), kUpDownId, 0, 100, 10);
    LSetUpDownValue(W(), kUpDownId, 90);
    // The stepper holds exactly two arrow buttons; arrows[0] acts as the up arrow, since one click
    // takes 90 to 100.
    const auto arrows = upDown->stepper()->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    const std::vector<std::uint32_t> own{static_cast<std::uint32_t>(kUpDownId)};

    // The click sets the value (naming the field), then reports it.
    m_window->commands.clear();
    // The click logs the field's id, kUpDownId + 1, for the value set, and then the up-down's own
    // id.
    QTest::mouseClick(arrows[0], Qt::LeftButton, {}, arrows[0]->rect().center());
    EXPECT_EQ(upDown->textField()->text(), "100");
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(kUpDownId + 1), own[0]}));

    // At the top: typed beyond it, clamped when the focus leaves.
    upDown->textField()->setFocus();
    VD_WAIT_UNTIL(upDown->textField()->hasFocus());
    m_window->commands.clear();
    upDown->textField()->selectAll();
    // Each typed character sends only the up-down's id; there may be several commands, but at
    // least one must come.
    QTest::keyClicks(upDown->textField(), "500");
    for (std::uint32_t command : m_window->commands)
        EXPECT_EQ(command, static_cast<std::uint32_t>(kUpDownId));
    EXPECT_FALSE(m_window->commands.empty());
    m_window->commands.clear();
    // Tab moves the focus out; 500, beyond the top of 100, is clamped to 100 at that moment, and
    // the clamp sends the up-down's id once.
    QTest::keyClick(upDown->textField(), Qt::Key_Tab);
    EXPECT_EQ(upDown->textField()->text(), "100");
    EXPECT_EQ(m_window->commands, own);

    upDown->textField()->setFocus();
    VD_WAIT_UNTIL(upDown->textField()->hasFocus());
    m_window->commands.clear();
    // Down lowers 100 by one step to 90; a value set by a key names only the field, id + 1,
    // without the up-down's own id.
    QTest::keyClick(upDown->textField(), Qt::Key_Down);
    EXPECT_EQ(upDown->textField()->text(), "90");
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{static_cast<std::uint32_t>(kUpDownId + 1)});
}

TEST_F(ControlApiChoices, a_read_only_up_down_and_the_unplaced_forms) {
    LTextInputStyle style;
    // The style's readOnly flag reaches the up-down's text field.
    style.readOnly = true;
    LCocoaInputUpDownImpl* upDown = LCreateUpDownDefaultRect(W(), kUpDownId, &style);
    ASSERT_TRUE(upDown);
    EXPECT_TRUE(upDown->textField()->isReadOnly());
    // Made without a rectangle, the up-down sits at (0, -300), above the visible area, and is 13
    // wide.
    EXPECT_EQ(upDown->geometry().topLeft(), QPoint(0, -300));
    EXPECT_EQ(upDown->width(), 13);

    // The slider is also made unplaced: at (0, -300), 500 by 30, and found under its id.
    LCocoaVolumeSliderImpl* slider = LCreateVolumeSlider(W(), kOtherId);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->geometry(), QRect(0, -300, 500, 30));
    EXPECT_EQ(LGetControl(m_window->RootView(), kOtherId), slider);
}

TEST_F(ControlApiChoices, a_control_command_goes_to_the_control_or_its_document_view) {
    // dynamic_cast gives null for a control of another kind, and the assert then stops the test.
    auto* field = dynamic_cast<LCocoaTextInputImpl*>(LCreateTextInput(W(), kOtherId, nullptr, 10, 10, 100));
    ASSERT_TRUE(field);
    // The control command replaces the id the field sends when it is edited.
    LSetControlCommand(W(), kOtherId, 7001);
    field->setFocus();
    VD_WAIT_UNTIL(field->hasFocus());
    m_window->commands.clear();
    // Two typed characters give three commands: one as editing begins, then one for each change.
    QTest::keyClicks(field, "ab");
    // Editing begins (7001), then each typed change sends it again.
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{7001, 7001, 7001}));

    // A scroll view under id 5630 holds a document widget; a control command set by the scroll
    // view's id lands on the document under the control key, and the scroll view itself keeps
    // kNoCommand.
    auto* scroll = new LCustomCocoaScrollView(m_window->RootView(), 5630);
    auto* document = new QWidget;
    scroll->SetSubView(document);
    LSetControlCommand(W(), 5630, 7002);
    EXPECT_EQ(LGetViewCommandId(document, LCommandKey::kControl), 7002u);
    EXPECT_EQ(LGetViewCommandId(scroll, LCommandKey::kControl), kNoCommand);
    LSetControlCommand(W(), 999, 7003);  // missing: nothing
}

TEST_F(ControlApiChoices, image_controls_are_made_from_pixels_and_show_their_images) {
    // Images are read from the folder's tiff subfolder by resource number, as <number>.tiff;
    // convert draws 401 in plain red and 402 in plain blue.
    const std::string folder = vd::test::MakeTempDir("images");
    std::filesystem::create_directories(folder + "/tiff");
    ASSERT_TRUE(vd::test::ToolsPresentOrFailInCi({"convert"}));
    vd::test::RunTool({"convert", "-size", "16x16", "xc:#ff0000", folder + "/tiff/401.tiff"});
    vd::test::RunTool({"convert", "-size", "16x16", "xc:#0000ff", folder + "/tiff/402.tiff"});
    LSetImageResourceFolder(folder.c_str());

    // Positions are passed in pixels while geometry is in logical units, so each value is
    // multiplied by the scale here and reads back as 10, 20, 16 by 16.
    const double scale = W()->GetScaleFactor();
    LCocoaImageControlImpl* image = LCreateImageControlWithResource(W(), kOtherId, 401, int(10 * scale),
                                                                    int(20 * scale), int(16 * scale), int(16 * scale));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->geometry(), QRect(10, 20, 16, 16));
    EXPECT_EQ(LGetControl(m_window->RootView(), kOtherId), image);
    ASSERT_TRUE(image->HasImage());
    QImage shown = image->grab().toImage();
    // Pixel (8, 8) is the middle of the 16-by-16 control, away from any edge.
    EXPECT_EQ(QColor(shown.pixel(8, 8)), QColor(255, 0, 0));
    // Setting resource 402 replaces the shown image, so the middle pixel turns blue.
    LSetImageControlResource(W(), kOtherId, 402);
    shown = image->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(8, 8)), QColor(0, 0, 255));

    // An image built from pixels in memory replaces the resource image the same way.
    LGuiImage green;
    QImage pixels(16, 16, QImage::Format_RGB32);
    pixels.fill(QColor(0, 255, 0));
    green.SetImage(pixels);
    LSetImageControlImage(W(), kOtherId, green);
    shown = image->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(8, 8)), QColor(0, 255, 0));

    // With no placement and no image, HasImage is false and the control takes 500 by 30 pixels at
    // (0, -300); its logical size is therefore 500 and 30 divided by the scale and rounded.
    LCocoaImageControlImpl* empty = LCreateImageControlUnplaced(W(), kOtherId + 1);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->HasImage());
    EXPECT_EQ(empty->geometry(), QRect(0, -300, int(std::lround(500 / scale)), int(std::lround(30 / scale))));
    // 40 by 30 pixels, scaled in, read back as a logical 40 by 30.
    LCocoaImageControlImpl* placed = LCreateImageControl(W(), kOtherId + 2, 0, 0, int(40 * scale), int(30 * scale));
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->size(), QSize(40, 30));
    // Clears the folder so that later tests don't read these images.
    LSetImageResourceFolder(nullptr);
}

TEST_F(ControlApiChoices, an_image_control_counts_its_pixels_from_the_top_of_the_client_area) {
    // Above the root view of a top-level window lies its toolbar; an image
    // control asked for at y pixels sits y pixels below the window's top.
    auto* toolbar = new QWidget;
    toolbar->setFixedHeight(24);
    m_window->SetToolbarView(toolbar);
    toolbar->show();
    // Waits until layout puts the root view 24 pixels below the window top, the toolbar's fixed
    // height.
    VD_WAIT_EQ(m_window->RootView()->mapTo(m_window->NativeWindow(), QPoint(0, 0)).y(), 24);
    ASSERT_GT(W()->ToolbarHeight(), 0);
    const double scale = W()->GetScaleFactor();
    LCocoaImageControlImpl* image =
        LCreateImageControl(W(), kOtherId, int(10 * scale), int(50 * scale), int(20 * scale), int(20 * scale));
    ASSERT_TRUE(image);
    // Mapped into window coordinates the control lies at (10, 50), so within the root view its y
    // is 50 - 24 = 26.
    EXPECT_EQ(image->mapTo(m_window->NativeWindow(), QPoint(0, 0)), QPoint(10, 50));
    EXPECT_EQ(image->size(), QSize(20, 20));
}

}  // namespace
