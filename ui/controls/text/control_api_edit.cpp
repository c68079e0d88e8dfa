/*
 * Builds multi-line edit views as a scroll view that carries the control id, with the edit view as
 * its subview, and maps id-based calls onto the edit view that LGetEditViewImpl finds under that
 * id. The remaining functions handle text, input filters, prompts and focus for edit views and
 * single-line inputs alike. Every call looks its control up again, so a missing or wrong-kind
 * control makes setters do nothing and getters return zero or false.
 */
#include "ui/controls/text/control_api_edit.h"

#include <QLineEdit>

#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/control_utilities.h"
#include "ui/controls/text/text_input.h"
#include "ui/controls/text/value_formatter.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/scroll_view.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

QWidget* MakeEditView(LWindow* window, std::int64_t id, const LEditFlags& flags, const QRect& rect) {
    QWidget* root = window ? window->RootView() : nullptr;
    // With no window or root view nothing is created and null is returned.
    if (!root) return nullptr;
    auto* scroll = new LCustomCocoaScrollView(root, id);
    scroll->setGeometry(rect);
    scroll->setFrameShape(flags.bordered ? QFrame::StyledPanel : QFrame::NoFrame);
    // The edit view scrolls its own text; the scroll view only frames it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The edit view starts with no parent and fills the frame from the origin; SetSubView then
    // places it inside the scroll view.
    auto* view = new LCocoaEditViewImpl(window, nullptr, QRect(QPoint(0, 0), rect.size()), flags);
    scroll->SetSubView(view);
    scroll->setWidgetResizable(flags.resizeWithScrollView);
    // When it is not resizable, the view is sized once to the current viewport and keeps that size
    // afterwards.
    if (!flags.resizeWithScrollView) view->resize(scroll->viewport()->size());
    scroll->show();
    return scroll;
}

}  // namespace

LEditFlags LEditFlagsDefault() {
    LEditFlags flags;
    // Apart from these four flags, every field keeps its default from LEditFlags.
    flags.resizeWithScrollView = true;
    flags.bordered = true;
    flags.verticalScroller = true;
    flags.detectLinks = true;
    return flags;
}

QWidget* LCreateEditViewDefault(LWindow* window, std::int64_t id) {
    return LCreateEditViewDefaultRect(window, id, LEditFlagsDefault());
}

QWidget* LCreateEditViewDefaultRect(LWindow* window, std::int64_t id, const LEditFlags& flags) {
    // LUnplacedRect keeps the view out of sight until LMoveControl places it.
    return MakeEditView(window, id, flags, LUnplacedRect());
}

QWidget* LCreateEditView(LWindow* window, std::int64_t id, const LEditFlags& flags, int x, int y, int width,
                         int height) {
    return MakeEditView(window, id, flags, QRect(x, y, width, height));
}

std::int64_t LEditViewGetTextLength(LWindow* window, std::int64_t id) {
    LCocoaEditViewImpl* view = LGetEditViewImpl(window, id);
    // QTextDocument counts a final paragraph separator, so one is subtracted: an empty document
    // has a count of 1 and gives 0.
    return view ? view->document()->characterCount() - 1 : 0;
}

void LEditViewGetSelection(LWindow* window, std::int64_t id, std::int64_t& start, std::int64_t& end) {
    start = end = 0;
    if (LCocoaEditViewImpl* view = LGetEditViewImpl(window, id)) {
        const QTextCursor cursor = view->textCursor();
        // The end is exclusive; with no selection, both start and end are the cursor position.
        start = cursor.selectionStart();
        end = cursor.selectionEnd();
    }
}

void LEditViewSelectAll(LWindow* window, std::int64_t id) {
    LCocoaEditViewImpl* view = LGetEditViewImpl(window, id);
    if (!view) return;
    // Only a view that reports more than zero lines selects its text; any other view just sends
    // its selection-change command.
    if (view->numberOfLinesBasedOnLineBreaks() > 0)
        view->selectAll();
    else
        LViewSendCommandWithKey(view, LCommandKey::kSelectionChange, window);
}

