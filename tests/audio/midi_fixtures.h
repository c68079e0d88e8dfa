// Hand-made Standard MIDI Files for the MIDI tests, written byte by byte so
// every test states what it feeds the reader, and python3-mido (an
// independent reader) to say what a file holds and when each message plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/byte_builders.h"
#include "tests/support/test_support.h"

namespace vd::test {

inline std::string MidiHeader(uint16_t format, uint16_t tracks, uint16_t division) {
    return "MThd" + Be32(6) + Be(format, 2) + Be(tracks, 2) + Be(division, 2);
}

inline std::string MidiTrack(const std::string& body) {
    return "MTrk" + Be32(static_cast<uint32_t>(body.size())) + body;
}

// A variable-length number as the file format writes it.
inline std::string VarLen(uint32_t v) {
    std::string s(1, static_cast<char>(v & 0x7F));
    while ((v >>= 7) != 0)
        s.insert(s.begin(), static_cast<char>((v & 0x7F) | 0x80));
    return s;
}

// Delta time and raw bytes of one event.
inline std::string Ev(uint32_t delta, std::initializer_list<int> bytes) {
    std::string s = VarLen(delta);
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

inline std::string TempoEv(uint32_t delta, uint32_t tempo) {
    return VarLen(delta) + std::string("\xFF\x51\x03", 3) + Be(tempo, 3);
}

inline std::string EndOfTrack() {
    return std::string("\x00\xFF\x2F\x00", 4);
}

// One note of key at velocity 100 on channel 0 from tick on to tick off,
// in a format 0 file of the division with the tempo entries given.
inline std::string OneNoteFile(uint16_t division, int key, uint32_t on, uint32_t off, int program = 0) {
    std::string body = Ev(0, {0xC0, program}) + Ev(on, {0x90, key, 100}) + Ev(off - on, {0x80, key, 0}) + EndOfTrack();
    return MidiHeader(0, 1, division) + MidiTrack(body);
}

// mido's reading of a file: one line per message, "track tick type bytes"
// (hex, meta messages as "meta:<type>:<fields>"), then "time=<seconds>" lines
// of the channel messages in playing order (mido's merged tracks with its
// tempo map).
inline ToolResult MidoDump(const std::string& path) {
    const char* script = R"PY(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print("format=%d" % f.type)
print("division=%d" % f.ticks_per_beat)
print("tracks=%d" % len(f.tracks))
for i, t in enumerate(f.tracks):
    tick = 0
    for m in t:
        tick += m.time
        if m.is_meta:
            d = m.dict(); d.pop("time"); d.pop("type")
            print("msg=%d %d meta:%s:%s" % (i, tick, m.type, ",".join("%s=%s" % (k, d[k]) for k in sorted(d))))
        else:
            print("msg=%d %d %s" % (i, tick, bytes(m.bytes()).hex()))
now = 0.0
for m in f:
    now += m.time
    if not m.is_meta:
        print("time=%.9f %s" % (now, bytes(m.bytes()).hex()))
)PY";
    return RunTool({SystemPython(), "-c", script, path});
}

}  // namespace vd::test
