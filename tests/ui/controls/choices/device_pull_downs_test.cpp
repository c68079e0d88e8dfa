// The record-device pull-downs over a test sound system of two ALSA "file"
// PCMs, one mono and one stereo (no hardware): the device list shows every
// input device with the record device selected; picking the stereo device
// as a user does fills "Channel 1", "Channel 2", the mono one "Default"; what
// was picked, stored as "RecordDevice", is selected again in a new process.
#include "ui/controls/choices/device_pull_downs.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/settings_store.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/support/child_test.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/choices/pull_down.h"
#include "ui/window/cocoa_window.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kDeviceId = 410;
constexpr std::int64_t kChannelId = 411;

// A capture PCM reading in.raw through ALSA's file plug-in over the slave.
std::string FilePcm(const std::string& name, const std::string& description, const std::string& slave,
                    const std::string& dir) {
    return "pcm." + name + " {\n  type file\n  slave.pcm " + slave + "\n  infile \"" + dir + "/in.raw\"\n  file \"" +
           dir + "/" + name + ".raw\"\n  format \"raw\"\n  hint { show on description \"" + description + "\" }\n}\n";
}

// "null" takes any channel count (the device lists count that as stereo);
// a multi PCM with one binding over it takes exactly one channel.
constexpr char kMonoSlave[] = "{ type multi slaves.a { pcm \"null\" channels 1 } bindings.0 { slave a channel 0 } }";

std::string& SoundDir() {
    static std::string dir = vd::test::MakeTempDir("alsa");
    return dir;
}

// The configuration of the two devices; with a device plugged in, a third
// listed before them.
void WriteSoundSystem(bool plugged) {
    const std::string& dir = SoundDir();
    std::string conf = "</usr/share/alsa/alsa.conf>\n";
    if (plugged) conf += FilePcm("vdplugged", "Vantrel plugged in", "\"null\"", dir);
    conf += FilePcm("vdmono", "Vantrel mono microphone", kMonoSlave, dir) +
            FilePcm("vdstereo", "Vantrel stereo recorder", "\"null\"", dir);
    vd::test::WriteFileBytes(dir + "/asound.conf", conf);
    // ALSA reads its configuration again when the file's time (in whole
    // seconds) has changed: each version gets a time of its own.
    static time_t stamp = time(nullptr);
    stamp += 10;
    struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
    utimensat(AT_FDCWD, (dir + "/asound.conf").c_str(), times, 0);
}

// Set up once per process, before the first ALSA call.
void SetUpSoundSystem() {
    static bool done = [] {
        WriteSoundSystem(false);
        vd::test::WriteFileBytes(SoundDir() + "/in.raw", std::string(4096, '\0'));
        setenv("ALSA_CONFIG_PATH", (SoundDir() + "/asound.conf").c_str(), 1);
        return true;
    }();
    (void)done;
}

// A recording page: picking a device fills the channels, as the program's
// pages do.
class DevicePage : public CountingWindow {
public:
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        if (command == kDeviceId) LPullDownListFillInputChannels(this, kDeviceId, kChannelId);
        CountingWindow::OnCommand(command, detail);
    }
};

std::vector<std::string> Items(LWindow* window, std::int64_t id) {
    auto* list = dynamic_cast<LCocoaPullDownListImpl*>(LGetControl(window->RootView(), id));
    std::vector<std::string> items;
    for (int i = 0; list && i < LLogicalCount(list); ++i)
        items.push_back(list->getItemTitleAtIndex(i).toStdString());
    return items;
}

class DevicePullDowns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetUpSoundSystem();
        vd::test::GuiApp();
    }
    void SetUp() override {
        m_window = std::make_unique<DevicePage>();
        ASSERT_TRUE(m_window->CreateNativeWindowResizable(400, 200, nullptr));
        m_window->FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->NativeWindow()));
        ASSERT_TRUE(LCreatePullDownList(m_window.get(), kDeviceId, 10, 10, 300, 22));
        ASSERT_TRUE(LCreatePullDownList(m_window.get(), kChannelId, 10, 50, 300, 22));
        m_mono = LFindRecordDeviceByName("vdmono");
        m_stereo = LFindRecordDeviceByName("vdstereo");
        ASSERT_GE(m_mono, 0);
        ASSERT_GE(m_stereo, 0);
    }
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // Opens the list and clicks the item, as a user picks one.
    void Pick(std::int64_t id, int target) {
        auto* list = dynamic_cast<LCocoaPullDownListImpl*>(LGetControl(m_window->RootView(), id));
        ASSERT_TRUE(list);
        list->showPopup();
        QAbstractItemView* items = list->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(items->window()));
        QRect rect = items->visualRect(items->model()->index(LLogicalToRow(list, target), 0));
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_EQ(LPullDownListGetSelectedIndex(m_window.get(), id), target);
    }
    std::unique_ptr<DevicePage> m_window;
    int m_mono = -1;
    int m_stereo = -1;
};

