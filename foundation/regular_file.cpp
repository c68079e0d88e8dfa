// Opening a file in place, without blocking and only as a regular file
// (regular_file.h), on the opening rules beneath every layer
// (platform/private_files/file_opening.h).
#include "foundation/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "foundation/result.h"
#include "platform/private_files/file_opening.h"

// A null path is never followed; it is turned down here without consulting the platform check.
bool LLinkMayBeFollowed(const char* path, const struct stat& linkInfo) {
    return path && vd::files::LinkMayBeFollowed(path, linkInfo);
}

namespace {

// One hook for the whole process, held atomically so any thread may install or read it while
// others open files; null means no one is told.
std::atomic<LRefusedFileHook> g_refusedFileHook{nullptr};

// An open counts as writing when its access mode is not read-only or when it creates or truncates,
// so even O_RDONLY | O_TRUNC goes through the writer's link check.
bool Writes(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

}  // namespace

void LSetRefusedFileHook(LRefusedFileHook hook) {
    g_refusedFileHook.store(hook);
}

void LReportRefusedFile(const char* text) {
    LFailText(text);
    // The text is recorded first, so the hook gets the thread's stored copy, cut to the failure
    // buffer's size.
    if (const LRefusedFileHook hook = g_refusedFileHook.load()) hook(LFailureText());
}

int LOpenRegularFileQuietly(const char* path, int flags) {
    mode_t refused = 0;
    // The kind of a refused file is dropped here: nothing is recorded and no hook is told.
    return vd::files::OpenRegular(path, flags, &refused);
}

int LOpenRegularFile(const char* path, int flags) {
    // A writer follows a link only where the user's own link may lead it.
    if (path && path[0] && Writes(flags) && !(flags & O_NOFOLLOW)) {
        // The place is judged before any open. A link that must not be followed gets O_NOFOLLOW,
        // so the open itself fails on the link instead of writing through it.
        const vd::files::WritePlace place = vd::files::PlaceToWrite(path, true);
        if (place.how == vd::files::WritePlace::kOverLink) flags |= O_NOFOLLOW;
        // A refusal with no file kind to name is reported with the check's own text and errno. A
        // refusal with a kind falls through to the open, which refuses it and names the kind.
        if (place.how == vd::files::WritePlace::kRefused && place.refusedMode == 0) {
            LReportRefusedFile(place.refusal.c_str());
            errno = place.error;
            return -1;
        }
    }
    mode_t refused = 0;
    const int fd = vd::files::OpenRegular(path, flags, &refused);
    if (fd >= 0) return fd;
    // The open's errno is kept before recording, so the caller sees it whatever the recording
    // calls leave behind.
    const int err = errno;
    if (!path || !path[0]) {
        LFail("Cannot open a file without a name", nullptr);
    } else if (refused != 0) {
        // A folder gets the system's reason, such as EISDIR; any other kind gets a message naming
        // what it is.
        if (S_ISDIR(refused))
            LFail("Cannot open", path, err);
        else
            LFailF("Cannot open \"%s\": it is %s, not a regular file", path, vd::files::KindOfFile(refused));
        // Only refusals of a file that is not regular reach the hook; ordinary open failures do
        // not.
        if (const LRefusedFileHook hook = g_refusedFileHook.load()) hook(LFailureText());
    } else {
        LFail("Cannot open", path, err);
    }
    errno = err;
    return -1;
}

int LOpenFileForWriting(const char* path, int flags) {
    return LOpenRegularFile(path, flags);
}

int LOpenRegularFileForReading(const char* path) {
    return LOpenRegularFile(path, O_RDONLY);
}

int LOpenSharedFileForReading(const char* path) {
    // O_NOFOLLOW keeps the open from going through a symbolic link anyone could have put in a
    // shared folder.
    return LOpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
}
