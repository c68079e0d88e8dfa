#include "dictation/sending/outbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/debug_log.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"

namespace {

constexpr uint32_t kWriteLockMs = 5000;
constexpr uint32_t kReadLockMs = 5000;
// Larger than any real queue; a bigger file is not read into memory.
constexpr off_t kMaxQueueBytes = 64 * 1024 * 1024;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An open queue file under its lock; closed (and so unlocked) at scope end.
//
// Every change writes a whole new queue beside the file and renames it over
// the name, so a kill at any moment leaves either the old queue or the new
// one. The lock is the flock of the file the name holds: whoever waited for
// the lock of a file that has since been replaced holds nothing, and so
// Open takes the lock again on the file the name holds now.
struct LQueueFile {
    int fd = -1;
    std::string path;
    ~LQueueFile() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // lockMs 0: one try without waiting, and a file locked by another holder
    // is not opened (false, errno EWOULDBLOCK). A lock not had within lockMs
    // lets the operation go on unlocked, as every file operation does.
    bool Open(const char* name, int flags, int lockOperation, uint32_t lockMs) {
        path = name;
        for (int attempt = 0;; ++attempt) {
            // Reading goes through any link; writing only through the user's own.
            fd = (flags & O_ACCMODE) == O_RDONLY ? LOpenRegularFile(name, flags) : LOpenFileForWriting(name, flags);
            if (fd < 0) return false;
            bool locked;
            if (lockMs == 0) {
                locked = flock(fd, lockOperation | LOCK_NB) == 0;
                if (!locked) {
                    const int err = errno;
                    Close();
                    errno = err;
                    return false;
                }
            } else {
                locked = LFlockWithTimeout(fd, lockOperation, lockMs);
            }
            struct stat held = {}, named = {};
            if (!locked || attempt >= 100 || fstat(fd, &held) != 0) return true;
            if (stat(name, &named) == 0 && SameFile(held, named)) return true;
            Close();  // replaced or removed while we waited: take the new one
        }
    }
    bool ReadAll(std::string& bytes) {
        bytes.clear();
        struct stat info = {};
        if (fstat(fd, &info) != 0) return false;
        if (info.st_size > kMaxQueueBytes) {
            errno = EFBIG;  // the reason a caller records
            return false;
        }
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got == 0) errno = EIO;  // the file shrank under its lock
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
    // Puts a whole new queue in the file's place (the lock stays held until
    // Close, so the next holder finds the new file).
    bool Replace(const std::string& bytes) {
        LAtomicFileWriter writer;
        // No second lock: this object already holds the file's.
        if (!writer.Begin(path.c_str(), 0) || !writer.WriteAll(bytes.data(), bytes.size()) || !writer.Commit()) {
            LDebugLog::Program().WriteF("Outbox \"%s\" could not be rewritten: %s", path.c_str(),
                                        writer.Result().Text());
            return false;
        }
        return true;
    }
};

std::string Header(uint16_t failCount) {
    uint8_t header[kLOutboxHeaderSize];
    LPutLe16(header, kLOutboxVersion);
    LPutLe16(header + 2, failCount);
    LPutLe32(header + 4, kLOutboxRecordSize);
    return std::string(reinterpret_cast<char*>(header), sizeof header);
}

bool HeaderValid(const std::string& bytes) {
    if (bytes.size() < kLOutboxHeaderSize) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    return LLe16(p) == kLOutboxVersion && LLe32(p + 4) == kLOutboxRecordSize;
}

// Header valid and only whole records after it.
bool WellFormed(const std::string& bytes) {
    return HeaderValid(bytes) && (bytes.size() - kLOutboxHeaderSize) % kLOutboxRecordSize == 0;
}

std::size_t RecordCount(const std::string& bytes) {
    return bytes.size() < kLOutboxHeaderSize ? 0 : (bytes.size() - kLOutboxHeaderSize) / kLOutboxRecordSize;
}

const uint8_t* RecordAt(const std::string& bytes, std::size_t i) {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + kLOutboxHeaderSize + i * kLOutboxRecordSize;
}

}  // namespace

