// The hot keys of the settings registered on a real X server (Xvfb) and typed
// with xdotool while another client has the focus: a press reaches the
// client with the entry's ordinal and the listener with its command.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/hot_keys.h"
#include "devices/hot_keys_registration.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "tests/devices/hot_key_entries_support.h"
#include "tests/platform/hotkeys/x_test_server.h"

namespace {

using vd::test::XTestServer;
using Event = std::pair<std::uint32_t, bool>;

// Shorter local names for the shared key codes.
constexpr std::uint32_t kCtrlShiftR = vd::test::kHotKeyCtrlShiftR;
constexpr std::uint32_t kCtrlK = vd::test::kHotKeyCtrlK;

// Notes every press and release with the ordinal the handler reports.
class RecordingClient : public LHotKeyClient {
public:
    using LHotKeyClient::LHotKeyClient;
    void OnHotKeyPressed(std::uint32_t ordinal) override { events.push_back({ordinal, true}); }
    void OnHotKeyReleased(std::uint32_t ordinal) override { events.push_back({ordinal, false}); }
    std::vector<Event> events;
};

class HotKeyRegistration : public ::testing::Test {
protected:
    // The test is skipped without Xvfb or xdotool; the entries are written before the handler is
    // made.
    void SetUp() override {
        VD_REQUIRE_TOOLS("Xvfb", "xdotool");
        ASSERT_EQ(vd::test::StartFocusedXServer(m_server), "");
        vd::test::WriteSampleHotKeyEntries();
        m_handler = std::make_unique<LHotKeyEventHandlerAppLevel>();
    }
    void TearDown() override {
        // The handler is released while its X server is still running.
        m_handler.reset();
        m_server.reset();
    }

    // xdotool's exit code must be 0, or the keys never reached the server.
    void Type(const std::vector<std::string>& keys) { EXPECT_EQ(m_server->Type(keys).exitCode, 0); }

