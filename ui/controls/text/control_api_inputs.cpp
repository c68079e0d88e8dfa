/*
 * Creates static texts, hyperlinks and single-line text inputs in a window's root view, and reads
 * and writes the text and selection of any text control by id. A control is found by its id under
 * the root view. Edit views are tried first through LGetEditViewImpl, because their id sits on the
 * enclosing scroll view, then line edits, then static texts. Default-rect controls are created at
 * y = -300, out of sight, to be placed later. Text crosses the API as UTF-8 C strings, and
 * fixed-buffer reads assume kTextBufferSize bytes.
 */
#include "ui/controls/text/control_api_inputs.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <cstdio>

#include "foundation/formatter.h"
#include "ui/controls/text/edit_view.h"
#include "ui/controls/text/hyperlink.h"
#include "ui/controls/text/static_text.h"
#include "ui/controls/text/text_input.h"
#include "ui/controls/text/value_formatter.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window.h"

namespace {

constexpr int kUnplacedY = -300;
// The height of every text input, both default and placed.
constexpr int kInputHeight = 21;
// The buffer size that LGetControlText and LGetControlTextTrimmed assume the caller's buffer
// holds.
constexpr std::size_t kTextBufferSize = 260;

QWidget* Control(LWindow* window, std::int64_t id) {
    // A null window or root view gives null, so every lookup below fails quietly.
    return window && window->RootView() ? LGetControl(window->RootView(), id) : nullptr;
}

QLineEdit* Input(LWindow* window, std::int64_t id) {
    return qobject_cast<QLineEdit*>(Control(window, id));
}

LCocoaTextStaticImpl* Label(LWindow* window, std::int64_t id) {
    return dynamic_cast<LCocoaTextStaticImpl*>(Control(window, id));
}

// The text a text control holds; false for any other control.
bool ControlText(LWindow* window, std::int64_t id, QString& text) {
    // The id of an edit view belongs to its scroll view, which is neither a line edit nor a label,
    // so edit views must be tried first.
    if (LCocoaEditViewImpl* edit = LGetEditViewImpl(window, id)) {
        text = edit->toPlainText();
        return true;
    }
    QWidget* control = Control(window, id);
    if (auto* input = qobject_cast<QLineEdit*>(control)) {
        text = input->text();
        return true;
    }
    if (auto* label = dynamic_cast<LCocoaTextStaticImpl*>(control)) {
        text = label->text();
        return true;
    }
    return false;
}

QColor ColourOf(const LRGBColor16& color) {
    // Each 16-bit channel keeps its high byte: 0xFFFF gives 255, 0x8000 gives 128.
    return QColor(color.red >> 8, color.green >> 8, color.blue >> 8);
}

QWidget* MakeStaticText(LWindow* window, std::int64_t id, const char* text, const LStaticTextStyle* style,
                        const QRect& rect) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    auto* label = new LCocoaTextStaticImpl(window, root, rect);
    label->setID(id);
    label->setText(LTextFieldStringFromC(text));
    // With no style, the label keeps its own default alignment and truncation.
    if (style) {
        label->setTextAlignmentCode(style->alignment);
        label->setTruncation(style->truncation);
    }
    return label;
}

// Out of sight until laid out, one line of text high.
QRect DefaultTextRect(LWindow* window) {
    // One line is 1.23 character heights, rounded: 13 px gives 15.99 + 0.5, which becomes 16.
    const int height = static_cast<int>(1.23 * window->CharHeightPixels() + 0.5);
    return QRect(0, kUnplacedY, 8, height);
}

