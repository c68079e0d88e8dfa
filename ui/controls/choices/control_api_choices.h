// The control API of the choice controls: up-down inputs, the volume slider,
// pull-down lists (with a 64-bit data word per item, and the list of
// playback devices), image controls and progress bars. A window creates
// them by control id and drives them by id; a missing control, or one of
// another class, is ignored (getters answer 0, -1 or "").
//
// Creation rectangles of up-downs and pull-downs are points, aligned to
// backing pixels; image controls are made from pixels, as they are placed.
// The DefaultRect forms create out of sight and leave placing to
// LMoveControl (pixels). Pull-down indexes count real items only, never
// separators. Texts cross as UTF-8 and are read into 260-byte buffers,
// cut to whole characters. Main thread only.
#pragma once

#include <cstdint>

class LCocoaImageControlImpl;
class LCocoaInputUpDownImpl;
class LCocoaProgressBarImpl;
class LCocoaPullDownListImpl;
class LCocoaVolumeSliderImpl;
class LGuiImage;
class LWindow;
struct LTextInputStyle;

// ---- up-down and volume slider -------------------------------------------------------------

// Read-only when the style says so (null: editable). The field has the id
// + 1 and sends it as its command. Height: 1.29 x the window's character
// height. At (0, -300, 13, height).
LCocoaInputUpDownImpl* LCreateUpDownDefaultRect(LWindow* window, std::int64_t id, const LTextInputStyle* style);
// At (x, y, w, height) points.
LCocoaInputUpDownImpl* LCreateUpDown(LWindow* window, std::int64_t id, const LTextInputStyle* style, int x, int y,
                                     int w);
void LSetUpDownRange(LWindow* window, std::int64_t id, double minimum, double maximum, double step);
void LSetUpDownValue(LWindow* window, std::int64_t id, double value);
// The value within the range (a stored value outside reads as the nearer
// bound), truncated to a whole number; 0 for a missing control.
int LGetUpDownValue(LWindow* window, std::int64_t id);
// The generic command of the control (of its document view when it is a
// scroll-hosted one).
void LSetControlCommand(LWindow* window, std::int64_t id, std::uint32_t command);
// At (0, -300, 500, 30); levels -48..0, each move by the user sends the id.
LCocoaVolumeSliderImpl* LCreateVolumeSlider(LWindow* window, std::int64_t id);

// ---- pull-down lists --------------------------------------------------------------------------

// An item handle as callers keep it.
struct LPullDownItem {
    std::int32_t index = -1;
    std::int32_t reserved = 0;
};
static_assert(sizeof(LPullDownItem) == 8);

// The selection command is the id.
LCocoaPullDownListImpl* LCreatePullDownListDefaultRect(LWindow* window, std::int64_t id);
// At (x, y, w, h + 3) points.
LCocoaPullDownListImpl* LCreatePullDownList(LWindow* window, std::int64_t id, int x, int y, int w, int h);
// The new item's index; -1 for a missing list.
int LPullDownListAddItem(LWindow* window, std::int64_t id, const char* text);
int LPullDownListAddItemWithData(LWindow* window, std::int64_t id, const char* text, std::int64_t data);
// texts: ended by a null pointer.
void LPullDownListAddItems(LWindow* window, std::int64_t id, const char* const* texts);
void LPullDownListDeleteAll(LWindow* window, std::int64_t id);
// -1 clears the selection.
void LPullDownListSelectIndex(LWindow* window, std::int64_t id, int index);
void LPullDownListSelectItem(LWindow* window, std::int64_t id, const LPullDownItem& item);
// -1 when none is selected or the list is missing.
int LPullDownListGetSelectedIndex(LWindow* window, std::int64_t id);
LPullDownItem LPullDownListGetSelectedItem(LWindow* window, std::int64_t id);
// The selected item's text into a 260-byte buffer ("" when none); returns
// the buffer.
char* LPullDownListGetSelectedText(LWindow* window, std::int64_t id, char* buffer);
// The first item with exactly that text, item 0 when none has it.
void LPullDownListSelectByText(LWindow* window, std::int64_t id, const char* text);
void LPullDownListSetItemData(LWindow* window, std::int64_t id, int index, std::int64_t data);
// 0 when there is no such item.
std::int64_t LPullDownListGetItemData(LWindow* window, std::int64_t id, int index);
// The first item with that data; -1.
int LPullDownListFindData(LWindow* window, std::int64_t id, std::int64_t data);
// Sent when the user picks an item.
void LPullDownListSetSelectionCommand(LWindow* window, std::int64_t id, std::uint32_t command);
// "Default Playback Device", then every playback device with a name, in the
// system's order (the list is emptied first).
void LPullDownListFillPlaybackDevices(LWindow* window, std::int64_t id);

// ---- image controls ---------------------------------------------------------------------------

// (x, y, w, h) in pixels, y counted below the toolbar of a top-level window;
// the resource image when resourceId is above 0.
LCocoaImageControlImpl* LCreateImageControlWithResource(LWindow* window, std::int64_t id, int resourceId, int x, int y,
                                                        int w, int h);
LCocoaImageControlImpl* LCreateImageControlDefaultRect(LWindow* window, std::int64_t id);
LCocoaImageControlImpl* LCreateImageControl(LWindow* window, std::int64_t id, int x, int y, int w, int h);
LCocoaImageControlImpl* LCreateImageControlUnplaced(LWindow* window, std::int64_t id);
void LSetImageControlImage(LWindow* window, std::int64_t id, const LGuiImage& image);
void LSetImageControlResource(LWindow* window, std::int64_t id, int resourceId);

// ---- progress bars ----------------------------------------------------------------------------

// At (0, -300, 500, 30), determinate at 0.
LCocoaProgressBarImpl* LCreateProgressBar(LWindow* window, std::int64_t id);
// fraction 0..1 (clamped) shows as 0..100.
void LSetProgress(LWindow* window, std::int64_t id, double fraction);
void LSetProgressIndeterminate(LWindow* window, std::int64_t id);
void LSetProgressDeterminate(LWindow* window, std::int64_t id);
