/*
 * Shows a short notice through the desktop's notification service or, when that is not used or
 * refuses it, in a frameless bubble that stays on top near the top right of the primary screen.
 * LDesktopNotifier chooses between the two paths. LNotifyBubble owns the bubble window
 * LNotifyBubbleImpl, which sizes and places its child LNotifyBubbleView and hides itself from a
 * dismiss timer. The view paints a rounded grey body with an icon, a bold wrapped caption and the
 * wrapped text below it. LGrowlProxy wraps the service calls and keeps whether registering
 * succeeded.
 */
#include "ui/controls/notification_bubble.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <string>

#include "foundation/unicode.h"
#include "platform/notify/desktop_notices.h"
#include "ui/controls/control_utilities.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/gui_font.h"

namespace {

// The bubble's fixed size: GetSize returns it whenever there is text, and the placement on screen
// uses kBubbleWidth as well.
constexpr int kBubbleWidth = 350;
constexpr int kBubbleHeight = 130;
constexpr int kRightMargin = 20;
constexpr int kTextInset = 5;
// Caption and text start right of the icon.
constexpr int kTextLeft = 80;
constexpr int kCaptionTop = 30;
constexpr int kTextTop = 64;
// The icon id LDesktopNotifier uses when the caller passes 0.
constexpr int kDefaultIcon = 300;

}  // namespace

// ---- the view -------------------------------------------------------------------

LNotifyBubbleView::LNotifyBubbleView(QWidget* parent)
    : QWidget(parent) {
    m_textFont = font();
    // The text uses the system font size, and the caption is the same font in bold.
    m_textFont.setPointSizeF(LSystemFontSize());
    m_captionFont = m_textFont;
    m_captionFont.setBold(true);
    // Translucent, so the corners outside the rounded body stay clear.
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
    // With empty text the size is 0 by 0, which ResizeContent never applies to the window.
    return m_text.isEmpty() ? QSize(0, 0) : QSize(kBubbleWidth, kBubbleHeight);
}

QRect LNotifyBubbleView::CaptionRect() const {
    // A caption that wraps pushes the text down rather than running under it.
    const int width = kBubbleWidth - kTextLeft;
    // Wrapped to the caption's width less an inset on both sides, 350 - 80 - 10 = 260. A one-line
    // caption 16 high gives 26, which is raised to 34, so the text starts at 64; three lines of 16
    // give 58, and the text then starts at 88.
    const QRect used = QFontMetrics(m_captionFont)
                           .boundingRect(QRect(0, 0, width - 2 * kTextInset, kBubbleHeight),
                                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_caption);
    const int height = m_caption.isEmpty() ? 0 : used.height() + 2 * kTextInset;
    return QRect(kTextLeft, kCaptionTop, width, std::max(height, kTextTop - kCaptionTop));
}

QRect LNotifyBubbleView::TextRect() const {
    // Without a caption the text takes the caption's place. Lines wrap at the
    // bubble's edge rather than running out of it.
    const int top = m_caption.isEmpty() ? kCaptionTop : CaptionRect().bottom() + 1;
    // When the caption pushes the top past the bubble's height, the height is 0 rather than
    // negative.
    return QRect(kTextLeft, top, kBubbleWidth - kTextLeft, std::max(0, kBubbleHeight - top));
}

