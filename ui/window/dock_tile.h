// The program's Dock services on the desktop: its entry among the user's
// applications, and the recorder's state shown on the program's icon.
//
// The tile is the application's window icon (what task bars and window
// switchers show): image "300" of the resource images is the plain picture,
// and any other number puts that image over the icon's lower-right quarter
// (the main window uses 388 and 389 for its two recording states). Number 300
// puts the icon back as it was before the first change.
//
// Main thread only.
#pragma once

class LWindow;

// Writes the user's desktop entry for the program at applicationPath (see
// platform/dock/dock.h), with the packaged icon of the resources folder when
// it is there; nothing for a null or empty path. true when an entry was
// written or one for the program was already there.
bool LAddProgramToDock(const char* applicationPath);

// Makes the program's icon the icon of every window: the icon theme's
// "vantrel-dictate" when the desktop has it, else the packaged drawing of
// the resources folder (desktop/vantrel-dictate.svg), drawn at the usual
// icon sizes. Also names the program's desktop entry, so that a desktop
// that takes its icons from there finds it. Nothing without a GUI
// application; the icon stays as it was when neither picture is there.
void LShowProgramIcon();

// LDrawDockTileImage of the number ("%d"); the window is not used.
void LSetDockTileImage(LWindow* window, int imageNumber);
// "300" (read as a number): the plain icon again, even without image files.
// Otherwise the image of that name over image "300"; when either is missing
// the icon stays as it was.
void LDrawDockTileImage(const char* name);
