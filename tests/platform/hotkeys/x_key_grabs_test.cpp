// The X key grabs against a real X server (Xvfb), with xdotool typing while
// another client has the focus: each key value reaches its grab as the key
// xdotool names, Caps Lock and Num Lock do not stop it, a held key presses
// once, and a combination another client holds is refused on its own.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/hotkeys/x_key_grabs.h"
#include "tests/platform/hotkeys/x_test_server.h"

namespace {

using vd::hotkeys::GrabResult;
using vd::hotkeys::XKeyGrabs;
using vd::test::XTestServer;

using Event = std::pair<std::uint32_t, bool>;

class XKeyGrabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("Xvfb", "xdotool");
        ASSERT_EQ(vd::test::StartFocusedXServer(m_server), "");
        m_grabs = std::make_unique<XKeyGrabs>([this](std::uint32_t id, bool pressed) {
            m_events.push_back({id, pressed});
        });
        ASSERT_TRUE(m_grabs->IsAvailable());
    }
    void TearDown() override {
        m_grabs.reset();
        m_server.reset();
    }

    // Types the keys and waits for count events.
    std::vector<Event> TypeAndWait(const std::vector<std::string>& xdotool, std::size_t count) {
        m_events.clear();
        EXPECT_EQ(m_server->Type(xdotool).exitCode, 0);
        XTestServer::PumpUntil([&] { return m_events.size() >= count; });
        return m_events;
    }

    std::unique_ptr<XTestServer> m_server;
    std::unique_ptr<XKeyGrabs> m_grabs;
    std::vector<Event> m_events;
};

TEST_F(XKeyGrabsTest, each_key_value_is_the_key_xdotool_names) {
    struct Case {
        std::uint32_t keyValue;
        const char* typed;
    };
    const Case cases[] = {
        {0x30052, "ctrl+shift+r"},             // Command+Shift+R
        {0x60000000, "F5"},                    // Mac code 0x60: F5
        {0x24000000 | 0x80000, "alt+Return"},  // Option+Return
        {0x100000 | '1', "super+1"},           // Control (Meta) + 1
        {0x20000 | '!', "shift+exclam"},       // a shifted character: its own key with Shift
        {0x7B000000 | 0x10000, "ctrl+Left"},   // Command+Left arrow
        {0x52000000, "KP_0"},                  // keypad 0
    };
    std::uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(m_grabs->Grab(id, c.keyValue), GrabResult::kGrabbed) << m_grabs->LastError();
        const std::vector<Event> events = TypeAndWait({"key", c.typed}, 2);
        EXPECT_EQ(events, (std::vector<Event>{{id, true}, {id, false}}));
        m_grabs->Release(id);
        ++id;
    }
}

TEST_F(XKeyGrabsTest, caps_lock_and_num_lock_do_not_stop_a_binding) {
    ASSERT_EQ(m_grabs->Grab(7, 0x30052), GrabResult::kGrabbed);
    const std::vector<std::vector<std::string>> locks = {
        {"key", "Caps_Lock"}, {"key", "Num_Lock"}, {"key", "Caps_Lock"}};
    for (const auto& lock : locks) {
        ASSERT_EQ(m_server->Type(lock).exitCode, 0);
        const std::vector<Event> events = TypeAndWait({"key", "ctrl+shift+r"}, 2);
        EXPECT_EQ(events, (std::vector<Event>{{7, true}, {7, false}}));
    }
}

TEST_F(XKeyGrabsTest, a_held_key_presses_once) {
    ASSERT_EQ(m_grabs->Grab(3, 0x10000 | 'K'), GrabResult::kGrabbed);
    // Pressing a key that is already down is what the server's auto-repeat does.
    const std::vector<Event> events =
        TypeAndWait({"keydown", "ctrl+k", "keydown", "k", "keydown", "k", "keyup", "k", "keyup", "ctrl"}, 2);
    m_server->Settle();
    EXPECT_EQ(m_events, (std::vector<Event>{{3, true}, {3, false}}));
}

TEST_F(XKeyGrabsTest, a_combination_another_client_holds_is_refused_alone) {
    Display* other = XOpenDisplay(m_server->Display().c_str());
    ASSERT_TRUE(other);
    const KeyCode t = XKeysymToKeycode(other, 't');
    XGrabKey(other, t, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    EXPECT_EQ(m_grabs->Grab(1, 0x10000 | 0x80000 | 'T'), GrabResult::kRefused);
    EXPECT_FALSE(m_grabs->LastError().empty());
    ASSERT_EQ(m_grabs->Grab(2, 0x30052), GrabResult::kGrabbed);
    EXPECT_EQ(TypeAndWait({"key", "ctrl+alt+t", "ctrl+shift+r"}, 2), (std::vector<Event>{{2, true}, {2, false}}));
    XCloseDisplay(other);
}

TEST_F(XKeyGrabsTest, a_released_binding_gets_nothing_more) {
    ASSERT_EQ(m_grabs->Grab(1, 0x30052), GrabResult::kGrabbed);
    ASSERT_EQ(m_grabs->Grab(2, 0x10000 | 'K'), GrabResult::kGrabbed);
    m_grabs->Release(1);
    // The second binding's events come after whatever the first would have sent.
    EXPECT_EQ(TypeAndWait({"key", "ctrl+shift+r", "ctrl+k"}, 2), (std::vector<Event>{{2, true}, {2, false}}));
}

TEST_F(XKeyGrabsTest, a_binding_follows_its_character_when_the_layout_changes) {
    VD_REQUIRE_TOOLS("setxkbmap");
    ASSERT_EQ(m_grabs->Grab(1, 0x10000 | 'Z'), GrabResult::kGrabbed);
    ASSERT_EQ(m_grabs->Grab(2, 0x10000 | 'K'), GrabResult::kGrabbed);
    EXPECT_EQ(TypeAndWait({"key", "ctrl+z"}, 2), (std::vector<Event>{{1, true}, {1, false}}));
    // The German layout swaps Y and Z: Ctrl+Z is now on the other key, and
    // the key that typed Z before types Y and is no hot key any more.
    const vd::test::ToolResult german = vd::test::RunTool({"env", "DISPLAY=" + m_server->Display(), "setxkbmap", "de"});
    ASSERT_EQ(german.exitCode, 0) << german.err;
    EXPECT_EQ(TypeAndWait({"key", "ctrl+y", "ctrl+k"}, 2), (std::vector<Event>{{2, true}, {2, false}}));
    EXPECT_EQ(TypeAndWait({"key", "ctrl+z"}, 2), (std::vector<Event>{{1, true}, {1, false}}));
}

TEST_F(XKeyGrabsTest, a_lost_x_server_ends_the_hot_keys_not_the_program) {
    ASSERT_EQ(m_grabs->Grab(1, 0x30052), GrabResult::kGrabbed);
    m_server.reset();
    ASSERT_TRUE(XTestServer::PumpUntil([&] { return !m_grabs->IsAvailable(); }));
    EXPECT_EQ(m_grabs->Grab(2, 0x10000 | 'K'), GrabResult::kNotAvailable);
    m_grabs->Release(1);
    m_grabs.reset();
}

TEST(XKeyGrabsWithoutDisplay, nothing_is_available_and_nothing_grabbed) {
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    XKeyGrabs grabs([](std::uint32_t, bool) {});
    EXPECT_FALSE(grabs.IsAvailable());
    EXPECT_EQ(grabs.Grab(1, 0x30052), GrabResult::kNotAvailable);
    EXPECT_FALSE(grabs.LastError().empty());
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
