// The notice client against a stub notification service on a private
// session bus: what the service receives is what the program meant, byte for
// byte, and nothing in a notice is ever run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <QVariant>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>
#include <string>

#include "platform/notify/desktop_notices.h"
#include "tests/platform/notify/notify_test_support.h"
#include "tests/support/child_test.h"

namespace {

using namespace vd::notify;

class DesktopNotices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_bus = std::make_unique<vd::test::ReadChild>();
        // The bus is started once for the whole suite. If dbus-daemon is missing, SetUp skips
        // before it would assert on s_busStarted.
        s_busStarted = vd::test::MissingTools({"dbus-daemon"}).empty() && vd::test::StartPrivateSessionBus(*s_bus);
        static int argc = 1;
        static char name[] = "vd-notify-test";
        static char* argv[] = {name, nullptr};
        // QCoreApplication keeps references to argc and argv, so they are static. The application
        // is created once and never deleted.
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
    }
    // Destroying the ReadChild sends the daemon SIGTERM and waits for it to exit.
    static void TearDownTestSuite() { s_bus.reset(); }

    void SetUp() override {
        VD_REQUIRE_TOOLS("dbus-daemon");
        // These Python modules are needed by the stub service.
        VD_REQUIRE_PYTHON_MODULES("dbus", "gi");
        ASSERT_TRUE(s_busStarted) << "dbus-daemon did not start";
        m_dir = vd::test::MakeTempDir("notice");
        m_log = m_dir + "/calls.jsonl";
    }

    static std::unique_ptr<vd::test::ReadChild> s_bus;
    static bool s_busStarted;
    std::string m_dir;
    std::string m_log;
};

std::unique_ptr<vd::test::ReadChild> DesktopNotices::s_bus;
bool DesktopNotices::s_busStarted = false;

TEST_F(DesktopNotices, the_service_gets_title_and_body_unchanged_and_nothing_runs) {
    vd::test::ReadChild stub;
    // StartNotifyStub returns only after the stub reports "ready", so the service is on the bus
    // before the checks below.
    ASSERT_TRUE(vd::test::StartNotifyStub(stub, m_log));
    ASSERT_TRUE(DesktopNoticesPresent());
    QString server;
    std::string message;
    ASSERT_TRUE(DesktopNoticesServer(&server, &message)) << message;
    EXPECT_EQ(server, QStringLiteral("vd-notify-stub 1.0"));

    const QString marker = QString::fromStdString(m_dir + "/n");
    // The title and body hold shell substitutions that would create marker or marker + "b" if any
    // shell ran them. The last two checks require that neither file exists.
    const QString title = QStringLiteral("Pedal \"Vantrel\" \\ found $(touch %1)").arg(marker);
    const QString body = QStringLiteral("say \"hi\" \\\" `touch %1b` $(touch %1)\n'quoted' caf\u00e9").arg(marker);
    const std::uint32_t id = PostDesktopNotice(QStringLiteral("Vantrel Dictate"), title, body, 15000, &message);
    ASSERT_NE(id, 0u) << message;
    EXPECT_TRUE(CloseDesktopNotice(id));

    const QList<QJsonObject> calls = vd::test::StubCalls(m_log);
    // Exactly two calls are expected, Notify and then CloseNotification, with title, body and
    // timeout exactly as given.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0]["call"].toString(), QStringLiteral("Notify"));
    EXPECT_EQ(calls[0]["app"].toString(), QStringLiteral("Vantrel Dictate"));
    EXPECT_EQ(calls[0]["summary"].toString(), title);
    EXPECT_EQ(calls[0]["body"].toString(), body);
    EXPECT_EQ(calls[0]["timeout"].toInt(), 15000);
    EXPECT_EQ(calls[0]["replaces"].toInt(), 0);
    EXPECT_EQ(calls[1]["call"].toString(), QStringLiteral("CloseNotification"));
    // The logged id is read as an integer and cast so it can be compared with the id
    // PostDesktopNotice returned.
    EXPECT_EQ(static_cast<std::uint32_t>(calls[1]["id"].toInteger()), id);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(marker + QStringLiteral("b")));
}

TEST_F(DesktopNotices, a_service_that_renders_markup_gets_the_body_escaped) {
    vd::test::ReadChild stub;
    // In "markup" mode, &, <, > and " in the body are expected as entities, while the title is
    // sent unchanged.
    ASSERT_TRUE(vd::test::StartNotifyStub(stub, m_log, {"markup"}));
    std::string message;
    ASSERT_NE(PostDesktopNotice(QStringLiteral("Vantrel Dictate"), QStringLiteral("a <b>"),
                                QStringLiteral("<i>x</i> & \"y\""), 0, &message),
              0u)
        << message;
    const QList<QJsonObject> calls = vd::test::StubCalls(m_log);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0]["summary"].toString(), QStringLiteral("a <b>"));  // the title is never markup
    EXPECT_EQ(calls[0]["body"].toString(), QStringLiteral("&lt;i&gt;x&lt;/i&gt; &amp; &quot;y&quot;"));
    EXPECT_EQ(calls[0]["timeout"].toInt(), 0);
}

