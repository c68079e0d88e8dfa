// The outbox: the file "sending.dat" in the Send folder that queues the
// dictations waiting to be sent, oldest first. The queue survives a restart
// and is shared with the other processes of the program that use the same
// data folder, so every access holds an flock on the file (exclusive to
// write, shared to read). Every change writes the whole new queue under a
// temporary name beside the file, flushes it and renames it over the file,
// all under the lock, so a kill at any moment leaves the old queue or the
// new one, never a mix.
//
// Layout, little-endian: u16 version (1), u16 fail count (how many program
// starts found the queue unfinished), u32 record size (280), then the
// 280-byte records (see LSendQueueRecord).
//
// Nothing here ever drops a record it could not read or send: a record is
// taken off only after its send has finished; a file whose header or length
// is wrong, or that keeps failing at start-up, is set aside under a new name
// in the same folder and named in the debug log, never deleted.
//
// Any thread; the worker (send_queue_thread.h) and the tasks of the main
// thread call these on the same file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers.h"
#include "foundation/result.h"

inline constexpr uint16_t kLOutboxVersion = 1;
inline constexpr uint32_t kLOutboxRecordSize = 280;
inline constexpr std::size_t kLOutboxHeaderSize = 8;
inline constexpr const char* kLOutboxFileName = "sending.dat";
// The title of an outbox set aside ("sending-failed.dat", "sending-failed (2).dat"...).
inline constexpr const char* kLOutboxSetAsideTitle = "sending-failed";

// One queued send. A record with a path sends that dictation; a record with
// an empty path is a cancel-and-recover request for the numbers it carries.
struct LSendQueueRecord {
    char path[260] = {};      // the dictation's ".ddf"
    uint8_t recipient = 255;  // 0-based; 255 none (always in the path form)
    uint32_t userId = 0;      // numeric form
    uint32_t fileNumber = 0;
    uint32_t partIndex = 0;
    uint32_t partCount = 0;

    // 280 bytes; reserved bytes 0.
    void Encode(uint8_t* out) const;
    // Byte 259 of the path is made NUL.
    void Decode(const uint8_t* in);
    bool IsPathForm() const { return path[0] != 0; }
    // The same 280 bytes.
    bool SameAs(const LSendQueueRecord& other) const;
    // Remove's rule: the same path (path form), or the same user id and file
    // number (numeric form).
    bool Matches(const LSendQueueRecord& other) const;
};

// Start-up check (the main window, before the worker starts): with a valid
// header and fail count <= failLimit the stored fail count goes up by one and
// the answer is true when records wait. A file of no bytes, or only a
// header, is removed (nothing is in it). A wrong header or length, or a fail
// count above failLimit, sets the file aside. A file that cannot be opened
// or locked is left as it is (false).
// state (when given) says what became of the file.
enum class LOutboxStartState {
    kChecked,   // checked (or there was none): what it holds is the queue
    kBusy,      // could not be opened, locked or read: left as it was
    kSetAside,  // set aside (or it should have been): nothing it held is queued
};
bool LOutboxCheckAtStart(const char* path, int32_t failLimit, LOutboxStartState* state = nullptr);

// Appends one record (writing the header first into an empty or missing
// file). False when the file could not be written.
bool LOutboxAppend(const char* path, const LSendQueueRecord& record);
// The same, unless a record that Matches is queued already (true without a
// change): the check and the append hold one lock.
bool LOutboxAppendUnlessQueued(const char* path, const LSendQueueRecord& record);

// The records in order (a trailing partial record is not read).
// 0 read (none when the file is missing), 2 the file could not be read.
// *damaged is set when the header or length is wrong.
LResult LOutboxRead(const char* path, LVector<LSendQueueRecord>& records, bool* damaged = nullptr);
// The same for the file's bytes (no bytes: no records).
void LOutboxParse(const uint8_t* data, std::size_t size, LVector<LSendQueueRecord>& records, bool* damaged = nullptr);

// Takes off the first record with exactly these bytes (the one just sent)
// and sets the fail count back to 0; a queue that becomes empty is left as a
// file of no bytes. False when no record had them or the file could not be
// written.
bool LOutboxTakeOff(const char* path, const LSendQueueRecord& sent);

// Takes off every record that Matches; the header is kept. True when one
// matched.
bool LOutboxRemoveMatching(const char* path, const LSendQueueRecord& record);

// Sets the fail count back to 0 (the worker went through what it could send).
void LOutboxClearFailCount(const char* path);

// Renames the file to a free "sending-failed*.dat" beside it and writes why
// to the debug log. False when it could not be renamed (it is then left).
bool LOutboxSetAside(const char* path, const char* why);

// The file name (no folder) is the outbox's or one set aside: a file of the
// Send folder that no dictation owns, whatever records lie beside it.
bool LOutboxIsOwnFileName(const char* name);
