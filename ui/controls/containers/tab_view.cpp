/*
 * Wraps a Qt tab widget so that every change of selected tab it can see coming sends the owning
 * window a selecting command before the change and a selected command after it. User input reaches
 * SelectTab through the tab bar's event filter (clicks and arrow keys) and keyPressEvent (Ctrl+Tab
 * and page keys); SelectTab sends the first command and sets Qt's current index. Qt's
 * currentChanged signal then goes through PageChanged, which compares against the last shown page
 * and sends the second command only when the page really differs. RemoveTab and the first
 * insertion drive the same pair by hand, and m_quiet mutes the signal while Qt renumbers tabs.
 */
#include "ui/controls/containers/tab_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include <algorithm>

#include "ui/window/associated_data.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

// Pages the view made for tabs added without one; removed with their tab.
constexpr char kOwnPageProperty[] = "_vd_tabViewOwnPage";

QString LabelText(const char* label) {
    return label ? QString::fromUtf8(label) : QString();
}

}  // namespace

LCocoaTabViewImpl::LCocoaTabViewImpl(QWidget* parent)
    : QTabWidget(parent) {
    Init(nullptr);
}

LCocoaTabViewImpl::LCocoaTabViewImpl(QWidget* parent, const QRect& rect, std::int64_t cid, LWindow* window)
    : QTabWidget(parent) {
    setGeometry(rect);
    SetTag(cid);
    Init(window);
}

LCocoaTabViewImpl::~LCocoaTabViewImpl() = default;

void LCocoaTabViewImpl::Init(LWindow* window) {
    // The window is held through its anchor so that Window() gives null, and commands go nowhere,
    // once the window has gone.
    if (window) m_window = window->Anchor();
    tabBar()->installEventFilter(this);
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_quiet) return;
        PageChanged(index);
    });
}

void LCocoaTabViewImpl::AddTab(const char* label) {
    InsertTab(label, count());
}

void LCocoaTabViewImpl::AddTab(const char* label, QWidget* page) {
    InsertTab(label, page, count());
}

void LCocoaTabViewImpl::InsertTab(const char* label, int index) {
    auto* page = new QWidget;
    page->setProperty(kOwnPageProperty, true);
    InsertTab(label, page, index);
}

// A null page falls back to an own empty page made by the other overload.
void LCocoaTabViewImpl::InsertTab(const char* label, QWidget* page, int index) {
    if (!page) {
        InsertTab(label, index);
        return;
    }
    if (count() == 0) {
        // The first tab becomes the selected one.
        QPointer<LCocoaTabViewImpl> self(this);
        // Qt makes the first inserted tab current and emits currentChanged, which leads to the
        // selected command; the selecting command has to come before that.
        WillSelectTab(0);
        if (!self) {
            // Only a page this view made is deleted when the view is destroyed by the command; a
            // page handed in stays the caller's.
            if (page->property(kOwnPageProperty).toBool()) delete page;
            return;
        }
    }
    QTabWidget::insertTab(std::clamp(index, 0, count()), page, LabelText(label));
}

void LCocoaTabViewImpl::RemoveTab(int index) {
    if (index < 0 || index >= count()) return;
    QWidget* page = widget(index);
    int target = -1;
    if (index == currentIndex()) {
        // The neighbour to the right (else to the left) becomes the selected
        // tab; its index after the removal is announced ahead.
        target = NextEnabledTab(index, 1, false);
        if (target < 0) target = NextEnabledTab(index, -1, false);
        if (target > index) --target;
        if (target >= 0) {
            QPointer<LCocoaTabViewImpl> self(this);
            WillSelectTab(target);
            // The command may have closed the window or changed the tabs.
            if (!self || widget(index) != page) return;
        }
    }
    // Muted so that the current index Qt picks on its own during removal causes no selected
    // command before the chosen target is set.
    m_quiet = true;
    QTabWidget::removeTab(index);
    if (target >= 0) setCurrentIndex(target);
    m_quiet = false;
    if (page) {
        if (page->property(kOwnPageProperty).toBool())
            delete page;
        else
            page->hide();
    }
    // Sends the selected command only when the page now shown differs from the last one; removing
    // an unselected tab, or the last tab (index -1), sends nothing.
    PageChanged(currentIndex());
}

void LCocoaTabViewImpl::SelectTab(int index) {
    // ShouldSelectTab is asked before any command is sent, so a refused change sends neither
    // command.
    if (index < 0 || index >= count() || index == currentIndex() || !ShouldSelectTab(index)) return;
    QPointer<LCocoaTabViewImpl> self(this);
    WillSelectTab(index);
    // The command may have closed the window or changed the tabs.
    if (!self || index >= count()) return;
    // Qt's currentChanged signal then reaches PageChanged, which sends the selected command.
    setCurrentIndex(index);
}

