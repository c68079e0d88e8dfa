// Modal dialogs, modal sessions and message boxes, driven by timers with
// real clicks and keys while their loops run.
#include "ui/window/dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/run_loop_wait.h"
#include "tests/support/test_support.h"
#include "tests/support/wait_support.h"
#include "tests/ui/window/layout_checks.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/menus.h"
#include "ui/window/message_box.h"
#include "ui/window/open_edits.h"

namespace {

using vd::test::CountingWindow;

// Runs fn on the main loop after ms (inside whatever modal loop runs then).
void After(int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn));
}

class ButtonDialog : public LDialog {
public:
    ~ButtonDialog() override { Destroy(); }
    void OnCreate() override {
        ok = new QPushButton(QStringLiteral("OK"), RootView());
        ok->setGeometry(10, 10, 80, 30);
        QObject::connect(ok, &QPushButton::clicked, [this] {
            ++clicks;
            if (endOnClick) SendCommand(kCommandOK);
        });
        ++creates;
    }
    void OnDestroy() override { ++destroys; }
    QPointer<QPushButton> ok;
    bool endOnClick = true;
    int clicks = 0, creates = 0, destroys = 0;
};

bool TopLevelEnabled(QMenuBar* bar) {
    for (QAction* action : bar->actions())
        if (!action->isEnabled()) return false;
    return true;
}

class Modal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        ASSERT_TRUE(m_main.CreateNativeWindowResizable(400, 300, nullptr));
        m_bar = new QMenuBar;
        LSetMainMenu(&m_main, m_bar);
        LPopupMenu file;
        file.Create(&m_main, "File");
        file.AddItem(100, "New");
        LPopupMenu top;
        top.Attach(m_bar, &m_main);
        top.AddSubmenu(file, "File");
        m_main.FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_main.NativeWindow()));
    }
    void TearDown() override {
        LSetMainMenu(nullptr, nullptr);
        vd::test::SettleAndSweep();
        EXPECT_EQ(LModalDepth(), 0u);
    }

    bool OpenDialog(ButtonDialog& dialog) {
        return dialog.CreateNativeWindow(240, 120, kWindowStyleTitled | kWindowStyleClosable, false, m_main.RootView());
    }

    CountingWindow m_main;
    QPointer<QMenuBar> m_bar;
};

TEST_F(Modal, nested_dialogs_keep_the_menu_disabled_until_the_outer_one_ends) {
    ButtonDialog outer, inner;
    bool innerResult = false;
    bool disabledInside = false, disabledBetween = false;
    ASSERT_TRUE(OpenDialog(outer));
    After(20, [&] {
        disabledInside = !TopLevelEnabled(m_bar) && LModalDepth() == 1;
        ASSERT_TRUE(inner.CreateNativeWindow(200, 100, kWindowStyleTitled, false, outer.RootView()));
        After(20, [&] {
            EXPECT_EQ(LModalDepth(), 2u);
            QTest::mouseClick(inner.ok, Qt::LeftButton);
        });
        innerResult = inner.DoModal(&outer, kPlacementCenterOnParent);
        disabledBetween = !TopLevelEnabled(m_bar) && LModalDepth() == 1;
        QTest::mouseClick(outer.ok, Qt::LeftButton);
    });
    EXPECT_TRUE(outer.DoModal(&m_main, kPlacementCenterOnParent));
    EXPECT_TRUE(innerResult);
    EXPECT_TRUE(disabledInside);
    EXPECT_TRUE(disabledBetween);
    EXPECT_TRUE(TopLevelEnabled(m_bar));
    EXPECT_EQ(LModalDepth(), 0u);
}

