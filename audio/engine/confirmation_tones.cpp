/*
 * Synthesises the confirmation melodies into 16-bit-range samples for a mono WAV sink, and plays
 * named WAV files from the resources folder's "wav" subfolder. Playback goes through one player
 * held in a function-local static. LPlayBundledWav creates that player on its first call and
 * reuses it after that. LStopBundledWav destroys it, so the next tone creates a fresh one.
 */
#include "audio/engine/confirmation_tones.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/sound_player.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "foundation/file_ops.h"
#include "foundation/standard_folders.h"

namespace {

// With this rate a 100 ms note is 2205 samples.
constexpr int kToneRate = 22050;

// A function-local static, so nothing is built until a tone plays and resetting the pointer
// releases the player.
std::unique_ptr<LSoundPlayer>& TonePlayer() {
    static std::unique_ptr<LSoundPlayer> player;
    return player;
}

struct Note {
    double frequency;  // 0 = a pause
    int ms;
};

// Any other number gives an empty melody, which LWriteConfirmationTone reports as failure.
std::vector<Note> Melody(int n) {
    switch (n) {
    case kToneStart: return {{880, 70}, {0, 30}, {1320, 90}};
    case kToneStartAtOnce: return {{880, 60}, {0, 25}, {1100, 60}, {0, 25}, {1320, 80}};
    case kToneStopped: return {{1320, 70}, {0, 30}, {880, 90}};
    case kToneError: return {{440, 140}, {0, 60}, {440, 140}};
    default: return {};
    }
}

}  // namespace

bool LWriteConfirmationTone(int n, const char* path) {
    const std::vector<Note> melody = Melody(n);
    if (melody.empty()) return false;
    std::vector<int32_t> samples;
    for (const Note& note : melody) {
        // Integer arithmetic: 70 ms gives 70 x 22050 / 1000 = 1543 samples.
        const int count = note.ms * kToneRate / 1000;
        const int fade = kToneRate / 200;  // 5 ms in and out, so no click
        for (int i = 0; i < count; ++i) {
            double x = 0;
            if (note.frequency > 0) {
                // Rises linearly over the first 110 samples and falls over the last 110: at i = 55
                // the envelope is 0.5. Notes shorter than 220 samples never reach 1.
                const double envelope =
                    std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(count - i) / fade});
                x = 0.4 * envelope * std::sin(2 * M_PI * note.frequency * i / kToneRate);
            }
            // A peak of 0.4 becomes lround(13106.8) x 16 = 209712. Pauses push zeros, so they keep
            // their length in the file.
            samples.push_back(static_cast<int32_t>(std::lround(x * 32767)) * 16);
        }
    }
    LSoundSink sink = LCreateWavPcmSink(path, kToneRate, 1, 16);
    // A sink that failed to open writes nothing.
    if (sink->Failed()) return false;
    sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
    // Read before the sink is released, since the write's failure is known only while the sink
    // exists.
    const bool ok = !sink->Failed();
    sink.ResetToNull();  // finishes the file
    return ok;
}

bool LPlayBundledWav(const char* name) {
    // A tone's name, never a path into or out of the folder.
    if (!name || !*name || std::string(name).find_first_of("/\\") != std::string::npos) return false;
    char folder[kLPathSize];
    LGetResourcesFolder(folder, sizeof folder);
    const std::string path = std::string(folder) + "/wav/" + name + ".wav";
    struct stat st {};
    // Only a regular file passes, so a missing file or a folder returns false before any decoding.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    LSoundSource source = LOpenWavSource(path.c_str());
    if (source->Status() != kSourceOk) return false;
    std::unique_ptr<LSoundPlayer>& player = TonePlayer();
    // Kept in the static for the tones that follow.
    if (!player) player = std::make_unique<LSoundPlayer>();  // the default output
    return player->Play(source);
}

bool LPlayBundledWavNumber(int n) {
    char name[16];
    // Sixteen bytes hold any int in decimal with its sign.
    std::snprintf(name, sizeof name, "%d", n);
    return LPlayBundledWav(name);
}

void LStopBundledWav() {
    TonePlayer().reset();
}