std::string LCocoaTabViewImpl::GetTabLabel(int index) const {
    if (index < 0 || index >= count()) return {};
    return tabText(index).toStdString();
}

void LCocoaTabViewImpl::SetTabLabel(int index, const char* label) {
    if (index >= 0 && index < count()) setTabText(index, LabelText(label));
}

int LCocoaTabViewImpl::GetTabHeight() const {
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    QRect contents = style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
    // Example: a view 300 high whose page area is 240 high gives (300 - 240) / 2 = 30.
    return (height() - contents.height()) / 2;
}

void LCocoaTabViewImpl::SetTag(std::int64_t tag) {
    LSetViewTag(this, tag);
}

std::int64_t LCocoaTabViewImpl::Tag() const {
    return LViewTag(this);
}

LWindow* LCocoaTabViewImpl::Window() const {
    return m_window ? m_window->Window() : nullptr;
}

void LCocoaTabViewImpl::WillSelectTab(int /*index*/) {
    SendToWindow(m_selectingCmd);
}

void LCocoaTabViewImpl::DidSelectTab(int index) {
    SendToWindow(m_selectedCmd);
    // Only the page that is now shown is redrawn.
    if (QWidget* page = widget(index)) page->update();
}

void LCocoaTabViewImpl::SendToWindow(std::int32_t command) {
    // -1 is kNoCommand: the window only updates its controls.
    LViewSendCommand(Window(), static_cast<std::uint32_t>(command));
}

void LCocoaTabViewImpl::PageChanged(int index) {
    // Qt renumbers the current tab when one before it goes; that is no change
    // of the selected page.
    QWidget* page = index >= 0 ? widget(index) : nullptr;
    // m_lastPage is a guarded pointer, so a deleted page reads as null and a new page always
    // counts as a change.
    if (page == m_lastPage) return;
    m_lastPage = page;
    if (page) DidSelectTab(index);
}

int LCocoaTabViewImpl::NextEnabledTab(int index, int step, bool wrap) const {
    int n = count();
    // Starts at k = 1 and stops before n steps, so index itself is never returned. Example with
    // wrap: n = 4, index 3, step 1 gives candidate 4, wrapped to 0; step -1 from 0 gives -1,
    // wrapped to 3.
    for (int k = 1; k < n; ++k) {
        int candidate = index + step * k;
        if (wrap)
            candidate = ((candidate % n) + n) % n;
        else if (candidate < 0 || candidate >= n)
            return -1;
        if (isTabEnabled(candidate) && isTabVisible(candidate)) return candidate;
    }
    return -1;
}

bool LCocoaTabViewImpl::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tabBar()) return QTabWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        auto selectsOn =
            static_cast<QEvent::Type>(style()->styleHint(QStyle::SH_TabBar_SelectMouseType, nullptr, tabBar()));
        bool pressType = event->type() != QEvent::MouseButtonRelease;
        // Only the event type on which the style selects a tab (press or release) is taken; the
        // other types go on to Qt unchanged.
        if (pressType != (selectsOn != QEvent::MouseButtonRelease)) return false;
        int index = tabBar()->tabAt(mouse->position().toPoint());
        // Clicks on the current tab, a disabled tab or empty space are left to Qt.
        if (index < 0 || index == currentIndex() || !isTabEnabled(index)) return false;
        // The change goes through SelectTab so that the selecting command
        // comes first; Qt's own handling is skipped.
        SelectTab(index);
        // Swallowed even when ShouldSelectTab refused, so Qt cannot change the tab behind the
        // commands.
        return true;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Left && key->key() != Qt::Key_Right) return false;
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        // Right-to-left layout swaps the meaning of the two arrows.
        bool forward = (key->key() == Qt::Key_Right) != isRightToLeft();
        int index = NextEnabledTab(currentIndex(), forward ? 1 : -1, false);
        if (index >= 0) SelectTab(index);
        // The arrows are swallowed even at the first or last tab, where nothing moves.
        return true;
    }
    // The wheel never switches tabs.
    case QEvent::Wheel: return true;
    default: return false;
    }
}

void LCocoaTabViewImpl::keyPressEvent(QKeyEvent* event) {
    bool control = event->modifiers() & Qt::ControlModifier;
    int step = 0;
    if (control && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_PageDown)) step = 1;
    if (control && (event->key() == Qt::Key_Backtab || event->key() == Qt::Key_PageUp)) step = -1;
    // A plain Shift+Tab is left to Qt for focus movement; with Ctrl it goes back one tab.
    if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier)) step = control ? -1 : 0;
    if (step == 0 || count() < 2) {
        QTabWidget::keyPressEvent(event);
        return;
    }
    // These keys wrap round: Ctrl+Tab on the last tab goes to the first enabled visible one.
    int index = NextEnabledTab(currentIndex(), step, true);
    if (index >= 0) SelectTab(index);
    event->accept();
}
