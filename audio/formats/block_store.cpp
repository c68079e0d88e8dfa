/*
 * Keeps decoded sound as numbered blocks in a private cache folder. Each id N has N.aud with raw
 * 32-bit interleaved samples, N.grf with peak bytes for each group of 256 frames, and N.audinfo, a
 * chunk file holding the rate and channels. LAudioStore is a process-wide singleton that hands out
 * ids, counts references to them and deletes a block's files when its last reference goes, all
 * under m_mutex. StoreSource copies a source into a new LAudioStoreSink, which holds a reference
 * while it writes and writes the side record when it is destroyed. LAudioStoreMonitor then wakes
 * the signal objects registered for a stored block.
 */
#include "audio/formats/block_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "audio/core/copy_job.h"
#include "audio/formats/audio_file_io.h"
#include "foundation/chunk_file.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/signal_object.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"

// Samples go to the .aud file in memory order and the source size chunk is copied raw, so both
// depend on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "block files hold little-endian samples");

namespace {

// Type and version the side record's chunk file is written with and checked against when read.
constexpr uint32_t kAudinfoFileType = 43;
constexpr uint16_t kAudinfoTypeVersion = 1;
// Chunk ids of the side record: the sink writes rate and channels, and IsSourceFileUnchanged reads
// the source record and its children.
constexpr uint16_t kChunkRate = 16;
constexpr uint16_t kChunkChannels = 17;
constexpr uint16_t kChunkSourceRecord = 80;
constexpr uint16_t kChunkSourcePath = 81;
constexpr uint16_t kChunkSourceTime = 82;
constexpr uint16_t kChunkSourceSize = 83;
constexpr uint16_t kChunkSourceValue = 85;
// A reference count that reaches this value stays there: AddRef stops adding, and Release neither
// lowers it nor frees the block.
constexpr uint16_t kCountSticky = 65534;
// Frames summed into each pair of peak bytes in the .grf file.
constexpr int kGroupFrames = 256;

// The leading decimal number of a file name as the scan reads it: none gives
// 0, a number above limit gives 65534.
uint32_t LeadingNumber(const char* name, uint32_t limit) {
    uint64_t n = 0;
    // Worked: "12abc.aud" gives 12 and "abc.aud" gives 0, and with limit 65535 "70000.aud" gives
    // 65534, an id FindFreeId never hands out.
    for (const char* p = name; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        // Returns as soon as the value passes limit, so a long run of digits cannot overflow.
        if (n > limit) return kAudioBlockNone;
    }
    return static_cast<uint32_t>(n);
}

// The id of a file the store itself names "N<extension>" (N in decimal,
// without leading zeros, below 65534); -1 for any other name.
int32_t OwnBlockId(const char* name, const char* extension) {
    const size_t length = std::strlen(name), extLength = std::strlen(extension);
    if (length <= extLength || std::strcmp(name + length - extLength, extension) != 0) return -1;
    const size_t digits = length - extLength;
    // At most five digits, with no leading zero except for id 0 itself: "12.aud" gives 12, but
    // "012.aud", "123456.aud" and "1a.aud" give -1.
    if (digits > 5 || (digits > 1 && name[0] == '0')) return -1;
    uint32_t n = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    return n < kAudioBlockNone ? static_cast<int32_t>(n) : -1;
}

int64_t StatvfsFreeSpace(const char* folder) {
    struct statvfs info {};
    const char* path = LFolderExists(folder) ? folder : "/";
    if (::statvfs(path, &info) != 0) return -1;
    // Space available to unprivileged processes is fragment size times available blocks; the root
    // is measured when the folder is missing.
    return static_cast<int64_t>(info.f_frsize) * static_cast<int64_t>(info.f_bavail);
}

// Opens a block file for writing: read-write, created, truncated, private,
// not inherited, locked (shared for samples and peaks, exclusive for the
// side record) without waiting.
int OpenBlockFile(const char* path, int lockOperation) {
    // O_TRUNC empties any block file that already had this id.
    const int fd = LOpenRegularFile(path, O_RDWR | O_CREAT | O_TRUNC);
    // The lock result is ignored: a held lock does not stop the open, and LOCK_NB keeps the call
    // from waiting.
    if (fd >= 0) ::flock(fd, lockOperation | LOCK_NB);  // advisory only
    return fd;
}

}  // namespace

// ---- LAudioStore ---------------------------------------------------------------

