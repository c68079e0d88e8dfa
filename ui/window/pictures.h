// The pictures of the user interface: the images that toolbars, menus,
// buttons and the status bar name by a resource name (a number written in
// decimal, "379"). A picture comes first from the desktop's icon theme, by
// the freedesktop name of what it shows (document-new, media-record, ...);
// else from our own drawing R/svg/<name>.svg, sharp at every scale; else
// from the bitmap files R/tiff/<name>.tiff and R/icns/<name>.icns (R is the
// image folder of image_resources.h). The drawings are made by
// scripts/make-pictures.sh.
//
// A picture's size in points is the size its drawing declares (the bitmap's
// own size when it has no drawing); a theme's picture is shown at that same
// size. The record pictures carry the record mode's letter as a badge in
// their lower-right corner, in the colour of the recorder's state, over
// whichever record picture the theme or our drawing gives.
//
// Icons paint themselves at the device's pixel ratio; their disabled form is
// greyed. Main thread only (icons and the theme are Qt GUI objects).
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

// The freedesktop names the theme is asked for, best first (null ends the
// list; the list is empty for pictures that are only ours).
const char* const* LPictureThemeNames(const char* name);

// The picture as an icon; a null icon when the theme, the drawings and the
// bitmaps all lack it.
QIcon LPictureIcon(const char* name);
QIcon LPictureIcon(int resourceId);

// The size in points (empty when there is no such picture).
QSize LPictureSize(const char* name);

// The picture at its size in points for pixelRatio device pixels a point (a
// ratio of 0 takes the application's): an image of that many pixels whose
// device pixel ratio is set, so it draws at its size in points. Null when
// there is no such picture.
QImage LPictureImage(const char* name, double pixelRatio = 0);

// Whether the picture comes from the theme (false for our own and for none).
bool LPictureIsThemed(const char* name);
// Whether the theme or our drawings have it (a picture only in the bitmap
// files is read as it stands).
bool LPictureIsDrawn(const char* name);
