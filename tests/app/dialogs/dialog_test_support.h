// Shared by the option dialog tests: driving a modal dialog as a user does
// (QTest clicks and keys on its controls, found by id) while its modal loop
// runs, and reading the bubble it shows beside a refused control.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/prompts/bubble_tip.h"
#include "ui/window/cocoa_window.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/window/window.h"

namespace vd::test {

// The LWindow of the modal dialog on screen, once it is ready; else null.
inline LWindow* ShownModalWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return nullptr;
    for (QWidget* child : modal->findChildren<QWidget*>())
        if (LWindow* window = LGetWindowFromView(child); window && window->IsReady()) return window;
    return nullptr;
}

// Runs body on the next modal dialog once it is shown (from inside its loop).
inline void WhenDialogShows(std::function<void(LWindow*)> body) {
    auto* timer = new QTimer(TestScope());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, body] {
        LWindow* window = ShownModalWindow();
        if (!window || !QTest::qWaitForWindowExposed(window->NativeWindow())) return;
        timer->stop();
        timer->deleteLater();
        body(window);
    });
    timer->start();
}

// Acts once on the first modal window of type T that shows.
template <class T> class WhenShown {
public:
    explicit WhenShown(std::function<void(T*)> act)
        : m_act(std::move(act)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* window = dynamic_cast<T*>(ShownModalWindow());
            if (!window) return;
            m_timer.stop();
            seen = true;
            QTimer::singleShot(0, [this, window] { m_act(window); });
        });
        m_timer.start();
    }
    bool seen = false;

private:
    QTimer m_timer;
    std::function<void(T*)> m_act;
};

inline QWidget* Control(LWindow* window, std::int64_t id) {
    return LGetControl(window->RootView(), id);
}

inline void Click(LWindow* window, std::int64_t id) {
    QWidget* control = Control(window, id);
    ASSERT_NE(control, nullptr) << id;
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

// Replaces the text of an input as typed.
inline void Type(LWindow* window, std::int64_t id, const char* text) {
    QWidget* control = Control(window, id);
    ASSERT_NE(control, nullptr) << id;
    control->setFocus();
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(control, Qt::Key_Delete);
    QTest::keyClicks(control, text);
}

// Picks the item of a pull-down list as a user does: a click opens the list,
// a click on the item picks it. An editable combo box gets the keyboard: up
// to the first item, then down until the text shows.
inline void Choose(LWindow* window, std::int64_t id, const char* text) {
    auto* list = qobject_cast<QComboBox*>(Control(window, id));
    ASSERT_NE(list, nullptr) << id;
    const int row = list->findText(QString::fromUtf8(text));
    ASSERT_GE(row, 0) << text;
    if (list->isEditable()) {
        list->setFocus();
        for (int i = 0; i < list->count(); ++i)
            QTest::keyClick(list, Qt::Key_Up);
        for (int i = 0; i < list->count() && list->currentText() != QString::fromUtf8(text); ++i)
            QTest::keyClick(list, Qt::Key_Down);
    } else {
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, list->rect().center());
        QAbstractItemView* view = list->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
        // The open list ignores a release for a double-click interval.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        const QRect rect = view->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseMove(view->viewport(), rect.center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
    }
    ASSERT_EQ(list->currentText().toStdString(), text);
}

// The items of a pull-down list.
inline std::vector<std::string> Items(LWindow* window, std::int64_t id) {
    std::vector<std::string> items;
    if (auto* list = qobject_cast<QComboBox*>(Control(window, id)))
        for (int i = 0; i < list->count(); ++i)
            items.push_back(list->itemText(i).toStdString());
    return items;
}

inline std::string Selected(LWindow* window, std::int64_t id) {
    auto* list = qobject_cast<QComboBox*>(Control(window, id));
    return list ? list->currentText().toStdString() : std::string();
}

// The text of the window's bubble while it is shown, else "".
inline std::string BubbleText(LWindow* window) {
    auto* tip = dynamic_cast<LCocoaTooltipImpl*>(window->GetBubbleTip().tip.get());
    if (!tip || !tip->IsShown()) return {};
    return tip->Text().toStdString();
}

inline bool HasFocus(LWindow* window, std::int64_t id) {
    QWidget* control = Control(window, id);
    return control && control->hasFocus();
}

// A child test of the role in a new process that reads this process's
// settings file (its own start gives it a fresh one); its RESULT numbers.
inline std::vector<int> RunChildOnOurSettings(const char* role, const std::string& test) {
    return RunChild(role, test, {std::string("VD_TEST_CONFIG=") + std::getenv("XDG_CONFIG_HOME")});
}

// In the child: false unless it runs as the role; then it uses the parent's
// settings file.
inline bool StartChildOnParentSettings(const char* role) {
    if (!IsChild(role) || !std::getenv("VD_TEST_CONFIG")) return false;
    setenv("XDG_CONFIG_HOME", std::getenv("VD_TEST_CONFIG"), 1);
    return true;
}

// Runs body on the modal window with the title once it shows, also when it
// comes up over another modal window (WhenDialogShows would take that one).
inline void WhenModalTitled(const std::string& title, std::function<void(LWindow*)> body) {
    auto* timer = new QTimer(TestScope());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, title, body] {
        QWidget* top = QApplication::activeModalWidget();
        LWindow* window = ShownModalWindow();
        if (!top || !window || top->windowTitle().toStdString() != title) return;
        if (!QTest::qWaitForWindowExposed(top)) return;
        timer->stop();
        timer->deleteLater();
        body(window);
    });
    timer->start();
}

// The window inside the modal window on top that holds the control (its
// page or pane); null when none does.
inline LWindow* ModalPaneWith(std::int64_t id) {
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* child : modal ? modal->findChildren<QWidget*>() : QList<QWidget*>())
        if (LWindow* window = LGetWindowFromView(child); window && LGetControl(window->RootView(), id)) return window;
    return nullptr;
}

}  // namespace vd::test