LAudioStore& LAudioStore::Get() {
    // Built once, on the first call from any thread. Without a caches folder the store has no
    // folder, and Release and CleanUp then return at once.
    static LAudioStore* store = [] {
        auto* made = new LAudioStore;  // lives until exit; block files outlive nothing
        char caches[260] = {};
        LGetCachesFolder(caches);
        char folder[260] = {};
        if (caches[0] && LPathJoin(folder, caches, "vantrel-audio-store")) made->SetFolder(folder);
        return made;
    }();
    return *store;
}

// One count and one in-use flag for every 16-bit id, so any id below 65536 can index both.
LAudioStore::LAudioStore()
    : m_counts(65536, 0),
      m_inUse(65536, 0) {}

LAudioStore::~LAudioStore() = default;

bool LAudioStore::SetFolder(const char* folder) {
    // A path that does not fit the folder buffer is refused before anything is created.
    if (!LPathFits(folder)) return false;
    if (!LFolderExists(folder)) {
        LCreateDirectoryPath(folder);
        if (!LFolderExists(folder)) return false;
    }
    ::chmod(folder, 0700);
    LLockGuard guard(m_mutex);
    LCopyToBufferN(m_folder, sizeof m_folder, folder);
    // The next FindFreeId rescans, because the ids taken by files in the new folder are not known
    // yet.
    m_needsScan = true;
    return true;
}

std::string LAudioStore::Folder() {
    LLockGuard guard(m_mutex);
    return m_folder;
}

void LAudioStore::GetBlockPath(uint32_t id, const char* extension, char* path) {
    path[0] = 0;
    // Ids from kAudioBlockNone upward have no files and give an empty path, which callers test.
    if (id >= kAudioBlockNone) return;
    const std::string name = std::to_string(id);
    LLockGuard guard(m_mutex);
    LPathJoin(path, m_folder, name.c_str(), extension);
}

void LAudioStore::ScanFolder() {
    LLockGuard guard(m_mutex);
    // The flags are rebuilt from the files alone; the counts are left as they are.
    std::fill(m_inUse.begin(), m_inUse.end(), 0);
    if (m_folder[0] && LFolderExists(m_folder)) {
        // Any entry of a block's name takes its id, whatever it is: a new
        // block is never written over it or through it.
        LFindFile find;
        for (bool more = find.FindFirst(m_folder, "*.aud"); more; more = find.FindNext())
            m_inUse[LeadingNumber(find.Name(), 65535)] = 1;
    }
    m_needsScan = false;
}

uint16_t LAudioStore::FindFreeId() {
    LLockGuard guard(m_mutex);
    if (m_needsScan) ScanFolder();
    // Lowest id first; an id is free only with no references and no file of that number.
    for (uint32_t id = 0; id < kAudioBlockNone; ++id)
        if (m_counts[id] == 0 && !m_inUse[id]) return static_cast<uint16_t>(id);
    return kAudioBlockNone;
}

uint16_t LAudioStore::AllocateId() {
    LLockGuard guard(m_mutex);
    // Search, claim and count happen under one hold of the lock, so two threads never get the same
    // id.
    uint16_t id = FindFreeId();
    if (id == kAudioBlockNone) {
        // When every id is taken, CleanUp deletes the files of unreferenced ids and clears their
        // flags, and the search runs once more.
        CleanUp();
        id = FindFreeId();
        if (id == kAudioBlockNone) return id;
    }
    // The new block starts with the one reference the caller holds, and is marked in use before
    // any of its files exists.
    m_counts[id] = 1;
    m_inUse[id] = 1;
    return id;
}

void LAudioStore::AddRef(uint32_t id) {
    if (id >= kAudioBlockNone) return;
    LLockGuard guard(m_mutex);
    // Saturates at kCountSticky instead of wrapping the 16-bit count.
    if (m_counts[id] < kCountSticky) ++m_counts[id];
}

void LAudioStore::Release(uint32_t id) {
    // Ids past kAudioBlockSilence are ignored, and kAudioBlockNone never names a block.
    if (id == kAudioBlockNone || id > kAudioBlockSilence) return;
    {
        LLockGuard guard(m_mutex);
        if (!m_folder[0]) return;
        if (id == kAudioBlockSilence) return;  // silence has no count and no files
        if (m_counts[id] >= kCountSticky) return;
        // Only the last reference goes on towards deletion; a count of 0 is treated like 1.
        if (m_counts[id] >= 2) {
            --m_counts[id];
            return;
        }
        m_counts[id] = 0;
    }
    // Runs outside the lock. The block's files are deleted unless its side record still matches
    // its source file; in that case they stay on disk and the id stays marked in use.
    if (!IsSourceFileUnchanged(static_cast<uint16_t>(id))) DeleteBlockFiles(static_cast<uint16_t>(id));
}