void LSendQueueRecord::Encode(uint8_t* out) const {
    std::memset(out, 0, kLOutboxRecordSize);
    std::memcpy(out, path, sizeof path);
    out[259] = 0;
    out[260] = recipient;
    LPutLe32(out + 264, userId);
    LPutLe32(out + 268, fileNumber);
    LPutLe32(out + 272, partIndex);
    LPutLe32(out + 276, partCount);
}

void LSendQueueRecord::Decode(const uint8_t* in) {
    std::memcpy(path, in, sizeof path);
    path[259] = 0;
    recipient = in[260];
    userId = LLe32(in + 264);
    fileNumber = LLe32(in + 268);
    partIndex = LLe32(in + 272);
    partCount = LLe32(in + 276);
}

bool LSendQueueRecord::SameAs(const LSendQueueRecord& other) const {
    uint8_t a[kLOutboxRecordSize], b[kLOutboxRecordSize];
    Encode(a);
    other.Encode(b);
    return std::memcmp(a, b, sizeof a) == 0;
}

bool LSendQueueRecord::Matches(const LSendQueueRecord& other) const {
    if (other.IsPathForm()) return std::strcmp(path, other.path) == 0;
    return !IsPathForm() && userId == other.userId && fileNumber == other.fileNumber;
}

bool LOutboxSetAside(const char* path, const char* why) {
    char folder[kLPathSize];
    LPathGetFolder(folder, path);
    char target[kLPathSize];
    if (!LMakeUniqueFilePath(target, folder, kLOutboxSetAsideTitle, ".dat") || rename(path, target) != 0) {
        LDebugLog::Program().WriteF("Outbox \"%s\" (%s) could not be set aside: %s", path, why, std::strerror(errno));
        return false;
    }
    LDebugLog::Program().WriteF("Outbox \"%s\" set aside as \"%s\": %s", path, target, why);
    return true;
}

bool LOutboxIsOwnFileName(const char* name) {
    const std::size_t title = std::strlen(kLOutboxSetAsideTitle);
    return std::strcmp(name, kLOutboxFileName) == 0 || std::strncmp(name, kLOutboxSetAsideTitle, title) == 0;
}

bool LOutboxCheckAtStart(const char* path, int32_t failLimit, LOutboxStartState* state) {
    LOutboxStartState ignored;
    if (state == nullptr) state = &ignored;
    *state = LOutboxStartState::kBusy;
    LQueueFile file;
    // Another process holding the lock keeps the file as it is.
    if (!file.Open(path, O_RDWR | O_CREAT, LOCK_EX, 0)) return false;
    std::string bytes;
    if (!file.ReadAll(bytes)) return false;
    *state = LOutboxStartState::kChecked;
    if (bytes.size() <= kLOutboxHeaderSize && (bytes.empty() || HeaderValid(bytes))) {
        unlink(path);  // nothing queued in it
        return false;
    }
    const char* why = nullptr;
    if (!WellFormed(bytes)) why = "its header or length is wrong";
    const uint16_t failCount = bytes.size() >= 4 ? LLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + 2) : 0;
    if (why == nullptr && static_cast<int32_t>(failCount) > failLimit)
        why = "it was found unfinished at too many starts in a row";
    if (why != nullptr) {
        file.Close();
        LOutboxSetAside(path, why);
        *state = LOutboxStartState::kSetAside;
        return false;
    }
    if (!file.Replace(Header(static_cast<uint16_t>(failCount + 1)) + bytes.substr(kLOutboxHeaderSize)))
        LDebugLog::Program().WriteF("Outbox \"%s\": the fail count could not be written", path);
    return true;
}