    std::unique_ptr<XTestServer> m_server;
    std::unique_ptr<LHotKeyEventHandlerAppLevel> m_handler;
};

TEST_F(HotKeyRegistration, a_press_reaches_the_client_with_the_entry_ordinal) {
    RecordingClient client(m_handler.get());
    const LHotKeyRegisterReport report = client.RegisterAll();
    EXPECT_TRUE(report.available);
    // Entry "3" has no key, so four entries yield three registrations and nothing refused.
    EXPECT_EQ(report.registered, 3);
    EXPECT_TRUE(report.notRegistered.empty());

    // Ordinals: "0" -> 0, "2" -> 1, "3" -> 2 (no key), "4" -> 3.
    Type({"key", "ctrl+shift+r"});
    ASSERT_TRUE(XTestServer::PumpUntil([&] { return client.events.size() >= 2; }));
    EXPECT_EQ(client.events, (std::vector<Event>{{0, true}, {0, false}}));

    client.events.clear();
    // Ctrl+Shift+R is typed with Caps Lock on and must still reach ordinal 0; Caps Lock is off
    // again before Ctrl+Alt+T.
    Type({"key", "Caps_Lock", "ctrl+shift+r", "Caps_Lock", "ctrl+alt+t"});
    ASSERT_TRUE(XTestServer::PumpUntil([&] { return client.events.size() >= 4; }));
    EXPECT_EQ(client.events, (std::vector<Event>{{0, true}, {0, false}, {3, true}, {3, false}}));

    // After unregistering, Ctrl+Shift+R sends nothing; a binding registered
    // again afterwards shows the events have been read.
    client.UnregisterAll();
    EXPECT_EQ(m_handler->RegistrationCount(), 0u);
    // Registered directly under ordinal 1, so a press of Ctrl+K is reported as 1.
    ASSERT_EQ(m_handler->Register(&client, 1, kCtrlK), kLHotKeyRegistered);
    client.events.clear();
    Type({"key", "ctrl+shift+r", "ctrl+k"});
    ASSERT_TRUE(XTestServer::PumpUntil([&] { return client.events.size() >= 2; }));
    EXPECT_EQ(client.events, (std::vector<Event>{{1, true}, {1, false}}));
}

TEST_F(HotKeyRegistration, a_press_becomes_the_entry_command_for_the_listener) {
    vd::test::HotKeyCommandLog listener;
    LHotKeyCommandClient client(m_handler.get(), &listener);
    client.RegisterAll();
    // Ctrl+K comes from entry "2" (command 17) and Ctrl+Shift+R from entry "0" (command 3), and
    // the commands arrive in typing order.
    Type({"key", "ctrl+k", "ctrl+shift+r"});
    ASSERT_TRUE(XTestServer::PumpUntil([&] { return listener.commands.size() >= 4; }));
    EXPECT_EQ(listener.commands, (std::vector<std::pair<int, bool>>{{17, true}, {17, false}, {3, true}, {3, false}}));
}

TEST_F(HotKeyRegistration, the_switch_command_flips_enabled_and_the_registrations) {
    RecordingClient client(m_handler.get());
    // Enabled is cleared first; the first toggle still returns false and stores "0", so the empty
    // value counts as enabled.
    ASSERT_TRUE(LSettingsWrite(kLHotKeySection, "Enabled", ""));
    client.RegisterAll();
    struct Step {
        bool enabled;
        const char* stored;
        std::size_t registrations;
    };
    // Each toggle flips the state, stores it as "0" or "1", and drops or restores all three
    // registrations.
    for (const Step step : {Step{false, "0", 0}, Step{true, "1", 3}, Step{false, "0", 0}}) {
        EXPECT_EQ(LHotKeysToggle(client), step.enabled);
        char stored[kLSettingsTextSize];
        LSettingsRead(kLHotKeySection, "Enabled", "", stored);
        EXPECT_STREQ(stored, step.stored);
        EXPECT_EQ(m_handler->RegistrationCount(), step.registrations);
    }
}

TEST_F(HotKeyRegistration, a_combination_held_by_another_client_is_not_registered_alone) {
    // A second connection to the same server grabs Ctrl+Alt+T on the root window (Mod1 is Alt);
    // XSync makes sure the grab is in place before the handler tries.
    Display* other = XOpenDisplay(m_server->Display().c_str());
    ASSERT_TRUE(other);
    XGrabKey(other, XKeysymToKeycode(other, 't'), ControlMask | Mod1Mask, DefaultRootWindow(other), False,
             GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    RecordingClient client(m_handler.get());
    const LHotKeyRegisterReport report = client.RegisterAll();
    EXPECT_EQ(report.registered, 2);
    // The refused entry is reported by ordinal 3, while the other two stay registered.
    EXPECT_EQ(report.notRegistered, (std::vector<std::uint32_t>{3}));
    Type({"key", "ctrl+alt+t", "ctrl+k"});
    ASSERT_TRUE(XTestServer::PumpUntil([&] { return client.events.size() >= 2; }));
    // Ctrl+Alt+T goes to the other client, so only Ctrl+K's ordinal 1 arrives.
    EXPECT_EQ(client.events, (std::vector<Event>{{1, true}, {1, false}}));
    XCloseDisplay(other);
}

TEST(HotKeyRegistrationWithoutDisplay, registration_reports_not_available) {
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    // Without DISPLAY the handler has no X server to reach.
    unsetenv("DISPLAY");
    // MaxID of 1 makes entry 0 the only one in range, so WriteHotKeyEntry does not raise it.
    ASSERT_TRUE(LSettingsKey::ForPath(kLHotKeyDetailsPath).SetValue("MaxID", "1"));
    vd::test::WriteHotKeyEntry(0, 3, kCtrlShiftR);
    LHotKeyEventHandlerAppLevel handler;
    RecordingClient client(&handler);
    EXPECT_FALSE(handler.IsAvailable());
    const LHotKeyRegisterReport report = client.RegisterAll();
    EXPECT_FALSE(report.available);
    EXPECT_EQ(report.registered, 0);
    // A direct registration gives the same answer as RegisterAll and adds nothing.
    EXPECT_EQ(handler.Register(&client, 0, kCtrlShiftR), kLHotKeyNotAvailable);
    EXPECT_EQ(handler.RegistrationCount(), 0u);
    EXPECT_TRUE(handler.Result().HasText());
    // The handler's result text, its unavailable reason and the program's failure text all carry
    // the same reason.
    EXPECT_EQ(std::string(handler.Result().Text()), handler.UnavailableReason());
    EXPECT_STREQ(LFailureText(), handler.Result().Text());
    // DISPLAY is put back only if it was set before.
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