uint16_t LAudioStore::RefCount(uint32_t id) {
    if (id > kAudioBlockSilence) return 0;
    LLockGuard guard(m_mutex);
    return m_counts[id];
}

bool LAudioStore::IsInUse(uint32_t id) {
    if (id > kAudioBlockSilence) return false;
    LLockGuard guard(m_mutex);
    return m_inUse[id] != 0;
}

void LAudioStore::ClearInUse(uint16_t id) {
    LLockGuard guard(m_mutex);
    m_inUse[id] = 0;
}

void LAudioStore::DeleteBlockFiles(uint16_t id) {
    char path[260];
    for (const char* extension : {".aud", ".grf", ".audinfo"}) {
        GetBlockPath(id, extension, path);
        if (path[0]) ::unlink(path);
    }
    // The flag is cleared only after the unlinks, so the id can be handed out again only once its
    // files are gone.
    ClearInUse(id);
}

bool LAudioStore::IsSourceFileUnchanged(uint16_t id) {
    char path[260];
    GetBlockPath(id, ".audinfo", path);
    // An invalid id has no path and counts as changed.
    if (!path[0]) return false;
    // A probe: a side record that is missing or refused is a changed source,
    // and no failure of the thread's is recorded for it.
    const int fd = LOpenRegularFileQuietly(path, O_RDONLY);
    if (fd < 0) return false;
    // Waits for a shared lock with a timeout of 3000; the record is read whether or not the lock
    // was obtained.
    LFlockWithTimeout(fd, LOCK_SH, 3000);
    bool unchanged = false;
    LChunkFileReader reader;
    if (reader.Open(fd, kAudinfoFileType)) {
        // Any one source record whose path, size and modification time match the file on disk
        // makes the block unchanged.
        for (LChunkCursor top(reader, reader.Root()); top.Valid() && !unchanged; top.Next()) {
            if (top.Current().id != kChunkSourceRecord) continue;
            std::string recordPath;
            uint32_t modified = 0, value = 0;
            uint64_t size = 0;
            std::vector<uint8_t> data;
            for (LChunkCursor child(reader, top.Current()); child.Valid(); child.Next()) {
                switch (child.Current().id) {
                case kChunkSourcePath:
                    // The path stops at its first NUL or at 263 bytes, so an unterminated chunk
                    // cannot run past its data.
                    if (child.ReadData(data))
                        recordPath.assign(
                            reinterpret_cast<const char*>(data.data()),
                            strnlen(reinterpret_cast<const char*>(data.data()), std::min<size_t>(data.size(), 263)));
                    break;
                case kChunkSourceTime: child.ReadU32(modified); break;
                case kChunkSourceSize:
                    // The size counts only when the chunk holds exactly 8 bytes, which are copied
                    // in machine order.
                    if (child.ReadData(data) && data.size() == 8) std::memcpy(&size, data.data(), 8);
                    break;
                // The value is read but plays no part in the match.
                case kChunkSourceValue: child.ReadU32(value); break;
                default: break;
                }
            }
            struct stat st {};
            // Modification times are compared in their low 32 bits, the width of the stored field.
            if (!recordPath.empty() && ::stat(recordPath.c_str(), &st) == 0 &&
                static_cast<uint64_t>(st.st_size) == size && static_cast<uint32_t>(st.st_mtime) == modified)
                unchanged = true;
        }
    }
    ::close(fd);
    return unchanged;
}

void LAudioStore::CleanUp() {
    LLockGuard guard(m_mutex);
    // Without a folder there are no block files to delete.
    if (!m_folder[0]) return;
    char path[260];
    // Incomplete blocks: a side record whose samples or peaks are gone. A
    // block that is referenced is being written or read and stays.
    LFindFile find;
    for (bool more = find.FindFirst(m_folder, "*.audinfo"); more; more = find.FindNext()) {
        const int32_t id = OwnBlockId(find.Name(), ".audinfo");
        // Skips referenced blocks, names the store did not make itself, and entries for which
        // RegularFilePath fails.
        if (id < 0 || m_counts[id] != 0 || !find.RegularFilePath(path, ".audinfo")) continue;
        bool complete = true;
        // A block missing any of its three files loses them all here; complete blocks are left for
        // the pass below.
        for (const char* extension : {".aud", ".audinfo", ".grf"}) {
            GetBlockPath(static_cast<uint32_t>(id), extension, path);
            complete = complete && LFileExists(path);
        }
        if (!complete) DeleteBlockFiles(static_cast<uint16_t>(id));
    }
    FreeSpace();  // measured as the store always has; nothing depends on it here
    // Second pass: every own-named file of an unreferenced id is removed, complete or not, and its
    // id is freed for FindFreeId.
    for (const char* extension : {".aud", ".grf", ".audinfo"}) {
        const std::string pattern = std::string("*") + extension;
        LFindFile files;
        for (bool more = files.FindFirst(m_folder, pattern.c_str()); more; more = files.FindNext()) {
            const int32_t id = OwnBlockId(files.Name(), extension);
            if (id < 0 || m_counts[id] != 0 || !files.RegularFilePath(path, extension)) continue;
            ::unlink(path);
            m_inUse[id] = 0;
        }
    }
}

