/*
 * Implements two single-line inputs over a shared base that holds the window anchor, a
 * length-limiting validator and right-click handling. The plain input turns Qt's textEdited,
 * textChanged and returnPressed signals, plus focus loss, into window commands through
 * SendKeyOrId. m_editing tracks whether a begin command has been sent, and m_quiet mutes text set
 * by the program. Its onChanged and onEndEditing callbacks run around those commands. The password
 * input forwards changes and ends as keyed commands and blocks the copy and cut keys.
 */
#include "ui/controls/text/text_input.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/controls/text/value_formatter.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

// The anchor, not the window, is held so that a destroyed anchor reads as null through the
// QPointer in WindowOf.
QPointer<LWindowAnchor> AnchorOf(LWindow* window) {
    return window ? window->Anchor() : nullptr;
}

LWindow* WindowOf(const QPointer<LWindowAnchor>& anchor) {
    return anchor ? anchor->Window() : nullptr;
}

// The command under the key, else (with the fallback) the view's own id.
void SendKeyOrId(QWidget* view, LWindow* window, const char* key, bool fallback) {
    // kNoCommand means nothing is registered under key. With the fallback, the view's tag set by
    // setID is sent instead, cast to 32 bits.
    std::uint32_t command = LGetViewCommandId(view, key);
    if (command == kNoCommand) {
        if (!fallback) return;
        command = static_cast<std::uint32_t>(LViewTag(view));
    }
    LViewSendCommand(window, command);
}

constexpr int kTextInset = 5;

bool IsCopyOrCut(QKeyEvent* event) {
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut);
}

}  // namespace

// ---- both inputs ----------------------------------------------------------------------------

LTextInputBase::LTextInputBase(LWindow* window, QWidget* parent, const QRect& rect)
    : QLineEdit(parent),
      m_window(AnchorOf(window)) {
    setGeometry(rect);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFrame(false);
    // The formatter is parented to the input, so it is deleted along with the input.
    // setMaximumTextLength finds it again through validator().
    setValidator(new LCocoaTextFieldFormatter(this));
    show();
}

LWindow* LTextInputBase::llibWindow() const {
    return WindowOf(m_window);
}

void LTextInputBase::setID(std::int64_t id) {
    LSetViewTag(this, id);
}

void LTextInputBase::setMaximumTextLength(std::uint32_t length) {
    // If another validator has since been installed, the cast yields null and the length is not
    // applied.
    if (auto* formatter = dynamic_cast<const LCocoaTextFieldFormatter*>(validator())) {
        const_cast<LCocoaTextFieldFormatter*>(formatter)->setMaximumTextLength(length);
    }
}

void LTextInputBase::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // Returning without calling QLineEdit keeps a right click from moving the cursor or
        // changing the selection.
        LViewSendCommandWithKey(this, LCommandKey::kRightClick, llibWindow());
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void LTextInputBase::contextMenuEvent(QContextMenuEvent* event) {
    // Accepting without showing anything suppresses QLineEdit's standard edit menu.
    event->accept();
}

// ---- text input ------------------------------------------------------------------------------

LCocoaTextInputImpl::LCocoaTextInputImpl(LWindow* window, QWidget* parent, const QRect& rect)
    : LTextInputBase(window, parent, rect) {
    // The text, and the prompt of an empty input, start 7 points in (a 5-point
    // inset beside Qt's own 2-point margin), with as much room at the right.
    setTextMargins(kTextInset, 0, kTextInset, 0);
    QPalette colours = palette();
    colours.setColor(QPalette::PlaceholderText, QColor(170, 170, 170));
    setPalette(colours);
    // Qt reports the user's edit before the change it makes.
    connect(this, &QLineEdit::textEdited, this, [this] { BeginEditing(); });
    // textChanged also fires for setText, so text set by the program sends the change command too,
    // unless it is set through setTextQuietly.
    connect(this, &QLineEdit::textChanged, this, [this] { OnTextChanged(); });
    connect(this, &QLineEdit::returnPressed, this, [this] { EndEditing(); });
}

void LCocoaTextInputImpl::setTextQuietly(const QString& text) {
    // setText emits textChanged synchronously, so the flag is raised exactly while OnTextChanged
    // runs for this set.
    m_quiet = true;
    setText(text);
    m_quiet = false;
}

void LCocoaTextInputImpl::sendGenericCommand() {
    SendKeyOrId(this, llibWindow(), LCommandKey::kControl, false);
}

void LCocoaTextInputImpl::BeginEditing() {
    // Only the first edit after editing ends sends the begin command; EndEditing clears the flag
    // so the next edit sends it again.
    if (m_editing) return;
    m_editing = true;
    sendGenericCommand();
}

void LCocoaTextInputImpl::OnTextChanged() {
    if (m_quiet) return;
    m_textChanged = true;
    // The command may delete this input. The QPointer then turns null, so onChanged is not called
    // on a destroyed object.
    QPointer<LCocoaTextInputImpl> alive(this);
    SendKeyOrId(this, llibWindow(), LCommandKey::kControl, m_sendsOwnId);
    if (alive && onChanged) onChanged();
}

void LCocoaTextInputImpl::EndEditing() {
    m_editing = false;
    QPointer<LCocoaTextInputImpl> alive(this);
    if (onEndEditing) onEndEditing();
    // Same guard: onEndEditing runs first and may destroy the input, in which case no end command
    // is sent.
    if (alive) SendKeyOrId(this, llibWindow(), LCommandKey::kEditEnded, m_sendsOwnId);
}

void LCocoaTextInputImpl::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Focus taken by a popup, such as a completer list, does not end editing.
    if (event->reason() != Qt::PopupFocusReason) EndEditing();
}

void LCocoaTextInputImpl::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    // The one-point frame along the bounds.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // Shrinking the rectangle by one pixel keeps the one-pixel pen's right and bottom edges inside
    // the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- password input ----------------------------------------------------------------------------

LCocoaTextInputPasswdImpl::LCocoaTextInputPasswdImpl(LWindow* window, QWidget* parent, const QRect& rect)
    : LTextInputBase(window, parent, rect) {
    // Password echo: Qt copies, cuts and drags nothing out of such a field.
    setEchoMode(QLineEdit::Password);
    setDragEnabled(false);
    connect(this, &QLineEdit::textChanged, this,
            [this] { LViewSendCommandWithKey(this, LCommandKey::kControl, llibWindow()); });
    connect(this, &QLineEdit::returnPressed, this,
            [this] { LViewSendCommandWithKey(this, LCommandKey::kEditEnded, llibWindow()); });
}

void LCocoaTextInputPasswdImpl::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason) {
        LViewSendCommandWithKey(this, LCommandKey::kEditEnded, llibWindow());
    }
}

void LCocoaTextInputPasswdImpl::keyPressEvent(QKeyEvent* event) {
    // Copy and Cut never reach the clipboard from here (Qt's own guard, kept
    // even if the echo mode is changed).
    if (IsCopyOrCut(event)) {
        // Accepting and returning means QLineEdit never handles the copy or cut shortcut.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
