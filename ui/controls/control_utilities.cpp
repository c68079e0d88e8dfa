/*
 * Helpers for the control makers: creation rects snapped to backing pixels, resource images with
 * their pixel ratio set, showing a control by id, the file-URL answer to pasteboard flavour
 * queries, and the record for copying a file offered by another program into a folder.
 */
#include "ui/controls/control_utilities.h"

#include <QMimeData>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/file_ops.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_image.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

// Each edge goes to pixels, is rounded, and comes back to points, and the width and height come
// from the snapped right and bottom edges. At scale 1.5, x 1 and w 2 give 1.5 → 2 → 1 on the left
// and 4.5 → 5 → 3 on the right, so the width is 2.
QRect LBackingAlignedRect(const QWidget* root, int x, int y, int w, int h) {
    double s = LGetBackingScaleFactor(root);
    auto edge = [s](int points) { return static_cast<int>(std::lround(std::lround(points * s) / s)); };
    int left = edge(x), top = edge(y);
    return QRect(left, top, edge(x + w) - left, edge(y + h) - top);
}

QPixmap LResourcePixmap(const char* name) {
    LGuiCocoaImage image;
    if (!name || !LLoadResourceImage(image, name) || image.IsEmpty()) return QPixmap();
    int width = 0, height = 0;
    image.GetSize(&width, &height);
    QPixmap pixmap = QPixmap::fromImage(image.Image());
    // The ratio is pixels per reported width: a 64-pixel image reported 32 wide gets ratio 2. A
    // zero width keeps the default ratio.
    if (width > 0) pixmap.setDevicePixelRatio(double(pixmap.width()) / width);
    return pixmap;
}

QPixmap LResourcePixmap(int id) {
    char name[260];
    std::snprintf(name, sizeof name, "%d", id);
    return LResourcePixmap(name);
}

void LShowControl(LWindow* window, std::int64_t id, bool show) {
    QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr;
    if (!control) return;
    control->setVisible(show);
    control->update();
}

// ---- pasteboard flavors ----------------------------------------------------------------

namespace {

// Copies text into a buffer of size bytes, cut before a partial character.
void CopyBounded(char* dest, std::size_t size, const char* text) {
    std::size_t length = std::strlen(text ? text : "");
    if (length >= size) {
        length = size - 1;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a lead byte, and
        // that character is dropped whole.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    if (length > 0) std::memcpy(dest, text, length);
    dest[length] = '\0';
}

}  // namespace

bool LPasteboardGetFlavorData(const QMimeData* pasteboard, int itemIndex, const char* type, QByteArray* out,
                              bool testOnly) {
    // Cleared before any check, so every false return leaves *out empty.
    if (out) out->clear();
    if (!pasteboard || !type || !*type || itemIndex < 0) return false;
    QList<QUrl> files;
    for (const QUrl& url : pasteboard->urls())
        if (url.isLocalFile()) files.append(url);
    // The index counts only local file URLs; other URLs take no index.
    if (itemIndex >= files.size()) return false;
    static const char* const kConformsTo[] = {"public.file-url", "public.url", "public.data", "public.item"};
    bool conforms = false;
    for (const char* accepted : kConformsTo)
        conforms = conforms || std::strcmp(type, accepted) == 0;
    if (!conforms) return false;
    if (testOnly) return true;
    if (!out) return false;
    *out = files[itemIndex].toEncoded();
    return !out->isEmpty();
}

void LPromisedFilesRequest::Init(const char* source, std::uint64_t handleValue, const char* folder) {
    status = 0;
    CopyBounded(sourceName, sizeof sourceName, source);
    // A null or empty folder is stored as an empty string, which DestinationPath reads as no
    // folder.
    CopyBounded(destinationFolder, sizeof destinationFolder, folder && *folder ? folder : "");
    handle = handleValue;
}

bool LPromisedFilesRequest::DestinationPath(char* out) const {
    out[0] = '\0';
    if (!destinationFolder[0]) return false;
    char name[kLPathSize];
    if (!LMakeReceivedFileName(destinationFolder, sourceName, kLPathSize - 1, name)) return false;
    return LPathJoin(out, destinationFolder, name);
}
