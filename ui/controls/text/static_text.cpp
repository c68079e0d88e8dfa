/*
 * Shows a read-only text label tied to a window through a guarded anchor, with its own text and
 * background colours and optional eliding. The colour setters store a colour and rebuild the
 * palette through ApplyColours, which an enable change also triggers. setTruncation switches
 * painting from QLabel's own path to a custom one that draws shownText.
 */
#include "ui/controls/text/static_text.h"

#include <QEvent>
#include <QPainter>

#include "ui/window/view_commands.h"
#include "ui/window/window.h"

LCocoaTextStaticImpl::LCocoaTextStaticImpl(LWindow* window, QWidget* parent, const QRect& rect)
    : QLabel(parent),
      m_window(window ? window->Anchor() : nullptr) {
    setGeometry(rect);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAutoFillBackground(false);
    ApplyColours();
    show();
}

LWindow* LCocoaTextStaticImpl::llibWindow() const {
    return m_window ? m_window->Window() : nullptr;
}

void LCocoaTextStaticImpl::setID(std::int64_t id) {
    LSetViewTag(this, id);
}

void LCocoaTextStaticImpl::setTextAlignmentCode(int alignment) {
    Qt::Alignment horizontal;
    switch (alignment) {
    case 0: horizontal = Qt::AlignLeft; break;
    case 1: horizontal = Qt::AlignHCenter; break;
    case 2: horizontal = Qt::AlignRight; break;
    // Codes outside 0 to 2 return before setAlignment, so the current alignment stays as it was.
    default: return;
    }
    setAlignment(horizontal | Qt::AlignVCenter);
}

void LCocoaTextStaticImpl::setTextColor(const QColor& color) {
    m_textColor = color;
    ApplyColours();
}

void LCocoaTextStaticImpl::setBackgroundColor(const QColor& color) {
    m_background = color;
    ApplyColours();
}

void LCocoaTextStaticImpl::setTruncation(int truncation) {
    // Any value other than 1 or 2 turns truncation off; for example, 3 becomes 0.
    m_truncation = truncation == 1 || truncation == 2 ? truncation : 0;
    update();
}

QString LCocoaTextStaticImpl::shownText() const {
    if (m_truncation == 0) return text();
    const Qt::TextElideMode mode = m_truncation == 1 ? Qt::ElideMiddle : Qt::ElideRight;
    // Elides to the width inside the label's margins, so the text plus its ellipsis fits within
    // contentsRect.
    return fontMetrics().elidedText(text(), mode, contentsRect().width());
}

void LCocoaTextStaticImpl::paintEvent(QPaintEvent* event) {
    if (m_truncation == 0) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (autoFillBackground()) painter.fillRect(rect(), palette().color(QPalette::Window));
    // Pen and fill come from the palette that ApplyColours set, so colours match the QLabel path.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shownText());
}

void LCocoaTextStaticImpl::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) ApplyColours();
}

void LCocoaTextStaticImpl::ApplyColours() {
    QPalette colours = palette();
    const QColor enabled =
        m_textColor.isValid() ? m_textColor : QPalette().color(QPalette::Active, QPalette::WindowText);
    // Every colour group gets the same text colour, so this fixed grey replaces Qt's own dimming
    // of the Disabled group. Without a set colour, the default palette's active text colour is
    // used.
    const QColor text = isEnabled() ? enabled : QColor(160, 160, 160);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::WindowText, text);
        if (m_background.isValid()) colours.setColor(group, QPalette::Window, m_background);
    }
    setPalette(colours);
    // An invalid background leaves the palette's Window colour untouched and turns the fill off,
    // so the parent shows through.
    setAutoFillBackground(m_background.isValid());
}
