// Desktop notices: on a private session bus without a notification service
// the program's own bubble shows (350 x 130 at the top right, grey, caption
// over text) and goes at its time or at a press; with the stub service the
// notice goes to it with caption and text unchanged, and nothing runs.
#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>
#include <QScreen>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "foundation/run_loop_wait.h"
#include "tests/platform/notify/notify_test_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/prompts/notification_bubble.h"

namespace {

constexpr int kAppleScriptTimeout = 15;  // seconds, as the main window posts

// A window that counts the presses it gets.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class DesktopNotifier : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The bus first: Qt reads its address once.
        s_bus = std::make_unique<vd::test::ReadChild>();
        s_busStarted = vd::test::MissingTools({"dbus-daemon"}).empty() && vd::test::StartPrivateSessionBus(*s_bus);
        vd::test::GuiApp();
    }
    static void TearDownTestSuite() { s_bus.reset(); }

    void SetUp() override {
        VD_REQUIRE_TOOLS("dbus-daemon");
        ASSERT_TRUE(s_busStarted) << "dbus-daemon did not start";
        m_dir = vd::test::MakeTempDir("notice");
        m_log = m_dir + "/calls.jsonl";
        m_notifier.Growl().SetApplicationName("Vantrel Dictate");
    }
    void TearDown() override {
        m_notifier.Hide();
        vd::test::SettleAndSweep();
    }

    LNotifyBubbleImpl* Bubble() { return m_notifier.Bubble().Window(); }
    // The service's answers come on the main loop.
    static bool Registered(LDesktopNotifier& notifier) {
        return notifier.Growl().Register() &&
               LWaitForCondition([&notifier] { return notifier.Growl().IsRegistered(); }, 10000) == 1;
    }
    bool WaitHidden(int ms) {
        return LWaitForCondition([this] { return Bubble()->isHidden(); }, static_cast<std::uint32_t>(ms)) == 1;
    }

    static std::unique_ptr<vd::test::ReadChild> s_bus;
    static bool s_busStarted;
    LDesktopNotifier m_notifier;
    std::string m_dir;
    std::string m_log;
};

std::unique_ptr<vd::test::ReadChild> DesktopNotifier::s_bus;
bool DesktopNotifier::s_busStarted = false;

TEST_F(DesktopNotifier, without_the_service_a_bubble_shows_at_the_top_right_and_goes_after_its_time) {
    EXPECT_TRUE(Bubble()->IsShown());  // from creation until the first hide
    EXPECT_FALSE(LGrowlProxy::IsRunning());
    EXPECT_FALSE(m_notifier.Growl().Register());
    EXPECT_EQ(Bubble()->HideDelay(), 15000);
    Bubble()->SetHideDelay(1500);
    m_notifier.Show("A new controller has been detected.\nClick here to run the \"Controller setup wizard\".",
                    "Vantrel Dictate Digital Dictation Software", 0, kAppleScriptTimeout);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Bubble()));
    EXPECT_TRUE(Bubble()->IsShown());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(Bubble()->frameGeometry(), QRect(screen.right() + 1 - 350 - 20, usable.top(), 350, 130));
    vd::test::KeepPicture(Bubble()->grab().toImage(), "notification_bubble_two_lines");

    EXPECT_FALSE(WaitHidden(400));  // still there well before its time
    EXPECT_TRUE(WaitHidden(10000));
    EXPECT_FALSE(Bubble()->IsShown());
}

TEST_F(DesktopNotifier, the_bubble_shows_caption_over_text_on_a_grey_body) {
    m_notifier.Show("The dictation \"Letter\" was sent.", "Sent", 0, kAppleScriptTimeout);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Bubble()));
    const QImage picture = Bubble()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vd::test::KeepPicture(picture, "notification_bubble");
    ASSERT_EQ(picture.size(), QSize(350, 130));
    EXPECT_EQ(qRed(picture.pixel(175, 10)), 235);  // the body's grey (0.92)
    EXPECT_EQ(qRed(picture.pixel(40, 120)), 235);
    LNotifyBubbleView* view = Bubble()->View();
    EXPECT_GE(vd::test::RightmostInk(picture.copy(view->CaptionRect()), 200), 10);  // the caption
    EXPECT_GE(vd::test::RightmostInk(picture.copy(view->TextRect()), 200), 10);     // the text

    // Without a caption the text takes its place.
    m_notifier.Show("Only a text", "", 0, kAppleScriptTimeout);
    vd::test::SettleAndSweep();
    const QImage captionless = Bubble()->grab().toImage();
    vd::test::KeepPicture(captionless, "notification_bubble_captionless");
    EXPECT_GE(vd::test::RightmostInk(captionless.copy(QRect(80, 30, 270, 30)), 200), 10);
}

