/*
 * Parses Standard MIDI File bytes into per-track channel events and the tempo, time-signature and
 * key-signature lists, converts between ticks and time through the tempo map, hands out due events
 * for playback and writes a format 1 file. ReadFile size-checks and loads the file and passes the
 * bytes to ReadBytes, which checks the header, calls ReadTrack once per chunk and then sorts the
 * three lists by tick. Every time conversion walks the sorted tempo list with WalkTempoMap in
 * 128-bit integers. Seek and GetEvents share the per-track cursors, the tempo cursor and
 * m_position.
 */
#include "audio/formats/midi_sequence.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "foundation/unique_fd.h"

namespace {

constexpr size_t kMidiNameLimit = 259;  // names and the notice keep at most this many bytes

// Meta types ReadTrack keeps; any other meta type is stepped over by its length.
constexpr uint8_t kMetaText = 0x02;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;
constexpr uint8_t kMetaKeySignature = 0x59;

// Reads a variable-length number (7 bits a byte, high bit: more follow) of
// at most four bytes, as the file format allows.
bool ReadVarLen(const uint8_t* data, size_t size, size_t* at, uint32_t* value) {
    // Example: bytes 0x81 0x48 give (1 << 7) | 0x48 = 200, with at left after the second byte. A
    // fourth byte that still has its high bit set, or a run past size, answers false.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (*at >= size) return false;
        const uint8_t b = data[(*at)++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Collects the 7-bit groups lowest first, only the lowest without the continuation bit, then emits
// them highest first. Example: 200 gives bytes[0] = 0x48 and bytes[1] = 0x81, written as 0x81
// 0x48. Five slots cover any 32-bit value.
void PutVarLen(std::string& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = value & 0x7F;
    while ((value >>= 7) != 0)
        bytes[n++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
    while (n > 0)
        out.push_back(static_cast<char>(bytes[--n]));
}

// A delta time. The format's numbers hold at most 28 bits; a longer gap
// (channels of a format 0 file far apart) is bridged by empty text events.
void PutDelta(std::string& out, int64_t delta) {
    constexpr int64_t kMaxDelta = 0x0FFFFFFF;
    // Each bridge writes a maximal delta and a zero-length meta of type 1, so the deltas add up to
    // the full gap; a negative delta goes out as 0.
    for (; delta > kMaxDelta; delta -= kMaxDelta) {
        PutVarLen(out, kMaxDelta);
        out += std::string("\xFF\x01\x00", 3);
    }
    PutVarLen(out, static_cast<uint32_t>(std::max<int64_t>(delta, 0)));
}

// Big-endian, the lowest given number of bytes of value; higher bits are dropped, as for the
// 3-byte tempo.
void PutBe(std::string& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// tag is read as four bytes, not as a terminated string.
void PutChunk(std::string& out, const char* tag, const std::string& body) {
    out.append(tag, 4);
    PutBe(out, static_cast<uint32_t>(body.size()), 4);
    out += body;
}

// Clipped to kMidiNameLimit first, then cut at the first zero byte, so "ab\0cd" becomes "ab".
std::string LimitedText(const uint8_t* data, size_t n) {
    std::string text(reinterpret_cast<const char*>(data), std::min(n, kMidiNameLimit));
    // The names are C strings on every other side of the program.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// An abbreviated template; the sorts name its element types explicitly.
bool ByTick(const auto& a, const auto& b) {
    return a.tick < b.tick;
}

// Stretches of a sorted tempo list: calls visit(startTick, endTick, tempo)
// from tick 0 until visit answers false or the list ends (the last stretch
// has endTick INT64_MAX).
template <class Visit> void WalkTempoMap(const std::vector<LMidiTempo>& tempos, Visit visit) {
    // Entries sharing a tick give no zero-length stretch: the later one in list order just
    // replaces the tempo. Example: entries {0: 600000, 96: 400000} visit (0, 96, 600000) and then
    // (96, INT64_MAX, 400000).
    int64_t start = 0;
    uint32_t tempo = kMidiDefaultTempo;
    for (const LMidiTempo& entry : tempos) {
        if (entry.tick > start) {
            if (!visit(start, static_cast<int64_t>(entry.tick), tempo)) return;
            start = entry.tick;
        }
        tempo = entry.microsecondsPerQuarter;
    }
    visit(start, INT64_MAX, tempo);
}

// Sum of tempo x ticks over the map up to tick, in microsecond-ticks (the
// time is this / division microseconds).
__int128 TempoTicks(const std::vector<LMidiTempo>& tempos, int64_t tick) {
    __int128 sum = 0;
    // Each stretch adds tempo x its ticks up to the target tick; the walk stops at the stretch
    // that reaches it. Example at division 96 with the map above, tick 192: 600000 x 96 + 400000 x
    // 96 = 96,000,000, which is 1,000,000 microseconds.
    WalkTempoMap(tempos, [&](int64_t start, int64_t end, uint32_t tempo) {
        const int64_t stop = std::min(end, tick);
        sum += static_cast<__int128>(tempo) * (stop - start);
        return end < tick;
    });
    return sum;
}

// Saturates: a slow tempo at the far ticks passes the 64-bit nanoseconds.
int64_t RoundedQuotient(__int128 numerator, __int128 denominator) {
    // Adding half the denominator rounds to nearest for the non-negative numerators the callers
    // pass.
    const __int128 q = (numerator + denominator / 2) / denominator;
    return q > INT64_MAX ? INT64_MAX : static_cast<int64_t>(q);
}

}  // namespace

int LMidiDataBytes(uint8_t status) {
    return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
}

// Multiplying by 1000 before dividing keeps a single rounding at nanosecond scale: the example
// above gives 96,000,000,000 / 96 = 1,000,000,000 ns.
int64_t LMidiTickToNanoseconds(const std::vector<LMidiTempo>& tempos, uint16_t division, int64_t tick) {
    // A division of 0, possible through SetDivision, would divide by zero, so it answers 0.
    if (tick <= 0 || division == 0) return 0;
    return RoundedQuotient(TempoTicks(tempos, tick) * 1000, division);
}

int64_t LMidiTickToMicroseconds(const std::vector<LMidiTempo>& tempos, uint16_t division, int64_t tick) {
    if (tick <= 0 || division == 0) return 0;
    return RoundedQuotient(TempoTicks(tempos, tick), division);
}

// ---- Reading -----------------------------------------------------------------------

void LMidiSequence::Clear() {
    // Leaves the state of a new sequence, so each read starts from empty lists, format 1 and
    // position 0.
    m_tracks.clear();
    m_tempos.clear();
    m_timeSignatures.clear();
    m_keySignatures.clear();
    m_tempoCursor = 0;
    m_position = 0;
    m_format = 1;
    m_division = kMidiDefaultDivision;
    m_notice.clear();
    m_name.clear();
}

LResult LMidiSequence::ReadFile(LTaskContext& task, const char* path) {
    Clear();
    // The shared lock keeps a writer that locks the file from changing it
    // under us.
    LUniqueFd fd(LOpenRegularFileForReading(path));
    if (!fd) return kLFailed;  // the failure names the file and why
    // LOCK_NB makes a held exclusive lock fail the read at once instead of waiting; the lock goes
    // when fd closes on return.
    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) return LFailErrno("Cannot lock the MIDI file", path);
    struct stat info;
    if (::fstat(fd.Get(), &info) != 0) return LFailErrno("Cannot examine the MIDI file", path);
    // The size is checked before anything is read, and the same limit is passed to LReadAll.
    if (static_cast<uint64_t>(info.st_size) > kMidiMaxFileBytes)
        return LFailF("The MIDI file \"%s\" is larger than %d MB", path, static_cast<int>(kMidiMaxFileBytes >> 20));
    std::string bytes;
    if (!LReadAll(fd.Get(), bytes, kMidiMaxFileBytes)) return LFailErrno("Cannot read the MIDI file", path);
    // ReadBytes clears again, so both paths start from an empty sequence.
    return ReadBytes(task, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path);
}

LResult LMidiSequence::ReadBytes(LTaskContext& task, const uint8_t* data, size_t size, const char* path) {
    Clear();
    // Needs the 14 header bytes: "MThd", a header length of exactly 6, then format, track count
    // and division as big-endian 16-bit values.
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0 || LBe32(data + 4) != 6)
        return LFailF("\"%s\" is not a Standard MIDI File (no 6-byte MThd header at offset 0)", path);
    const uint16_t format = LBe16(data + 8);
    const uint16_t trackCount = LBe16(data + 10);
    const uint16_t division = LBe16(data + 12);
    if (format >= 2) return LFailF("The MIDI file \"%s\" is of format %d, which is not played", path, int(format));
    if (division & 0x8000) return LFailF("The MIDI file \"%s\" counts time in SMPTE frames, which is not played", path);
    // Without ticks per quarter note no tick has a time.
    if (division == 0) return LFailF("The MIDI file \"%s\" has a division of 0 (offset 12)", path);
    m_format = format;
    m_division = division;

    size_t at = 14;
    // A format 0 file is read as its first chunk whatever count the header gives; bytes after the
    // last chunk read are not looked at.
    const int chunks = format == 0 ? 1 : trackCount;
    for (int t = 0; t < chunks; ++t) {
        // Written as size - at so it cannot wrap: at never passes size, because each chunk's
        // length was checked against the bytes left.
        if (size - at < 8 || std::memcmp(data + at, "MTrk", 4) != 0)
            return LFailF("The MIDI file \"%s\" has no track chunk at offset %lld", path, static_cast<long long>(at));
        const uint32_t length = LBe32(data + at + 4);
        if (length > size - at - 8)
            return LFailF("Track %d of the MIDI file \"%s\" ends past the end of the file (offset %lld)", t, path,
                          static_cast<long long>(at));
        // chunkOffset lets error messages give offsets within the whole file.
        const LResult result = ReadTrack(task, data + at + 8, length, at + 8, t, chunks, path);
        if (result != kLDone) return result;
        at += 8 + size_t(length);
    }
    // A conductor track at the end holds no events of its own.
    if (format == 1 && !m_tracks.empty() && m_tracks.back().events.empty()) m_tracks.pop_back();
    // Tempo entries of several tracks arrive track by track; the map is
    // walked in tick order.
    std::stable_sort(m_tempos.begin(), m_tempos.end(), ByTick<LMidiTempo, LMidiTempo>);
    // Stable sorting keeps chunk order within a tick, so among tempo entries of one tick the last
    // in that order governs the map.
    std::stable_sort(m_timeSignatures.begin(), m_timeSignatures.end(), ByTick<LMidiTimeSignature, LMidiTimeSignature>);
    std::stable_sort(m_keySignatures.begin(), m_keySignatures.end(), ByTick<LMidiKeySignature, LMidiKeySignature>);
    return kLDone;
}

LResult LMidiSequence::ReadTrack(LTaskContext& task, const uint8_t* body, size_t size, size_t chunkOffset,
                                 int trackIndex, int trackCount, const char* path) {
    // Offsets in messages are file offsets: the chunk body's offset plus the position within it.
    auto corrupt = [&](const char* what, size_t at) {
        return LFailF("The MIDI file \"%s\" is corrupt: %s at offset %lld", path, what,
                      static_cast<long long>(chunkOffset + at));
    };
    if (m_format == 1) {
        // Format 1 creates the slot even for a chunk without channel events, so track indices
        // follow chunk order and a name has somewhere to go.
        if (m_tracks.size() <= size_t(trackIndex)) m_tracks.resize(size_t(trackIndex) + 1);
    }
    int64_t tick = 0;
    // runningStatus carries over meta and system-exclusive events within the chunk; each chunk
    // starts without one.
    uint8_t runningStatus = 0;
    size_t at = 0;
    while (at < size) {
        uint32_t delta = 0;
        if (!ReadVarLen(body, size, &at, &delta)) return corrupt("a delta time runs past the track", at);
        tick += delta;
        // A delta holds at most 28 bits, so tick cannot overflow 64 bits before this check, and
        // every stored tick fits int32_t.
        if (tick > INT32_MAX) return corrupt("a tick beyond the 32-bit range", at);
        if (at >= size) return corrupt("an event is missing", at);
        uint8_t status = body[at];
        if (status == 0xFF) {
            // Needs both the 0xFF byte and the type byte.
            if (size - at < 2) return corrupt("a meta event is cut short", at);
            const uint8_t type = body[at + 1];
            at += 2;
            uint32_t length = 0;
            if (!ReadVarLen(body, size, &at, &length) || length > size - at)
                return corrupt("a meta event runs past the track", at);
            const uint8_t* meta = body + at;
            const int32_t t32 = static_cast<int32_t>(tick);
            if (type == kMetaText) {
                // Each text event replaces the notice, so the last one read is kept.
                m_notice = LimitedText(meta, length);
            } else if (type == kMetaTrackName) {
                const std::string name = LimitedText(meta, length);
                // Format 0 events are spread over tracks by channel; the
                // name is the sequence's.
                if (m_format == 1) m_tracks[size_t(trackIndex)].name = name;
                // An empty name leaves m_name empty, so a later non-empty name can still fill it.
                if (m_name.empty()) m_name = name;
            } else if (type == kMetaTempo && length >= 3) {
                // 24-bit big-endian microseconds per quarter note; bytes past the third are
                // ignored, and shorter tempo metas are skipped.
                const uint32_t tempo = (uint32_t(meta[0]) << 16) | (uint32_t(meta[1]) << 8) | meta[2];
                // A tempo of 0 would stop time; it is passed over.
                if (tempo != 0) m_tempos.push_back({t32, tempo});
            } else if (type == kMetaTimeSignature && length >= 4) {
                m_timeSignatures.push_back({t32, meta[0], meta[1], meta[2], meta[3]});
            } else if (type == kMetaKeySignature && length >= 2) {
                m_keySignatures.push_back({t32, static_cast<int8_t>(meta[0]), meta[1]});
            }
            at += length;
        } else if (status == 0xF0 || status == 0xF7) {
            ++at;
            uint32_t length = 0;
            if (!ReadVarLen(body, size, &at, &length) || length > size - at)
                return corrupt("a system-exclusive message runs past the track", at);
            at += length;
        } else if (status > 0xF0) {
            ++at;
        } else {
            if (status < 0x80) {
                // A byte below 0x80 is the first data byte of a running-status message, so at
                // stays on it. Example: 0x90 0x3C 0x64 0x3E 0x64 gives two events with status
                // 0x90.
                if (runningStatus == 0) return corrupt("a data byte without a status", at);
                status = runningStatus;
            } else {
                runningStatus = status;
                ++at;
            }
            const int n = LMidiDataBytes(status);
            if (size - at < size_t(n)) return corrupt("a channel message is cut short", at);
            LMidiEvent event;
            event.tick = static_cast<int32_t>(tick);
            event.status = status;
            event.data1 = body[at];
            event.data2 = n == 2 ? body[at + 1] : 0;
            if ((event.data1 | event.data2) & 0x80) return corrupt("a channel message has a status byte as data", at);
            at += size_t(n);
            // Format 0 splits by channel: channel n's events go to track n, creating empty tracks
            // below it, so a file using only channel 9 yields ten tracks.
            const size_t target = m_format == 0 ? size_t(status & 15) : size_t(trackIndex);
            if (m_tracks.size() <= target) m_tracks.resize(target + 1);
            m_tracks[target].events.push_back(event);
        }
        // Progress spans the whole read: in format 1 each chunk takes an equal share, so halfway
        // through chunk 2 of 4 reports (2 + 0.5) / 4 = 0.625.
        double fraction = double(at) / double(size);
        if (m_format == 1) fraction = (trackIndex + fraction) / trackCount;
        task.SetProgress(fraction);
        // Checked after each event, so a long chunk stops promptly, leaving the sequence partly
        // filled.
        if (task.IsCancelled()) return kLCancelled;
    }
    return kLDone;
}

// ---- Writing -----------------------------------------------------------------------

bool LMidiSequence::WriteFile(const char* path) const {
    // The header counts the conductor track too, in 16 bits.
    if (m_tracks.size() >= 0xFFFF) {
        LFailF("Cannot write \"%s\": %d tracks are more than a MIDI file holds", path,
               static_cast<int>(m_tracks.size()));
        return false;
    }
    // Header: length 6, format 1, a track count that includes the conductor, then the division as
    // stored.
    std::string file = "MThd";
    PutBe(file, 6, 4);
    PutBe(file, 1, 2);
    PutBe(file, static_cast<uint32_t>(m_tracks.size() + 1), 2);
    PutBe(file, m_division, 2);

    // The conductor track: tempo entries and time signatures in tick order
    // (a tempo before a time signature of the same tick).
    std::string body;
    int32_t last = 0;
    size_t ti = 0;
    size_t si = 0;
    while (ti < m_tempos.size() || si < m_timeSignatures.size()) {
        // A tempo goes first when the time-signature list is used up or its tick is not later; the
        // merge takes each list as being in tick order.
        const bool tempo =
            si == m_timeSignatures.size() || (ti < m_tempos.size() && m_tempos[ti].tick <= m_timeSignatures[si].tick);
        const int32_t tick = tempo ? m_tempos[ti].tick : m_timeSignatures[si].tick;
        PutDelta(body, int64_t(tick) - last);
        // last never moves backwards and PutDelta writes a negative gap as 0, so an out-of-order
        // entry goes out at the current tick.
        last = std::max(tick, last);
        if (tempo) {
            body += "\xFF\x51\x03";
            PutBe(body, m_tempos[ti++].microsecondsPerQuarter, 3);
        } else {
            const LMidiTimeSignature& s = m_timeSignatures[si++];
            body += std::string("\xFF\x58\x04", 3);
            for (uint8_t b : {s.numerator, s.denominatorPower, s.clocksPerClick, s.thirtySecondsPerQuarter})
                body.push_back(static_cast<char>(b));
        }
    }
    // End of track with a delta of 0; the explicit length keeps the zero bytes that a C-string
    // append would drop.
    body += std::string("\x00\xFF\x2F\x00", 4);
    PutChunk(file, "MTrk", body);

    for (const LMidiTrack& track : m_tracks) {
        body.clear();
        // The name goes out as a meta of type 3 at delta 0, its length as a variable-length
        // number.
        if (!track.name.empty()) {
            body += std::string("\x00\xFF\x03", 3);
            PutVarLen(body, static_cast<uint32_t>(track.name.size()));
            body += track.name;
        }
        last = 0;
        for (const LMidiEvent& e : track.events) {
            // Flagged events are left out of the file, as GetEvents leaves them out.
            if (e.flag != 0) continue;
            PutDelta(body, int64_t(e.tick) - last);
            last = std::max(e.tick, last);
            // Every event writes its own status byte.
            body.push_back(static_cast<char>(e.status));
            body.push_back(static_cast<char>(e.data1));
            if (LMidiDataBytes(e.status) == 2) body.push_back(static_cast<char>(e.data2));
        }
        body += std::string("\x00\xFF\x2F\x00", 4);
        PutChunk(file, "MTrk", body);
    }

    LAtomicFileWriter writer;
    // The first failing step ends the chain, and the writer's result is raised so the reason is
    // recorded for the caller.
    if (!writer.Begin(path, 1000) || !writer.WriteAll(file.data(), file.size()) || !writer.Commit()) {
        writer.Result().Raise();
        return false;
    }
    return true;
}

// ---- Time ------------------------------------------------------------------------------

int64_t LMidiSequence::TickToNs(int64_t tick) const {
    return LMidiTickToNanoseconds(m_tempos, m_division, tick);
}

int64_t LMidiSequence::NsToTick(int64_t ns) const {
    if (ns <= 0 || m_division == 0) return 0;
    int64_t result = 0;
    __int128 elapsed = 0;  // ns x division at the start of the stretch
    // target and elapsed are both in ns x division, so no division happens until the stretch that
    // holds the time.
    const __int128 target = static_cast<__int128>(ns) * m_division;
    WalkTempoMap(m_tempos, [&](int64_t start, int64_t end, uint32_t tempo) {
        const __int128 perTick = static_cast<__int128>(tempo) * 1000;  // ns x division per tick
        const __int128 stretch = end == INT64_MAX ? target : perTick * (end - start);
        // Finite stretches that end before the target are summed and passed; the one that reaches
        // it, or the open last one, ends the walk.
        if (end != INT64_MAX && elapsed + stretch < target) {
            elapsed += stretch;
            return true;
        }
        // Rounded to the nearest tick and clamped so start plus the quotient cannot pass
        // INT64_MAX. Example: division 96, tempo 500000, 1,000,000,000 ns: 96,000,000,000 /
        // 500,000,000 = tick 192.
        result = start + std::min(RoundedQuotient(target - elapsed, perTick), INT64_MAX - start);
        return false;
    });
    return result;
}

int32_t LMidiSequence::GetLastTick() const {
    // Takes the last element of each vector, so it relies on each being in tick order, as
    // ReadBytes leaves them.
    int32_t last = 0;
    for (const LMidiTrack& track : m_tracks)
        if (!track.events.empty()) last = std::max(last, track.events.back().tick);
    if (!m_tempos.empty()) last = std::max(last, m_tempos.back().tick);
    if (!m_timeSignatures.empty()) last = std::max(last, m_timeSignatures.back().tick);
    if (!m_keySignatures.empty()) last = std::max(last, m_keySignatures.back().tick);
    return last;
}

// ---- Playing -----------------------------------------------------------------------------

void LMidiSequence::Seek(int64_t ms) {
    m_position = std::max<int64_t>(ms, 0);
    // MsToTick rounds to the nearest tick, so events up to half a tick before ms can still count
    // as due.
    const int64_t tick = MsToTick(m_position);
    for (LMidiTrack& track : m_tracks) {
        const auto first = std::lower_bound(track.events.begin(), track.events.end(), tick,
                                            [](const LMidiEvent& e, int64_t t) { return e.tick < t; });
        track.cursor = static_cast<uint32_t>(first - track.events.begin());
    }
    const auto after = std::upper_bound(m_tempos.begin(), m_tempos.end(), tick,
                                        [](int64_t t, const LMidiTempo& e) { return t < e.tick; });
    // The entry in force at the tick stays due, so the next GetEvents hands it out again at the
    // window start; with no entry at or before the tick the cursor is 0.
    m_tempoCursor = after == m_tempos.begin() ? 0 : size_t(after - m_tempos.begin()) - 1;
}

size_t LMidiSequence::GetEvents(LMidiEventRecord* out, size_t maxCount, int64_t spanMs) {
    const int64_t start = m_position;
    const int64_t end = start + std::max<int64_t>(spanMs, 0);
    // Skipped events are consumed: the cursor passes them even beyond the window, and they never
    // reach a record.
    auto skipped = [](const LMidiEvent& e) { return e.flag != 0 || ((e.status & 0xF0) == 0xB0 && e.data1 == 7); };
    size_t count = 0;
    while (count < maxCount) {
        // The earliest pending event across the tracks and the tempo list;
        // tempo entries go first on a tie.
        int best = -1;
        int64_t bestTick = INT64_MAX;
        // A track must be strictly earlier to replace the candidate, so a tempo entry beats track
        // events of its tick and a lower track index beats a higher one.
        if (m_tempoCursor < m_tempos.size()) bestTick = m_tempos[m_tempoCursor].tick;
        for (size_t t = 0; t < m_tracks.size(); ++t) {
            LMidiTrack& track = m_tracks[t];
            while (track.cursor < track.events.size() && skipped(track.events[track.cursor]))
                ++track.cursor;
            if (track.cursor < track.events.size() && track.events[track.cursor].tick < bestTick) {
                bestTick = track.events[track.cursor].tick;
                best = static_cast<int>(t);
            }
        }
        if (bestTick == INT64_MAX) break;
        // TickToMs floors, and anything earlier than the window, such as the tempo entry Seek
        // leaves due, is stamped with the window start.
        const int64_t ms = std::max(TickToMs(bestTick), start);
        // The window is half-open: an event at exactly end waits for the next call.
        if (ms >= end) break;
        LMidiEventRecord& r = out[count++];
        r.ms = ms;
        r.tick = static_cast<int32_t>(bestTick);
        if (best < 0) {
            r.kind = LMidiRecordKind::kTempo;
            r.value = m_tempos[m_tempoCursor++].microsecondsPerQuarter;
            r.track = -1;
        } else {
            const LMidiEvent& e = m_tracks[size_t(best)].events[m_tracks[size_t(best)].cursor++];
            r.kind = LMidiRecordKind::kChannel;
            r.value = e.status | uint32_t(e.data1) << 8 | uint32_t(e.data2) << 16;
            r.track = best;
        }
    }
    // With nothing due, the empty record reports the window end and the position jumps there, so
    // repeated calls still move forward.
    if (count == 0 && maxCount > 0) {
        out[0] = LMidiEventRecord{};
        out[0].ms = end;
        out[0].tick = static_cast<int32_t>(std::min<int64_t>(MsToTick(end), INT32_MAX));
        m_position = end;
        return 1;
    }
    // A full array leaves the rest of the window for the next call.
    m_position = count == maxCount && count > 0 ? out[count - 1].ms : end;
    return count;
}
