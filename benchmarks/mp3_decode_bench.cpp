// Layer III decoding speed of LMpegLayer3Decoder against libmpg123 on the same
// lame-encoded data, as multiples of real time on one core
// (counter "x_realtime": seconds of audio decoded per second).
//
// The material is made at start-up: a synthetic mixture of tones and noise
// encoded by lame (44.1 kHz stereo at 128 kbit/s, 16 kHz mono at 32 kbit/s).

#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/formats/mp3_decoder.h"

extern char** environ;

namespace {

struct Material {
    std::vector<uint8_t> bytes;
    double seconds = 0;
};

bool RunLame(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "lame", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Material Make(int rate, int channels, const char* bitrate) {
    Material m;
    const int seconds = 20;
    std::vector<int16_t> pcm(size_t(rate) * seconds * channels);
    uint32_t seed = 1;
    for (size_t i = 0; i < pcm.size() / channels; ++i) {
        double t = double(i) / rate;
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525 + 1013904223;
            double noise = (int32_t(seed) / 2147483648.0) * 0.05;
            double v = 0.3 * std::sin(2 * M_PI * (220 + 110 * c) * t) + 0.2 * std::sin(2 * M_PI * 1760 * t) *
                       std::sin(2 * M_PI * 0.5 * t) + noise;
            pcm[i * channels + c] = int16_t(v * 32767);
        }
    }
    char dir[] = "/tmp/vd_mp3_bench_XXXXXX";
    if (!mkdtemp(dir)) return m;
    std::string raw = std::string(dir) + "/in.raw", mp3 = std::string(dir) + "/out.mp3";
    {
        std::ofstream f(raw, std::ios::binary);
        f.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    }
    std::string khz = rate == 44100 ? "44.1" : std::to_string(rate / 1000);
    if (RunLame({"lame", "--quiet", "-r", "--little-endian", "--signed", "--bitwidth", "16", "-s", khz, "-m",
                 channels == 1 ? "m" : "j", "-b", bitrate, raw, mp3})) {
        std::ifstream f(mp3, std::ios::binary);
        m.bytes.assign(std::istreambuf_iterator<char>(f), {});
        m.seconds = seconds;
    }
    std::remove(raw.c_str());
    std::remove(mp3.c_str());
    rmdir(dir);
    return m;
}

const Material& Stereo44() {
    static Material m = Make(44100, 2, "128");
    return m;
}
const Material& Mono16() {
    static Material m = Make(16000, 1, "32");
    return m;
}

void DecodeOurs(benchmark::State& state, const Material& m) {
    if (m.bytes.empty()) {
        state.SkipWithError("lame could not make the material");
        return;
    }
    std::vector<int32_t> out(1152 * 2);
    for (auto _ : state) {
        LMpegMemoryInput input(m.bytes.data(), m.bytes.size());
        LMpegFrameHeader first;
        uint64_t offset = 0;
        LMpegFindFrameHeader(input, &first, &offset);
        input.SeekTo(offset);
        LMpegLayer3Decoder decoder(first);
        int64_t passed = 0;
        while (decoder.DecodeFrame(input, out.data(), &passed)) benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(m.seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void DecodeMpg123(benchmark::State& state, const Material& m) {
    if (m.bytes.empty()) {
        state.SkipWithError("lame could not make the material");
        return;
    }
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    std::vector<unsigned char> out(1 << 16);
    for (auto _ : state) {
        int err = 0;
        mpg123_handle* h = mpg123_new(nullptr, &err);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_open_feed(h);
        mpg123_feed(h, m.bytes.data(), m.bytes.size());
        for (;;) {
            size_t done = 0;
            int r = mpg123_read(h, out.data(), out.size(), &done);
            benchmark::DoNotOptimize(out.data());
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        mpg123_delete(h);
    }
    state.counters["x_realtime"] = benchmark::Counter(m.seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Mp3DecodeOurs_44k_stereo(benchmark::State& s) { DecodeOurs(s, Stereo44()); }
void BM_Mp3DecodeMpg123_44k_stereo(benchmark::State& s) { DecodeMpg123(s, Stereo44()); }
void BM_Mp3DecodeOurs_16k_mono(benchmark::State& s) { DecodeOurs(s, Mono16()); }
void BM_Mp3DecodeMpg123_16k_mono(benchmark::State& s) { DecodeMpg123(s, Mono16()); }

BENCHMARK(BM_Mp3DecodeOurs_44k_stereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3DecodeMpg123_44k_stereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3DecodeOurs_16k_mono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3DecodeMpg123_16k_mono)->Unit(benchmark::kMillisecond);

}  // namespace
