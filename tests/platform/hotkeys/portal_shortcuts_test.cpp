// The desktop portal's global shortcuts against a stub portal on a private
// session bus: the portal is asked to bind each key as its preferred
// trigger with the command as its description, the desktop's activation of
// a shortcut is a press of its binding, and what the desktop declines,
// cancels or ends is reported. The choice between the portal, X grabs and
// none follows what the desktop offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/hotkeys/key_syms.h"
#include "platform/hotkeys/open_hot_key_service.h"
#include "platform/hotkeys/portal_shortcuts.h"
#include "tests/platform/hotkeys/portal_stub.h"
#include "tests/platform/hotkeys/x_test_server.h"

namespace {

using vd::hotkeys::Backend;
using vd::hotkeys::GrabResult;
using vd::hotkeys::PortalShortcuts;
using vd::test::PortalStub;
using vd::test::PumpEventsUntil;
using Event = std::pair<std::uint32_t, bool>;
using Asked = PortalStub::Asked;

constexpr std::uint32_t kCtrlShiftR = 0x10000 | 0x20000 | 'R';
constexpr std::uint32_t kF5 = 0x60000000;
constexpr std::uint32_t kCtrlK = 0x10000 | 'K';

class PortalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("dbus-daemon");
        VD_REQUIRE_PYTHON_MODULES("dbus", "gi");
        ASSERT_TRUE(vd::test::StartProgramSessionBus()) << "dbus-daemon did not start";
    }
    void TearDown() override {
        m_portal.reset();
        m_stub.Stop();
    }

    // The stub with its modes and a client of it.
    void Open(const std::vector<std::string>& modes = {}) {
        ASSERT_EQ(m_stub.Start(modes), "");
        ASSERT_TRUE(PortalShortcuts::Present());
        m_portal = std::make_unique<PortalShortcuts>(
            [this](std::uint32_t id, bool pressed) {
                m_events.push_back({id, pressed});
            },
            [this](const std::string& text) { m_notices.push_back(text); });
        ASSERT_TRUE(m_portal->IsAvailable());
    }
    bool Settle() {
        return PumpEventsUntil([&] { return m_portal->Settled(); });
    }
    // The desktop presses and lets go of the shortcut; waits for count events.
    std::vector<Event> PressAndWait(const std::string& id, std::size_t count) {
        m_events.clear();
        EXPECT_EQ(m_stub.Press(id, true), "");
        EXPECT_EQ(m_stub.Press(id, false), "");
        PumpEventsUntil([&] { return m_events.size() >= count; });
        return m_events;
    }

    PortalStub m_stub;
    std::unique_ptr<PortalShortcuts> m_portal;
    std::vector<Event> m_events;
    std::vector<std::string> m_notices;
};

TEST_F(PortalShortcutsTest, each_key_goes_to_the_portal_as_its_trigger_with_the_command_as_description) {
    Open();
    struct Case {
        std::uint32_t keyValue;
        const char* description;
        const char* trigger;  // as the shortcuts format writes it, xdotool's key name after the modifiers
    };
    const Case cases[] = {
        {kCtrlShiftR, "Record", "CTRL+SHIFT+r"},
        {kF5, "Play", "F5"},
        {0x24000000 | 0x80000, "Stop", "ALT+Return"},        // Option+Return
        {0x100000 | '1', "Rewind", "LOGO+1"},                // Control (Meta) + 1
        {0x20000 | '!', "Fast Forward", "SHIFT+exclam"},     // a shifted character: its own key with Shift
        {0x7B000000 | 0x10000, "Go to start", "CTRL+Left"},  // Command+Left arrow
        {0x52000000, "Go to end", "KP_0"},                   // keypad 0
        {0x10000 | 0x80000 | 0x20000 | 0x100000 | 'T', "", "CTRL+ALT+SHIFT+LOGO+t"},
    };
    std::vector<Asked> expected;
    std::uint32_t id = 1;
    for (const Case& c : cases) {
        ASSERT_EQ(m_portal->Grab(id++, c.keyValue, c.description), GrabResult::kGrabbed) << c.trigger;
        // Without a command the trigger describes the shortcut.
        expected.push_back({"", *c.description ? c.description : c.trigger, c.trigger});
    }
    // A key value that names no key is refused at once.
    EXPECT_EQ(m_portal->Grab(id, 0x10000), GrabResult::kNoKey);
    ASSERT_TRUE(Settle());

    EXPECT_EQ(m_stub.CallNames(), (std::vector<std::string>{"CreateSession", "BindShortcuts"}));
    std::vector<Asked> asked = m_stub.LastBound();
    ASSERT_EQ(asked.size(), expected.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_FALSE(asked[i].id.empty());
        expected[i].id = asked[i].id;
    }
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(m_stub.Calls().last()["parent"].toString(), QString());
    EXPECT_EQ(m_portal->BoundTriggers().size(), expected.size());
    EXPECT_TRUE(m_notices.empty());
}

