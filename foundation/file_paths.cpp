/*
 * Path text routines over fixed kLPathSize buffers: splitting a path into folder, file name, title
 * and extension, joining, swapping extensions, finding a volume root, making unique or valid file
 * names, escaping quotes and formatting byte sizes. Every text result goes through CopyCut, so
 * each output is NUL-terminated and cut at kLPathSize - 1 bytes. LastSeparator and LastDotOfName
 * find the pieces the getters slice, with both '/' and '\' counting as separators. Only
 * LPathGetVolumeRoot and LMakeUniqueFilePath look at the file system.
 */
#include "foundation/file_paths.h"

#include <sys/stat.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/unicode.h"

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Copies text into a 260-byte buffer, cut at 259 bytes.
void CopyCut(char* dest, const char* text, size_t n) {
    if (n > kLPathSize - 1) n = kLPathSize - 1;
    std::memmove(dest, text, n);
    dest[n] = 0;
}

// Offset of the last separator, or -1.
long LastSeparator(const char* path) {
    long at = -1;
    for (long i = 0; path[i]; ++i)
        if (IsSeparator(path[i])) at = i;
    return at;
}

// Offset of the last '.' of the last component, or -1.
long LastDotOfName(const char* path) {
    // Only dots after the last separator count, so "a.b/c" gives -1 and a dot in a folder name is
    // never taken for an extension.
    long start = LastSeparator(path) + 1;
    long at = -1;
    for (long i = start; path[i]; ++i)
        if (path[i] == '.') at = i;
    return at;
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray
// continuation byte, so a cut never loops).
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

bool LPathFits(const char* path) {
    return path && std::strlen(path) <= kLPathSize - 1;
}

bool LPathJoin(char* dest, const char* folder, const char* name, const char* extension) {
    std::string folderText(folder ? folder : "");
    bool cut = false;
    // The folder is cut to kLPathSize - 2 bytes so a '/' still fits after it; the answer is false
    // whenever the folder or the joined text was cut.
    if (folderText.size() > kLPathSize - 2) {
        folderText.resize(kLPathSize - 2);
        cut = true;
    }
    std::string joined = folderText;
    if (!joined.empty() && !IsSeparator(joined.back())) joined += '/';
    joined += name ? name : "";
    joined += extension ? extension : "";
    if (joined.size() > kLPathSize - 1) cut = true;
    CopyCut(dest, joined.c_str(), joined.size());
    return !cut;
}

size_t LPathGetFolder(char* dest, const char* path) {
    long at = LastSeparator(path);
    if (at < 0) {
        dest[0] = 0;
        return 0;
    }
    // A path directly under the root keeps "/" as its folder ("/etc" gives "/"), while "a/b" gives
    // "a" and a bare name gives an empty folder.
    if (at == 0 && path[0] == '/') {
        CopyCut(dest, "/", 1);
        return 1;
    }
    CopyCut(dest, path, static_cast<size_t>(at));
    return std::strlen(dest);
}

void LPathGetFileName(char* dest, const char* path) {
    // With no separator LastSeparator gives -1, so the offset is 0 and the whole path is the name.
    const char* name = path + LastSeparator(path) + 1;
    CopyCut(dest, name, std::strlen(name));
}

void LPathGetTitle(char* dest, const char* path) {
    long start = LastSeparator(path) + 1;
    long dot = LastDotOfName(path);
    // dot > start keeps a name that only begins with a dot whole: for "a/report.txt" start is 2
    // and dot 8, giving "report", while "a/.cfg" gives ".cfg".
    size_t end = (dot > start) ? static_cast<size_t>(dot) : std::strlen(path);
    CopyCut(dest, path + start, end - static_cast<size_t>(start));
}

void LPathGetExtension(char* dest, const char* path) {
    long dot = LastDotOfName(path);
    if (dot < 0) {
        dest[0] = 0;
        return;
    }
    CopyCut(dest, path + dot, std::strlen(path + dot));
}

void LPathReplaceExtension(char* dest, const char* path, const char* extension) {
    long start = LastSeparator(path) + 1;
    long dot = LastDotOfName(path);
    std::string result(path);
    // The same rule: "notes" with ".md" becomes "notes.md", and "x/.cfg" keeps ".cfg" and gets the
    // extension appended.
    if (dot > start) result.resize(static_cast<size_t>(dot));
    result += extension ? extension : "";
    CopyCut(dest, result.c_str(), result.size());
}

void LPathGetVolumeRoot(char* dest, const char* path) {
    // The mount point is the highest folder above the path that is still on
    // the same device.
    char resolved[PATH_MAX];
    struct stat st = {};
    // realpath resolves links first, so the climb starts from the real location; if it or stat
    // fails, the text-only fallback below is used.
    if (path && realpath(path, resolved) && stat(resolved, &st) == 0) {
        std::string mount(resolved);
        while (mount != "/") {
            size_t slash = mount.rfind('/');
            std::string parent = slash == 0 ? std::string("/") : mount.substr(0, slash);
            struct stat up = {};
            // The climb ends at the first parent on another device, or one that cannot be stat'ed,
            // so mount is the highest folder still on the path's device.
            if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
            mount = parent;
        }
        CopyCut(dest, mount.c_str(), mount.size());
        return;
    }
    const char* p = path ? path : "";
    size_t run = 0;
    // Fallback: a run of letters or digits followed by ":\" ("C:\data" gives "C:\"), else "/" for
    // an absolute path, else an empty root.
    while ((p[run] >= 'a' && p[run] <= 'z') || (p[run] >= 'A' && p[run] <= 'Z') || (p[run] >= '0' && p[run] <= '9'))
        ++run;
    if (run > 0 && p[run] == ':' && p[run + 1] == '\\')
        CopyCut(dest, p, run + 2);
    else if (p[0] == '/')
        CopyCut(dest, "/", 1);
    else
        dest[0] = 0;
}

void LPathGetTopFolder(char* dest, const char* path) {
    size_t n = std::strlen(path);
    size_t end = n;
    // The search starts at offset 2, so a leading "\\" or "/" is kept: "/usr/lib" gives "/usr",
    // and a path with no later separator is returned whole.
    for (size_t i = 2; i < n; ++i) {
        if (IsSeparator(path[i])) {
            end = i;
            break;
        }
    }
    CopyCut(dest, path, end);
}

bool LMakeUniqueFilePath(char* dest, const char* folder, const char* name, const char* extension) {
    if (!LPathJoin(dest, folder, name, extension)) {
        errno = ENAMETOOLONG;
        return false;
    }
    struct stat st = {};
    // lstat counts a dangling link as taken too; the candidates are name, name_0, name_1 and so on
    // until nothing exists at dest.
    for (unsigned counter = 0; lstat(dest, &st) == 0; ++counter) {
        char numbered[64 + kLPathSize];
        std::snprintf(numbered, sizeof numbered, "%s_%u", name, counter);
        if (!LPathJoin(dest, folder, numbered, extension)) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (counter == 0xFFFFFFFFu) {
            errno = EEXIST;
            return false;
        }
    }
    return true;
}

int LCheckFileName(const char* name) {
    // Checks run in order and the first failure decides: 1 empty, 2 too long, 4 leading dot, 5
    // control byte, 6 colon or separator, 0 acceptable.
    if (!name || !name[0]) return 1;
    if (std::strlen(name) > kLPathSize - 1) return 2;
    if (name[0] == '.') return 4;
    for (const char* p = name; *p; ++p)
        if ((*p >= 1 && *p <= 31) || *p == 127) return 5;
    for (const char* p = name; *p; ++p)
        if (*p == ':' || *p == '\\' || *p == '/') return 6;
    return 0;
}

bool LMakeValidFileName(const char* source, char* dest) {
    std::string kept;
    // The separators and the leading dots are ASCII, so they can go byte by
    // byte once the text is whole UTF-8.
    for (const char c : LDropControlCharacters(source)) {
        if (c == ':' || c == '\\' || c == '/') continue;
        // kept.empty() drops every dot before the first kept byte, including dots after removed
        // separators: "/.x" becomes "x".
        if (c == '.' && kept.empty()) continue;
        kept += c;
    }
    // Cut at a character boundary so the name stays valid UTF-8.
    size_t n = 0;
    while (n < kept.size()) {
        size_t len = Utf8SequenceLength(static_cast<unsigned char>(kept[n]));
        // A sequence that would pass kLPathSize - 1 bytes is dropped whole; the answer is false
        // when nothing is left, as for "...".
        if (n + len > kLPathSize - 1) break;
        n += len;
    }
    CopyCut(dest, kept.c_str(), n);
    return n > 0;
}

void LEscapeShellQuotes(const char* source, char* dest) {
    size_t out = 0;
    for (const char* p = source; *p; ++p) {
        bool escape = *p == '`' || *p == '"';
        size_t need = escape ? 2 : 1;
        // A character whose escape would not fit ends the copy, so the output never ends in a lone
        // backslash.
        if (out + need > kLPathSize - 1) break;
        if (escape) dest[out++] = '\\';
        dest[out++] = *p;
    }
    dest[out] = 0;
}

void LFormatByteSize(uint64_t size, char* dest) {
    const unsigned long long s = size;
    // Binary units, truncated toward zero: 1536 gives "1 KB", and (3 << 30) + 1 gives "3 GB".
    if (s >= (1ULL << 40))
        std::snprintf(dest, kLPathSize, "%llu TB", s >> 40);
    else if (s >= (1ULL << 30))
        std::snprintf(dest, kLPathSize, "%llu GB", s >> 30);
    else if (s >= (1ULL << 20))
        std::snprintf(dest, kLPathSize, "%llu MB", s >> 20);
    else if (s >= 1024)
        std::snprintf(dest, kLPathSize, "%llu KB", s >> 10);
    else
        std::snprintf(dest, kLPathSize, "%llu Bytes", s);
}
