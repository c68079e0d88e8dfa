/*
 * Turns presses in a scroll-hosted list control into commands posted to its window. The
 * constructor resolves the control and installs an application-wide event filter. For each press
 * or double-click event, eventFilter screens it through Accepts and skips a repeat of a press
 * already handled on its way up to parent widgets. It then takes the right-click command, or
 * counts left clicks with CountClick and picks the click or double-click command. The filter
 * always returns false, so the list still gets every event. After Invalidate, eventFilter returns
 * at once.
 */
#include "ui/controls/lists/list_click_handler.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTreeView>

#include "ui/window/cocoa_window.h"
#include "ui/window/scroll_view.h"
#include "ui/window/view_commands.h"

LCocoaListControlClickHandler::LCocoaListControlClickHandler(std::int64_t controlId, LWindow* window) {
    if (!window) return;
    m_window = window->Anchor();
    QWidget* control = LGetControl(window->RootView(), controlId);
    // Both casts must succeed: a QScrollArea that is also an LCustomCocoaScrollView. Otherwise
    // m_control stays null and no filter is installed, so the handler never reacts.
    if (!qobject_cast<QScrollArea*>(control) || !dynamic_cast<LCustomCocoaScrollView*>(control)) return;
    m_control = control;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_monitoring = true;
    }
}

LCocoaListControlClickHandler::~LCocoaListControlClickHandler() {
    Invalidate();
}

void LCocoaListControlClickHandler::Invalidate() {
    // Only an installed filter has anything to undo, so a second call (the destructor after an
    // explicit Invalidate) does nothing.
    if (!m_monitoring) return;
    m_window = nullptr;
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    m_monitoring = false;
}

QAbstractScrollArea* LCocoaListControlClickHandler::RowArea() const {
    auto* scrollView = static_cast<LCustomCocoaScrollView*>(m_control.data());
    if (!scrollView) return nullptr;
    if (auto* document = qobject_cast<QAbstractScrollArea*>(scrollView->DocumentView())) return document;
    return scrollView;
}

bool LCocoaListControlClickHandler::Accepts(QWidget* receiver, const QMouseEvent& event) const {
    QWidget* control = m_control;
    LWindow* window = m_window ? m_window->Window() : nullptr;
    if (!control || !window) return false;
    // The control's window must be the active one, and the press in it.
    QWidget* topLevel = control->window();
    if (!topLevel->isActiveWindow() || receiver->window() != topLevel) return false;
    QAbstractScrollArea* area = RowArea();
    if (!area) return false;
    QWidget* clip = area->viewport();
    // The press is judged by its global position mapped into the viewport, not by which child
    // widget received it. A press on the frame or scroll bars, outside the viewport rect, is
    // rejected.
    const QPoint inClip = clip->mapFromGlobal(event.globalPosition()).toPoint();
    if (!clip->rect().contains(inClip)) return false;
    if (!window->IsOpen() || window->IsClosing() || !window->IsVisible()) return false;
    if (!control->isEnabled() || !control->isVisible() || !area->isEnabled() || !area->isVisible()) return false;
    // For a tree view, a press landing on its visible header sends nothing.
    if (auto* outline = qobject_cast<QTreeView*>(area)) {
        QHeaderView* header = outline->header();
        if (header && header->isVisible() &&
            header->rect().contains(header->mapFromGlobal(event.globalPosition()).toPoint()))
            return false;
    }
    return true;
}

// With, say, a 400 ms interval and 5-pixel distance: a press at t=1000 gives 1, and a press at
// t=1300 two pixels away gives 2. A third press at t=1600 gives 3, which eventFilter maps to no
// command. A press at t=2500 restarts at 1.
int LCocoaListControlClickHandler::CountClick(const QMouseEvent& event) {
    // Qt has judged a double-click event the second click by its own timing.
    if (event.type() == QEvent::MouseButtonDblClick) {
        m_clickCount = 2;
    } else {
        const QStyleHints* hints = QGuiApplication::styleHints();
        const std::uint64_t interval = static_cast<std::uint64_t>(hints->mouseDoubleClickInterval());
        const qreal distance = hints->mouseDoubleClickDistance();
        const QPointF moved = event.globalPosition() - m_lastPressPoint;
        // Timestamps are unsigned, so a press stamped earlier than the last one would wrap the
        // difference. The first test makes it start a new run instead.
        const bool follows = m_havePress && event.timestamp() >= m_lastPressTime &&
                             event.timestamp() - m_lastPressTime <= interval && std::abs(moved.x()) <= distance &&
                             std::abs(moved.y()) <= distance;
        m_clickCount = follows ? m_clickCount + 1 : 1;
    }
    m_havePress = true;
    m_lastPressTime = event.timestamp();
    m_lastPressPoint = event.globalPosition();
    return m_clickCount;
}

bool LCocoaListControlClickHandler::eventFilter(QObject* watched, QEvent* event) {
    if (!m_monitoring) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (!receiver) return false;  // the same press on its way through the native window
    const auto& mouse = static_cast<const QMouseEvent&>(*event);
    if (!Accepts(receiver, mouse)) return false;
    // A press that a child ignored reaches its parents too: count it once.
    if (m_haveEvent && mouse.timestamp() == m_lastEventTime && mouse.globalPosition() == m_lastEventPoint &&
        type == m_lastEventType && mouse.button() == m_lastEventButton)
        return false;
    m_haveEvent = true;
    m_lastEventTime = mouse.timestamp();
    m_lastEventPoint = mouse.globalPosition();
    m_lastEventType = type;
    m_lastEventButton = mouse.button();

    std::uint32_t command = kNoCommand;
    const bool metaClick = mouse.button() == Qt::LeftButton && (mouse.modifiers() & Qt::MetaModifier);
    if (mouse.button() == Qt::RightButton || metaClick) {
        m_havePress = false;  // a right click ends a run of left clicks
        command = m_rightClickCommand;
    } else if (mouse.button() == Qt::LeftButton) {
        const int count = CountClick(mouse);
        // Counts of 3 and above choose kNoCommand.
        command = count == 1 ? m_clickCommand : count == 2 ? m_doubleClickCommand : kNoCommand;
    }
    if (LWindow* window = m_window ? m_window->Window() : nullptr) LViewPostCommandToWindow(window, command);
    return false;
}