int64_t LAudioStore::FreeSpace() {
    LFreeSpaceProbe probe;
    std::string folder;
    {
        LLockGuard guard(m_mutex);
        // Probe and folder are copied under the lock and the probe is called without it, so a slow
        // probe does not hold up the store.
        probe = m_probe;
        folder = m_folder;
    }
    // -1 means the space could not be measured.
    return probe ? probe(folder.c_str()) : StatvfsFreeSpace(folder.c_str());
}

void LAudioStore::SetFreeSpaceProbe(LFreeSpaceProbe probe) {
    LLockGuard guard(m_mutex);
    m_probe = probe;
}

LResult LAudioStore::StoreSource(LTaskContext& task, const LSoundSource& source, uint16_t id, int64_t* frames,
                                 const char* title) {
    // frames reads 0 on every early return.
    if (frames) *frames = 0;
    const std::string folder = Folder();
    const int64_t freeBytes = FreeSpace();
    // Worked: 44100 frames of stereo need 44100*2*4 = 352800 bytes plus kAudioStoreReserveBytes; a
    // negative length counts as 0.
    const int64_t needed = std::max<int64_t>(source->GetLength(), 0) * source->Channels() * 4 + kAudioStoreReserveBytes;
    // An unknown free space (-1) skips the check instead of failing.
    if (freeBytes >= 0 && freeBytes < needed) {
        char volume[260];
        LPathGetVolumeRoot(volume, LFolderExists(folder.c_str()) ? folder.c_str() : "/");
        return LFailF("Insufficient hard drive space to store the audio. Vantrel requires %.2fMBs free space on "
                      "\"%s\" in order to load the file (%.2fMBs available).",
                      static_cast<double>(needed) / 1048576.0, static_cast<const char*>(volume),
                      static_cast<double>(freeBytes) / 1048576.0);
    }
    LResult result;
    LKeptResult failure;
    {
        // The sink takes its own reference on id and opens the .aud and .grf files; a failure
        // there ends the store before any copying.
        LSoundSink sink(
            new LAudioStoreSink(*this, static_cast<uint32_t>(source->SampleRate()), source->Channels(), id, frames));
        if (sink->Failed()) return LFailText(sink->Result().Text());
        LPRSourceToSink job;
        job.title = title;
        job.source = source;
        job.sink = sink;
        result = LPRSourceToSink::Run(task, job);
        failure = job.failure;
    }  // the sink closes here: peaks flushed, side record written, frames counted
    if (result == kLFailed) failure.Raise();  // the job's reason, recorded again after the sink's closing
    // Any result other than kLDone is returned only after the sink has closed.
    if (result != kLDone) return result;
    // Listeners for kEventBlockStored are woken only after a complete store.
    LAudioStoreMonitor::Get().Signal(LAudioStoreMonitor::kEventBlockStored);
    return kLDone;
}

// ---- LAudioStoreSink ---------------------------------------------------------------

LAudioStoreSink::LAudioStoreSink(LAudioStore& store, uint32_t sampleRate, uint8_t channels, uint16_t id,
                                 int64_t* frameCountOut)
    : LSoundSinkBase(sampleRate, channels, -1),
      m_store(store),
      m_max(channels, 0),
      m_min(channels, 0),
      m_id(id),
      m_frameCountOut(frameCountOut) {
    // This reference keeps CleanUp from deleting the files while they are being written; the
    // destructor releases it.
    store.AddRef(id);
    char path[260];
    for (auto [extension, fd] : {std::pair{".aud", &m_audFd}, std::pair{".grf", &m_grfFd}}) {
        store.GetBlockPath(id, extension, path);
        *fd = path[0] ? OpenBlockFile(path, LOCK_SH) : -1;
        if (*fd < 0)
            SetFailed("Cannot create the audio block file \"" + std::string(path) +
                      "\": " + (path[0] ? std::strerror(errno) : "no block id"));
    }
}

