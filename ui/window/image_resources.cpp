/*
 * Builds image paths from one folder, chosen afresh on each call. That folder is the one
 * LSetImageResourceFolder stored, or else the resources folder with "/resources" appended.
 */
#include "ui/window/image_resources.h"

#include "foundation/formatter.h"
#include "foundation/standard_folders.h"

namespace {

std::string g_imageFolder;  // set by tests; main thread

std::string ImageFolder() {
    if (!g_imageFolder.empty()) return g_imageFolder;
    char folder[kLTextBufferSize];
    LGetResourcesFolder(folder, sizeof folder);
    return std::string(folder) + "/resources";
}

}  // namespace

void LGetImageResourceFolder(char* buffer, std::size_t size) {
    LCopyToBufferN(buffer, size, ImageFolder().c_str());
}

void LSetImageResourceFolder(const char* folder) {
    g_imageFolder = folder ? folder : "";
}

std::string LImageResourcePath(const char* type, const char* name) {
    // For type "png" and name "open" this gives <folder>/png/open.png.
    return ImageFolder() + "/" + type + "/" + name + "." + type;
}