TEST_F(Modal, a_wait_inside_a_dialog_is_a_session_step_and_its_buttons_work) {
    ButtonDialog dialog;
    dialog.endOnClick = false;
    bool stepInside = false;
    int waited = -1;
    ASSERT_TRUE(OpenDialog(dialog));
    After(20, [&] {
        stepInside = LModalSessionStep();
        After(30, [&] { QTest::mouseClick(dialog.ok, Qt::LeftButton); });
        waited = LWaitForCondition([&] { return dialog.clicks > 0; }, 20000);
        QPixmap picture = dialog.NativeWindow()->grab();
        picture.save(QString::fromUtf8(VD_TEST_BINARY_DIR "/dialog_modal.png"));
        dialog.EndModal(kCommandCancel);
    });
    EXPECT_FALSE(dialog.DoModal(&m_main, kPlacementCenterOnParent));
    EXPECT_TRUE(stepInside);
    EXPECT_EQ(waited, kRunLoopWaitCondition);
    EXPECT_FALSE(LModalSessionStep());
}

TEST_F(Modal, esc_cancels_a_modal_dialog_and_a_hidden_parent_is_shown_first) {
    ButtonDialog dialog;
    bool parentShown = false;
    m_main.Show(false);
    ASSERT_TRUE(OpenDialog(dialog));
    After(20, [&] {
        parentShown = m_main.IsVisible();
        QTest::keyClick(dialog.NativeWindow(), Qt::Key_Escape);
    });
    EXPECT_FALSE(dialog.DoModal(&m_main, kPlacementCenterOnParent));
    EXPECT_TRUE(parentShown);
    EXPECT_EQ(dialog.clicks, 0);
}

class Pane : public LEmbeddedWindow {
public:
    Pane()
        : LEmbeddedWindow(false, true, false) {}
    ~Pane() override { Destroy(); }
    void OnCreate() override { ++creates; }
    void OnWindowReady() override { ++readies; }
    void OnSize(int, int, int width, int height) override {
        sizes.emplace_back(width, height);
        ResizeContent(width, contentHeight);  // may bring the vertical scroller
    }
    int contentHeight = 100;
    int creates = 0, readies = 0;
    std::vector<std::pair<int, int>> sizes;
};

TEST_F(Modal, a_pane_whose_content_outgrows_it_is_told_its_narrower_size) {
    Pane pane;
    pane.CreateAndInit(&m_main);
    ASSERT_TRUE(pane.RootView());
    EXPECT_EQ(pane.Parent(), &m_main);
    EXPECT_EQ(pane.creates, 1);
    EXPECT_TRUE(pane.IsReady());
    vd::test::SettleAndSweep();
    EXPECT_EQ(pane.readies, 1);  // 'wrdy' came once
    pane.SetRect(10, 10, 200, 150);
    ASSERT_EQ(pane.sizes.size(), 1u);  // fits: told once
    EXPECT_EQ(pane.sizes[0], std::make_pair(200, 150));
    pane.sizes.clear();
    pane.contentHeight = 2000;
    pane.SetRect(10, 10, 200, 150);
    ASSERT_EQ(pane.sizes.size(), 2u);
    EXPECT_EQ(pane.sizes[0].first, 200);
    EXPECT_LT(pane.sizes[1].first, 200);
    EXPECT_GT(pane.sizes[1].first, 150);
}

TEST_F(Modal, a_pane_outliving_its_parent_window_forgets_it) {
    auto parent = std::make_unique<CountingWindow>();
    ASSERT_TRUE(parent->CreateNativeWindowResizable(300, 200, nullptr));
    Pane pane;
    pane.CreateAndInit(parent.get());
    ASSERT_EQ(pane.Parent(), parent.get());
    parent.reset();
    EXPECT_EQ(pane.Parent(), nullptr);
    pane.SetRect(0, 0, 100, 100);  // nothing to lay out in
}

TEST_F(Modal, a_dialog_ended_during_a_wait_is_freed_when_its_run_ends) {
    ButtonDialog dialog;
    QPointer<QWidget> native;
    int waited = -1;
    ASSERT_TRUE(OpenDialog(dialog));
    native = dialog.NativeWindow();
    After(20, [&] {
        After(20, [&] { QTest::mouseClick(dialog.ok, Qt::LeftButton); });
        waited = LWaitForWindowClose(&dialog, 20000);
    });
    EXPECT_TRUE(dialog.DoModal(&m_main, kPlacementCenterOnParent));
    EXPECT_EQ(waited, kRunLoopWaitCondition);
    EXPECT_TRUE(native.isNull());  // no later loop needed
    EXPECT_EQ(dialog.destroys, 1);
}

