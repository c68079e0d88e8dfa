// The control API of multi-line edit views: a window creates one by control
// id (a scroll view carrying the id, the edit view as its document view) and
// drives it by that id; and the text operations that reach an edit view or
// a text input alike.
//
// Creation rectangles are in points; the default-rect forms create out of
// sight and leave placing to LMoveControl. A missing control, or one of
// another kind, is ignored: setters do nothing, getters answer 0, false or
// "". Positions are characters (UTF-16 units). Main thread only.
#pragma once

#include <cstdint>

#include "foundation/growable_string.h"
#include "ui/controls/text/edit_view.h"
#include "ui/controls/text/value_formatter.h"

class LWindow;
class QWidget;

// Resize with the scroll view, bordered, vertical scroller, link detection
// (which counts only with rich text); all else clear.
LEditFlags LEditFlagsDefault();

// The scroll view (the control) or null. Bordered: a bezel frame; scrollers
// from the flags, none for a single-line view.
QWidget* LCreateEditViewDefault(LWindow* window, std::int64_t id);
QWidget* LCreateEditViewDefaultRect(LWindow* window, std::int64_t id, const LEditFlags& flags);
QWidget* LCreateEditView(LWindow* window, std::int64_t id, const LEditFlags& flags, int x, int y, int width,
                         int height);

std::int64_t LEditViewGetTextLength(LWindow* window, std::int64_t id);
// start and start + length; 0, 0 for a missing view.
void LEditViewGetSelection(LWindow* window, std::int64_t id, std::int64_t& start, std::int64_t& end);
// A view with text selects all of it (its selection command follows); an
// empty view only sends its selection command.
void LEditViewSelectAll(LWindow* window, std::int64_t id);
void LEditViewCut(LWindow* window, std::int64_t id);
void LEditViewCopy(LWindow* window, std::int64_t id);
void LEditViewPaste(LWindow* window, std::int64_t id);
void LSetEditViewPrompt(LWindow* window, std::int64_t id, const char* text);
// The commands an edit view sends when its text or its selection changes.
void LSetEditViewChangeCommand(LWindow* window, std::int64_t id, std::uint32_t command);
void LSetEditViewSelectionCommand(LWindow* window, std::int64_t id, std::uint32_t command);
// The command a right click sends instead of showing the context menu.
void LSetEditViewRightClickCommand(LWindow* window, std::int64_t id, std::uint32_t command);
// The command sent when the view loses the focus.
void LSetEditViewFocusLostCommand(LWindow* window, std::int64_t id, std::uint32_t command);

// ---- text of an edit view or a text input ---------------------------------------------
void LSetControlTextEntry(LWindow* window, std::int64_t id, const char* text);
// A null string sets "".
void LSetControlTextString(LWindow* window, std::int64_t id, const LStringLongTemplate<char>* text);
void LClearControlText(LWindow* window, std::int64_t id);
void LGetControlTextLongEntry(LWindow* window, std::int64_t id, LStringLongTemplate<char>& text);
// A text input without a number formatter gets a formatter that asks the
// filter (with the window) about every change; nothing for other controls.
void LSetTextInputFilter(LWindow* window, std::int64_t id, LEditFilterFunction filter);
// The prompt of a text input.
void LSetTextInputPrompt(LWindow* window, std::int64_t id, const char* text);
// A text input: the focus is in it; any other control: it has its window's focus.
bool LIsControlFocused(LWindow* window, std::int64_t id);
