// The control API of static texts and single-line text inputs: a window
// creates them by control id and reads and writes their text.
//
// Creation rectangles are in points and are used as given (Qt's widget
// coordinates are points); the default-rect forms create out of sight and
// leave placing to LMoveControl (pixels). Every other size here is in pixels.
// Texts cross as UTF-8; a text read into a caller's buffer is cut to whole
// characters and always terminated. A missing control, or one of another
// kind, is ignored: setters do nothing, getters answer "" or 0. Creating an
// input writes nothing into the settings. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/growable_string.h"

class LCocoaHyperLinkImpl;
class LCocoaTextInputImpl;
class LCocoaTextStaticImpl;
class LWindow;
class QWidget;

// Truncation 0 none, 1 in the middle, 2 at the tail; alignment 0 left,
// 1 centre, 2 right (other values leave the default).
struct LStaticTextStyle {
    std::int32_t truncation = 0;
    std::int32_t alignment = 0;
};

// Password, numbers only and read-only; alignment 0 left, 1 centre, 2 right.
struct LTextInputStyle {
    bool unused0 = false;
    bool password = false;
    bool unused2[2] = {};
    bool numbersOnly = false;
    bool readOnly = false;
    bool unused6[6] = {};
    std::int32_t alignment = 0;
};
static_assert(sizeof(LTextInputStyle) == 16);

// An RGB colour of three 16-bit components (the high byte of each counts).
struct LRGBColor16 {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
};

// ---- static texts ------------------------------------------------------------------------
// At (0, -300, 8, h), h = 1.23 x the window's character height (pixels) rounded.
QWidget* LCreateStaticTextStyledDefaultRect(LWindow* window, std::int64_t id, const char* text,
                                            const LStaticTextStyle* style);
// The same with the default style (left, not truncated).
QWidget* LCreateStaticTextDefaultRect(LWindow* window, std::int64_t id, const char* text);
// The styled default-rect static text with an empty text.
QWidget* LCreateStaticTextStyledEmpty(LWindow* window, std::int64_t id, const LStaticTextStyle* style);
QWidget* LCreateStaticText(LWindow* window, std::int64_t id, const char* text, const LStaticTextStyle* style, int x,
                           int y, int width, int height);
void LSetStaticText(LWindow* window, std::int64_t id, const char* text);
void LSetStaticTextColor(LWindow* window, std::int64_t id, const LRGBColor16& color);
void LSetStaticTextBackground(LWindow* window, std::int64_t id, const LRGBColor16& color);

// ---- hyperlinks --------------------------------------------------------------------------
// A hyperlink without an address at the static texts' default rect.
LCocoaHyperLinkImpl* LCreateHyperLinkDefaultRect(LWindow* window, std::int64_t id, const char* text);

// ---- text inputs -------------------------------------------------------------------------
// At (0, -300, 500, 21); a password style makes a password input.
QWidget* LCreateTextInputDefaultRect(LWindow* window, std::int64_t id, const LTextInputStyle* style);
// At (x, y, width, 21) points.
QWidget* LCreateTextInput(LWindow* window, std::int64_t id, const LTextInputStyle* style, int x, int y, int width);
// An edit view, text input, password input or label: the text (a program's
// change to an input counts as a change and sends its command; an edit view
// reports it only while it has the focus or holds rich text).
void LSetControlText(LWindow* window, std::int64_t id, const char* text);
void LSetControlInt(LWindow* window, std::int64_t id, int value);
// "" first, then the text cut to whole characters within size - 1 bytes.
// Returns the buffer, or null when the control holds no text.
char* LGetControlTextN(LWindow* window, std::int64_t id, char* buffer, std::size_t size);
// With a 260-byte buffer.
char* LGetControlText(LWindow* window, std::int64_t id, char* buffer);
// The same with leading and trailing spaces removed.
char* LGetControlTextTrimmed(LWindow* window, std::int64_t id, char* buffer);
// The whole text, however long; emptied first.
void LGetControlTextLong(LWindow* window, std::int64_t id, LStringLongTemplate<char>& text);
// UTF-8 bytes of an input's (or a button's) text; 0 for anything else.
std::size_t LGetControlTextLength(LWindow* window, std::int64_t id);
// A text input or an edit view.
bool LIsTextInput(LWindow* window, std::int64_t id);
// Of the input being edited, else of the edit view: first = start, last =
// start + length - 1 (in characters); 0, 0 for an input not being edited.
void LGetControlSelection(LWindow* window, std::int64_t id, int& first, int& last);
void LSetControlSelection(LWindow* window, std::int64_t id, int first, int last);
void LSelectAllText(LWindow* window, std::int64_t id);
// Only the digits 0-9 may be typed or pasted (deleting is always allowed).
void LSetPositiveIntegersOnly(LWindow* window, std::int64_t id);