TEST_F(DesktopNotifier, a_press_anywhere_hides_the_bubble_and_still_reaches_its_target) {
    PressCounter other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    m_notifier.Show("text", "caption", 0, kAppleScriptTimeout);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Bubble()));
    QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(Bubble()->isHidden());
    EXPECT_EQ(other.presses, 1);

    m_notifier.Show("text", "caption", 0, kAppleScriptTimeout);  // a press on the bubble itself
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Bubble()));
    QTest::mouseClick(Bubble()->View(), Qt::LeftButton, {}, QPoint(175, 65));
    EXPECT_TRUE(Bubble()->isHidden());
}

TEST_F(DesktopNotifier, a_click_on_the_bubble_runs_the_click_handler_once_and_nothing_else_does) {
    PressCounter other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    int clicks = 0;
    m_notifier.SetClickHandler([&clicks] { ++clicks; });
    struct Case {
        const char* what;
        std::function<void()> act;
        int clicks;
    } const cases[] = {
        {"a click on the caption", [this] { QTest::mouseClick(Bubble()->View(), Qt::LeftButton, {}, QPoint(175, 40)); },
         1},
        {"a click on the icon", [this] { QTest::mouseClick(Bubble(), Qt::LeftButton, {}, QPoint(40, 60)); }, 1},
        {"a press on another window", [&other] { QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(50, 50)); }, 0},
        {"the time running out", [this] { EXPECT_TRUE(WaitHidden(10000)); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clicks = 0;
        Bubble()->SetHideDelay(500);
        m_notifier.Show("A new controller has been detected.", "Vantrel Dictate", 0, kAppleScriptTimeout);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Bubble()));
        EXPECT_EQ(clicks, 0);
        c.act();
        EXPECT_TRUE(Bubble()->isHidden());
        EXPECT_EQ(clicks, 0);  // not inside the press: the handler may open a modal window
        vd::test::SettleAndSweep();
        EXPECT_EQ(clicks, c.clicks);
    }
    // A later press on the hidden bubble's place is no click.
    QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(50, 50));
    vd::test::SettleAndSweep();
    EXPECT_EQ(clicks, 0);
}

