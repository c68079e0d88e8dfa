/*
 * Sends short notices either to the desktop's notification service or to a bubble window of the
 * program's own, and routes a click on either to one handler. LDesktopNotifier::Show posts through
 * LGrowlProxy::Notify when the proxy is registered and the service is there. The service's reply
 * either records the notice id in m_openNotices or, when the id is 0, falls back to
 * LNotifyBubble::Show; the m_shown counter guards that fallback. LNotifyBubble hides, refills and
 * places the LNotifyBubbleImpl window, which sizes its LNotifyBubbleView child. While shown, the
 * window filters every application event to note whether a press lands on it. When the dismiss
 * watch fires, Dismissed hides the window and posts the click handler only if that press was on
 * the bubble.
 */
#include "ui/controls/prompts/notification_bubble.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/unicode.h"
#include "platform/notify/desktop_notices.h"
#include "ui/controls/control_utilities.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/gui_font.h"

namespace {

constexpr int kBubbleWidth = 350;
constexpr int kBubbleHeight = 130;
constexpr int kRightMargin = 20;
constexpr int kTextInset = 5;
// Caption and text start right of the icon.
constexpr int kTextLeft = 80;
constexpr int kCaptionTop = 30;
constexpr int kTextTop = 64;
// Icon resource used whenever a caller passes iconId 0.
constexpr int kDefaultIcon = 300;

}  // namespace

// ---- the view -------------------------------------------------------------------

LNotifyBubbleView::LNotifyBubbleView(QWidget* parent)
    : QWidget(parent) {
    m_textFont = font();
    m_textFont.setPointSizeF(LSystemFontSize());
    m_captionFont = m_textFont;
    m_captionFont.setBold(true);
    // Translucent so the corners outside the rounded body stay unpainted.
    setAttribute(Qt::WA_TranslucentBackground);
}

void LNotifyBubbleView::SetText(const QString& text, const QString& caption) {
    m_text = text;
    m_caption = caption;
    update();
}

void LNotifyBubbleView::SetIcon(int iconId) {
    m_icon = LResourcePixmap(iconId);
    update();
}

QSize LNotifyBubbleView::GetSize() const {
    // The zero size makes ResizeContent leave the window's own size alone while there is no text.
    return m_text.isEmpty() ? QSize(0, 0) : QSize(kBubbleWidth, kBubbleHeight);
}

QRect LNotifyBubbleView::CaptionRect() const {
    // A caption that wraps pushes the text down rather than running under it.
    const int width = kBubbleWidth - kTextLeft;
    // Measured at the painted width: 350 - 80 = 270, minus 2 * 5 inset = 260.
    const QRect used = QFontMetrics(m_captionFont)
                           .boundingRect(QRect(0, 0, width - 2 * kTextInset, kBubbleHeight),
                                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_caption);
    const int height = m_caption.isEmpty() ? 0 : used.height() + 2 * kTextInset;
    // At least 34 high, so a short caption puts the text at 64. Example: one 16-pixel line gives
    // 16 + 10 = 26, raised to 34. Three lines of 48 give 58, so the text starts at 30 + 58 = 88.
    return QRect(kTextLeft, kCaptionTop, width, std::max(height, kTextTop - kCaptionTop));
}

QRect LNotifyBubbleView::TextRect() const {
    // Without a caption the text takes the caption's place. Lines wrap at the
    // bubble's edge rather than running out of it.
    const int top = m_caption.isEmpty() ? kCaptionTop : CaptionRect().bottom() + 1;
    // Clamped at 0: a caption reaching past the bubble's 130 leaves an empty text rect rather than
    // a negative height.
    return QRect(kTextLeft, top, kBubbleWidth - kTextLeft, std::max(0, kBubbleHeight - top));
}

