// The transient popup shown over a real owner window: it shows without a
// loop and stays on top; armed, the owner's first resize, its minimising or
// closing, and the popup's own loss of focus end it with 'not!', while an
// unarmed popup stays; deleting an open popup ends it with 'ok  ' first.
#include "ui/controls/containers/transient_popup.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <memory>
#include <vector>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/cocoa_window.h"

namespace {

using vd::test::CountingWindow;

class Popup : public LTransientWindow {
public:
    explicit Popup(std::vector<std::uint32_t>* ends = nullptr)
        : m_ends(ends) {}
    void OnCreate() override {
        auto* label = new QLabel(QStringLiteral("Volume 80 %"), RootView());
        label->setGeometry(10, 10, 120, 20);
        label->show();
    }
    void EndModal(std::uint32_t code) override {
        if (m_ends) m_ends->push_back(code);
        LTransientWindow::EndModal(code);
    }

private:
    std::vector<std::uint32_t>* m_ends;
};

void Settle() {
    LWaitForCondition([] { return false; }, 50);
}

class TransientPopup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_owner = vd::test::ShowCountingWindow(500, 360);
        ASSERT_TRUE(m_owner);
        Settle();
    }
    void TearDown() override { vd::test::SettleAndSweep(); }

    // A borderless popup shown over the owner; armed when asked.
    bool Open(Popup& popup, bool arm) {
        if (!popup.CreateNativeWindow(200, 80, 0, true, m_owner->RootView())) return false;
        if (!popup.DoModal(m_owner.get(), kPlacementCenterOnParent)) return false;
        if (!QTest::qWaitForWindowExposed(popup.NativeWindow())) return false;
        popup.Arm(arm);
        Settle();
        return true;
    }

    std::unique_ptr<CountingWindow> m_owner;
    std::vector<std::uint32_t> m_ends;
};

TEST_F(TransientPopup, shows_without_a_loop_on_top_and_sends_its_commands_to_the_owner) {
    Popup popup(&m_ends);
    ASSERT_TRUE(Open(popup, true));
    EXPECT_TRUE(popup.IsVisible());  // DoModal returned while it is up
    auto* panel = dynamic_cast<LCocoaPanelImpl*>(popup.CocoaWindow());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->AutoCloseOnFocusLost());
    EXPECT_EQ(popup.ParentWindow(), m_owner.get());
    popup.PostCommandToTarget(4711);
    Settle();
    EXPECT_EQ(m_owner->commands.back(), 4711u);
    QImage picture = popup.NativeWindow()->grab().toImage();
    picture.save(QString::fromUtf8(VD_TEST_BINARY_DIR "/transient_popup.png"));
    QTest::keyClick(popup.NativeWindow(), Qt::Key_Escape);
    EXPECT_FALSE(popup.IsOpen());
    EXPECT_EQ(m_ends, (std::vector<std::uint32_t>{kCommandCancel}));
    EXPECT_FALSE(popup.DoModal(m_owner.get(), kPlacementCenterOnParent));  // nothing to show any more
}

TEST_F(TransientPopup, an_armed_popup_ends_on_the_owners_first_resize_an_unarmed_one_stays) {
    for (bool armed : {true, false}) {
        std::vector<std::uint32_t> ends;
        Popup popup(&ends);
        ASSERT_TRUE(Open(popup, armed));
        m_owner->NativeWindow()->resize(m_owner->NativeWindow()->size() + QSize(40, 30));
        Settle();
        EXPECT_EQ(popup.IsOpen(), !armed) << armed;
        EXPECT_EQ(ends, armed ? std::vector<std::uint32_t>{kCommandCancel} : std::vector<std::uint32_t>{}) << armed;
    }
}

TEST_F(TransientPopup, an_armed_popup_ends_when_its_owner_is_minimised_or_closed) {
    Popup popup(&m_ends);
    ASSERT_TRUE(Open(popup, true));
    m_owner->NativeWindow()->showMinimized();
    Settle();
    EXPECT_FALSE(popup.IsOpen());
    EXPECT_EQ(m_ends, (std::vector<std::uint32_t>{kCommandCancel}));

    m_owner->NativeWindow()->showNormal();
    Settle();
    m_ends.clear();
    Popup second(&m_ends);
    ASSERT_TRUE(Open(second, true));
    m_owner->Destroy();
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(m_ends, (std::vector<std::uint32_t>{kCommandCancel}));
}

TEST_F(TransientPopup, an_armed_popup_that_loses_the_focus_hides_and_ends_an_unarmed_one_stays) {
    for (bool armed : {true, false}) {
        std::vector<std::uint32_t> ends;
        Popup popup(&ends);
        ASSERT_TRUE(Open(popup, armed));
        popup.NativeWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(popup.NativeWindow(), 5000));
        m_owner->NativeWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_owner->NativeWindow(), 5000));
        Settle();
        EXPECT_EQ(popup.IsVisible(), !armed) << armed;
        EXPECT_EQ(ends, armed ? std::vector<std::uint32_t>{kCommandCancel} : std::vector<std::uint32_t>{}) << armed;
    }
}

TEST_F(TransientPopup, a_closed_popup_stops_watching_its_owner) {
    Popup popup(&m_ends);
    ASSERT_TRUE(Open(popup, true));
    popup.EndModal(kCommandOK);
    Settle();
    m_owner->NativeWindow()->resize(m_owner->NativeWindow()->size() + QSize(20, 20));
    Settle();
    EXPECT_EQ(m_ends, (std::vector<std::uint32_t>{kCommandOK}));
    // Shown and armed again, it watches the owner again.
    ASSERT_TRUE(Open(popup, true));
    m_owner->NativeWindow()->resize(m_owner->NativeWindow()->size() + QSize(20, 20));
    Settle();
    EXPECT_EQ(m_ends, (std::vector<std::uint32_t>{kCommandOK, kCommandCancel}));
}

TEST_F(TransientPopup, deleting_an_open_popup_ends_it_with_ok_first) {
    // The popup's own end runs inside its destructor, where only what it
    // leaves behind can be seen: the window goes while the popup is ending
    // and disarmed, not torn down from under an armed popup.
    auto popup = std::make_unique<Popup>();
    ASSERT_TRUE(Open(*popup, true));
    LTransientWindow* raw = popup.get();
    QPointer<QWidget> native = popup->NativeWindow();
    bool seen = false, ending = false, armed = true;
    int observer = LAddWindowDestroyObserver([&](QWidget* window) {
        if (window != native) return;
        seen = true;
        ending = raw->IsClosing();
        armed = raw->IsArmed();
    });
    popup.reset();
    LRemoveWindowDestroyObserver(observer);
    vd::test::SettleAndSweep();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(ending);
    EXPECT_FALSE(armed);
    EXPECT_TRUE(native.isNull());
    // The owner's later resize reaches no deleted popup.
    m_owner->NativeWindow()->resize(m_owner->NativeWindow()->size() + QSize(20, 20));
    Settle();
}

}  // namespace
