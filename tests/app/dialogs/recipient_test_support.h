// Shared by the recipient dialog tests: finding a control by id anywhere in
// the modal window on screen (the recipient pages are panes inside panes),
// the bubble of the pane that holds it, the settings file's bytes, and
// answering the message boxes the pages show.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "tests/app/dialogs/dialog_test_support.h"
#include "ui/window/view_commands.h"

namespace vd::recipienttest {

using namespace vd::test;

inline QWidget* ModalTop() {
    return QApplication::activeModalWidget();
}

// The control with the id anywhere inside the modal window.
inline QWidget* Find(std::int64_t id) {
    QWidget* top = ModalTop();
    if (!top) return nullptr;
    for (QWidget* child : top->findChildren<QWidget*>())
        if (LViewTag(child) == id) return child;
    return nullptr;
}

inline void ClickId(std::int64_t id) {
    QWidget* control = Find(id);
    ASSERT_NE(control, nullptr) << id;
    ASSERT_TRUE(control->isVisible()) << id;
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

inline void TypeId(std::int64_t id, const char* text) {
    QWidget* control = Find(id);
    ASSERT_NE(control, nullptr) << id;
    control->setFocus();
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(control, Qt::Key_Delete);
    QTest::keyClicks(control, QString::fromUtf8(text));
}

// The window (pane) whose controls include the control.
inline LWindow* PaneOf(QWidget* control) {
    for (QWidget* view = control ? control->parentWidget() : nullptr; view; view = view->parentWidget())
        if (LWindow* window = LGetWindowFromView(view)) return window;
    return nullptr;
}

inline std::string BubbleAt(std::int64_t id) {
    LWindow* pane = PaneOf(Find(id));
    return pane ? BubbleText(pane) : std::string();
}

inline bool Focused(std::int64_t id) {
    QWidget* control = Find(id);
    return control && control->hasFocus();
}

inline void ClickTab(int index) {
    QTabBar* bar = ModalTop() ? ModalTop()->findChild<QTabBar*>() : nullptr;
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

// Runs body on the next modal window other than current once it shows.
inline void WhenNextModal(QWidget* current, std::function<void(QWidget*)> body) {
    auto* timer = new QTimer(TestScope());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, current, body] {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || top == current || !top->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        body(top);
    });
    timer->start();
}

inline std::string SettingsFileBytes() {
    return ReadFileBytes(TestHome() + "/config/com.korvanesoftware.vantreldictate");
}

// Answers every message box that comes up while the object lives: answer
// gets its message line and text and names the button to click.
class BoxAnswerer {
public:
    using Answer = std::function<std::string(const std::string& message, const std::string& text)>;
    explicit BoxAnswerer(Answer answer)
        : m_answer(std::move(answer)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            const std::string button = m_answer(box->text().toStdString(), box->informativeText().toStdString());
            for (QAbstractButton* b : box->buttons())
                if (b->text().toStdString() == button) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
        });
        m_timer.start();
    }

private:
    Answer m_answer;
    QTimer m_timer;
};

}  // namespace vd::recipienttest
