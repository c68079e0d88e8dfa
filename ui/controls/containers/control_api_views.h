// The control API of tab views, hyperlinks and dB sliders: a window makes and
// drives them by control id. Creation rectangles are points; a control made
// at the unplaced rectangle (0, -300, 500, 30) is placed later with
// LMoveControl (pixels). A missing control, or one of another kind, is a
// silent no-op: reads give 0 or an empty text. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class LCocoaTabViewImpl;
class LDBEdit;
class LWindow;

// ---- tab views -----------------------------------------------------------------------

LCocoaTabViewImpl* LCreateTabViewDefaultRect(LWindow* window, std::int64_t id);
// At (x, y, w, h) points, its edges on whole backing pixels.
LCocoaTabViewImpl* LCreateTabView(LWindow* window, std::int64_t id, int x, int y, int w, int h);
// Inserts the labels of a null-ended array as tabs 0, 1, ...
void LTabViewInsertTabs(LWindow* window, std::int64_t id, const char* const* labels);
void LTabViewInsertTab(LWindow* window, std::int64_t id, const char* label, int index);
void LTabViewRemoveTab(LWindow* window, std::int64_t id, int index);
void LTabViewRemoveAll(LWindow* window, std::int64_t id);
int LTabViewGetCount(LWindow* window, std::int64_t id);
// 0 when missing, like the first tab.
int LTabViewGetCurrentTab(LWindow* window, std::int64_t id);
void LTabViewSelectTab(LWindow* window, std::int64_t id, int index);
// Copies the label into buffer (size bytes, at most 259 bytes of text, cut on
// a character boundary, NUL-ended); "" when missing. Nothing for a null or
// empty buffer.
void LTabViewGetTabLabel(LWindow* window, std::int64_t id, int index, char* buffer, std::size_t size = 260);
// The command sent after the selected tab changed.
void LTabViewSetSelectionCommand(LWindow* window, std::int64_t id, std::int32_t command);

// ---- hyperlinks ----------------------------------------------------------------------

void LSetHyperLinkURL(LWindow* window, std::int64_t id, const char* url);
// The link then sends its id to the window when clicked.
void LClearHyperLinkURL(LWindow* window, std::int64_t id);
void LSetHyperLinkText(LWindow* window, std::int64_t id, const char* text);

// ---- dB sliders ------------------------------------------------------------------------

// A dB slider on the paint-control view with the id (or the document view of
// the scroll view with the id): range -36..12 dB, value 0 clamped into it,
// command = the id, label font the window's system font 2 points smaller.
// Replaces a slider the view had. Null when there is no such view.
LDBEdit* LCreateDBEdit(LWindow* window, std::int64_t id);
// Each cut to -127..127.
void LSetDBEditRange(LWindow* window, std::int64_t id, int minimum, int maximum);
// 0: the slider sends nothing.
void LSetDBEditCommand(LWindow* window, std::int64_t id, std::uint32_t command);
// Clamped to the range, stored and redrawn.
void LSetDBEditValue(LWindow* window, std::int64_t id, int value);
// The stored value within -127..127; 0 without a dB slider.
std::int8_t LGetDBEditValue(LWindow* window, std::int64_t id);
// The slider of the control, or null.
LDBEdit* LGetDBEdit(LWindow* window, std::int64_t id);
