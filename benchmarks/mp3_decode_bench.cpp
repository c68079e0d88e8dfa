// Layer III decoding speed of LMpegLayer3Decoder against libmpg123's default
// decoder on the same lame-encoded data, as multiples of real time on one
// core (counter "x_realtime": seconds of audio decoded per second).
// BM_Mp3Ratio_* decodes with both in turns and reports ours / libmpg123 in
// thread CPU time ("ratio", see ratio_support.h).
//
// The material is made at start-up: music-like tones and noise (44.1 kHz
// stereo at 128 kbit/s) and espeak-ng speech resampled by sox (16 kHz mono at
// 32 kbit/s), both encoded by lame.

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
#include "benchmarks/ratio_support.h"

// Passed to posix_spawnp so each tool runs with this process's environment, including the PATH
// used to find it.
extern char** environ;

namespace {

// Encoded bytes and their length in seconds. Empty bytes or zero seconds means the material could
// not be made, and HaveMaterial skips.
struct Material {
    std::vector<uint8_t> bytes;
    double seconds = 0;
};

// Starts the program found through PATH and waits for it. It returns true only on a normal exit
// with status 0, so a missing tool or a failed run gives false.
bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Calls waitpid again whenever it fails, for example when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // Reads the whole file. A missing file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Writes 20 s of tones and noise as raw signed 16-bit samples and has lame encode them. seconds is
// set only if lame succeeds.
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
            // Channel c carries a tone of 220 + 110c Hz (220 and 330), plus a 1760 Hz tone
            // swelling at 0.5 Hz and noise. The peak of 0.3 + 0.2 + 0.05 = 0.55 keeps v * 32767
            // inside int16.
            double v = 0.3 * std::sin(2 * M_PI * (220 + 110 * c) * t) +
                       0.2 * std::sin(2 * M_PI * 1760 * t) * std::sin(2 * M_PI * 0.5 * t) + noise;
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
    // lame's -s takes kHz: 44100 becomes "44.1", and 16000 becomes "16".
    std::string khz = rate == 44100 ? "44.1" : std::to_string(rate / 1000);
    if (Run({"lame", "--quiet", "-r", "--little-endian", "--signed", "--bitwidth", "16", "-s", khz, "-m",
             channels == 1 ? "m" : "j", "-b", bitrate, raw, mp3})) {
        m.bytes = ReadAll(mp3);
        m.seconds = seconds;
    }
    // The temporary files and folder are removed whatever the outcome.
    std::remove(raw.c_str());
    std::remove(mp3.c_str());
    rmdir(dir);
    return m;
}

const Material& Stereo44() {
    // Made once, on first use, and shared by every benchmark that asks for it.
    static Material m = Make(44100, 2, "128");
    return m;
}
// About 20 s of espeak-ng speech at 16 kHz, mono, 32 kbit/s.
Material MakeSpeech() {
    Material m;
    char dir[] = "/tmp/vd_mp3_bench_XXXXXX";
    if (!mkdtemp(dir)) return m;
    std::string voice = std::string(dir) + "/voice.wav", wav = std::string(dir) + "/speech.wav",
                mp3 = std::string(dir) + "/speech.mp3";
    const char* text =
        "Letter to Doctor Marsh, regarding the patient seen on the fourth of May. The findings were "
        "unremarkable apart from a mild tenderness over the left knee. Please arrange a follow up in six weeks, "
        "and send a copy of this letter to the practice.";
    // espeak-ng speaks the text, sox makes it 16 kHz mono and plays it twice ("repeat 1"), and
    // lame encodes it at 32 kbit/s. The chain stops at the first failure. seconds is left at 0 for
    // Speech16 to fill in.
    if (Run({"espeak-ng", "-w", voice, text}) && Run({"sox", voice, "-r", "16000", "-c", "1", wav, "repeat", "1"}) &&
        Run({"lame", "--quiet", "-m", "m", "-b", "32", wav, mp3})) {
        m.bytes = ReadAll(mp3);
    }
    std::remove(voice.c_str());
    std::remove(wav.c_str());
    std::remove(mp3.c_str());
    rmdir(dir);
    return m;
}

