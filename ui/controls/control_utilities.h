// Shared by the control makers: the unplaced rect at which a control is
// made when its caller places it later (with LMoveControl), and the
// resource images that buttons and image controls show. Main thread only.
#pragma once

#include <QPixmap>
#include <QRect>

// (0, -300, 500, 30) points: above the window's top edge, out of sight.
inline QRect LUnplacedRect() {
    return QRect(0, -300, 500, 30);
}

// The resource image of that name (see LLoadResourceImage) with its pixel
// ratio set, so that its device-independent size is its size in points; a
// null pixmap when the name is null or the image is missing.
QPixmap LResourcePixmap(const char* name);
// The same for the resource named by the number ("%d").
QPixmap LResourcePixmap(int id);