TEST_F(Modal, a_modeless_window_closed_during_a_wait_is_freed_before_the_wait_returns) {
    ButtonDialog window;
    ASSERT_TRUE(OpenDialog(window));
    ASSERT_TRUE(window.ShowModeless(&m_main, kPlacementCenterOnParent, true));
    QPointer<QWidget> native = window.NativeWindow();
    After(20, [&] { QTest::mouseClick(window.ok, Qt::LeftButton); });
    EXPECT_EQ(LWaitForWindowClose(&window, 20000), kRunLoopWaitCondition);
    EXPECT_TRUE(native.isNull());
}

TEST_F(Modal, a_window_that_closes_itself_and_then_waits_is_not_freed_under_its_own_event) {
    ButtonDialog window;
    window.endOnClick = false;
    ASSERT_TRUE(OpenDialog(window));
    ASSERT_TRUE(window.ShowModeless(&m_main, kPlacementCenterOnParent, true));
    QPointer<QWidget> native = window.NativeWindow();
    bool aliveDuringWait = false;
    QObject::connect(window.ok, &QPushButton::clicked, [&] {
        window.Destroy();
        LWaitForCondition([] { return false; }, 60);
        aliveDuringWait = !native.isNull();
    });
    QTest::mouseClick(window.ok, Qt::LeftButton);
    EXPECT_TRUE(aliveDuringWait);
    vd::test::SettleAndSweep();  // what the main loop does once the event is over
    EXPECT_TRUE(native.isNull());
}

TEST_F(Modal, deleting_an_open_dialog_closes_its_window_first) {
    auto dialog = std::make_unique<ButtonDialog>();
    OpenGenData data{200, 100, "Settings", true, nullptr};
    ASSERT_TRUE(dialog->CreateFromTemplate(data));
    EXPECT_FALSE(dialog->CreateFromTemplate(data));  // open already: shown, not built twice
    QPointer<QWidget> native = dialog->NativeWindow();
    EXPECT_EQ(native->windowTitle(), "Settings");
    dialog.reset();
    vd::test::SettleAndSweep();
    EXPECT_TRUE(native.isNull());
}

TEST_F(Modal, a_modal_session_counts_while_it_runs) {
    ButtonDialog progress;
    ASSERT_TRUE(OpenDialog(progress));
    progress.FinishCreate(kPlacementCenterOnParent, true);
    EXPECT_FALSE(LBeginModalSession(progress.ok));  // not a root view
    EXPECT_FALSE(LEndModalSession(progress.RootView()));
    ASSERT_TRUE(LBeginModalSession(progress.RootView()));
    EXPECT_TRUE(LModalSessionStep());
    EXPECT_FALSE(TopLevelEnabled(m_bar));
    // The session's window works; the main window does not get input.
    After(10, [&] {
        QTest::mouseClick(progress.ok, Qt::LeftButton);
        QTest::mouseClick(m_main.counter, Qt::LeftButton);
    });
    progress.endOnClick = false;
    LWaitForCondition([&] { return progress.clicks > 0; }, 20000);
    EXPECT_EQ(progress.clicks, 1);
    EXPECT_EQ(m_main.counter->presses, 0);
    EXPECT_TRUE(LEndModalSession(progress.RootView()));
    EXPECT_FALSE(LEndModalSession(progress.RootView()));
    EXPECT_TRUE(TopLevelEnabled(m_bar));
    progress.Destroy();
}

// ---- message boxes -------------------------------------------------------------------

QMessageBox* OpenBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

void ClickButton(const QString& title) {
    QMessageBox* box = OpenBox();
    ASSERT_TRUE(box);
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    FAIL() << "no button " << title.toStdString();
}

