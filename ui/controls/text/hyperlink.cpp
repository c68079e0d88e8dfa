/*
 * Shows a label as a link: plain text, underlined and drawn in the link colour, that takes the
 * keyboard focus. A left click opens the stored URL in the browser and warns when it is refused.
 * With no URL, the click instead sends the view's tag as a command to the window.
 */
#include "ui/controls/text/hyperlink.h"

#include <QMouseEvent>

#include "foundation/program_launcher.h"
#include "ui/window/message_box.h"
#include "ui/window/view_commands.h"

LCocoaHyperLinkImpl::LCocoaHyperLinkImpl(LWindow* window, QWidget* parent, const QRect& rect)
    : QLabel(parent),
      m_window(window),
      m_urlColor(QColor::fromRgbF(0, 0, 238 / 255.0, 1)) {
    setGeometry(rect);
    setTextFormat(Qt::PlainText);
    // A static text's look (its text cannot be selected), yet unlike a
    // static text it takes the keyboard focus.
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The colour and underline are applied before the label is first shown.
    UpdateText();
    show();
}

void LCocoaHyperLinkImpl::SetID(std::int64_t id) {
    LSetViewTag(this, id);
}

void LCocoaHyperLinkImpl::SetURL(const char* url) {
    // A null URL is stored as empty, which turns a click into a command to the window.
    m_url = url ? url : "";
}

void LCocoaHyperLinkImpl::SetText(const char* text) {
    setText(QString::fromUtf8(text ? text : ""));
    UpdateText();
}

void LCocoaHyperLinkImpl::SetColor(const QColor& color) {
    m_urlColor = color;
    UpdateText();
}

// The colour goes into the palette's WindowText role, which the label draws its text in.
void LCocoaHyperLinkImpl::UpdateText() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, m_urlColor);
    setPalette(colours);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    setFont(linkFont);
    update();
}

// Only the underline is removed; the link colour stays.
void LCocoaHyperLinkImpl::UpdateTextNormal() {
    QFont plainFont = font();
    plainFont.setUnderline(false);
    setFont(plainFont);
    update();
}

void LCocoaHyperLinkImpl::mousePressEvent(QMouseEvent* event) {
    // Any button press first takes the focus away from edit controls, and the event is accepted so
    // it does not travel on.
    LLoseEditControlFocus(this);
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (m_url.empty()) {
        // The command number is the view's tag, as set by SetID.
        LViewSendCommand(m_window, std::uint32_t(LViewTag(this)));
        return;
    }
    if (!LOpenUrlInBrowser(m_url.c_str())) LMessageBoxWarning(m_window, kLHyperlinkRefused, "Link not opened");
}