TEST_F(PortalShortcutsTest, the_desktop_activating_a_shortcut_presses_its_binding_and_nothing_else_does) {
    Open();
    ASSERT_EQ(m_portal->Grab(7, kCtrlShiftR, "Record"), GrabResult::kGrabbed);
    ASSERT_EQ(m_portal->Grab(9, kF5, "Play"), GrabResult::kGrabbed);
    ASSERT_TRUE(Settle());
    const std::string record = m_stub.IdOf("CTRL+SHIFT+r");
    const std::string play = m_stub.IdOf("F5");
    ASSERT_FALSE(record.empty());

    EXPECT_EQ(PressAndWait(record, 2), (std::vector<Event>{{7, true}, {7, false}}));
    EXPECT_EQ(PressAndWait(play, 2), (std::vector<Event>{{9, true}, {9, false}}));

    // Another session's shortcut and an id the program never bound are not
    // ours; a press afterwards shows they have been read.
    m_events.clear();
    ASSERT_EQ(m_stub.PressIn("/org/freedesktop/portal/desktop/session/1_1/other", record), "");
    ASSERT_EQ(m_stub.Press("key_unknown", true), "");
    EXPECT_EQ(PressAndWait(play, 2), (std::vector<Event>{{9, true}, {9, false}}));

    // Released, the binding is pressed no more.
    m_portal->Release(9);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(PressAndWait(record, 2), (std::vector<Event>{{7, true}, {7, false}}));
    ASSERT_EQ(m_stub.Press(play, true), "");
    EXPECT_EQ(PressAndWait(record, 2), (std::vector<Event>{{7, true}, {7, false}}));
}

TEST_F(PortalShortcutsTest, the_same_keys_again_ask_nothing_and_other_keys_replace_the_session) {
    Open();
    ASSERT_EQ(m_portal->Grab(1, kCtrlShiftR, "Record"), GrabResult::kGrabbed);
    ASSERT_EQ(m_portal->Grab(2, kF5, "Play"), GrabResult::kGrabbed);
    ASSERT_TRUE(Settle());
    const QString firstSession = m_stub.Calls().last()["session"].toString();

    // Everything released and registered again in one go (the Preferences'
    // OK): the desktop is not asked again.
    m_portal->ReleaseAll();
    ASSERT_EQ(m_portal->Grab(3, kCtrlShiftR, "Record"), GrabResult::kGrabbed);
    ASSERT_EQ(m_portal->Grab(4, kF5, "Play"), GrabResult::kGrabbed);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_stub.CallNames().size(), 2u);
    EXPECT_EQ(PressAndWait(m_stub.IdOf("F5"), 2), (std::vector<Event>{{4, true}, {4, false}}));

    // Another key: the old session closes and a new one binds all three.
    ASSERT_EQ(m_portal->Grab(5, kCtrlK, "Stop"), GrabResult::kGrabbed);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(PumpEventsUntil([&] { return m_stub.CallNames().size() >= 5; }));
    const QList<QJsonObject> calls = m_stub.Calls();
    EXPECT_EQ(m_stub.CallNames(),
              (std::vector<std::string>{"CreateSession", "BindShortcuts", "Close", "CreateSession", "BindShortcuts"}));
    EXPECT_EQ(calls[2]["session"].toString(), firstSession);
    // The new session has the program's own token, as the first had: the
    // desktop knows it again.
    EXPECT_EQ(calls[3]["options"].toObject()["session_handle_token"].toString(),
              calls[0]["options"].toObject()["session_handle_token"].toString());
    EXPECT_EQ(calls[4]["session"].toString(), firstSession);
    EXPECT_EQ(m_stub.LastBound().size(), 3u);
    EXPECT_EQ(PressAndWait(m_stub.IdOf("CTRL+k"), 2), (std::vector<Event>{{5, true}, {5, false}}));

    // All released: the session closes and the desktop has the keys back.
    m_portal->ReleaseAll();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(PumpEventsUntil([&] { return m_stub.CallNames().size() >= 6; }));
    EXPECT_EQ(m_stub.CallNames().back(), "Close");
}

TEST_F(PortalShortcutsTest, a_key_the_user_declines_is_reported_and_the_others_work) {
    Open({"decline=F5"});
    ASSERT_EQ(m_portal->Grab(1, kCtrlShiftR, "Record"), GrabResult::kGrabbed);
    ASSERT_EQ(m_portal->Grab(2, kF5, "Play"), GrabResult::kGrabbed);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_notices, (std::vector<std::string>{"The desktop did not take the hot key F5 (Play)."}));
    EXPECT_EQ(m_portal->BoundTriggers(), (std::vector<std::string>{"CTRL+SHIFT+r"}));
    // The declined shortcut, pressed anyway, presses nothing.
    ASSERT_EQ(m_stub.Press(m_stub.IdOf("F5"), true), "");
    EXPECT_EQ(PressAndWait(m_stub.IdOf("CTRL+SHIFT+r"), 2), (std::vector<Event>{{1, true}, {1, false}}));
}

