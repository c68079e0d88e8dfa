#include "ui/controls/control_utilities.h"

#include <cstdio>

#include "ui/window/gui_image.h"

QPixmap LResourcePixmap(const char* name) {
    LGuiCocoaImage image;
    if (!name || !LLoadResourceImage(image, name) || image.IsEmpty()) return QPixmap();
    int width = 0, height = 0;
    image.GetSize(&width, &height);
    QPixmap pixmap = QPixmap::fromImage(image.Image());
    if (width > 0) pixmap.setDevicePixelRatio(double(pixmap.width()) / width);
    return pixmap;
}

QPixmap LResourcePixmap(int id) {
    char name[260];
    std::snprintf(name, sizeof name, "%d", id);
    return LResourcePixmap(name);
}