const Material& Speech16() {
    static Material m = [] {
        Material s = MakeSpeech();
        // The length comes from decoding: frames x samples per frame.
        if (!s.bytes.empty()) {
            LMpegMemoryInput input(s.bytes.data(), s.bytes.size());
            LMpegFrameHeader first;
            uint64_t offset = 0;
            if (LMpegFindFrameHeader(input, &first, &offset)) {
                input.SeekTo(offset);
                LMpegLayer3Decoder decoder(first);
                // Room for one frame of up to 1152 samples on two channels.
                std::vector<int32_t> out(1152 * 2);
                int64_t passed = 0, frames = 0;
                while (decoder.DecodeFrame(input, out.data(), &passed))
                    ++frames;
                // For example, 500 frames of 576 samples give 288,000 samples, which is 18 s. If
                // no frame header is found, seconds stays 0 and the speech benchmarks skip.
                s.seconds = double(frames * decoder.SamplesPerFrame()) / 16000.0;
            }
        }
        return s;
    }();
    return m;
}

// One whole decode of the material by each decoder.
void OursOnce(const Material& m, std::vector<int32_t>& out) {
    // A fresh input and decoder are made on each pass, so the header search and decoder setup are
    // timed too. Each frame overwrites out.
    LMpegMemoryInput input(m.bytes.data(), m.bytes.size());
    LMpegFrameHeader first;
    uint64_t offset = 0;
    LMpegFindFrameHeader(input, &first, &offset);
    input.SeekTo(offset);
    LMpegLayer3Decoder decoder(first);
    int64_t passed = 0;
    while (decoder.DecodeFrame(input, out.data(), &passed))
        benchmark::DoNotOptimize(out.data());
}

// Makes a new handle on each pass and feeds the whole stream at once. It then reads until the
// result is neither OK nor NEW_FORMAT, which happens when the fed data is used up or on an error.
void Mpg123Once(const Material& m, std::vector<unsigned char>& out) {
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    // Keeps the library from printing messages during timed passes.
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

// Against an mpg123 API older than version 46, this calls mpg123_init once per process. Otherwise
// the body compiles to nothing.
void InitMpg123() {
#if MPG123_API_VERSION < 46
    static const bool done = [] {
        mpg123_init();
        return true;
    }();
    (void)done;
#endif
}

bool HaveMaterial(benchmark::State& state, const Material& m) {
    if (m.bytes.empty() || m.seconds <= 0) {
        state.SkipWithError("lame, sox or espeak-ng could not make the material");
        return false;
    }
    return true;
}

// kIsRate divides by elapsed time. For example, 50 passes over 20 s of audio in 10 s give 1000 /
// 10 = 100 times real time.
void SetRealtime(benchmark::State& state, const Material& m) {
    state.counters["x_realtime"] =
        benchmark::Counter(m.seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void DecodeOurs(benchmark::State& state, const Material& m) {
    if (!HaveMaterial(state, m)) return;
    // The output buffers are allocated before the loop, so their allocation is not timed.
    std::vector<int32_t> out(1152 * 2);
    for (auto _ : state)
        OursOnce(m, out);
    SetRealtime(state, m);
}

void DecodeMpg123(benchmark::State& state, const Material& m) {
    if (!HaveMaterial(state, m)) return;
    InitMpg123();
    std::vector<unsigned char> out(1 << 16);
    for (auto _ : state)
        Mpg123Once(m, out);
    SetRealtime(state, m);
}

void Ratio(benchmark::State& state, const Material& m) {
    if (!HaveMaterial(state, m)) return;
    InitMpg123();
    std::vector<int32_t> ours(1152 * 2);
    std::vector<unsigned char> ref(1 << 16);
    // Passes in turns through ratio_support's RunInTurns, with mpg123 as the reference name.
    vd::bench::RunInTurns(
        state, "mpg123", [&] { OursOnce(m, ours); }, [&] { Mpg123Once(m, ref); });
}

void BM_Mp3DecodeOurs_44k_stereo(benchmark::State& s) {
    DecodeOurs(s, Stereo44());
}
void BM_Mp3DecodeMpg123_44k_stereo(benchmark::State& s) {
    DecodeMpg123(s, Stereo44());
}
void BM_Mp3DecodeOurs_16k_mono_speech(benchmark::State& s) {
    DecodeOurs(s, Speech16());
}
void BM_Mp3DecodeMpg123_16k_mono_speech(benchmark::State& s) {
    DecodeMpg123(s, Speech16());
}
void BM_Mp3Ratio_44k_stereo(benchmark::State& s) {
    Ratio(s, Stereo44());
}
void BM_Mp3Ratio_16k_mono_speech(benchmark::State& s) {
    Ratio(s, Speech16());
}

BENCHMARK(BM_Mp3DecodeOurs_44k_stereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3DecodeMpg123_44k_stereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3DecodeOurs_16k_mono_speech)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3DecodeMpg123_16k_mono_speech)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3Ratio_44k_stereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3Ratio_16k_mono_speech)->Unit(benchmark::kMillisecond);

}  // namespace
