// The single-line text inputs of the window layer: LCocoaTextInputImpl (its
// own field editor: Qt edits in the line edit itself) and the password input
// LCocoaTextInputPasswdImpl.
//
// Commands go to the owning window at once (LViewSendCommand). A text input
// sends its generic command (LCommandKey::kControl), when one is registered,
// as the user begins editing (the first typed or pasted change since
// editing last ended); then, on every change of its text (typed, pasted or
// set by the program), its generic command or, without one, its own id;
// when editing ends (focus leaves or Return), its edit-ended command or its
// id. A right click sends the right-click command only. A password input
// hands its text to the program but never to the clipboard or a drag, and
// sends registered commands only. Creating an input writes no settings.
// Main thread only.
#pragma once

#include <QLineEdit>
#include <QPointer>

#include <cstdint>
#include <functional>

class LWindow;
class LWindowAnchor;

namespace LCommandKey {
// The command a text input sends when its editing ends.
inline constexpr char kEditEnded[] = "_vd_cmdEditEnded";
}  // namespace LCommandKey

// What both inputs share: the window, the id, the length formatter, and a
// right click that sends the right-click command and nothing else.
class LTextInputBase : public QLineEdit {
public:
    LTextInputBase(LWindow* window, QWidget* parent, const QRect& rect);
    LWindow* llibWindow() const;
    void setID(std::int64_t id);
    void setMaximumTextLength(std::uint32_t length);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<LWindowAnchor> m_window;
};

class LCocoaTextInputImpl : public LTextInputBase {
public:
    // At rect (points) in parent, left-aligned, with a length formatter.
    LCocoaTextInputImpl(LWindow* window, QWidget* parent, const QRect& rect);

    bool textChanged() const { return m_textChanged; }
    void setTextChanged(bool changed) { m_textChanged = changed; }
    // The prompt shown in light grey while the input is empty.
    QString prompt() const { return placeholderText(); }
    void setPrompt(const QString& prompt) { setPlaceholderText(prompt); }
    // Without the fallback, a change or end of editing with no command
    // registered sends nothing (an up-down's field: its owner decides).
    void setSendsOwnId(bool sends) { m_sendsOwnId = sends; }
    // Sets the text without counting it as a change (no command).
    void setTextQuietly(const QString& text);
    // Sends the generic command (only when one is registered).
    void sendGenericCommand();

    // Called after the change command of every change, and when editing
    // ends (focus left or Return) before the end command.
    std::function<void()> onChanged;
    std::function<void()> onEndEditing;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BeginEditing();
    void OnTextChanged();
    void EndEditing();

    bool m_textChanged = false;
    bool m_editing = false;  // the user has changed the text since editing last ended
    bool m_quiet = false;
    bool m_sendsOwnId = true;
};

class LCocoaTextInputPasswdImpl : public LTextInputBase {
public:
    LCocoaTextInputPasswdImpl(LWindow* window, QWidget* parent, const QRect& rect);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
