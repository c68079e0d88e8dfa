// The test sound card: an ALSA configuration (ALSA_CONFIG_PATH, which first
// includes the system's alsa.conf) with a "file" PCM over "null" named
// "vdtest": capture reads in.raw, playback writes out.raw, both raw 32-bit
// little-endian at whatever rate and channels the unit opens. Inputs are
// made by sox. Set up once per test program, before the first ALSA call.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/engine/audio_devices.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/support/test_support.h"

namespace vd::test {

struct AlsaTestDevice {
    std::string dir;
    std::string inRaw;
    std::string outRaw;
};

inline const AlsaTestDevice& SetUpAlsaTestDevice() {
    static AlsaTestDevice device = [] {
        // On a loaded machine (CI beside other jobs, the sanitizers) opening
        // and starting the test PCM can take longer than a sound card does.
        LSetDeviceStartWaitForTesting(120000);
        AlsaTestDevice d;
        d.dir = MakeTempDir("alsa");
        d.inRaw = d.dir + "/in.raw";
        d.outRaw = d.dir + "/out.raw";
        const std::string conf = "</usr/share/alsa/alsa.conf>\n"
                                 "pcm.vdtest {\n"
                                 "  type file\n"
                                 "  slave.pcm \"null\"\n"
                                 "  infile \"" +
                                 d.inRaw +
                                 "\"\n"
                                 "  file \"" +
                                 d.outRaw +
                                 "\"\n"
                                 "  format \"raw\"\n"
                                 "  hint { show on description \"Vantrel test device\" }\n"
                                 "}\n"
                                 "pcm.vdplain {\n"
                                 "  type file\n"
                                 "  slave.pcm \"null\"\n"
                                 "  infile \"" +
                                 d.inRaw +
                                 "\"\n"
                                 "  file \"" +
                                 d.dir +
                                 "/plain.raw\"\n"
                                 "  format \"raw\"\n"
                                 "}\n";
        WriteFileBytes(d.dir + "/asound.conf", conf);
        WriteFileBytes(d.inRaw, std::string(4096, '\0'));
        setenv("ALSA_CONFIG_PATH", (d.dir + "/asound.conf").c_str(), 1);
        return d;
    }();
    return device;
}

// Writes in.raw from sox synthesis pieces, each {seconds, effect...} such as
// {"2", "sine", "1000", "vol", "0.5"} or {"2"} for silence, at the rate and
// channels the capture unit will open.
inline void MakeAlsaInput(const std::vector<std::vector<std::string>>& pieces, int rate, int channels) {
    const AlsaTestDevice& d = SetUpAlsaTestDevice();
    std::vector<std::string> parts;
    int i = 0;
    for (const auto& piece : pieces) {
        const std::string path = d.dir + "/piece" + std::to_string(i++) + ".raw";
        std::vector<std::string> argv = {"sox",
                                         "-D",
                                         "-n",
                                         "-r",
                                         std::to_string(rate),
                                         "-c",
                                         std::to_string(channels),
                                         "-e",
                                         "signed",
                                         "-b",
                                         "32",
                                         "-t",
                                         "raw",
                                         path,
                                         "synth",
                                         piece[0]};
        if (piece.size() == 1) {
            argv.push_back("sine");
            argv.push_back("1000");
            argv.push_back("vol");
            argv.push_back("0");
        } else {
            argv.insert(argv.end(), piece.begin() + 1, piece.end());
        }
        RunOk(argv);
        parts.push_back(ReadFileBytes(path));
    }
    std::string all;
    for (const std::string& p : parts)
        all += p;
    WriteFileBytes(d.inRaw, all);
}

}  // namespace vd::test