void LEditViewCut(LWindow* window, std::int64_t id) {
    if (LCocoaEditViewImpl* view = LGetEditViewImpl(window, id)) view->cut();
}

void LEditViewCopy(LWindow* window, std::int64_t id) {
    if (LCocoaEditViewImpl* view = LGetEditViewImpl(window, id)) view->copy();
}

void LEditViewPaste(LWindow* window, std::int64_t id) {
    if (LCocoaEditViewImpl* view = LGetEditViewImpl(window, id)) view->paste();
}

void LSetEditViewPrompt(LWindow* window, std::int64_t id, const char* text) {
    if (LCocoaEditViewImpl* view = LGetEditViewImpl(window, id)) view->setPrompt(text);
}

void LSetEditViewChangeCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    // The four command setters differ only in the key that LSetViewCommandId stores the command
    // under: kControl here, then kSelectionChange, kRightClick and kFocusLost.
    LSetViewCommandId(LGetEditViewImpl(window, id), command, LCommandKey::kControl);
}

void LSetEditViewSelectionCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    LSetViewCommandId(LGetEditViewImpl(window, id), command, LCommandKey::kSelectionChange);
}

void LSetEditViewRightClickCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    LSetViewCommandId(LGetEditViewImpl(window, id), command, LCommandKey::kRightClick);
}

void LSetEditViewFocusLostCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    LSetViewCommandId(LGetEditViewImpl(window, id), command, LCommandKey::kFocusLost);
}

// ---- text of an edit view or a text input ---------------------------------------------

void LSetControlTextEntry(LWindow* window, std::int64_t id, const char* text) {
    LSetControlText(window, id, text);
}

void LSetControlTextString(LWindow* window, std::int64_t id, const LStringLongTemplate<char>* text) {
    // A null string sets the control to "".
    LSetControlText(window, id, text ? text->c_str() : "");
}

void LClearControlText(LWindow* window, std::int64_t id) {
    LSetControlText(window, id, "");
}

void LGetControlTextLongEntry(LWindow* window, std::int64_t id, LStringLongTemplate<char>& text) {
    LGetControlTextLong(window, id, text);
}

void LSetTextInputFilter(LWindow* window, std::int64_t id, LEditFilterFunction filter) {
    // A null window gives a null control, and qobject_cast turns null or any non-line-edit into
    // null.
    auto* input = qobject_cast<QLineEdit*>(window ? LGetControl(window->RootView(), id) : nullptr);
    if (!input) return;
    const QValidator* current = input->validator();
    // An integer or double formatter is left in place, because installing the filter formatter
    // would replace it.
    if (dynamic_cast<const LIntegerValueFormatter*>(current) || dynamic_cast<const LDoubleValueFormatter*>(current))
        return;
    // The formatter is parented to the input, since QLineEdit::setValidator does not take
    // ownership.
    auto* formatter = new LEditControlFormatter(input);
    formatter->setFilterFunction(filter);
    formatter->setLlibWindow(window);
    input->setValidator(formatter);
}

void LSetTextInputPrompt(LWindow* window, std::int64_t id, const char* text) {
    QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr;
    if (auto* input = qobject_cast<QLineEdit*>(control)) input->setPlaceholderText(LTextFieldStringFromC(text));
}

bool LIsControlFocused(LWindow* window, std::int64_t id) {
    QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr;
    if (!control) return false;
    // A line edit counts as focused when a field editor exists for it, not by Qt's focus.
    if (qobject_cast<QLineEdit*>(control)) return LGetControlFieldEditor(window, id) != nullptr;
    QWidget* focus = control->window() ? control->window()->focusWidget() : nullptr;
    // For other controls, the window's focus widget must accept focus and be either the control
    // itself or its document view; for an edit view's scroll view, that is the edit view inside
    // it.
    return focus && focus->focusPolicy() != Qt::NoFocus &&
           (focus == control || focus == LGetControlDocumentView(window, id));
}
