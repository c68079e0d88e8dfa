// Shared by the control makers: the unplaced rect at which a control is
// made when its caller places it later (with LMoveControl), and the
// resource images that buttons and image controls show. Main thread only.
#pragma once

#include <QPixmap>
#include <QRect>

#include <cstdint>

// (0, -300, 500, 30) points: above the window's top edge, out of sight.
inline QRect LUnplacedRect() {
    return QRect(0, -300, 500, 30);
}

// A creation rect in points within root with its edges moved to the nearest
// backing pixel.
QRect LBackingAlignedRect(const QWidget* root, int x, int y, int w, int h);

// The resource image of that name (see LLoadResourceImage) with its pixel
// ratio set, so that its device-independent size is its size in points; a
// null pixmap when the name is null or the image is missing.
QPixmap LResourcePixmap(const char* name);
// The same for the resource named by the number ("%d").
QPixmap LResourcePixmap(int id);

class LWindow;

// Shows or hides the control with the id (nothing for a missing one).
void LShowControl(LWindow* window, std::int64_t id, bool show);

// ---- pasteboard flavors ----------------------------------------------------------------

class QMimeData;
class QByteArray;

// Drags and the clipboard from other programs offer files only as file
// URLs (there is no promised-file protocol here): item index is the index-th
// local file URL of the data, whose one flavor "public.file-url" conforms to
// "public.file-url", "public.url", "public.data" and "public.item". True
// when the item has a flavor conforming to type; then, unless testOnly,
// *out gets the URL's encoded bytes (out may be null in test-only mode).
// False for null data, a null or empty type or a missing item.
bool LPasteboardGetFlavorData(const QMimeData* pasteboard, int itemIndex, const char* type, QByteArray* out,
                              bool testOnly);

// A request to copy a file offered by another program into a folder.
struct LPromisedFilesRequest {
    std::int32_t status = 0;
    char sourceName[260] = {};
    char destinationFolder[260] = {};  // empty: none
    std::uint64_t handle = 0;

    // Status 0, the names copied (cut to fit on a character boundary), the
    // handle stored.
    void Init(const char* source, std::uint64_t handleValue, const char* folder);
    // The path at which the copy is written: the source's base name made
    // safe (no separators or control characters, not "." or "..") and not
    // yet taken in the destination folder. False without a folder or when no
    // such name fits in out (260 bytes).
    bool DestinationPath(char* out) const;
};