TEST_F(Modal, a_message_box_answers_by_button_and_2_for_esc_or_the_close_box) {
    enum Answer { kClickSave, kClickCancel, kClickDiscard, kEsc, kClose };
    struct Case {
        const char* button2;
        Answer answer;
        int expected;
    } cases[] = {
        {"Cancel", kClickSave, 1}, {"Cancel", kClickCancel, 2}, {"Cancel", kClickDiscard, 3},
        {"Cancel", kEsc, 2},       {"Cancel", kClose, 2},       {"", kEsc, 2},
    };
    for (const Case& c : cases) {
        std::uint64_t depthInside = 0;
        After(20, [&] {
            depthInside = LModalDepth();
            switch (c.answer) {
            case kClickSave: ClickButton("Save"); break;
            case kClickCancel: ClickButton("Cancel"); break;
            case kClickDiscard: ClickButton("Discard"); break;
            case kEsc: QTest::keyClick(OpenBox(), Qt::Key_Escape); break;
            case kClose: OpenBox()->close(); break;
            }
        });
        LMessageBox box(m_main.RootView(), "The dictation has changes that are not saved.", "Vantrel Dictate");
        box.SetButtons("Save", c.button2, "Discard");
        EXPECT_EQ(box.Run(), c.expected) << c.answer << " " << c.button2;
        EXPECT_EQ(depthInside, 1u);
    }
}

TEST_F(Modal, a_box_with_only_ok_answers_1_and_its_check_box_reports_back) {
    After(20, [] {
        QMessageBox* box = OpenBox();
        ASSERT_TRUE(box);
        auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(informative);
        EXPECT_EQ(informative->textFormat(), Qt::PlainText);  // a name with "<b>" is not markup
        QPixmap picture = box->grab();
        picture.save(QString::fromUtf8(VD_TEST_BINARY_DIR "/message_box.png"));
        ClickButton("OK");
    });
    m_main.Show(false);
    bool dontAsk = true;
    EXPECT_EQ(LAskWithCheckBox(m_main.RootView(), "The dictation \"Smith & Sons <b>draft</b>\" was sent.",
                               "Vantrel Dictate", "Do not ask again", dontAsk, "OK", "", ""),
              1);
    EXPECT_TRUE(dontAsk);             // left alone: stays set
    EXPECT_TRUE(m_main.IsVisible());  // the hidden parent was shown first
}

TEST_F(Modal, a_box_whose_window_is_destroyed_while_open_answers_2) {
    CountingWindow other;
    ASSERT_TRUE(other.CreateNativeWindowResizable(300, 200, nullptr));
    other.FinishCreate(kPlacementCenterOnScreen, true);
    After(20, [&] {
        ASSERT_TRUE(OpenBox());
        other.Destroy();
    });
    LMessageBox box(other.RootView(), "The server closed the connection.", "Vantrel Dictate");
    box.SetButtons("Retry", "Cancel", "");
    EXPECT_EQ(box.Run(), 2);
    EXPECT_FALSE(OpenBox());
}