TEST_F(DesktopNotifier, a_click_on_the_service_notice_runs_the_click_handler_once) {
    VD_REQUIRE_PYTHON_MODULES("dbus", "gi");
    struct Case {
        const char* mode;
        int clicks;
    } const cases[] = {
        // The stub also clicks another program's notice and invokes another
        // action of this one: neither counts.
        {"click", 1},
        {"close", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        vd::test::ReadChild stub;
        ASSERT_TRUE(vd::test::StartNotifyStub(stub, m_log, {c.mode}));
        LDesktopNotifier notifier;
        notifier.Growl().SetApplicationName("Vantrel Dictate");
        ASSERT_TRUE(Registered(notifier));
        int clicks = 0;
        notifier.SetClickHandler([&clicks] { ++clicks; });
        notifier.Show("A new controller has been detected.", "Vantrel Dictate", 0, kAppleScriptTimeout);
        LWaitForCondition([&notifier] { return notifier.Growl().LastNoticeId() != 0; }, 10000);
        EXPECT_TRUE(notifier.Bubble().Window()->isHidden());
        ASSERT_NE(notifier.Growl().LastNoticeId(), 0u);
        // The stub answers 50 ms after the notice.
        LWaitForCondition([&clicks] { return clicks > 0; }, 1500);
        vd::test::SettleAndSweep();
        EXPECT_EQ(clicks, c.clicks);
        const QList<QJsonObject> calls = vd::test::StubCalls(m_log);
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_EQ(calls.back()["actions"].toVariant().toStringList(),
                  QStringList({QStringLiteral("default"), QString()}));
    }
}

TEST_F(DesktopNotifier, a_second_notice_replaces_the_first_and_starts_the_time_again) {
    Bubble()->SetHideDelay(1200);
    m_notifier.Show("first", "one", 0, kAppleScriptTimeout);
    EXPECT_FALSE(WaitHidden(800));
    m_notifier.Show("second", "two", 0, kAppleScriptTimeout);
    EXPECT_EQ(Bubble()->View()->Text(), QStringLiteral("second"));
    EXPECT_FALSE(WaitHidden(800));  // 1.6 s after the first: it would have gone
    EXPECT_TRUE(WaitHidden(10000));
}

TEST_F(DesktopNotifier, with_the_service_the_notice_goes_to_it_unchanged_and_nothing_runs) {
    VD_REQUIRE_PYTHON_MODULES("dbus", "gi");
    vd::test::ReadChild stub;
    ASSERT_TRUE(vd::test::StartNotifyStub(stub, m_log));
    // Running but not registered: the bubble.
    m_notifier.Show("unregistered", "caption", 0, kAppleScriptTimeout);
    EXPECT_TRUE(Bubble()->isVisible());
    m_notifier.Hide();

    ASSERT_TRUE(Registered(m_notifier));
    const std::string marker = m_dir + "/n";
    const std::string text = "He said \"stop\" \\ then $(touch " + marker + ") and `touch " + marker + "`";
    m_notifier.Show(text.c_str(), "Caption \"quoted\" \\", 0, kAppleScriptTimeout);
    m_notifier.Show("no caption here", "", 0, 0);
    LWaitForCondition([this] { return vd::test::StubCalls(m_log).size() >= 2; }, 10000);
    vd::test::SettleAndSweep();
    EXPECT_TRUE(Bubble()->isHidden());

    const QList<QJsonObject> calls = vd::test::StubCalls(m_log);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0]["app"].toString(), QStringLiteral("Vantrel Dictate"));
    EXPECT_EQ(calls[0]["summary"].toString(), QStringLiteral("Caption \"quoted\" \\"));
    EXPECT_EQ(calls[0]["body"].toString().toStdString(), text);
    EXPECT_EQ(calls[0]["timeout"].toInt(), 15000);
    EXPECT_EQ(calls[1]["summary"].toString(), QStringLiteral("no caption here"));
    EXPECT_EQ(calls[1]["body"].toString(), QString());
    EXPECT_EQ(calls[1]["timeout"].toInt(), 0);  // stays until closed
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));

    // The service gone after registering: the notice is not lost.
    stub.Stop();
    m_notifier.Show("after the service left", "caption", 0, kAppleScriptTimeout);
    EXPECT_EQ(LWaitForCondition([this] { return Bubble()->isVisible(); }, 20000), 1);
    EXPECT_EQ(Bubble()->View()->Text(), QStringLiteral("after the service left"));
}

// A service that never answers holds no window: the notice's calls go out
// and the main loop keeps turning (a timer fires on time) while they wait;
// unanswered, the notice is not lost but shows in the bubble.
TEST_F(DesktopNotifier, a_service_that_never_answers_keeps_no_window_waiting) {
    VD_REQUIRE_PYTHON_MODULES("dbus", "gi");
    vd::test::ReadChild stub;
    ASSERT_TRUE(vd::test::StartNotifyStub(stub, m_log, {"hang"}));
    ASSERT_TRUE(Registered(m_notifier));
    const auto start = std::chrono::steady_clock::now();
    m_notifier.Show("A new controller has been detected.", "Vantrel Dictate", 0, kAppleScriptTimeout);
    const auto showTook = std::chrono::steady_clock::now() - start;
    bool fired = false;
    QTimer::singleShot(100, [&fired] { fired = true; });
    EXPECT_EQ(LWaitForCondition([&fired] { return fired; }, 3000), 1);
    EXPECT_TRUE(Bubble()->isHidden());                     // the service has not answered yet
    EXPECT_LT(showTook, std::chrono::milliseconds(2500));  // its calls wait 5 s each
    EXPECT_EQ(LWaitForCondition([this] { return Bubble()->isVisible(); }, 30000), 1);
    EXPECT_EQ(Bubble()->View()->Text(), QStringLiteral("A new controller has been detected."));
}

}  // namespace