void LNotifyBubbleView::paintEvent(QPaintEvent*) {
    // Nothing at all is drawn without a text, matching the 0 x 0 size.
    if (m_text.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(body, QColor::fromRgbF(0.9215687f, 0.9215687f, 0.9215687f, 1.0f));
    if (!m_icon.isNull()) painter.drawPixmap(IconRect(), m_icon);
    painter.setPen(palette().color(QPalette::WindowText));
    // Both rects lose 5 on every side, the same margin CaptionRect subtracts when it measures the
    // wrap.
    const QMargins inset(kTextInset, kTextInset, kTextInset, kTextInset);
    if (!m_caption.isEmpty()) {
        painter.setFont(m_captionFont);
        painter.drawText(CaptionRect() - inset, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_caption);
    }
    painter.setFont(m_textFont);
    painter.drawText(TextRect() - inset, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}

// ---- the window -----------------------------------------------------------------

LNotifyBubbleImpl::LNotifyBubbleImpl()
    // A tool window of the tooltip kind: shown without taking the focus from
    // the window the user works in.
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint),
      m_view(new LNotifyBubbleView(this)),
      m_dismiss(15000, [this] { Dismissed(); }) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // Hiding the bubble must not count as the last window closing the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    // Placeholder size until a text arrives and ResizeContent sets 350 x 130.
    resize(1, 1);
}

LNotifyBubbleImpl::~LNotifyBubbleImpl() = default;

void LNotifyBubbleImpl::SetText(const QString& text, const QString& caption) {
    m_text = text;
    m_view->SetText(text, caption);
    // Without a text the view reports 0 x 0, so resizing is skipped.
    if (!text.isEmpty()) ResizeContent();
}

void LNotifyBubbleImpl::SetIcon(int iconId) {
    m_view->SetIcon(iconId);
    // The icon does not change the size, but the child's geometry is kept current once there is a
    // text.
    if (!m_text.isEmpty()) ResizeContent();
}

void LNotifyBubbleImpl::ResizeContent() {
    const QSize size = m_view->GetSize();
    m_view->setGeometry(QRect(QPoint(0, 0), size));
    // The window keeps its previous size when the view reports an empty one.
    if (!size.isEmpty()) resize(size);
}

void LNotifyBubbleImpl::MoveToPoint(const QPoint& point) {
    if (m_text.isEmpty()) return;
    ResizeContent();
    move(point);
    m_view->update();
}

void LNotifyBubbleImpl::Show() {
    m_dismiss.Start();
    // The program's filters run newest first: this one sees a press before
    // the dismiss watch does.
    QCoreApplication::instance()->removeEventFilter(this);
    QCoreApplication::instance()->installEventFilter(this);
    // Cleared so a press noted during an earlier showing does not count as a click on this one.
    m_pressOnBubble = false;
    m_shown = true;
    show();
    raise();
}

void LNotifyBubbleImpl::Hide() {
    m_shown = false;
    m_dismiss.Stop();
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    m_pressOnBubble = false;
    hide();
}

bool LNotifyBubbleImpl::IsOnBubble(QObject* object) const {
    // The widget itself, its native window, or any child widget counts as the bubble.
    if (object == this || (object && object == windowHandle())) return true;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && isAncestorOf(widget);
}

bool LNotifyBubbleImpl::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TabletPress:
    case QEvent::TouchBegin: m_pressOnBubble = IsOnBubble(watched); break;
    // A press the watch let pass (it began before the bubble showed) is over.
    case QEvent::MouseButtonRelease: m_pressOnBubble = false; break;
    default: break;
    }
    // Events are only observed, never consumed, so the press still reaches its target and the
    // dismiss watch.
    return false;
}

void LNotifyBubbleImpl::Dismissed() {
    // Read before Hide, which clears the flag.
    const bool clicked = m_pressOnBubble;
    Hide();
    // After the press: the handler may open a modal window.
    if (clicked && m_onClick) QTimer::singleShot(0, this, m_onClick);
}

// ---- the bubble -----------------------------------------------------------------

LNotifyBubble::LNotifyBubble()
    : m_window(std::make_unique<LNotifyBubbleImpl>()) {}

LNotifyBubble::~LNotifyBubble() = default;

void LNotifyBubble::Show(const char* text, const char* caption, int iconId) {
    // Hiding first stops the previous timer and filter, so Show below starts the 15 seconds
    // afresh.
    m_window->Hide();
    m_window->SetIcon(iconId);
    m_window->SetText(LCStringToNSString(text), LCStringToNSString(caption));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Right-aligned on the whole screen, below the desktop's top panels.
        const QRect frame = screen->geometry();
        const QRect usable = screen->availableGeometry();
        // Example: a 1920-wide screen at x 0 gives 1920 - 350 - 20 = 1550; y is the top of the
        // area left by the panels.
        m_window->MoveToPoint(QPoint(frame.x() + frame.width() - kBubbleWidth - kRightMargin, usable.y()));
    }
    m_window->Show();
}