// What the watch heard, in order.
struct Heard {
    std::uint32_t id;
    DesktopNoticeWatch::Outcome outcome;
    // The defaulted == lets EXPECT_EQ compare whole vectors of Heard.
    bool operator==(const Heard&) const = default;
};

TEST_F(DesktopNotices, the_watch_hears_the_click_and_the_closing_of_each_notice) {
    using enum DesktopNoticeWatch::Outcome;
    struct Case {
        const char* mode;
        // What follows a notice of id n, as offsets from n.
        std::vector<std::pair<std::uint32_t, DesktopNoticeWatch::Outcome>> expected;
    } const cases[] = {
        // Another program's click (n + 100) is heard too: the owner sorts ids.
        // The notice's other action is not a click.
        {"click", {{100, Clicked}, {0, Clicked}, {0, Closed}}},
        {"close", {{0, Closed}}},
        // A click sent by another connection on the bus is not the
        // service's: only the closing the service reports counts.
        {"impostor", {{0, Closed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        vd::test::ReadChild stub;
        ASSERT_TRUE(vd::test::StartNotifyStub(stub, m_log, {c.mode}));
        std::vector<Heard> heard;
        // The watch is made before the notice is posted, so signals the stub sends right after
        // Notify can reach it.
        DesktopNoticeWatch watch([&heard](std::uint32_t id, DesktopNoticeWatch::Outcome outcome) {
            heard.push_back({id, outcome});
        });
        ASSERT_TRUE(watch.IsListening());
        std::string message;
        const std::uint32_t id =
            PostDesktopNotice(QStringLiteral("Vantrel Dictate"), QStringLiteral("t"), QStringLiteral("b"), 0, &message);
        ASSERT_NE(id, 0u) << message;
        std::vector<Heard> expected;
        // Offsets are added to the real id, so the click case expects an outcome for id + 100
        // first.
        for (const auto& [offset, outcome] : c.expected)
            expected.push_back({id + offset, outcome});
        QDeadlineTimer deadline(10000);
        // Waits up to 10 s for as many outcomes as expected. EXPECT_EQ then also catches wrong or
        // extra entries that arrived.
        while (heard.size() < expected.size() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(heard, expected);

        const QList<QJsonObject> calls = vd::test::StubCalls(m_log);
        ASSERT_FALSE(calls.isEmpty());
        // The last call's actions must be just the pair of key "default" and an empty label.
        EXPECT_EQ(calls.back()["actions"].toVariant().toStringList(),
                  QStringList({QStringLiteral("default"), QString()}));
        // Stops the stub before the next case starts a new one.
        stub.Stop();
    }
}

TEST_F(DesktopNotices, without_the_service_a_notice_fails_with_a_message) {
    // The bus is running here, but no stub owns the notification name.
    EXPECT_FALSE(DesktopNoticesPresent());
    std::string message;
    EXPECT_EQ(
        PostDesktopNotice(QStringLiteral("Vantrel Dictate"), QStringLiteral("t"), QStringLiteral("b"), -1, &message),
        0u);
    EXPECT_NE(message.find("notification service"), std::string::npos) << message;
    QString server;
    EXPECT_FALSE(DesktopNoticesServer(&server, &message));
    EXPECT_FALSE(CloseDesktopNotice(1));
}

// Run by the test below in a process of its own, without a session bus.
VD_CHILD_TEST(DesktopNoticesChild, without_a_session_bus_nothing_is_there_and_nothing_hangs,
              std::getenv("VD_TEST_CHILD") && std::string(std::getenv("VD_TEST_CHILD")) == "no-bus") {
    static int argc = 1;
    static char name[] = "vd-notify-child";
    static char* argv[] = {name, nullptr};
    // Runs in a fresh process, so this test makes its own application.
    QCoreApplication app(argc, argv);
    EXPECT_FALSE(DesktopNoticesPresent());
    std::string message;
    EXPECT_EQ(PostDesktopNotice(QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("b"), 0, &message), 0u);
    // Without a bus the message must be exactly this sentence.
    EXPECT_EQ(message, "There is no desktop session bus.");
    EXPECT_FALSE(CloseDesktopNotice(1));
}

TEST(DesktopNoticesNoBus, without_a_session_bus_the_client_says_so) {
    // In the child process this test would start itself again, so it is skipped there.
    if (std::getenv("VD_TEST_CHILD")) GTEST_SKIP() << "the parent of the child test";
    char self[4096];
    // readlink does not add a terminator, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // The test main's XDG_RUNTIME_DIR holds no bus either.
    const vd::test::ToolResult result =
        vd::test::RunTool({"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "VD_TEST_CHILD=no-bus", self,
                           "--gtest_filter=DesktopNoticesChild.*"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // An exit code of 0 alone would also follow if no test matched the filter, so the summary line
    // is checked as well.
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

}  // namespace
