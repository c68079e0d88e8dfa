// Chunked reads, writes and copies that report to a task context (file_ops.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_lock.h"
#include "foundation/file_ops.h"

#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"

namespace {

// Reads and writes with progress go in pieces of 10240 bytes, so cancellation is checked and
// progress set before and after each piece; n = 25000 gives pieces 10240, 10240 and 4520, with
// progress 0.41, 0.82 and 1.0.
constexpr uint64_t kProgressPiece = 10240;
constexpr size_t kCopyPiece = 32768;
// Used both for the shared lock on the source and for the destination writer's Begin.
constexpr uint32_t kCopyLockMs = 1000;

// Reads exactly n bytes unless the file ends first; -1 on a read error.
ssize_t ReadFull(int fd, char* buffer, size_t n) {
    size_t done = 0;
    // read may return fewer bytes than asked, so this loops; EINTR is retried, and a short count
    // comes back only when end of file is reached first.
    while (done < n) {
        ssize_t got = read(fd, buffer + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Records text, with the system's reason for err when it is not 0.
LResult Fail(const std::string& text, int err) {
    if (!err) return LFailText(text.c_str());
    return LFailText((text + ": " + std::strerror(err)).c_str());
}

}  // namespace

LResult LReadWithProgress(LTaskContext* task, int fd, void* buffer, uint64_t n) {
    char* bytes = static_cast<char*>(buffer);
    for (uint64_t done = 0; done < n;) {
        if (task->IsCancelled()) return kLCancelled;
        size_t piece = static_cast<size_t>(n - done < kProgressPiece ? n - done : kProgressPiece);
        const ssize_t got = ReadFull(fd, bytes + done, piece);
        if (got < 0) return LFailErrno("Cannot read the file", nullptr);
        // A short piece can only mean end of file, so reading less than n bytes is an error, not a
        // partial result.
        if (got != static_cast<ssize_t>(piece)) return LFailText("The file ended before everything was read.");
        done += piece;
        task->SetProgress(static_cast<double>(done) / static_cast<double>(n));
    }
    return kLDone;
}

LResult LWriteWithProgress(LTaskContext* task, int fd, const void* buffer, uint64_t n) {
    const char* bytes = static_cast<const char*>(buffer);
    for (uint64_t done = 0; done < n;) {
        if (task->IsCancelled()) return kLCancelled;
        size_t piece = static_cast<size_t>(n - done < kProgressPiece ? n - done : kProgressPiece);
        // The division below is only reached inside the loop, where n is above 0.
        if (!LWriteAll(fd, bytes + done, piece)) return LFailErrno("Cannot write the file", nullptr);
        done += piece;
        task->SetProgress(static_cast<double>(done) / static_cast<double>(n));
    }
    return kLDone;
}

LResult LCopyFileWithProgress(LTaskContext* task, LCopyFileRequest* request) {
    const char* source = request->source;
    const char* destination = request->destination;
    char name[kLPathSize];
    LPathGetFileName(name, destination);
    task->SetStatusText("Copy File", 0);
    char shortName[51];
    LEllipsizeMiddle(shortName, name, sizeof shortName);
    task->SetStatusText(shortName, 1);
    task->SetProgress(0.0);

    // When both paths are too long, the source is the one named.
    if (!LPathFits(source) || !LPathFits(destination))
        return Fail(std::string("The path is too long: ") + (LPathFits(source) ? destination : source), 0);
    char folder[kLPathSize];
    LPathGetFolder(folder, destination);
    // An empty folder means the destination has no separator, so it lands in the current folder
    // and nothing is checked.
    if (folder[0] && !LFolderExists(folder)) return Fail(std::string("The folder does not exist: ") + folder, 0);

    int in = LOpenRegularFileForReading(source);
    if (in < 0) return Fail(std::string("Cannot open ") + source, errno);
    struct stat from = {}, to = {};
    // A source that is not a regular file (a folder, FIFO or device) is refused with EINVAL's
    // text.
    if (fstat(in, &from) != 0 || !S_ISREG(from.st_mode)) {
        int err = errno;
        close(in);
        return Fail(std::string("Cannot copy ") + source, S_ISREG(from.st_mode) ? err : EINVAL);
    }
    // Compared by device and inode, so another name for the same file, such as a hard link or a
    // different spelling, is caught too.
    if (stat(destination, &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino) {
        close(in);
        return Fail(std::string("A file cannot be copied onto itself: ") + destination, 0);
    }
    // The lock's result is ignored: the copy goes on even when the shared lock is not had within
    // 1000 ms.
    LFlockWithTimeout(in, LOCK_SH, kCopyLockMs);

    LAtomicFileWriter out;
    if (!out.Begin(destination, kCopyLockMs)) {
        close(in);
        return out.Result().Raise();
    }

    LResult result = kLDone;
    // The size is fixed from fstat at open: bytes added later are not copied, and a shrink shows
    // as a short read below.
    const uint64_t size = static_cast<uint64_t>(from.st_size);
    std::vector<char> buffer(kCopyPiece);
    double reported = 0.0;
    for (uint64_t done = 0; done < size;) {
        if (task->IsCancelled()) {
            result = kLCancelled;
            break;
        }
        size_t piece = static_cast<size_t>(size - done < kCopyPiece ? size - done : kCopyPiece);
        ssize_t got = ReadFull(in, buffer.data(), piece);
        if (got != static_cast<ssize_t>(piece)) {
            if (got < 0)
                result = Fail(std::string("Cannot read ") + source, errno);
            else
                result =
                    Fail(std::string("Cannot read ") + source + ": the file became shorter while it was copied", 0);
            break;
        }
        if (!out.WriteAll(buffer.data(), piece)) {
            result = out.Result().Raise();
            break;
        }
        done += piece;
        double progress = static_cast<double>(done) / static_cast<double>(size);
        // Progress is reported only after it has grown by at least 0.01; a 10 MB file copied in
        // 320 pieces of 0.3125% each reports about every fourth piece.
        if (progress - reported >= 0.01) {
            task->SetProgress(progress);
            reported = progress;
        }
    }
    if (result == kLDone) {
        // The source's access and modification times go to the written file before Commit, so a
        // failure here still discards the copy.
        const timespec times[2] = {from.st_atim, from.st_mtim};
        if (futimens(out.Fd(), times) != 0) result = Fail(std::string("Cannot set the time of ") + destination, errno);
    }
    if (result == kLDone && !out.Commit()) result = out.Result().Raise();
    // Every failure after Begin ends in Abort; only a full copy with its times set reaches Commit
    // and progress 1.0.
    if (result != kLDone)
        out.Abort();
    else
        task->SetProgress(1.0);
    close(in);
    return result;
}