// What a person sees of a box: its title once (in the title bar, not again
// as a heading over the text), the whole title with room for the title
// bar's icon and buttons, a short text on one line, a long one in lines of
// readable length, and every control inside the box.
TEST_F(Modal, a_message_box_is_wide_enough_for_its_title_and_shows_it_once) {
    const std::string longText =
        "The Vantrel Dictate data folder could not be found or created due to an invalid path or lack of "
        "permissions.\n\nThe data folder setting has now been reset to it's default, and any dictations present "
        "in the previous data folder will no longer be visible in Vantrel Dictate.";
    struct Case {
        const char* title;
        std::string text;
        bool oneLine;
    } cases[] = {
        {"Confirm Delete", "Are you sure you want to delete the selected dictation(s)?\n\n\"Letter to Smith\"", false},
        {"Error", "The file name is too long.", true},
        {"Vantrel Dictate Digital Dictation Software - Recipient Properties", "Invalid port", true},
        {"Invalid data folder", longText, false},
        {"Sent", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QString faults = QStringLiteral("not shown");
        After(20, [&] {
            QMessageBox* box = OpenBox();
            ASSERT_TRUE(box);
            EXPECT_EQ(box->windowTitle().toStdString(), c.title);
            auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            auto* body = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            ASSERT_TRUE(heading);
            // The title shows as a heading only where the box has no other text.
            EXPECT_EQ(heading->isVisible(), c.text.empty());
            QLabel* shown = c.text.empty() ? heading : body;
            ASSERT_TRUE(shown && shown->isVisible());
            QFont titleFont = QApplication::font();
            titleFont.setBold(true);
            // The title bar's icon and three buttons take about four of its heights.
            const int titleNeeds = QFontMetrics(titleFont).horizontalAdvance(QString::fromUtf8(c.title)) + 4 * 24;
            EXPECT_GE(box->width(), titleNeeds);
            const QFontMetrics metrics(shown->font());
            // A short text stands on one line.
            if (c.oneLine) {
                EXPECT_GE(shown->contentsRect().width(), metrics.horizontalAdvance(shown->text()));
            }
            // A long text in lines a person reads comfortably: no more than
            // about seventy characters.
            if (c.text.size() > 200) {
                EXPECT_LE(shown->width(), 72 * metrics.horizontalAdvance(QLatin1Char('n')));
            }
            faults = QString::fromStdString(vd::test::LayoutFaultText(box));
            box->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/message_box_") +
                             QString::fromUtf8(c.title).left(20) + QStringLiteral(".png"));
            ClickButton("OK");
        });
        LMessageBoxInfo(&m_main, c.text.c_str(), c.title);
        EXPECT_EQ(faults.toStdString(), "");
    }
}

// ---- edits open in place --------------------------------------------------------------

// An edit open in place below a modal window ends (once) before the window
// shows: its keys would go to the window, and the end comes while nothing
// covers the edit. One that ended before is left alone.
TEST_F(Modal, an_open_edit_ends_once_before_a_dialog_or_a_box_shows) {
    struct Edit : LOpenEdit {
        std::function<bool()> shown;
        std::vector<bool> endsWhileShown;
        void FinishOpenEdit() override { endsWhileShown.push_back(shown()); }
    };
    ButtonDialog dialog;
    const auto anyBox = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(top) && top->isVisible()) return true;
        return false;
    };
    const auto closeBoxes = [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
    };
    struct Case {
        const char* what;
        std::function<bool()> shown;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a dialog", [&] { return dialog.NativeWindow() && dialog.NativeWindow()->isVisible(); },
         [&] {
             ASSERT_TRUE(OpenDialog(dialog));
             After(20, [&] { QTest::mouseClick(dialog.ok, Qt::LeftButton); });
             EXPECT_TRUE(dialog.DoModal(&m_main, kPlacementCenterOnParent));
         }},
        {"a message box", anyBox,
         [&] {
             QTimer closer;
             QObject::connect(&closer, &QTimer::timeout, closeBoxes);
             closer.start(20);
             LMessageBoxCritical(&m_main, "Another dictation could not be sent.", "Send Failed");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Edit open, ended;
        open.shown = ended.shown = c.shown;
        LAddOpenEdit(&ended);
        LAddOpenEdit(&open);
        LRemoveOpenEdit(&ended);
        c.run();
        EXPECT_EQ(open.endsWhileShown, std::vector<bool>{false});
        EXPECT_TRUE(ended.endsWhileShown.empty());
        EXPECT_FALSE(LHasOpenEdit(&open));
    }
}

// The notices up now (LMessageBoxNotice), in no order.
std::vector<QMessageBox*> Notices() {
    std::vector<QMessageBox*> notices;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<QMessageBox*>(window);
            notice && notice->isVisible() && notice->objectName() == QLatin1String(kLNoticeObjectName))
            notices.push_back(notice);
    return notices;
}