namespace {

bool AppendRecord(const char* path, const LSendQueueRecord& record, bool unlessQueued) {
    LQueueFile file;
    if (!file.Open(path, O_RDWR | O_CREAT, LOCK_EX, kWriteLockMs)) return false;
    std::string bytes;
    if (!file.ReadAll(bytes)) return false;
    if (unlessQueued && HeaderValid(bytes)) {
        for (std::size_t i = 0; i < RecordCount(bytes); ++i) {
            LSendQueueRecord queued;
            queued.Decode(RecordAt(bytes, i));
            if (queued.Matches(record)) return true;
        }
    }
    if (bytes.empty()) {
        bytes = Header(0);
    } else if (bytes.size() < kLOutboxHeaderSize) {
        return false;  // not ours to overwrite
    } else {
        // A partial record (left by an older program) is dropped, never extended.
        bytes.resize(bytes.size() - (bytes.size() - kLOutboxHeaderSize) % kLOutboxRecordSize);
    }
    uint8_t encoded[kLOutboxRecordSize];
    record.Encode(encoded);
    bytes.append(reinterpret_cast<char*>(encoded), sizeof encoded);
    return file.Replace(bytes);
}

}  // namespace

bool LOutboxAppend(const char* path, const LSendQueueRecord& record) {
    return AppendRecord(path, record, false);
}

bool LOutboxAppendUnlessQueued(const char* path, const LSendQueueRecord& record) {
    return AppendRecord(path, record, true);
}

LResult LOutboxRead(const char* path, LVector<LSendQueueRecord>& records, bool* damaged) {
    records.Clear();
    if (damaged) *damaged = false;
    LQueueFile file;
    if (!file.Open(path, O_RDONLY, LOCK_SH, kReadLockMs)) {
        if (errno == ENOENT) return kLDone;  // no outbox: nothing queued
        return LFailErrno("Cannot open the outbox", path);
    }
    std::string bytes;
    if (!file.ReadAll(bytes)) return LFailErrno("Cannot read the outbox", path);
    LOutboxParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), records, damaged);
    return kLDone;
}

void LOutboxParse(const uint8_t* data, std::size_t size, LVector<LSendQueueRecord>& records, bool* damaged) {
    records.Clear();
    if (damaged) *damaged = false;
    if (size == 0) return;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!WellFormed(bytes) && damaged) *damaged = true;
    if (!HeaderValid(bytes)) return;
    for (std::size_t i = 0; i < RecordCount(bytes); ++i) {
        LSendQueueRecord record;
        record.Decode(RecordAt(bytes, i));
        records.Add(record);
    }
}

namespace {

// Rewrites the queue without the records keep() refuses; header as given.
template <class Keep> bool RewriteWithout(const char* path, bool resetFailCount, Keep keep, bool* matched) {
    *matched = false;
    LQueueFile file;
    if (!file.Open(path, O_RDWR, LOCK_EX, kWriteLockMs)) return false;
    std::string bytes;
    if (!file.ReadAll(bytes) || !HeaderValid(bytes)) return false;
    std::string out = resetFailCount ? Header(0) : bytes.substr(0, kLOutboxHeaderSize);
    for (std::size_t i = 0; i < RecordCount(bytes); ++i) {
        LSendQueueRecord record;
        record.Decode(RecordAt(bytes, i));
        if (!keep(record)) {
            *matched = true;
            continue;
        }
        out.append(reinterpret_cast<const char*>(RecordAt(bytes, i)), kLOutboxRecordSize);
    }
    if (!*matched) return true;
    if (out.size() == kLOutboxHeaderSize && resetFailCount) out.clear();  // an emptied queue
    return file.Replace(out);
}

}  // namespace

bool LOutboxTakeOff(const char* path, const LSendQueueRecord& sent) {
    bool taken = false;
    bool matched = false;
    const bool written = RewriteWithout(
        path, true,
        [&](const LSendQueueRecord& record) {
            if (taken || !record.SameAs(sent)) return true;
            taken = true;
            return false;
        },
        &matched);
    return written && matched;
}

bool LOutboxRemoveMatching(const char* path, const LSendQueueRecord& record) {
    bool matched = false;
    const bool written = RewriteWithout(
        path, false, [&](const LSendQueueRecord& queued) { return !queued.Matches(record); }, &matched);
    return written && matched;
}

void LOutboxClearFailCount(const char* path) {
    LQueueFile file;
    if (!file.Open(path, O_RDWR, LOCK_EX, kWriteLockMs)) return;
    std::string bytes;
    if (!file.ReadAll(bytes) || !HeaderValid(bytes)) return;
    if (LLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + 2) == 0) return;
    file.Replace(Header(0) + bytes.substr(kLOutboxHeaderSize));
}