void LNotifyBubbleView::paintEvent(QPaintEvent*) {
    // Nothing is painted without text, matching the zero size.
    if (m_text.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(body, QColor::fromRgbF(0.9215687f, 0.9215687f, 0.9215687f, 1.0f));
    if (!m_icon.isNull()) painter.drawPixmap(IconRect(), m_icon);
    painter.setPen(palette().color(QPalette::WindowText));
    const QMargins inset(kTextInset, kTextInset, kTextInset, kTextInset);
    if (!m_caption.isEmpty()) {
        painter.setFont(m_captionFont);
        // Subtracting the insets gives the same 260-wide wrap width that CaptionRect measured
        // with, so the painted lines match the measured height.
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
      m_dismiss(15000, [this] { Hide(); }) {
    // With these attributes and the window flags, showing the bubble does not activate it, and
    // closing it does not count as closing the application's last window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    // A nonzero starting size, kept until ResizeContent applies the bubble's size.
    resize(1, 1);
}

LNotifyBubbleImpl::~LNotifyBubbleImpl() = default;

void LNotifyBubbleImpl::SetText(const QString& text, const QString& caption) {
    m_text = text;
    m_view->SetText(text, caption);
    // Empty text leaves the window's size as it was.
    if (!text.isEmpty()) ResizeContent();
}

void LNotifyBubbleImpl::SetIcon(int iconId) {
    m_view->SetIcon(iconId);
    if (!m_text.isEmpty()) ResizeContent();
}

void LNotifyBubbleImpl::ResizeContent() {
    const QSize size = m_view->GetSize();
    m_view->setGeometry(QRect(QPoint(0, 0), size));
    // The child always takes the size, but an empty size is never applied to the window, so the
    // window keeps its last one.
    if (!size.isEmpty()) resize(size);
}

void LNotifyBubbleImpl::MoveToPoint(const QPoint& point) {
    // A bubble without text is not moved.
    if (m_text.isEmpty()) return;
    ResizeContent();
    move(point);
    m_view->update();
}

void LNotifyBubbleImpl::Show() {
    // The dismiss timer's callback calls Hide.
    m_dismiss.Start();
    m_shown = true;
    show();
    raise();
}

void LNotifyBubbleImpl::Hide() {
    m_shown = false;
    m_dismiss.Stop();
    hide();
}

// ---- the bubble -----------------------------------------------------------------

LNotifyBubble::LNotifyBubble()
    : m_window(std::make_unique<LNotifyBubbleImpl>()) {}

LNotifyBubble::~LNotifyBubble() = default;

void LNotifyBubble::Show(const char* text, const char* caption, int iconId) {
    // Hiding first stops the timer of any notice still shown, so a new notice replaces it. The
    // icon is set before the text because SetText resizes from the new text.
    m_window->Hide();
    m_window->SetIcon(iconId);
    m_window->SetText(LCStringToNSString(text), LCStringToNSString(caption));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Right-aligned on the whole screen, below the desktop's top panels.
        const QRect frame = screen->geometry();
        const QRect usable = screen->availableGeometry();
        // On a screen at x 0 that is 1920 wide the bubble goes to 1920 - 350 - 20 = 1550, at the
        // top of the available area. Without a primary screen it is shown wherever it was.
        m_window->MoveToPoint(QPoint(frame.x() + frame.width() - kBubbleWidth - kRightMargin, usable.y()));
    }
    m_window->Show();
}

void LNotifyBubble::Hide() {
    m_window->Hide();
}

// ---- the desktop's notification service -----------------------------------------

void LGrowlProxy::SetApplicationName(const char* name) {
    // A null name is stored as empty, and the copy is bounded by the buffer's size.
    LUtf8CopyBounded(m_applicationName, name ? name : "", sizeof m_applicationName);
}

bool LGrowlProxy::IsRunning() {
    return vd::notify::DesktopNoticesPresent();
}

bool LGrowlProxy::Register() {
    if (!IsRunning()) return false;
    QString server;
    std::string message;
    // Only the result is kept; the server name and the message are discarded.
    m_registered = vd::notify::DesktopNoticesServer(&server, &message);
    return m_registered;
}

bool LGrowlProxy::Notify(const char* text, const char* caption, int timeout) {
    QString title = LCStringToNSString(caption);
    QString body = LCStringToNSString(text);
    // Without a caption the text becomes the title and the body is left empty.
    if (title.isEmpty()) title.swap(body);
    // Seconds to milliseconds: 5 gives 5000, and anything below 1 gives 0.
    const int timeoutMs = timeout < 1 ? 0 : timeout * 1000;
    std::string message;
    return vd::notify::PostDesktopNotice(QString::fromUtf8(m_applicationName), title, body, timeoutMs, &message) != 0;
}

// ---- the notifier ---------------------------------------------------------------

void LDesktopNotifier::Show(const char* text, const char* caption, int iconId, int timeout) {
    // A notice the service refuses is not lost: the bubble shows it.
    if (m_growl.IsRegistered() && LGrowlProxy::IsRunning() && m_growl.Notify(text, caption, timeout)) return;
    // The service is tried only while registered and still running. An icon id of 0 falls back to
    // the default icon.
    m_bubble.Show(text, caption, iconId ? iconId : kDefaultIcon);
}

void LDesktopNotifier::Hide() {
    // Only the bubble is hidden; a notice the service took is left as it is.
    m_bubble.Hide();
}
