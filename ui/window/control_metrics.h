// The control API's placing, sizing and text measuring: windows build their
// layouts in pixels from these.
//
// Controls are addressed by (window, control id) through LGetControl. Sizes
// and positions are integer pixels: points x the window's backing scale
// (never below 1.0), from the top-left of the window's root view. A missing
// control, or one of another kind, is ignored: setters do nothing, getters
// answer 0 or "". Texts cross as UTF-8; texts read back go into 260-byte
// buffers (cut at 259 bytes). Text is measured with Qt's font metrics: a
// wrapped text of n lines at point size p is n x p high plus a gap of
// floor(p / 3) above, between and below the lines, times the scale, rounded
// up. Main thread only.
#pragma once

#include <cstdint>

class LWindow;
class QFont;
class QString;
class QWidget;

// ---- geometry -------------------------------------------------------------------
void LSetControlPosition(LWindow* window, std::int64_t id, int x, int y);
// Top-left in the root view (rounded) and size (truncated) in pixels; all 0
// for a missing control.
void LGetControlRect(LWindow* window, std::int64_t id, int& x, int& y, int& width, int& height);
void LSetControlHeight(LWindow* window, std::int64_t id, int height);
void LSetControlWidth(LWindow* window, std::int64_t id, int width);

// ---- text measuring (pixels) ------------------------------------------------------
// In the label font at the system size: width rounded up; height wrapped to
// width pixels.
int LGetTextWidth(LWindow* window, const char* text);
int LGetTextHeight(LWindow* window, const char* text, int width);
// Wrapped in the control's font.
int LGetTextHeightForControl(LWindow* window, std::int64_t id, const char* text, int width);
// The control's own text (a button's, a label's, an input's) in its font.
int LGetControlTextWidth(LWindow* window, std::int64_t id);
int LGetControlTextHeight(LWindow* window, std::int64_t id, int width);
// The natural width of a push button with the text.
int LGetPushButtonWidth(LWindow* window, const char* text);
// The preferred size of a command-link button; 0, 0 for another control.
void LGetCommandLinkButtonSize(LWindow* window, std::int64_t id, int& width, int& height);
// A button's text; "" for another control.
void LGetButtonText(LWindow* window, std::int64_t id, char* buffer);
// A static text's (or hyperlink's) text; "" for another control.
void LGetStaticText(LWindow* window, std::int64_t id, char* buffer);

// The wrapped height rule above for any font (its point size) and scale; 0
// for an empty text.
int LWrappedTextHeight(const QFont& font, const QString& text, double widthPixels, double scale);
