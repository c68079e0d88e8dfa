// The program's own MIDI sequence: channel events per track, with the tempo,
// time-signature and key-signature lists of a Standard MIDI File. It reads
// format 0 and 1 files (format 0 events are split into one track per MIDI
// channel), converts between ticks and time through the tempo map, hands
// out the events due in a time window, and writes itself back as a format 1
// file without running status.
//
// Callers: the MIDI sound source (midi_source.h) on the thread that opens
// and reads it. One sequence is used by one thread at a time. Nothing
// throws; ReadFile answers 0 read, 1 cancelled, 2 failed with the reason
// recorded (foundation/result.h); WriteFile answers false with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/result.h"

class LTaskContext;

// Microseconds per quarter note until the first tempo entry.
inline constexpr uint32_t kMidiDefaultTempo = 500000;
// Ticks per quarter note of a new sequence.
inline constexpr uint16_t kMidiDefaultDivision = 48;
// The largest file ReadFile takes in.
inline constexpr size_t kMidiMaxFileBytes = 64u << 20;

struct LMidiEvent {
    int32_t tick = 0;  // absolute
    uint8_t flag = 0;  // 0 for an ordinary channel event
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    int64_t extra = INT32_MIN;
};

struct LMidiTrack {
    std::vector<LMidiEvent> events;
    uint32_t cursor = 0;  // index of the next event due
    std::string name;
};

struct LMidiTempo {
    int32_t tick = 0;
    uint32_t microsecondsPerQuarter = kMidiDefaultTempo;
};

struct LMidiTimeSignature {
    int32_t tick = 0;
    uint8_t numerator = 4;
    uint8_t denominatorPower = 2;
    uint8_t clocksPerClick = 24;
    uint8_t thirtySecondsPerQuarter = 8;
};

struct LMidiKeySignature {
    int32_t tick = 0;
    int8_t sharpsFlats = 0;
    uint8_t minor = 0;
};

// One record of GetEvents.
enum class LMidiRecordKind : uint8_t { kEmpty, kChannel, kTempo };
struct LMidiEventRecord {
    LMidiRecordKind kind = LMidiRecordKind::kEmpty;
    int64_t ms = 0;      // never earlier than the window start
    int32_t tick = 0;    // the event's own tick (the window end's for an empty record)
    uint32_t value = 0;  // status | data 1 << 8 | data 2 << 16, or the tempo
    int32_t track = -1;  // channel events: the track they come from
};

// Data bytes of a channel message: one for program change and channel
// pressure, two for the others.
int LMidiDataBytes(uint8_t status);

// Nanoseconds from tick 0 to tick through a tempo list sorted by tick (the
// default tempo until its first entry), rounded to the nearest nanosecond;
// 0 for ticks at or before 0. The microseconds form rounds the same way.
int64_t LMidiTickToNanoseconds(const std::vector<LMidiTempo>& tempos, uint16_t division, int64_t tick);
int64_t LMidiTickToMicroseconds(const std::vector<LMidiTempo>& tempos, uint16_t division, int64_t tick);

class LMidiSequence {
public:
    LMidiSequence() = default;
    virtual ~LMidiSequence() = default;
    LMidiSequence(const LMidiSequence&) = delete;
    LMidiSequence& operator=(const LMidiSequence&) = delete;

    // Reads the file; the task is asked for cancellation and told the
    // progress after each event. A failure leaves the sequence partly filled.
    LResult ReadFile(LTaskContext& task, const char* path);
    // The same from bytes in memory; path only names the input in messages.
    LResult ReadBytes(LTaskContext& task, const uint8_t* data, size_t size, const char* path);
    // Writes a format 1 file under a temporary name beside the path and
    // renames it into place, so a failure leaves no partial file.
    bool WriteFile(const char* path) const;

    // Hands out up to maxCount records of the channel events and tempo
    // entries due from the current position to position + spanMs, in tick
    // order, skipping flagged events and channel-volume controllers. With
    // nothing due, one empty record carries the window end. The position
    // moves to the window end, or to the last record's time when maxCount
    // cut the window short (the rest come with the next call).
    size_t GetEvents(LMidiEventRecord* out, size_t maxCount, int64_t spanMs);
    int64_t Position() const { return m_position; }
    int64_t LengthMs() const { return TickToMs(GetLastTick()); }
    // Moves to max(ms, 0): each track's cursor to its first event at or after
    // the tick of that time, the tempo cursor to the last entry at or before.
    void Seek(int64_t ms);

    int64_t TickToMs(int64_t tick) const { return TickToNs(tick) / 1000000; }
    int64_t MsToTick(int64_t ms) const { return NsToTick(ms > INT64_MAX / 1000000 ? INT64_MAX : ms * 1000000); }
    int64_t TickToNs(int64_t tick) const;
    // The tick nearest to the time (0 for times at or before 0).
    int64_t NsToTick(int64_t ns) const;
    uint16_t Division() const { return m_division; }

    // The largest tick among each track's last event and the last entries of
    // the three lists.
    int32_t GetLastTick() const;

    // Empties the tracks and the lists (the division goes back to 48).
    void Clear();

    uint16_t Format() const { return m_format; }
    const std::vector<LMidiTrack>& Tracks() const { return m_tracks; }
    std::vector<LMidiTrack>& Tracks() { return m_tracks; }
    const std::vector<LMidiTempo>& Tempos() const { return m_tempos; }
    std::vector<LMidiTempo>& Tempos() { return m_tempos; }
    std::vector<LMidiTimeSignature>& TimeSignatures() { return m_timeSignatures; }
    const std::vector<LMidiTimeSignature>& TimeSignatures() const { return m_timeSignatures; }
    const std::vector<LMidiKeySignature>& KeySignatures() const { return m_keySignatures; }
    void SetDivision(uint16_t division) { m_division = division; }
    const std::string& Notice() const { return m_notice; }
    const std::string& Name() const { return m_name; }
    size_t TempoCursor() const { return m_tempoCursor; }

private:
    LResult ReadTrack(LTaskContext& task, const uint8_t* body, size_t size, size_t chunkOffset, int trackIndex,
                      int trackCount, const char* path);

    int64_t m_position = 0;  // ms
    std::vector<LMidiTrack> m_tracks;
    std::vector<LMidiTempo> m_tempos;
    std::vector<LMidiTimeSignature> m_timeSignatures;
    std::vector<LMidiKeySignature> m_keySignatures;
    size_t m_tempoCursor = 0;  // next tempo entry due
    uint16_t m_format = 1;
    uint16_t m_division = kMidiDefaultDivision;
    std::string m_notice;
    std::string m_name;
};