// Answers the notices up now with a click on OK, returning their texts in
// sorted order.
std::vector<std::string> AnswerNotices() {
    std::vector<std::string> texts;
    for (QMessageBox* notice : Notices()) {
        texts.push_back(notice->informativeText().toStdString());
        QTest::mouseClick(notice->buttons().front(), Qt::LeftButton);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

void Notice(LWindow* window, const std::string& text) {
    LMessageBoxNotice(
        window, [text] { return text; }, "Send Failed", kMessageBoxCritical);
}

// A box the person's keys did not bring up waits while an edit is open,
// however many turns the loop takes, and comes up once the edit has ended,
// with its text built then; notices come in the order they came. On a way
// out where nobody answers, the waiting one is written to the debug log.
TEST_F(Modal, a_notice_waits_for_the_open_edit_and_names_what_is_current_when_it_comes_up) {
    struct Edit : LOpenEdit {
        void FinishOpenEdit() override {}
    };
    std::string name = "Bravo";
    int built = 0;
    std::vector<std::string> builtOrder;
    const auto notice = [&](const char* what) {
        LMessageBoxNotice(
            &m_main,
            [&, what] {
                ++built;
                builtOrder.push_back(what);
                return std::string(what) + " \"" + name + "\" was not sent.";
            },
            "Send Failed", kMessageBoxCritical);
    };

    Edit edit;
    LAddOpenEdit(&edit);
    notice("The dictation");
    notice("Then");
    QTest::qWait(200);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(LWorkWaitsForOpenEdits());
    name = "Bravo renamed";
    LRemoveOpenEdit(&edit);
    VD_WAIT_EQ(Notices().size(), 2u);
    EXPECT_EQ(AnswerNotices(), (std::vector<std::string>{"The dictation \"Bravo renamed\" was not sent.",
                                                         "Then \"Bravo renamed\" was not sent."}));
    EXPECT_EQ(builtOrder, (std::vector<std::string>{"The dictation", "Then"}));
    EXPECT_FALSE(LWorkWaitsForOpenEdits());

    // None open: at once.
    notice("At once");
    EXPECT_EQ(AnswerNotices(), std::vector<std::string>{"At once \"Bravo renamed\" was not sent."});

    const std::string log = vd::test::MakeTempDir("notice-log") + "/log.txt";
    LDebugLog::Program().SetPath(log.c_str());
    LAddOpenEdit(&edit);
    notice("At the end");
    LFinishOpenEdits();
    LRunWaitingWork(false);
    LDebugLog::Program().SetPath("");
    QTest::qWait(100);
    EXPECT_TRUE(Notices().empty());
    EXPECT_NE(vd::test::ReadFileBytes(log).find("Send Failed: At the end \"Bravo renamed\" was not sent."),
              std::string::npos)
        << vd::test::ReadFileBytes(log);
}

// A notice holds nothing up: it is no modal window, counts in no modal
// depth (the menu stays enabled, command lines run), is shown without being
// activated, and stays until a click answers it; two come up side by side.
TEST_F(Modal, a_notice_comes_up_at_once_holds_nothing_up_and_stays_until_answered) {
    Notice(&m_main, "Mail host server error.");
    Notice(&m_main, "A second failure.");
    const std::vector<QMessageBox*> up = Notices();
    ASSERT_EQ(up.size(), 2u);
    for (QMessageBox* notice : up) {
        EXPECT_FALSE(notice->isModal());
        EXPECT_EQ(notice->windowModality(), Qt::NonModal);
        EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_EQ(notice->parentWidget(), m_main.NativeWindow());
    }
    EXPECT_EQ(LModalDepth(), 0u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(TopLevelEnabled(m_bar));
    QTest::qWait(300);
    EXPECT_EQ(Notices().size(), 2u) << "a notice went unanswered";
    EXPECT_EQ(AnswerNotices(), (std::vector<std::string>{"A second failure.", "Mail host server error."}));
    VD_WAIT_UNTIL(Notices().empty());
}

// Notices that come one after another, over their window or standing alone
// (the window closed), come up clear of each other's title lines: each one
// standing can be read, not only the top one.
TEST_F(Modal, notices_come_up_clear_of_the_title_lines_of_those_standing) {
    struct Case {
        const char* what;
        bool windowShown;
    };
    for (const Case& c : {Case{"over the window", true}, Case{"standing alone", false}}) {
        SCOPED_TRACE(c.what);
        m_main.NativeWindow()->setVisible(c.windowShown);
        for (const char* text : {"First failure.", "Second failure.", "Third failure."})
            Notice(&m_main, text);
        const std::vector<QMessageBox*> up = Notices();
        ASSERT_EQ(up.size(), 3u);
        // A title line is at least the height of a line of its text.
        const int title = QFontMetrics(QApplication::font()).height();
        for (std::size_t i = 0; i < up.size(); ++i) {
            EXPECT_EQ(up[i]->parentWidget() != nullptr, c.windowShown);
            for (std::size_t j = i + 1; j < up.size(); ++j) {
                const QPoint apart = up[i]->pos() - up[j]->pos();
                EXPECT_TRUE(std::abs(apart.x()) >= title || std::abs(apart.y()) >= title)
                    << up[i]->informativeText().toStdString() << " at " << up[i]->x() << "," << up[i]->y() << " and "
                    << up[j]->informativeText().toStdString() << " at " << up[j]->x() << "," << up[j]->y();
            }
        }
        AnswerNotices();
        VD_WAIT_UNTIL(Notices().empty());
    }
    m_main.NativeWindow()->show();
}

// A notice carries its cause: once the cause is said to be gone, the
// notices of it standing go, others stay, and one still waiting for an edit
// never comes up. One of the same cause that comes after is told.
TEST_F(Modal, a_notice_goes_once_its_cause_has_gone_standing_or_waiting) {
    struct Edit : LOpenEdit {
        void FinishOpenEdit() override {}
    };
    const auto notice = [&](const std::string& text, const char* cause) {
        LMessageBoxNotice(
            &m_main, [text] { return text; }, "Send Failed", kMessageBoxCritical, cause);
    };
    notice("Memo was not sent.", "memo");
    notice("Letter was not sent.", "letter");
    notice("Memo was not sent, again.", "memo");
    notice("The disk is full.", "");
    ASSERT_EQ(Notices().size(), 4u);
    LCloseNotices("memo");
    VD_WAIT_EQ(Notices().size(), 2u);
    std::vector<std::string> left;
    for (QMessageBox* up : Notices())
        left.push_back(up->informativeText().toStdString());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Letter was not sent.", "The disk is full."}));

    Edit edit;
    LAddOpenEdit(&edit);
    notice("Letter was not sent, while a name was typed.", "letter");
    LCloseNotices("letter");
    LRemoveOpenEdit(&edit);
    QTest::qWait(200);
    EXPECT_FALSE(LWorkWaitsForOpenEdits());
    EXPECT_EQ(AnswerNotices(), std::vector<std::string>{"The disk is full."});

    notice("Memo was not sent, a third time.", "memo");
    EXPECT_EQ(AnswerNotices(), std::vector<std::string>{"Memo was not sent, a third time."});
    VD_WAIT_UNTIL(Notices().empty());
}

// A notice that came while its window was closed stands alone. When the
// person brings the window back, it goes over the window (whose notices the
// window manager keeps in front of it), still unanswered and without the
// focus; one over the window stays over it.
TEST_F(Modal, a_notice_standing_alone_goes_over_its_window_brought_back) {
    QWidget* main = m_main.NativeWindow();
    Notice(&m_main, "Over the window.");
    main->hide();
    Notice(&m_main, "While the window was closed.");
    QMessageBox* alone = nullptr;
    for (QMessageBox* notice : Notices())
        if (notice->informativeText() == "While the window was closed.") alone = notice;
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->parentWidget(), nullptr);
    const QPoint at = alone->pos();

    main->show();
    LBringNoticesOver(main);
    VD_WAIT_UNTIL(Notices().size() == 2u);
    for (QMessageBox* notice : Notices()) {
        EXPECT_EQ(notice->parentWidget(), main) << notice->informativeText().toStdString();
        EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));
        if (notice->informativeText() == "While the window was closed.") {
            EXPECT_EQ(notice->pos(), at);
        }
    }
    EXPECT_EQ(AnswerNotices(), (std::vector<std::string>{"Over the window.", "While the window was closed."}));
    VD_WAIT_UNTIL(Notices().empty());
}

