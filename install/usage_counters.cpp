/*
 * Counts feature uses in one process-wide table and merges them with a counter file that several
 * processes may share. The file holds a 4-byte record count followed by 8-byte records in host
 * byte order; used records are packed at the front, and the first free one ends the list.
 * LLoadUsageCounterFile reads the file under a read lock and notes what it held.
 * LSaveUsageCounterFile rereads it under a write lock and adds only this process's increases since
 * then, so processes do not count each other's uses twice. One mutex guards the table in every
 * entry point.
 */
#include "install/usage_counters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/help_links.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/unique_fd.h"

namespace {

// The table's starting size, from which GrowTo doubles.
constexpr std::size_t kInitialRecords = 64;
// Each record is a 16-bit feature, a 16-bit spare and a 32-bit count.
constexpr std::size_t kRecordBytes = 8;
constexpr std::uint32_t kLockTimeoutMs = 1000;
// The usage code has two hex digits for the count, so any count above 255 is sent as 255.
constexpr std::uint32_t kMaxCodeCount = 255;

struct UsageRecord {
    std::uint16_t feature = 0;
    std::uint16_t spare = 0;
    std::uint32_t count = 0;
    // A record with both halves at 0 is free, so feature 0 can never be stored; LCountUsage
    // refuses it.
    bool Used() const { return feature != 0 || spare != 0; }
};

struct UsageTable {
    std::mutex lock;
    std::vector<UsageRecord> records = std::vector<UsageRecord>(kInitialRecords);
    // The counts the file held when this process last read or wrote it:
    // what lies above them is this process's own to add at the save.
    std::map<std::uint16_t, std::uint32_t> saved;
    // Seeded from the wall clock, so the usage code's pick differs between runs.
    std::minstd_rand random{
        static_cast<std::minstd_rand::result_type>(std::chrono::system_clock::now().time_since_epoch().count())};
};

UsageTable& Table() {
    // A function-local static, so the table is built on first use from whichever thread gets there
    // first.
    static UsageTable table;
    return table;
}

std::uint32_t HostU32(const std::uint8_t* p) {
    // The file keeps the machine's own byte order, so these helpers read and write values
    // unchanged on either endianness.
    return std::endian::native == std::endian::little ? LLe32(p) : LBe32(p);
}
std::uint16_t HostU16(const std::uint8_t* p) {
    return std::endian::native == std::endian::little ? LLe16(p) : LBe16(p);
}
void PutHostU32(std::uint8_t* p, std::uint32_t v) {
    if (std::endian::native == std::endian::little)
        LPutLe32(p, v);
    else
        LPutBe32(p, v);
}
void PutHostU16(std::uint8_t* p, std::uint16_t v) {
    if (std::endian::native == std::endian::little)
        LPutLe16(p, v);
    else
        LPutBe16(p, v);
}

std::size_t UsedCount(const std::vector<UsageRecord>& records) {
    std::size_t n = 0;
    // Counts up to the first free record, which relies on used records being packed at the front.
    while (n < records.size() && records[n].Used())
        ++n;
    return n;
}

// Doubles the table until it holds at least needed records.
void GrowTo(std::vector<UsageRecord>& records, std::size_t needed) {
    std::size_t size = records.empty() ? kInitialRecords : records.size();
    // For example, 64 records with 70 needed grow to 128. The table never shrinks.
    while (size < needed)
        size *= 2;
    if (size > records.size()) records.resize(size);
}

// An fcntl record lock on the whole file, retried while another process
// holds it, for up to kLockTimeoutMs. A lock not obtained is not a reason to
// give up: the program goes ahead as it always has.
bool LockWithRetry(int fd, short type) {
    struct flock request = {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockTimeoutMs);
    for (;;) {
        // F_SETLK does not block, so the loop polls every 5 ms. l_start and l_len of 0 lock the
        // whole file, however far it grows.
        if (fcntl(fd, F_SETLK, &request) == 0) return true;
        // Only a busy lock (EACCES or EAGAIN) or an interrupt is retried; any other error gives up
        // at once.
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The records the open file holds: at most kLUsageCounterReadLimit, and no
// more than its bytes carry, however many its count claims.
std::vector<UsageRecord> ReadRecords(int fd) {
    // At most 4 + limit × 8 bytes are read, so an oversized file cannot make the buffer grow.
    std::vector<std::uint8_t> bytes(4 + kLUsageCounterReadLimit * kRecordBytes);
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    std::vector<UsageRecord> records;
    if (have < 4) return records;
    // The stored count is capped twice: by the read limit and by the whole records that actually
    // arrived. A count of 10 with 44 bytes read gives (44 − 4) / 8 = 5 records.
    std::size_t n = HostU32(bytes.data());
    if (n > kLUsageCounterReadLimit) n = kLUsageCounterReadLimit;
    const std::size_t carried = (have - 4) / kRecordBytes;
    if (n > carried) n = carried;
    records.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = bytes.data() + 4 + i * kRecordBytes;
        records[i].feature = HostU16(p);
        records[i].spare = HostU16(p + 2);
        records[i].count = HostU32(p + 4);
    }
    return records;
}

UsageRecord* FindFeature(std::vector<UsageRecord>& records, std::uint16_t feature) {
    for (UsageRecord& record : records) {
        if (!record.Used()) break;
        // Records with a nonzero spare are never matched, so they keep their place but are never
        // counted into.
        if (record.feature == feature && record.spare == 0) return &record;
    }
    return nullptr;
}

// The feature's record, made in the first free place when it has none.
UsageRecord& RecordOf(std::vector<UsageRecord>& records, std::uint16_t feature) {
    if (UsageRecord* found = FindFeature(records, feature)) return *found;
    // The new record takes the first free slot, which keeps used records packed; the table grows
    // when that slot would lie past its end.
    const std::size_t used = UsedCount(records);
    GrowTo(records, used + 1);
    records[used] = UsageRecord{feature, 0, 0};
    return records[used];
}

// Takes each feature's count as the file now holds it; the next save subtracts this base.
void NoteSaved(UsageTable& table) {
    table.saved.clear();
    for (const UsageRecord& record : table.records) {
        if (!record.Used()) break;
        if (record.spare == 0) table.saved[record.feature] = record.count;
    }
}

int FillCounterSource(LUsageCounter* out, int max) {
    UsageTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    int n = 0;
    for (const UsageRecord& record : table.records) {
        // Copies until the first free record or until max entries are filled.
        if (!record.Used() || n >= max) break;
        out[n++] = LUsageCounter{record.feature, record.count};
    }
    return n;
}

}  // namespace

std::string LUsageCounterFilePath() {
    char caches[kLPathSize];
    LGetCachesFolder(caches);
    char path[kLPathSize];
    if (!LPathJoin(path, caches, "VantrelCounts", ".txt")) return {};
    return path;
}

LResult LLoadUsageCounterFile() {
    const std::string path = LUsageCounterFilePath();
    // When the file cannot be opened, this returns a failure and leaves the table unchanged.
    LUniqueFd fd(LOpenRegularFileForReading(path.c_str()));
    if (!fd) return LFailErrno("Cannot open the usage counters", path.c_str());
    LockWithRetry(fd.Get(), F_RDLCK);
    const std::vector<UsageRecord> loaded = ReadRecords(fd.Get());
    UsageTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    // An empty or unreadable file leaves both the table and its saved base as they were.
    if (loaded.empty()) return kLDone;
    GrowTo(table.records, loaded.size());
    std::copy(loaded.begin(), loaded.end(), table.records.begin());
    NoteSaved(table);
    return kLDone;
}

LResult LSaveUsageCounterFile() {
    const std::string path = LUsageCounterFilePath();
    // Opened read-write so the file can be reread under the same lock before it is rewritten.
    LUniqueFd fd(LOpenRegularFile(path.c_str(), O_RDWR | O_CREAT));
    if (!fd) return LFailErrno("Cannot write the usage counters", path.c_str());
    LockWithRetry(fd.Get(), F_WRLCK);

    UsageTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    // What the file holds now, plus what this process counted since it last
    // read or wrote the file.
    std::vector<UsageRecord> found = ReadRecords(fd.Get());
    found.resize(UsedCount(found));
    // merged is as large as the table and at least as large as the file's used records, with the
    // file's records at the front.
    std::vector<UsageRecord> merged(table.records.size());
    GrowTo(merged, found.size());
    std::copy(found.begin(), found.end(), merged.begin());
    for (const UsageRecord& record : table.records) {
        if (!record.Used()) break;
        if (record.spare != 0) continue;
        const auto saved = table.saved.find(record.feature);
        // For example, the file held 5 at load, this process counted up to 8, and another process
        // raised the file to 7. The base is 5, so 7 + 3 = 10 is written.
        const std::uint32_t base = saved == table.saved.end() ? 0 : saved->second;
        // A count at or below its base adds nothing.
        if (record.count <= base) continue;
        RecordOf(merged, record.feature).count += record.count - base;
    }
    // The table becomes the merged view, and its counts become the new base, so a second save adds
    // nothing again.
    table.records = merged;
    NoteSaved(table);

    // The whole table is written, free records included, with the table's size as the count;
    // readers stop at the first free record.
    std::vector<std::uint8_t> bytes(4 + table.records.size() * kRecordBytes);
    PutHostU32(bytes.data(), static_cast<std::uint32_t>(table.records.size()));
    for (std::size_t i = 0; i < table.records.size(); ++i) {
        std::uint8_t* p = bytes.data() + 4 + i * kRecordBytes;
        PutHostU16(p, table.records[i].feature);
        PutHostU16(p + 2, table.records[i].spare);
        PutHostU32(p + 4, table.records[i].count);
    }
    // The file is truncated and then written from offset 0 while the write lock is still held.
    if (ftruncate(fd.Get(), 0) != 0) return LFailErrno("Cannot write the usage counters", path.c_str());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put =
            pwrite(fd.Get(), bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return LFailErrno("Cannot write the usage counters", path.c_str());
        written += static_cast<std::size_t>(put);
    }
    return kLDone;
}

void LCountUsage(std::uint16_t feature) {
    if (feature == 0) return;
    UsageTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    ++RecordOf(table.records, feature).count;
}

std::uint32_t LUsageCount(std::uint16_t feature) {
    UsageTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    const UsageRecord* record = FindFeature(table.records, feature);
    return record ? record->count : 0;
}

void LAppendUsageCode(std::string& url) {
    UsageTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    const std::size_t used = UsedCount(table.records);
    if (used == 0) return;
    // Picks a random used record. Feature 0x12 counted 300 times gives "&usage=0012FF".
    const UsageRecord& pick = table.records[table.random() % used];
    char code[32];
    LFormatToBufferN(code, sizeof code, "&usage=%04X%02X", static_cast<unsigned>(pick.feature),
                     static_cast<unsigned>(pick.count > kMaxCodeCount ? kMaxCodeCount : pick.count));
    url += code;
}

void LInstallUsageCounterSource() {
    // Hands the counter reader to the code that asks for counters; FillCounterSource takes the
    // mutex itself.
    LSetUsageCounterSource(&FillCounterSource);
}

void LResetUsageCountersForTesting() {
    UsageTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    // Both the records and the saved base are cleared, so the next save adds every count made
    // after the reset on top of the file.
    table.records.assign(kInitialRecords, UsageRecord{});
    table.saved.clear();
}
