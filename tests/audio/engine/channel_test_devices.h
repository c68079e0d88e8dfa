// Test sound cards for channel choice, written as the test HOME's .asoundrc
// before the first ALSA call: "vdone" and "vdtwo", two "file" PCMs over
// "null" that take any channel count, and "vdfour", a "file" PCM over a
// four-channel "multi" of "null", so it opens with exactly four channels:
// capture reads in4.raw, playback writes out4.raw (raw 32-bit little-endian
// at the rate the unit opens). Set up once per test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio/engine/sound_recorder.h"
#include "foundation/run_loop_wait.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/support/test_support.h"

namespace vd::test {

struct ChannelTestDevices {
    std::string dir;
    std::string in4;
    std::string out4;
};

inline std::string FilePcm(const std::string& name, const std::string& description, const std::string& slave,
                           const std::string& in, const std::string& out) {
    return "pcm." + name + " {\n  type file\n  slave.pcm " + slave + "\n  infile \"" + in + "\"\n  file \"" + out +
           "\"\n  format \"raw\"\n  hint { show on description \"" + description + "\" }\n}\n";
}

inline const ChannelTestDevices& SetUpChannelTestDevices() {
    static ChannelTestDevices devices = [] {
        ChannelTestDevices d;
        d.dir = MakeTempDir("alsa4");
        d.in4 = d.dir + "/in4.raw";
        d.out4 = d.dir + "/out4.raw";
        const std::string four = "{\n    type multi\n    slaves.a { pcm \"null\" channels 4 }\n"
                                 "    bindings.0 { slave a channel 0 }\n    bindings.1 { slave a channel 1 }\n"
                                 "    bindings.2 { slave a channel 2 }\n    bindings.3 { slave a channel 3 }\n  }";
        const std::string conf = FilePcm("vdone", "Vantrel one", "\"null\"", d.dir + "/in1.raw", d.dir + "/out1.raw") +
                                 FilePcm("vdtwo", "Vantrel two", "\"null\"", d.dir + "/in1.raw", d.dir + "/out2.raw") +
                                 FilePcm("vdfour", "Vantrel four", four, d.in4, d.out4);
        WriteFileBytes(d.dir + "/in1.raw", std::string(4096, '\0'));
        WriteFileBytes(d.in4, std::string(4096, '\0'));
        WriteFileBytes(TestHome() + "/.asoundrc", conf);
        return d;
    }();
    return devices;
}

// Fills in4.raw with seconds of four tones, one per channel, at the rate.
inline void MakeFourToneInput(const std::vector<int>& tones, int rate, int seconds) {
    const ChannelTestDevices& d = SetUpChannelTestDevices();
    std::vector<std::string> argv = {
        "sox", "-D",  "-n",  "-r",    std::to_string(rate),   "-c", "4", "-e", "signed", "-b", "32",
        "-t",  "raw", d.in4, "synth", std::to_string(seconds)};
    for (int tone : tones) {
        argv.push_back("sine");
        argv.push_back(std::to_string(tone));
    }
    argv.push_back("vol");
    argv.push_back("0.5");
    RunOk(argv);
}

// The frequency with the most power in a mono raw 32-bit file, by sox's
// spectrum ("stat -freq"), summed over its blocks.
inline double PeakFrequency(const std::string& raw, int rate) {
    const ToolResult r = RunTool({"sox", "-t", "raw", "-r", std::to_string(rate), "-c", "1", "-e", "signed", "-b", "32",
                                  raw, "-n", "stat", "-freq"});
    std::map<double, double> power;
    size_t at = 0;
    while (at < r.err.size()) {
        const size_t end = r.err.find('\n', at);
        const std::string line = r.err.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? r.err.size() : end + 1;
        double f = 0, p = 0;
        if (std::sscanf(line.c_str(), "%lf %lf", &f, &p) == 2 && f > 0) power[f] += p;
    }
    double best = 0, peak = -1;
    for (const auto& [f, p] : power)
        if (p > peak) peak = p, best = f;
    return best;
}

// A recording of one second from the device at the rate, mono, kept in
// memory; the spectral peak of what it took (0 when it did not record).
inline double RecordPeakFrequency(const LSoundRecordDevice& device, int rate) {
    struct CollectingSink : LSoundSinkBase {
        explicit CollectingSink(uint32_t r)
            : LSoundSinkBase(r, 1) {}
        void Write(const int32_t* samples, int64_t frames) override {
            data.insert(data.end(), samples, samples + frames);
            AddFramesWritten(frames);
        }
        std::vector<int32_t> data;
    };
    struct StopLog : LSoundRecorderNotify {
        void OnRecordStop(int64_t) override { stopped = true; }
        bool stopped = false;
    };
    LSoundRecorder recorder;
    StopLog log;
    recorder.listener = &log;
    recorder.BackEnd().recordDevice = device;
    auto* sink = new CollectingSink(static_cast<uint32_t>(rate));
    const LSoundSink handle(sink);
    const LSoundTime limit = 1000, hang = 4000;
    const signed char threshold = kLdBNone;
    if (!recorder.Start(handle, &limit, &threshold, &hang, kRecordModeAtOnce)) {
        ADD_FAILURE() << recorder.Result().Text();
        return 0;
    }
    EXPECT_EQ(LWaitForCondition([&] { return log.stopped; }, 30000), kRunLoopWaitCondition);
    EXPECT_GT(sink->data.size(), static_cast<size_t>(rate / 2));
    const std::string raw = MakeTempDir("rec") + "/rec.raw";
    WriteFileBytes(raw, S32ToBytes(sink->data));
    return PeakFrequency(raw, rate);
}

}  // namespace vd::test