void LNotifyBubble::Hide() {
    m_window->Hide();
}

// ---- the desktop's notification service -----------------------------------------

void LGrowlProxy::SetApplicationName(const char* name) {
    // A null name is stored as empty; the copy stops at the buffer's 260 bytes.
    LUtf8CopyBounded(m_applicationName, name ? name : "", sizeof m_applicationName);
}

bool LGrowlProxy::IsRunning() {
    return vd::notify::DesktopNoticesPresent();
}

bool LGrowlProxy::Register() {
    if (!IsRunning()) return false;
    vd::notify::AskDesktopNoticesServer(
        &m_calls, [this](bool answered, const QString&, const std::string&) { m_registered = answered; });
    return true;
}

void LGrowlProxy::Notify(const char* text, const char* caption, int timeout,
                         std::function<void(std::uint32_t id)> done) {
    QString title = LCStringToNSString(caption);
    QString body = LCStringToNSString(text);
    // With no caption the text becomes the title and the body is left empty.
    if (title.isEmpty()) title.swap(body);
    // Example: 5 seconds gives 5000 ms; 0 or a negative timeout gives 0.
    const int timeoutMs = timeout < 1 ? 0 : timeout * 1000;
    vd::notify::PostDesktopNoticeAsync(&m_calls, QString::fromUtf8(m_applicationName), title, body, timeoutMs,
                                       [this, done = std::move(done)](std::uint32_t id, const std::string&) {
                                           // Recorded even when the id is 0, so LastNoticeId then
                                           // reads 0.
                                           m_lastNoticeId = id;
                                           if (done) done(id);
                                       });
}

// ---- the notifier ---------------------------------------------------------------

LDesktopNotifier::LDesktopNotifier() = default;

LDesktopNotifier::~LDesktopNotifier() = default;

void LDesktopNotifier::SetClickHandler(std::function<void()> handler) {
    m_onClick = std::move(handler);
    // The bubble's click goes through Clicked too, so both paths run the same m_onClick.
    m_bubble.SetClickHandler([this] { Clicked(); });
}

void LDesktopNotifier::Clicked() {
    if (m_onClick) m_onClick();
}

void LDesktopNotifier::Show(const char* text, const char* caption, int iconId, int timeout) {
    // Registration alone is not enough: the service is checked again for every notice.
    if (m_growl.IsRegistered() && LGrowlProxy::IsRunning()) {
        // Listening before the notice goes: the user may click it at once.
        if (!m_watch)
            m_watch = std::make_unique<vd::notify::DesktopNoticeWatch>(
                [this](std::uint32_t id, vd::notify::DesktopNoticeWatch::Outcome outcome) {
                    // erase returns 0 for ids not in this notifier's set, which also stops a
                    // second outcome for the same notice.
                    if (m_openNotices.erase(id) == 0) return;  // another program's, or answered already
                    if (outcome == vd::notify::DesktopNoticeWatch::Outcome::Clicked)
                        // After the signal's handling, as for the bubble.
                        QTimer::singleShot(0, m_watch.get(), [this] { Clicked(); });
                });
        // The counter's value at posting time, compared when the reply comes.
        const std::uint64_t shown = ++m_shown;
        m_growl.Notify(text, caption, timeout,
                       [this, shown, text = std::string(text ? text : ""),
                        caption = std::string(caption ? caption : ""), iconId](std::uint32_t id) {
                           if (id != 0) {
                               m_openNotices.insert(id);
                               return;
                           }
                           // A notice the service refuses (or leaves
                           // unanswered) is not lost: the bubble shows it,
                           // unless another notice or a Hide came since.
                           if (shown == m_shown)
                               m_bubble.Show(text.c_str(), caption.c_str(), iconId ? iconId : kDefaultIcon);
                       });
        return;
    }
    // Bumped so an earlier refused notice still in flight cannot replace this bubble.
    ++m_shown;
    m_bubble.Show(text, caption, iconId ? iconId : kDefaultIcon);
}

void LDesktopNotifier::Hide() {
    // Bumped so a refused notice still in flight does not bring the bubble back after Hide.
    ++m_shown;
    m_bubble.Hide();
}
