/*
 * Lists one folder's entries through opendir and readdir. FindFirst settles a folder and a
 * pattern, OpenFolder checks that the folder is a directory and opens it, and FindNext calls
 * ReadNext until Accept, which subclasses may replace, takes an entry. The current entry's name
 * and d_type stay in the object between calls; IsFolder and RegularFilePath examine that entry.
 * Close runs at the end of the listing, at each FindFirst and in the destructor. Without a
 * successful FindFirst, dir is null and FindNext returns false.
 */
#include "foundation/find_file.h"

#include "foundation/formatter.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "foundation/file_paths.h"
#include "foundation/text_scan.h"

namespace {

// Only A to Z are lowered; UTF-8 bytes stay as they are.
std::string LowerAscii(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void CopyPathCut(char* dest, const char* text) {
    LCopyToBufferN(dest, kLPathSize, text);
}

bool HasWildcard(const char* text) {
    return std::strpbrk(text, "*?") != nullptr;
}

}  // namespace

LFindFile::~LFindFile() {
    Close();
}

void LFindFile::Close() {
    if (dir) {
        closedir(dir);
        dir = nullptr;
    }
    name[0] = 0;
}

bool LFindFile::FindFirst(const char* path) {
    Close();
    if (!path || !path[0]) return false;
    struct stat st = {};
    char folderPart[kLPathSize];
    char namePart[kLPathSize];
    LPathGetFolder(folderPart, path);
    LPathGetFileName(namePart, path);
    // An existing regular file "/d/a.txt" gives folder "/d" and pattern "a.txt". A missing path
    // whose last part holds a wildcard splits the same way. Anything else becomes the folder with
    // "*", and OpenFolder refuses it when it is not a directory.
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        CopyPathCut(folder, folderPart);
        CopyPathCut(pattern, namePart);
    } else if (stat(path, &st) != 0 && HasWildcard(namePart)) {
        CopyPathCut(folder, folderPart);
        CopyPathCut(pattern, namePart);
    } else {
        CopyPathCut(folder, path);
        CopyPathCut(pattern, "*");
    }
    return OpenFolder();
}

bool LFindFile::FindFirst(const char* folderPath, const char* namePattern) {
    Close();
    // A cut folder would be another folder.
    if (!folderPath || !namePattern || !LPathFits(folderPath) || !LPathFits(namePattern)) return false;
    CopyPathCut(folder, folderPath);
    CopyPathCut(pattern, namePattern);
    return OpenFolder();
}

bool LFindFile::OpenFolder() {
    // A path without a separator has folder "", meaning the current folder.
    const char* open = folder[0] ? folder : ".";
    struct stat st = {};
    if (stat(open, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    dir = opendir(open);
    if (!dir) return false;
    return FindNext();
}

bool LFindFile::FindNext() {
    while (ReadNext())
        if (Accept(name)) return true;
    return false;
}

bool LFindFile::ReadNext() {
    name[0] = 0;
    // Cleared first, so after the end Name() is "" and IsFolder() is false.
    entryType = DT_UNKNOWN;
    if (!dir) return false;
    const dirent* entry = readdir(dir);
    if (!entry) {
        Close();
        return false;
    }
    CopyPathCut(name, entry->d_name);
    entryType = entry->d_type;
    return true;
}

bool LFindFile::IsFolder() const {
    if (!name[0]) return false;
    // d_type is DT_UNKNOWN on file systems that do not fill it in; lstat then keeps a link to a
    // folder from counting as one.
    if (entryType != DT_UNKNOWN) return entryType == DT_DIR;
    std::string full = std::string(folder[0] ? folder : ".") + "/" + name;
    struct stat st = {};
    return lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LFindFile::RegularFilePath(char* path, const char* extension) const {
    path[0] = 0;
    if (!extension) extension = "";
    const size_t length = std::strlen(name), extensionLength = std::strlen(extension);
    // For name "a.ddf" and extension ".ddf", the last 4 of 5 bytes are compared.
    if (!name[0] || length < extensionLength || std::strcmp(name + length - extensionLength, extension) != 0)
        return false;
    char joined[kLPathSize];
    struct stat st = {};
    // A join that had to be cut would name another file, so it is refused.
    if (!LPathJoin(joined, folder, name) || lstat(joined, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::memcpy(path, joined, kLPathSize);
    return true;
}

bool LFindFile::Accept(const char* entryName) {
    // Also skips any name starting with "__MACOSX".
    if (entryName[0] == '.' || std::strncmp(entryName, "__MACOSX", 8) == 0) return false;
    return LWildcardMatch(LowerAscii(pattern).c_str(), LowerAscii(entryName).c_str());
}

bool LFindFileAll::Accept(const char*) {
    return true;
}
