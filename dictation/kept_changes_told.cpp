/*
 * Moves kept changes that were told as not applied into a private folder aside, and records each
 * one that cannot move as one appended line in "Told in place". A line is what lstat reports of
 * the file, so a file written again under the same name no longer matches it. LKeptToldInPlace
 * reads that record once and answers Holds from memory. LSetKeptChangeAside tries the move first
 * and falls back to appending a line.
 */
#include "dictation/kept_changes_told.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/descriptor_io.h"
#include "foundation/file_ops.h"
#include "foundation/file_paths.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"

namespace {

constexpr char kAsideFolderName[] = "Kept Changes Not Applied";
constexpr char kToldInPlaceName[] = "Told in place";
// More than any number of identities the kept folder can hold.
constexpr size_t kToldInPlaceLimit = 1024 * 1024;

// What a told entry is while it stays where it is, as one line: a file
// written again under its name (a new change) is another one.
std::string IdentityOf(const std::string& path) {
    struct stat st = {};
    // lstat, not stat, describes a link as itself rather than its target. An empty result means
    // unknown: Holds never matches it and RecordToldInPlace refuses it.
    if (path.empty() || lstat(path.c_str(), &st) != 0) return {};
    char line[160];
    // The line ends in a newline, and Holds searches for a newline before it, so only a whole line
    // matches. A modification time ending in .5 cannot match inside one ending in .50.
    std::snprintf(line, sizeof line, "%ju %ju %o %ju %jd %jd.%09ld\n", static_cast<uintmax_t>(st.st_dev),
                  static_cast<uintmax_t>(st.st_ino), static_cast<unsigned>(st.st_mode),
                  static_cast<uintmax_t>(st.st_uid), static_cast<intmax_t>(st.st_size),
                  static_cast<intmax_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    return line;
}

bool ToldInPlacePath(char* path) {
    char folder[kLPathSize];
    return LGetKeptAsideFolder(folder) && LPathJoin(path, folder, kToldInPlaceName);
}

bool RecordToldInPlace(const std::string& identity, std::string& why) {
    char path[kLPathSize];
    if (identity.empty()) return why = "it cannot be examined", false;
    if (!ToldInPlacePath(path)) return why = LFailureText(), false;
    // O_APPEND adds a line without reading or rewriting what is there. O_NOFOLLOW keeps a link at
    // the record's name from being written through.
    const int fd = LOpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW);
    bool written = fd >= 0;
    if (written) {
        written = LWriteAll(fd, identity.data(), identity.size());
        // A failing close counts as a failed write.
        written = close(fd) == 0 && written;
    }
    if (!written) why = std::string("it cannot be recorded as told: ") + std::strerror(errno);
    return written;
}

// A file or a folder moves aside with a rename that replaces nothing.
bool MoveAside(const std::string& from, const char* folder, std::string& to, std::string& why) {
    char name[kLPathSize], unused[kLPathSize], path[kLPathSize];
    LPathGetFileName(name, from.c_str());
    // A free name is picked and then taken by a rename that will not replace anything. If another
    // file took the name in between, EEXIST makes the loop pick again, up to 100 times.
    for (int tries = 0; tries < 100; ++tries) {
        if (!LMakeReceivedFileName(folder, name, kLPathSize - 1, unused) || !LPathJoin(path, folder, unused))
            return why = "no name for it is free in " + std::string(folder), false;
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) == 0) return to = path, true;
        if (errno == EEXIST) continue;
        struct stat st = {};
        // A file system without the no-replace flag: test, then rename.
        if ((errno == EINVAL || errno == ENOSYS) && lstat(path, &st) != 0 && errno == ENOENT &&
            rename(from.c_str(), path) == 0)
            return to = path, true;
        // Any other error ends the tries, and errno gives the reason used below.
        break;
    }
    why = std::string("it cannot be moved: ") + std::strerror(errno);
    return false;
}

}  // namespace

bool LGetKeptAsideFolder(char* folder) {
    return LGetPrivateStateSubfolder(folder, kAsideFolderName, "kept changes not applied");
}

LKeptToldInPlace::LKeptToldInPlace() {
    char state[kLPathSize], folder[kLPathSize], path[kLPathSize];
    LGetProgramStateFolder(state);
    if (!state[0] || !LPathJoin(folder, state, kAsideFolderName) || !LPathJoin(path, folder, kToldInPlaceName)) {
        m_refused = "the program's state folder cannot be had";
        return;
    }
    m_path = path;
    // Nothing was told in place before its folder was made: reading makes
    // none.
    struct stat st = {};
    if (lstat(folder, &st) != 0 && errno == ENOENT) return;
    // The folder already exists, so this only checks that it is the user's own private folder.
    if (!LGetKeptAsideFolder(folder)) {
        m_refused = std::string("its folder cannot be used: ") + LFailureText();
        return;
    }
    const int fd = LOpenRegularFileForReading(path);
    if (fd < 0) {
        // With its folder present, a missing record holds nothing and is not refused. EINVAL is
        // how the opener reports something other than a regular file.
        if (errno != ENOENT)
            m_refused = errno == EINVAL ? "it is not a regular file"
                                        : std::string("it cannot be opened: ") + std::strerror(errno);
        return;
    }
    std::string told;
    if (LReadAll(fd, told, kToldInPlaceLimit))
        m_told = "\n" + told;
    else
        m_refused = std::string("it cannot be read whole: ") + std::strerror(errno);
    close(fd);
}

bool LKeptToldInPlace::Holds(const std::string& path) const {
    const std::string identity = IdentityOf(path);
    return !identity.empty() && m_told.find("\n" + identity) != std::string::npos;
}

bool LKeptChangeToldBefore(const LKeptChangeLeft& change) {
    // Reads the record from disk on every call.
    return LKeptToldInPlace().Holds(change.keptPath);
}

std::string LSetKeptChangeAside(const LKeptChangeLeft& change, std::string& why) {
    char folder[kLPathSize];
    std::string to;
    // The refused folder is not the program's to move; what it holds is not
    // read.
    if (!change.folder && !change.keptPath.empty()) {
        if (!LGetKeptAsideFolder(folder))
            why = LFailureText();
        else if (MoveAside(change.keptPath, folder, to, why)) {
            LDebugLog::Program().WriteF("The kept change %s, told as not applied, is moved to %s.",
                                        change.keptPath.c_str(), to.c_str());
            return to;
        }
    }
    // Reached for the refused folder, an empty path, or a failed move. In the last case why
    // already holds the move's reason, and a recording failure is appended after "; ".
    const std::string identity = IdentityOf(change.keptPath);
    std::string unrecorded;
    if (!RecordToldInPlace(identity, unrecorded)) {
        why += (why.empty() ? "" : "; ") + unrecorded;
        LDebugLog::Program().WriteF("A kept change told as not applied stays in %s and will be told again: %s.",
                                    change.keptPath.c_str(), why.c_str());
    }
    // An empty result tells the caller the file stayed where it was, whether or not it could be
    // recorded.
    return {};
}
