// libFuzzer target: hostile bytes as a Standard MIDI File. The sequence
// must read it or refuse it with a status, never crash, hang or read out of
// bounds; whatever it read hands out its events, seeks and converts times,
// and a file it writes reads back with the same events and tempo map.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/formats/midi_sequence.h"
#include "foundation/task_context.h"

namespace {

std::string FuzzPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/vd_midi_fuzz_" + std::to_string(::getpid()) + ".mid";
    }();
    return path;
}

bool SameEvents(const LMidiTrack& a, const LMidiTrack& b) {
    size_t j = 0;
    for (const LMidiEvent& e : a.events) {
        if (e.flag != 0) continue;
        if (j >= b.events.size()) return false;
        const LMidiEvent& f = b.events[j++];
        const bool two = LMidiDataBytes(e.status) == 2;
        if (e.tick != f.tick || e.status != f.status || e.data1 != f.data1 || (two && e.data2 != f.data2)) return false;
    }
    return j == b.events.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LDefaultTaskContext task;
    LMidiSequence seq;
    if (seq.ReadBytes(task, data, size, "fuzz.mid") != kLDone) return 0;

    const int64_t lengthMs = seq.LengthMs();
    (void)seq.NsToTick(seq.TickToNs(seq.GetLastTick()));
    LMidiEventRecord records[64];
    for (int64_t at : {int64_t(-5), int64_t(0), lengthMs / 2, lengthMs + 10}) {
        seq.Seek(at);
        for (int i = 0; i < 8; ++i)
            (void)seq.GetEvents(records, 64, 250);
    }

    const std::string path = FuzzPath();
    if (!seq.WriteFile(path.c_str())) return 0;
    LMidiSequence again;
    if (again.ReadFile(task, path.c_str()) != kLDone) std::abort();
    ::unlink(path.c_str());
    // The written file has a conductor track before ours.
    for (size_t t = 0; t < seq.Tracks().size(); ++t) {
        if (t + 1 < again.Tracks().size()) {
            if (!SameEvents(seq.Tracks()[t], again.Tracks()[t + 1])) std::abort();
        } else if (!seq.Tracks()[t].events.empty()) {
            std::abort();
        }
    }
    if (again.Tempos().size() != seq.Tempos().size()) std::abort();
    for (size_t i = 0; i < seq.Tempos().size(); ++i)
        if (again.Tempos()[i].tick != seq.Tempos()[i].tick ||
            again.Tempos()[i].microsecondsPerQuarter != seq.Tempos()[i].microsecondsPerQuarter)
            std::abort();
    if (again.TickToNs(seq.GetLastTick()) != seq.TickToNs(seq.GetLastTick())) std::abort();
    return 0;
}