TEST_F(DevicePullDowns, the_device_list_shows_every_input_device_with_the_record_device_selected) {
    LFillRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId, LMakeRecordDevice("vdmono", 0));
    std::vector<std::string> devices = Items(m_window.get(), kDeviceId);
    EXPECT_EQ(devices, LListRecordDeviceNames());
    EXPECT_EQ(LPullDownListGetSelectedIndex(m_window.get(), kDeviceId), m_mono);
    char text[260];
    EXPECT_STREQ(LPullDownListGetSelectedText(m_window.get(), kDeviceId, text), "Vantrel mono microphone");
    EXPECT_EQ(Items(m_window.get(), kChannelId), (std::vector<std::string>{"Default"}));
    EXPECT_EQ(LPullDownListGetSelectedIndex(m_window.get(), kChannelId), 0);
    // Filling again does not add to the list.
    LFillRecordDevicePullDown(m_window.get(), kDeviceId, LMakeRecordDevice("vdstereo", 0));
    EXPECT_EQ(Items(m_window.get(), kDeviceId).size(), devices.size());
    EXPECT_EQ(LPullDownListGetSelectedIndex(m_window.get(), kDeviceId), m_stereo);
}

TEST_F(DevicePullDowns, picking_the_stereo_device_fills_two_channels_and_reads_back_the_pick) {
    LFillRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId, LMakeRecordDevice("vdmono", 0));
    Pick(kDeviceId, m_stereo);
    EXPECT_EQ(Items(m_window.get(), kChannelId), (std::vector<std::string>{"Channel 1", "Channel 2"}));
    EXPECT_EQ(LPullDownListGetSelectedIndex(m_window.get(), kChannelId), 0);
    Pick(kChannelId, 1);
    LSoundRecordDevice picked = LReadRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId);
    EXPECT_EQ(picked.index, m_stereo);
    EXPECT_EQ(picked.alsaName, "vdstereo");
    EXPECT_EQ(picked.channel, 1);
    EXPECT_EQ(picked.multiChannel, 1);
    // And back to the mono one: one channel, no multi-channel flag.
    Pick(kDeviceId, m_mono);
    EXPECT_EQ(Items(m_window.get(), kChannelId), (std::vector<std::string>{"Default"}));
    picked = LReadRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId);
    EXPECT_EQ(picked.alsaName, "vdmono");
    EXPECT_EQ(picked.channel, 0);
    EXPECT_EQ(picked.multiChannel, 0);
}

TEST_F(DevicePullDowns, the_stored_record_device_is_selected_again_in_a_new_process) {
    LFillRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId, LMakeRecordDevice("vdmono", 0));
    Pick(kDeviceId, m_stereo);
    Pick(kChannelId, 1);
    ASSERT_TRUE(LWriteRecordDeviceSetting(LReadRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId)));
    std::vector<int> got = vd::test::RunChild("devices", "DevicePullDowns.child_fills_from_the_settings",
                                              {std::string("VD_TEST_CONFIG=") + std::getenv("XDG_CONFIG_HOME")});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], m_stereo);
    EXPECT_EQ(got[1], 1);
    EXPECT_EQ(got[2], 2);  // channel items
}

VD_CHILD_TEST_F(DevicePullDowns, child_fills_from_the_settings, vd::test::IsChild("devices")) {
    setenv("XDG_CONFIG_HOME", std::getenv("VD_TEST_CONFIG"), 1);
    LFillRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId, LReadRecordDeviceSetting());
    std::printf("RESULT %d %d %d\n", LPullDownListGetSelectedIndex(m_window.get(), kDeviceId),
                LPullDownListGetSelectedIndex(m_window.get(), kChannelId),
                static_cast<int>(Items(m_window.get(), kChannelId).size()));
}

TEST_F(DevicePullDowns, a_device_plugged_in_after_filling_does_not_change_what_the_pick_reads) {
    LFillRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId, LMakeRecordDevice("vdmono", 0));
    Pick(kDeviceId, m_stereo);
    WriteSoundSystem(true);
    int plugged = LFindRecordDeviceByName("vdplugged");
    LSoundRecordDevice picked = LReadRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId);
    int stereoNow = LFindRecordDeviceByName("vdstereo");
    WriteSoundSystem(false);
    ASSERT_GE(plugged, 0) << "the new device did not show";
    ASSERT_NE(stereoNow, m_stereo) << "the new device did not move the others";
    EXPECT_EQ(picked.alsaName, "vdstereo");
    EXPECT_EQ(picked.index, stereoNow);
}

TEST_F(DevicePullDowns, a_stored_device_that_is_gone_selects_the_default_and_nothing_selected_reads_as_default) {
    LSoundRecordDevice gone;
    gone.index = -1;
    gone.alsaName = "plughw:CARD=Gone,DEV=0";
    LFillRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId, gone);
    int defaultIndex = -1;
    std::string defaultName;
    LGetDefaultRecordDevice(&defaultIndex, &defaultName);
    EXPECT_EQ(LPullDownListGetSelectedIndex(m_window.get(), kDeviceId), defaultIndex);

    LPullDownListSelectIndex(m_window.get(), kDeviceId, -1);
    LPullDownListFillInputChannels(m_window.get(), kDeviceId, kChannelId);
    EXPECT_TRUE(Items(m_window.get(), kChannelId).empty());
    LSoundRecordDevice none = LReadRecordDevicePullDowns(m_window.get(), kDeviceId, kChannelId);
    EXPECT_EQ(none.index, -1);
    EXPECT_EQ(none.channel, 0);
    // Missing controls: nothing, and the default device.
    LFillRecordDevicePullDowns(m_window.get(), 998, 999, LMakeRecordDevice("vdmono", 0));
    EXPECT_EQ(LReadRecordDevicePullDowns(m_window.get(), 998, 999).index, -1);
}

}  // namespace