QWidget* MakeTextInput(LWindow* window, std::int64_t id, const LTextInputStyle* style, const QRect& rect) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    const LTextInputStyle plain;
    // A null style is read as a default-constructed LTextInputStyle.
    const LTextInputStyle& s = style ? *style : plain;
    LTextInputBase* field = s.password ? static_cast<LTextInputBase*>(new LCocoaTextInputPasswdImpl(window, root, rect))
                                       : new LCocoaTextInputImpl(window, root, rect);
    field->setID(id);
    if (s.numbersOnly) LTextFieldSetNumberOnly(field);
    if (s.readOnly) field->setReadOnly(true);
    // The style's alignment codes 1 and 2 map to field codes 2 and 1; any other code leaves the
    // field's alignment unchanged.
    if (s.alignment == 1) LTextFieldSetAlignment(field, 2);
    if (s.alignment == 2) LTextFieldSetAlignment(field, 1);
    return field;
}

}  // namespace

// ---- static texts ------------------------------------------------------------------------

QWidget* LCreateStaticTextStyledDefaultRect(LWindow* window, std::int64_t id, const char* text,
                                            const LStaticTextStyle* style) {
    // The window is checked here because DefaultTextRect dereferences it before MakeStaticText can
    // check it.
    if (!window) return nullptr;
    return MakeStaticText(window, id, text, style, DefaultTextRect(window));
}

QWidget* LCreateStaticTextDefaultRect(LWindow* window, std::int64_t id, const char* text) {
    return LCreateStaticTextStyledDefaultRect(window, id, text, nullptr);
}

QWidget* LCreateStaticTextStyledEmpty(LWindow* window, std::int64_t id, const LStaticTextStyle* style) {
    return LCreateStaticTextStyledDefaultRect(window, id, "", style);
}

QWidget* LCreateStaticText(LWindow* window, std::int64_t id, const char* text, const LStaticTextStyle* style, int x,
                           int y, int width, int height) {
    return MakeStaticText(window, id, text, style, QRect(x, y, width, height));
}

void LSetStaticText(LWindow* window, std::int64_t id, const char* text) {
    if (auto* label = Label(window, id)) label->setText(LTextFieldStringFromC(text));
}

void LSetStaticTextColor(LWindow* window, std::int64_t id, const LRGBColor16& color) {
    if (auto* label = Label(window, id)) label->setTextColor(ColourOf(color));
}

void LSetStaticTextBackground(LWindow* window, std::int64_t id, const LRGBColor16& color) {
    if (auto* label = Label(window, id)) label->setBackgroundColor(ColourOf(color));
}

// ---- hyperlinks --------------------------------------------------------------------------

LCocoaHyperLinkImpl* LCreateHyperLinkDefaultRect(LWindow* window, std::int64_t id, const char* text) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    auto* link = new LCocoaHyperLinkImpl(window, root, DefaultTextRect(window));
    link->SetID(id);
    link->SetText(text);
    return link;
}

// ---- text inputs -------------------------------------------------------------------------

QWidget* LCreateTextInputDefaultRect(LWindow* window, std::int64_t id, const LTextInputStyle* style) {
    // The default input is 500 wide and placed out of sight.
    return MakeTextInput(window, id, style, QRect(0, kUnplacedY, 500, kInputHeight));
}

QWidget* LCreateTextInput(LWindow* window, std::int64_t id, const LTextInputStyle* style, int x, int y, int width) {
    return MakeTextInput(window, id, style, QRect(x, y, width, kInputHeight));
}

void LSetControlText(LWindow* window, std::int64_t id, const char* text) {
    QWidget* control = Control(window, id);
    if (LCocoaEditViewImpl* edit = LGetEditViewImpl(window, id)) {
        // An edit view takes the UTF-8 text directly; the other kinds convert it with
        // LTextFieldStringFromC.
        edit->setTextUtf8(text);
    } else if (auto* input = qobject_cast<QLineEdit*>(control)) {
        input->setText(LTextFieldStringFromC(text));
        // A text longer than the field shows its beginning, not its end,
        // unless the user is typing in it.
        if (!input->hasFocus()) input->home(false);
    } else if (auto* label = dynamic_cast<LCocoaTextStaticImpl*>(control)) {
        label->setText(LTextFieldStringFromC(text));
    }
}