LAudioStoreSink::~LAudioStoreSink() {
    // A partial last group still gets its pair of peak bytes.
    if (m_groupFrames > 0) FlushGroup();
    // The count is reported before the side record is written, so it is set even when that write
    // fails.
    if (m_frameCountOut) *m_frameCountOut = FramesWritten();
    char path[260];
    m_store.GetBlockPath(m_id, ".audinfo", path);
    // The side record is locked exclusively, while the sample and peak files took shared locks.
    const int fd = path[0] ? OpenBlockFile(path, LOCK_EX) : -1;
    bool written = false;
    if (fd >= 0) {
        LChunkFileWriter writer;
        written = writer.Open(fd, kAudinfoFileType, kAudinfoTypeVersion) &&
                  writer.WriteU32Chunk(kChunkRate, SampleRate()) && writer.WriteU32Chunk(kChunkChannels, Channels()) &&
                  writer.Close();
        ::close(fd);
    }
    // A side record that could not be opened or written fails the sink.
    if (!written) SetFailed();
    // Release runs before the descriptors close; if it drops the last reference, the files are
    // unlinked while still open.
    m_store.Release(m_id);
    LAudioClose(&m_audFd);
    LAudioClose(&m_grfFd);
}

void LAudioStoreSink::Write(const int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    // Frames are counted before the write, so a failed write still counts them.
    AddFramesWritten(frames);
    const int ch = Channels();
    if (m_audFd >= 0) {
        const size_t bytes = static_cast<size_t>(frames) * static_cast<size_t>(ch) * 4;
        // Samples go to disk as interleaved int32 values in memory order.
        if (LAudioWriteFull(m_audFd, samples, bytes) != bytes)
            SetFailed("Writing the audio block failed: " + std::string(std::strerror(errno)));
    }
    for (int64_t done = 0; done < frames;) {
        // Each piece fills at most the current group: with 200 frames pending and 100 new ones, 56
        // close the group and 44 start the next.
        const int64_t piece = std::min<int64_t>(frames - done, kGroupFrames - m_groupFrames);
        for (int c = 0; c < ch; ++c) {
            // Starting from the group's running values carries peaks across calls that split a
            // group.
            int32_t hi = m_max[c], lo = m_min[c];
            for (int64_t f = 0; f < piece; ++f) {
                const int32_t v = samples[(done + f) * ch + c];
                hi = std::max(hi, v);
                lo = std::min(lo, v);
            }
            m_max[c] = hi;
            m_min[c] = lo;
        }
        m_groupFrames += piece;
        done += piece;
        // Flushes exactly when a group reaches 256 frames.
        if (m_groupFrames > kGroupFrames - 1) FlushGroup();
    }
}

void LAudioStoreSink::FlushGroup() {
    const int ch = Channels();
    std::vector<uint8_t> bytes(static_cast<size_t>(ch) * 2);
    for (int c = 0; c < ch; ++c) {
        // Arithmetic shifts of 32-bit values; -INT32_MIN is taken in 64 bits.
        bytes[c * 2] = static_cast<uint8_t>(std::min<int32_t>(m_max[c] >> 11, 255));
        bytes[c * 2 + 1] = static_cast<uint8_t>(std::min<int64_t>((-static_cast<int64_t>(m_min[c])) >> 11, 255));
        m_max[c] = 0;
        m_min[c] = 0;
    }
    // Two bytes per channel per group: the maximum, then the negated minimum.
    if (m_grfFd >= 0 && ch > 0 && LAudioWriteFull(m_grfFd, bytes.data(), bytes.size()) != bytes.size())
        SetFailed("Writing the audio overview failed: " + std::string(std::strerror(errno)));
    // This is 0 after a full group, and also after the destructor's partial flush.
    m_groupFrames = std::max<int64_t>(m_groupFrames - kGroupFrames, 0);
}

// ---- LAudioStoreMonitor -------------------------------------------------------------

LAudioStoreMonitor& LAudioStoreMonitor::Get() {
    // Created once and never destroyed, like the store.
    static LAudioStoreMonitor* monitor = new LAudioStoreMonitor;
    return *monitor;
}

void LAudioStoreMonitor::AddListener(LSignalObject* signal, uint32_t mask) {
    LLockGuard guard(m_mutex);
    m_listeners.push_back({signal, mask});
}

void LAudioStoreMonitor::RemoveListener(LSignalObject* signal) {
    LLockGuard guard(m_mutex);
    // Removes every entry for the signal, whatever its mask.
    std::erase_if(m_listeners, [signal](const Listener& l) { return l.signal == signal; });
}

void LAudioStoreMonitor::Signal(uint32_t event) {
    LLockGuard guard(m_mutex);
    // Set is called with the mutex held, so once RemoveListener returns, no Set on that signal is
    // still running.
    for (const Listener& listener : m_listeners)
        if (listener.mask & event) listener.signal->Set();
}
