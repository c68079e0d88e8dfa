// The control API of track bars: a window creates them by control id at the
// unplaced rectangle (0, -300, 500, 20) points, places them later with
// LMoveControl (pixels), and drives range, position and command. A missing
// control, or one that is not a track bar, is a silent no-op (reads give 0).
// Vertical bars keep the maximum at the top: their position is stored and
// reported as min + max - value. Main thread only.
#pragma once

#include <cstdint>

class LWindow;
class LCocoaTrackBarImpl;

struct LTrackBarStyle {
    bool showToolTip = false;
};

LCocoaTrackBarImpl* LCreateTrackBarDefaultRect(LWindow* window, std::int64_t id);
// Vertical when asked; the value tip shown while dragged when the style says so.
LCocoaTrackBarImpl* LCreateTrackBarStyled(LWindow* window, std::int64_t id, const LTrackBarStyle& style,
                                          bool vertical = false);
void LSetTrackBarRange(LWindow* window, std::int64_t id, int minimum, int maximum);
void LSetTrackBarPos(LWindow* window, std::int64_t id, int value);
int LGetTrackBarPos(LWindow* window, std::int64_t id);
// The command sent while the bar is moved by the user.
void LSetTrackBarCommand(LWindow* window, std::int64_t id, std::uint32_t command);
