// The folder of the user interface's image files, R below: the "resources"
// folder inside the program's resources folder, unless another folder was
// set (tests). Images lie in it by type: R/<type>/<name>.<type> (tiff, icns,
// png, svg). The images of gui_image.h and the pictures of pictures.h are
// read from here. Main thread only.
#pragma once

#include <cstddef>
#include <string>

// R into the buffer (cut to its size).
void LGetImageResourceFolder(char* buffer, std::size_t size);
// Another folder for R; null or "" goes back to the default.
void LSetImageResourceFolder(const char* folder);
// An image of the folder: <folder>/<type>/<name>.<type>.
std::string LImageResourcePath(const char* type, const char* name);
