// The window's button controls by control id: push, check, radio, image
// ("cool") and help buttons, the OK / Cancel / Help row, group boxes and
// separators. Every control is made in the window's root view and found
// again by its id (LGetControl); an operation on a missing control or one of
// another class does nothing.
//
// Creation rectangles are in points, used as given (aligned to backing
// pixels where noted); the DefaultRect forms make the control at the
// unplaced rect (0, -300, 500, 30) and leave placing to LMoveControl, whose
// arguments are pixels. Qt draws no bezel outside a button, so a button is
// made at exactly the rect asked. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class LWindow;
class LCocoaButtonImpl;
class LCocoaGroupImpl;
class LCocoaSeparatorImpl;

// The button style record (16 bytes, laid out as callers fill it).
struct LButtonStyle {
    std::int32_t type = 0;  // 1 and 2: image (cool) button; others: push button
    std::uint8_t unused1[2] = {};
    bool checkButton = false;  // byte 6: a latching check button
    std::uint8_t unused2 = 0;
    std::int32_t unused3 = 0;
    std::int32_t textPosition = 1;  // 0 left-aligned, 1 and 2 below the image, others left of it
};
static_assert(sizeof(LButtonStyle) == 16);

LCocoaButtonImpl* LCreateButtonDefaultRect(LWindow* window, std::int64_t id, const char* text,
                                           const LButtonStyle* style);
LCocoaButtonImpl* LCreateButtonEmptyDefaultRect(LWindow* window, std::int64_t id);
// A plain push button at the unplaced rect.
LCocoaButtonImpl* LCreatePushButtonDefaultRect(LWindow* window, std::int64_t id, const char* text);
// At (x, y, w, h) points, aligned to backing pixels.
LCocoaButtonImpl* LCreatePushButton(LWindow* window, std::int64_t id, const char* text, const LButtonStyle* style,
                                    int x, int y, int w, int h);
// OK with the text (the default button, Return) and "Cancel" (Escape).
void LCreateOKCancelButtons(LWindow* window, const char* okText);
// "OK", "Cancel" and the Help button.
void LCreateOKCancelHelpButtons(LWindow* window);
LCocoaButtonImpl* LCreateOKButtonWithText(LWindow* window, int x, int y, int w, const char* text);
LCocoaButtonImpl* LCreateOKButton(LWindow* window, int x, int y, int w);
LCocoaButtonImpl* LCreateCancelButton(LWindow* window, int x, int y, int w);
LCocoaButtonImpl* LCreateHelpButton(LWindow* window, int x, int y);
LCocoaButtonImpl* LCreateCoolButton(LWindow* window, std::int64_t id);

LCocoaButtonImpl* LCreateCheckBoxDefaultRect(LWindow* window, std::int64_t id, const char* text);
LCocoaButtonImpl* LCreateCheckBox(LWindow* window, std::int64_t id, const char* text, int x, int y, int w, int h);
// Joins the window's current radio group (a new one when there is none).
LCocoaButtonImpl* LCreateRadioButtonDefaultRect(LWindow* window, std::int64_t id, const char* text);
LCocoaButtonImpl* LCreateRadioButton(LWindow* window, std::int64_t id, const char* text, int x, int y, int w, int h);
// A group box also starts a new current radio group.
LCocoaGroupImpl* LCreateGroupBoxDefaultRect(LWindow* window, std::int64_t id, const char* title);
LCocoaGroupImpl* LCreateGroupBox(LWindow* window, std::int64_t id, const char* title, int x, int y, int w, int h);
void LNewRadioGroup(LWindow* window);
LCocoaSeparatorImpl* LCreateSeparatorDefaultRect(LWindow* window, std::int64_t id);
LCocoaSeparatorImpl* LCreateSeparator(LWindow* window, std::int64_t id, int x, int y, int w);

void LSetButtonText(LWindow* window, std::int64_t id, const char* text);
// The title into buffer (size bytes), cut on a character boundary; "" for a
// missing button.
void LGetButtonText(LWindow* window, std::int64_t id, char* buffer, std::size_t size);
// State off, then the button's click command, as a click (when enabled).
void LClickButton(LWindow* window, std::int64_t id);
void LSetButtonImageById(LWindow* window, std::int64_t id, int resourceId);
void LSetButtonImage(LWindow* window, std::int64_t id, int resourceId);
// Return / Escape click the button while its window is active.
void LSetDefaultButton(LWindow* window, std::int64_t id);
void LSetCancelButton(LWindow* window, std::int64_t id);
// Radio buttons through their group; others on or off (a check button then
// recolours its title).
void LSetCheck(LWindow* window, std::int64_t id, bool on);
void LSelectRadioButton(LWindow* window, std::int64_t id, bool on);
bool LIsButtonChecked(LWindow* window, std::int64_t id);
bool LGetButtonCheck(LWindow* window, std::int64_t id);