TEST_F(PortalShortcutsTest, a_refusal_is_reported_and_asked_again_at_the_next_registration) {
    struct Case {
        const char* mode;
        const char* notice;
        std::vector<std::string> calls;  // the stub's calls after the first attempt
    };
    const Case cases[] = {
        {"cancel",
         "The desktop set none of the hot keys: the question was cancelled on the desktop.",
         {"CreateSession", "BindShortcuts", "Close"}},
        {"refuse-session", "The desktop opened no session for the hot keys: the desktop refused.", {"CreateSession"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_notices.clear();
        Open({c.mode});
        ASSERT_EQ(m_portal->Grab(1, kCtrlShiftR, "Record"), GrabResult::kGrabbed);
        ASSERT_TRUE(Settle());
        ASSERT_TRUE(PumpEventsUntil([&] { return m_stub.CallNames().size() >= c.calls.size(); }));
        EXPECT_EQ(m_stub.CallNames(), c.calls);
        EXPECT_EQ(m_notices, (std::vector<std::string>{c.notice}));
        EXPECT_TRUE(m_portal->BoundTriggers().empty());

        // The same key registered again: the desktop is asked again.
        m_portal->ReleaseAll();
        ASSERT_EQ(m_portal->Grab(2, kCtrlShiftR, "Record"), GrabResult::kGrabbed);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(m_notices.size(), 2u);
        const std::vector<std::string> names = m_stub.CallNames();
        EXPECT_EQ(std::count(names.begin(), names.end(), "CreateSession"), 2);
        TearDown();
    }
}

TEST_F(PortalShortcutsTest, a_session_the_desktop_ends_presses_nothing_until_registered_again) {
    Open();
    ASSERT_EQ(m_portal->Grab(1, kCtrlShiftR, "Record"), GrabResult::kGrabbed);
    ASSERT_TRUE(Settle());
    const std::string record = m_stub.IdOf("CTRL+SHIFT+r");
    ASSERT_EQ(m_stub.EndSession(), "");
    ASSERT_TRUE(PumpEventsUntil([&] { return !m_notices.empty(); }));
    EXPECT_EQ(m_notices, (std::vector<std::string>{
                             "The desktop ended the hot keys' session: they work again once registered again."}));
    EXPECT_TRUE(m_portal->BoundTriggers().empty());

    m_portal->ReleaseAll();
    ASSERT_EQ(m_portal->Grab(2, kCtrlShiftR, "Record"), GrabResult::kGrabbed);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(PressAndWait(m_stub.IdOf("CTRL+SHIFT+r"), 2), (std::vector<Event>{{2, true}, {2, false}}));
}

TEST_F(PortalShortcutsTest, the_portal_comes_first_then_x_grabs_then_a_reason_for_the_user) {
    VD_REQUIRE_TOOLS("Xvfb");
    std::unique_ptr<vd::test::XTestServer> server = std::make_unique<vd::test::XTestServer>();
    ASSERT_FALSE(server->Display().empty());
    const char* kWayland = "Hot-keys cannot be set: this Wayland desktop has no global shortcuts portal.";
    const char* kNoDisplay = "Hot-keys cannot be set: there is no X display and no global shortcuts portal.";
    struct Case {
        const char* portal;  // nullptr: no portal on the bus; "" a portal; else the stub's mode
        bool xDisplay;
        const char* wayland;  // WAYLAND_DISPLAY
        const char* sessionType;
        Backend backend;
        const char* reason;
    };
    const Case cases[] = {
        {"", true, nullptr, "x11", Backend::kDesktopPortal, ""},
        {"", false, "wayland-0", "wayland", Backend::kDesktopPortal, ""},
        // The portal of a desktop whose back end has no global shortcuts.
        {"no-shortcuts", true, nullptr, "x11", Backend::kXGrabs, ""},
        {nullptr, true, nullptr, nullptr, Backend::kXGrabs, ""},
        {nullptr, true, "wayland-0", nullptr, Backend::kNone, kWayland},
        {nullptr, true, nullptr, "wayland", Backend::kNone, kWayland},
        {"no-shortcuts", false, "wayland-0", "wayland", Backend::kNone, kWayland},
        {nullptr, false, nullptr, nullptr, Backend::kNone, kNoDisplay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.portal ? c.portal : "no portal") << " x=" << c.xDisplay
                                          << " wayland=" << (c.wayland ? c.wayland : "-"));
        PortalStub stub;
        if (c.portal) {
            std::vector<std::string> modes;
            if (*c.portal) modes.push_back(c.portal);
            ASSERT_EQ(stub.Start(modes), "");
        }
        vd::test::ScopedEnv display("DISPLAY", c.xDisplay ? server->Display().c_str() : nullptr);
        vd::test::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        vd::test::ScopedEnv type("XDG_SESSION_TYPE", c.sessionType);
        std::unique_ptr<vd::hotkeys::HotKeyService> service = vd::hotkeys::OpenHotKeyService({});
        EXPECT_EQ(service->Kind(), c.backend);
        EXPECT_EQ(service->IsAvailable(), c.backend != Backend::kNone);
        EXPECT_EQ(service->UnavailableReason(), c.reason);
        if (c.backend == Backend::kNone) {
            EXPECT_EQ(service->Grab(1, kCtrlShiftR), GrabResult::kNotAvailable);
            EXPECT_EQ(service->LastError(), c.reason);
        }
    }
}

}  // namespace
