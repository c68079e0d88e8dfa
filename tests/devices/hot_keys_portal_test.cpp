// The hot keys of the settings registered through a stub desktop portal on
// a private session bus: the handler takes the portal where it offers global
// shortcuts, each entry's key goes to it as the shortcut's trigger with the
// entry's command as its description, the desktop's activation becomes the
// entry's command, and what the desktop declines is written to the debug log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/hot_keys.h"
#include "devices/hot_keys_registration.h"
#include "foundation/debug_log.h"
#include "foundation/settings_store.h"
#include "platform/hotkeys/hot_key_service.h"
#include "platform/hotkeys/portal_shortcuts.h"
#include "tests/devices/hot_key_entries_support.h"
#include "tests/platform/hotkeys/portal_stub.h"

namespace {

using vd::test::PortalStub;
using vd::test::PumpEventsUntil;
using Asked = PortalStub::Asked;
using Command = std::pair<int, bool>;

// SetUp skips the test when dbus-daemon or the Python dbus and gi modules are missing, starts a
// session bus, and writes the sample entries, one of which has no key.
class HotKeysThroughThePortal : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("dbus-daemon");
        VD_REQUIRE_PYTHON_MODULES("dbus", "gi");
        ASSERT_TRUE(vd::test::StartProgramSessionBus()) << "dbus-daemon did not start";
        vd::test::WriteSampleHotKeyEntries();
    }
    // The client goes first because it holds a pointer to the handler; the stub is stopped last so
    // nothing is left calling into it.
    void TearDown() override {
        m_client.reset();
        m_handler.reset();
        m_stub.Stop();
    }

    // An empty string from Start means the stub runs; modes such as "decline=CTRL+k" set what it
    // answers. The backend check must pass before Settle can treat the service as PortalShortcuts.
    void Open(const std::vector<std::string>& modes = {}) {
        ASSERT_EQ(m_stub.Start(modes), "");
        m_handler = std::make_unique<LHotKeyEventHandlerAppLevel>();
        ASSERT_EQ(m_handler->Backend(), vd::hotkeys::Backend::kDesktopPortal);
        m_client = std::make_unique<LHotKeyCommandClient>(m_handler.get(), &m_listener);
    }
    bool Settle() {
        auto& portal = static_cast<vd::hotkeys::PortalShortcuts&>(m_handler->Service());
        // Returns false if the pump gives up before the portal reports it has no requests left
        // outstanding.
        return PumpEventsUntil([&] { return portal.Settled(); });
    }
    // The trigger is mapped to the id the handler bound it under; a press and then a release are
    // sent, and whatever arrived within the pump is returned, so a timeout shows as a short list.
    std::vector<Command> PressAndWait(const std::string& trigger) {
        m_listener.commands.clear();
        const std::string id = m_stub.IdOf(trigger);
        EXPECT_FALSE(id.empty()) << trigger;
        EXPECT_EQ(m_stub.Press(id, true), "");
        EXPECT_EQ(m_stub.Press(id, false), "");
        PumpEventsUntil([&] { return m_listener.commands.size() >= 2; });
        return m_listener.commands;
    }

    PortalStub m_stub;
    vd::test::HotKeyCommandLog m_listener;
    std::unique_ptr<LHotKeyEventHandlerAppLevel> m_handler;
    std::unique_ptr<LHotKeyCommandClient> m_client;
};

TEST_F(HotKeysThroughThePortal, the_keys_of_the_settings_are_bound_with_their_commands_and_run_them) {
    Open();
    EXPECT_EQ(LHotKeysUnavailableReason(), "");
    const LHotKeyRegisterReport report = m_client->RegisterAll();
    EXPECT_TRUE(report.available);
    // Three, not four: entry "3" has no key and is not bound.
    EXPECT_EQ(report.registered, 3);
    ASSERT_TRUE(Settle());
    std::vector<Asked> asked = m_stub.LastBound();
    ASSERT_EQ(asked.size(), 3u);
    // Ids are chosen by the handler, so they are taken from the stub's record and only description
    // and trigger are checked; modifiers are upper case and the key lower case, so Ctrl+Shift+R
    // becomes "CTRL+SHIFT+r".
    const std::vector<Asked> expected = {{asked[0].id, "Record", "CTRL+SHIFT+r"},
                                         {asked[1].id, "Stop", "CTRL+k"},
                                         {asked[2].id, "Next Dictation", "CTRL+ALT+t"}};
    EXPECT_EQ(asked, expected);

    // Ctrl+K belongs to entry "2", whose command is 17; both the press and the release reach the
    // listener.
    EXPECT_EQ(PressAndWait("CTRL+k"), (std::vector<Command>{{17, true}, {17, false}}));
    EXPECT_EQ(PressAndWait("CTRL+ALT+t"), (std::vector<Command>{{22, true}, {22, false}}));

    // The switch command: off closes the session, on binds the keys again.
    EXPECT_FALSE(LHotKeysToggle(*m_client));
    ASSERT_TRUE(Settle());
    // Settle alone does not show the session was closed, so the test waits for Close to be the
    // stub's latest call.
    ASSERT_TRUE(PumpEventsUntil([&] { return m_stub.CallNames().back() == "Close"; }));
    EXPECT_TRUE(LHotKeysToggle(*m_client));
    ASSERT_TRUE(Settle());
    // Switching on again opens a fresh session and binds again, rather than reusing the closed
    // one.
    EXPECT_EQ(m_stub.CallNames(),
              (std::vector<std::string>{"CreateSession", "BindShortcuts", "Close", "CreateSession", "BindShortcuts"}));
    EXPECT_EQ(PressAndWait("CTRL+SHIFT+r"), (std::vector<Command>{{3, true}, {3, false}}));
}

TEST_F(HotKeysThroughThePortal, a_key_the_desktop_declines_is_written_to_the_debug_log) {
    const std::string log = vd::test::MakeTempDir("log") + "/debug.txt";
    // The log path is set before the handler exists, so its registration messages go to the file;
    // clearing it after Settle lets the file be read complete.
    LDebugLog::Program().SetPath(log.c_str());
    Open({"decline=CTRL+k"});
    m_client->RegisterAll();
    ASSERT_TRUE(Settle());
    LDebugLog::Program().SetPath("");
    const std::string written = vd::test::ReadFileBytes(log);
    // The message names both the declined trigger and its entry's command.
    EXPECT_NE(written.find("Hot keys: The desktop did not take the hot key CTRL+k (Stop)."), std::string::npos)
        << written;
    // A declined key does not stop the other keys: Record still works.
    EXPECT_EQ(PressAndWait("CTRL+SHIFT+r"), (std::vector<Command>{{3, true}, {3, false}}));
}

}  // namespace