void LSetControlInt(LWindow* window, std::int64_t id, int value) {
    char text[16] = {};
    // 16 bytes is enough for any 32-bit int: "-2147483648" is 11 characters plus the NUL.
    std::snprintf(text, sizeof text, "%d", value);
    LSetControlText(window, id, text);
}

char* LGetControlTextN(LWindow* window, std::int64_t id, char* buffer, std::size_t size) {
    // A null or zero-sized buffer is left untouched.
    if (!buffer || size == 0) return nullptr;
    // The buffer holds "" even when the control is missing and null is returned.
    buffer[0] = '\0';
    QString text;
    if (!ControlText(window, id, text)) return nullptr;
    return LTextFieldGetText(text, buffer, size);
}

char* LGetControlText(LWindow* window, std::int64_t id, char* buffer) {
    // The caller's buffer must hold kTextBufferSize bytes.
    return LGetControlTextN(window, id, buffer, kTextBufferSize);
}

char* LGetControlTextTrimmed(LWindow* window, std::int64_t id, char* buffer) {
    char* text = LGetControlText(window, id, buffer);
    return text ? LStringTrimSpaces(text) : nullptr;
}

void LGetControlTextLong(LWindow* window, std::int64_t id, LStringLongTemplate<char>& text) {
    // The string is cleared first, so a missing control leaves it empty.
    text.Clear();
    QString value;
    if (ControlText(window, id, value)) text.Assign(value.toUtf8().constData());
}

std::size_t LGetControlTextLength(LWindow* window, std::int64_t id) {
    QWidget* control = Control(window, id);
    // Only line edits and buttons are measured; edit views and static texts give 0.
    if (auto* input = qobject_cast<QLineEdit*>(control)) return LTextFieldGetTextLength(input->text());
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return LTextFieldGetTextLength(button->text());
    return 0;
}

bool LIsTextInput(LWindow* window, std::int64_t id) {
    return Input(window, id) != nullptr || LGetEditViewImpl(window, id) != nullptr;
}

void LGetControlSelection(LWindow* window, std::int64_t id, int& first, int& last) {
    first = last = 0;
    // A line-edit field editor takes precedence; the edit view is looked up only when there is
    // none.
    auto* editor = qobject_cast<QLineEdit*>(LGetControlFieldEditor(window, id));
    if (LCocoaEditViewImpl* edit = editor ? nullptr : LGetEditViewImpl(window, id)) {
        const QTextCursor cursor = edit->textCursor();
        first = cursor.selectionStart();
        // The exclusive end becomes an inclusive last: a selection from 3 up to 7 gives first 3
        // and last 6, and an empty selection gives last = first - 1.
        last = cursor.selectionEnd() - 1;
        return;
    }
    if (!editor) return;
    const bool selected = editor->hasSelectedText();
    first = selected ? editor->selectionStart() : editor->cursorPosition();
    // With no selection, the cursor position is used: a cursor at 5 gives first 5 and last 4.
    last = first + (selected ? editor->selectionLength() : 0) - 1;
}

void LSetControlSelection(LWindow* window, std::int64_t id, int first, int last) {
    // The inclusive last becomes a length: first 2 and last 5 select 4 characters. Both control
    // kinds are tried in turn.
    if (auto* input = Input(window, id)) input->setSelection(first, last - first + 1);
    if (LCocoaEditViewImpl* edit = LGetEditViewImpl(window, id)) edit->setSelectionRange({first, last - first + 1});
}

void LSelectAllText(LWindow* window, std::int64_t id) {
    if (auto* input = Input(window, id)) input->selectAll();
    if (LCocoaEditViewImpl* edit = LGetEditViewImpl(window, id)) edit->selectAll();
}

void LSetPositiveIntegersOnly(LWindow* window, std::int64_t id) {
    // The validator is parented to the input and replaces any formatter set earlier.
    if (auto* input = Input(window, id)) input->setValidator(new LPositiveIntegersFormatter(input));
}