// While a dialog the person is in (a modal dialog, a question) or a menu is
// up, a notice waits and comes up once it has gone; over a modal window to
// work in (the archive) it comes up at once, over that window, and stays
// when that window goes.
TEST_F(Modal, a_notice_waits_for_a_dialog_or_a_menu_and_comes_over_a_window_to_work_in) {
    struct Case {
        const char* what;
        std::function<void(std::function<void()> whileUp)> run;
        bool waits;
    };
    const Case cases[] = {
        {"a dialog",
         [&](std::function<void()> whileUp) {
             ButtonDialog dialog;
             ASSERT_TRUE(OpenDialog(dialog));
             After(20, [&, whileUp] {
                 whileUp();
                 QTest::mouseClick(dialog.ok, Qt::LeftButton);
             });
             dialog.DoModal(&m_main, kPlacementCenterOnParent);
         },
         true},
        {"a question",
         [&](std::function<void()> whileUp) {
             After(20, [whileUp] {
                 whileUp();
                 if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
             });
             LMessageBox box(m_main.RootView(), "Delete the dictation?", "Delete");
             box.Run();
         },
         true},
        {"a menu",
         [&](std::function<void()> whileUp) {
             QMenu menu;
             menu.addAction(QStringLiteral("Quit"));
             After(20, [&, whileUp] {
                 whileUp();
                 menu.close();
             });
             menu.exec(m_main.NativeWindow()->mapToGlobal(QPoint(10, 10)));
         },
         true},
        {"a window to work in",
         [&](std::function<void()> whileUp) {
             ButtonDialog archive;
             ASSERT_TRUE(OpenDialog(archive));
             archive.NativeWindow()->setProperty(kLNoticesMayComeOver, true);
             After(20, [&, whileUp] {
                 whileUp();
                 QTest::mouseClick(archive.ok, Qt::LeftButton);
             });
             archive.DoModal(&m_main, kPlacementCenterOnParent);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QMessageBox*> whileUp;
        QWidget* over = nullptr;
        QWidget* parentWhileUp = nullptr;
        c.run([&] {
            over = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                     : QApplication::activeModalWidget();
            Notice(&m_main, std::string("During ") + c.what + ".");
            // Several turns of the loop: it does not come up late either.
            QTest::qWait(300);
            whileUp = Notices();
            if (!whileUp.empty()) parentWhileUp = whileUp.front()->parentWidget();
        });
        if (c.waits) {
            EXPECT_TRUE(whileUp.empty());
        } else {
            ASSERT_EQ(whileUp.size(), 1u);
            EXPECT_EQ(parentWhileUp, over) << "not over the window in use";
        }
        // After it, the notice is up (still, or now), over the main window.
        VD_WAIT_EQ(Notices().size(), 1u);
        EXPECT_EQ(Notices().front()->parentWidget(), m_main.NativeWindow());
        EXPECT_EQ(AnswerNotices(), std::vector<std::string>{std::string("During ") + c.what + "."});
    }
}

TEST_F(Modal, titles_are_cut_on_a_character_boundary) {
    std::string title(258, 'a');
    title += "é";  // bytes 258 and 259: one byte too many for the field
    LMessageBox box(nullptr, "", title.c_str());
    EXPECT_EQ(std::string(box.MessageText()), std::string(258, 'a'));
}

}  // namespace
