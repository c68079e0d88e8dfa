// The rate converter against sox's "rate" effect, spectra and an independent
// Python computation of the filter table.
#include "audio/core/resampler.h"

#include <gtest/gtest.h>

#include <complex>
#include <sstream>

#include "audio/core/channel_converter.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;

namespace {

// Magnitude of the windowed DFT of x at frequency hz.
double Magnitude(const std::vector<int32_t>& x, size_t from, size_t n, double hz, int rate) {
    std::complex<double> sum = 0;
    for (size_t i = 0; i < n; ++i) {
        // A Hann window over the n samples multiplies a complex exponential at hz. The magnitude
        // of the sum is the energy near that frequency.
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
        sum += w * x[from + i] * std::polar(1.0, -2 * M_PI * hz * i / rate);
    }
    return std::abs(sum);
}

double PeakFrequency(const std::vector<int32_t>& x, size_t from, size_t n, int rate, double lo, double hi) {
    double best = lo, bestMag = -1;
    // Scans lo..hi in 0.25 Hz steps and keeps the frequency with the largest magnitude.
    for (double f = lo; f <= hi; f += 0.25) {
        const double m = Magnitude(x, from, n, f, rate);
        if (m > bestMag) bestMag = m, best = f;
    }
    return best;
}

double Rms(const std::vector<int32_t>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}

std::vector<int32_t> Convert(const std::vector<int32_t>& in, int from, int to) {
    LSoundSource source(new LMemorySource(in, from, 1));
    // The converter's output replaces source, while the input is passed as a separate handle.
    LRateConverterEffect(to).Apply(source, LSoundSource(source));
    return ReadAll(source);
}

std::vector<int32_t> SoxRate(const std::vector<int32_t>& in, int from, int to) {
    // Internal samples have 2^19 full scale, so multiplying by 4096 (2^12) gives the 32-bit range
    // sox reads. Dividing sox's output by 4096 brings it back, truncating toward zero.
    std::vector<int32_t> scaled(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        scaled[i] = in[i] * 4096;
    const std::string dir = MakeTempDir("sox");
    WriteFileBytes(dir + "/in.raw", S32ToBytes(scaled));
    RunOk({"sox", "-D", "-t", "s32", "-r", std::to_string(from), "-c", "1", dir + "/in.raw", "-t", "s32",
           dir + "/out.raw", "rate", std::to_string(to)});
    std::vector<int32_t> out = BytesToS32(ReadFileBytes(dir + "/out.raw"));
    for (int32_t& v : out)
        v /= 4096;
    return out;
}

struct RateRow {
    int from, to;
};
class RateTable : public ::testing::TestWithParam<RateRow> {};

}  // namespace

TEST_P(RateTable, tone_keeps_its_frequency_and_matches_sox) {
    const RateRow row = GetParam();
    const std::vector<int32_t> in = Tone(1000, row.from, 2.0);
    const std::vector<int32_t> ours = Convert(in, row.from, row.to);
    // Two seconds of input must give exactly two seconds at the target rate.
    ASSERT_EQ(static_cast<int64_t>(ours.size()), 2 * row.to);  // frames per second of the target
    const size_t n = static_cast<size_t>(row.to);              // one second from the middle
    // The window is one second long, starting half a second in, away from both ends.
    EXPECT_NEAR(PeakFrequency(ours, n / 2, n, row.to, 990, 1010), 1000.0, 2.0);

    const std::vector<int32_t> sox = SoxRate(in, row.from, row.to);
    ASSERT_GE(sox.size(), ours.size() - 2);
    // 200 frames at each end, where the two filters start and stop differently, are left out of
    // the comparison.
    std::vector<int32_t> diff(ours.size() - 400);
    for (size_t i = 200; i < ours.size() - 200; ++i)
        diff[i - 200] = ours[i] - sox[i];
    const double toneRms = Rms(ours, 200, ours.size() - 200);
    const double diffRms = Rms(diff, 0, diff.size());
    // The difference from sox must be more than 40 dB below the tone.
    EXPECT_LT(20 * std::log10(diffRms / toneRms), -40.0) << "difference " << diffRms << " tone " << toneRms;
}

INSTANTIATE_TEST_SUITE_P(Rates, RateTable,
                         ::testing::Values(RateRow{44100, 8000}, RateRow{8000, 44100}, RateRow{44100, 48000},
                                           RateRow{44100, 16000}, RateRow{22050, 44100}),
                         [](const auto& info) {
                             return std::to_string(info.param.from) + "_to_" + std::to_string(info.param.to);
                         });

TEST(RateConverter, tone_above_the_target_nyquist_is_attenuated_40_db) {
    for (RateRow row : {RateRow{44100, 8000}, RateRow{44100, 16000}, RateRow{48000, 22050}}) {
        // For example, 44100 to 8000 puts the tone at 5500 Hz, 1500 Hz above the 4000 Hz Nyquist
        // limit, where it would alias to 2500 Hz.
        const double hz = row.to * 0.5 + 1500;  // folds back into the band when not filtered
        const std::vector<int32_t> in = Tone(hz, row.from, 1.0);
        const std::vector<int32_t> out = Convert(in, row.from, row.to);
        const double ratio = Rms(out, 200, out.size() - 200) / Rms(in, 0, in.size());
        EXPECT_LT(20 * std::log10(ratio), -40.0) << row.from << " -> " << row.to << " at " << hz << " Hz";
    }
}

TEST(RateConverter, phase_counts) {
    struct {
        int from, to, L, M;
    } rows[] = {{44100, 11025, 1, 4}, {8000, 44100, 441, 80}, {44100, 8000, 80, 441}, {44100, 48000, 160, 147}};
    for (auto r : rows) {
        LResampleTable t;
        LBuildResampleTable(t, r.from, r.to, 63, false, false);
        EXPECT_EQ(t.phases, r.L) << r.from << "->" << r.to;
        EXPECT_EQ(t.step, r.M) << r.from << "->" << r.to;
        EXPECT_EQ(t.coefficients.size(), size_t(r.L) * 63);
    }
}

TEST(RateConverter, table_equals_independent_python_computation) {
    // The script builds the same table independently: a Kaiser-windowed sinc with I0 summed over
    // six series terms. The phase count L is the smallest value for which L times (fin mod fout)
    // is a multiple of fout. The cutoff is 0.975 with beta 5.6 when raising the rate; otherwise it
    // is fout/fin minus a margin, doubled when wider, with beta 4.538. Values are scaled by 65536
    // and rounded half away from zero.
    const char* script = R"PY(
import math, sys
def i0(x):
    s, term = 1.0, 1.0
    for k in range(1, 7):
        term *= (x / 2 / k) ** 2
        s += term
    return s
def table(fin, fout, taps, wider):
    r = fin % fout
    L = 1
    if r:
        L = 2
        while (L * r) % fout:
            L += 1
    if fout > fin:
        fc, beta = 0.975, 5.6
    else:
        fc, beta = fout / fin - (0.09375 if wider else 0.046875), 4.538
    half = (taps >> 1) + 1
    out = []
    for p in range(L):
        for j in range(-(taps >> 1), (taps >> 1) + 1):
            t = j - p / L
            if t == 0:
                out.append(int(fc * 65536 + 0.5))
            else:
                x = math.pi * fc * t
                c = fc * 65536 / i0(beta) * math.sin(x) / x * i0(beta * math.sqrt(1 - t * t / (half * half)))
                out.append(int(math.floor(abs(c) + 0.5)) * (1 if c >= 0 else -1))
    return out
for line in sys.stdin:
    fin, fout, taps, wider = map(int, line.split())
    print(" ".join(map(str, table(fin, fout, taps, wider))))
)PY";
    const std::string dir = MakeTempDir("py");
    WriteFileBytes(dir + "/t.py", script);
    struct Row {
        int from, to, taps;
        bool wider;
    } rows[] = {{44100, 8000, 63, false},
                {8000, 44100, 63, false},
                {44100, 48000, 63, false},
                {22050, 16000, 15, true},
                {48000, 16000, 63, true}};
    std::string input;
    // Each row becomes one stdin line "from to taps wider", and the script prints one line of
    // coefficients per row, in the same order.
    for (auto r : rows)
        input += std::to_string(r.from) + " " + std::to_string(r.to) + " " + std::to_string(r.taps) + " " +
                 (r.wider ? "1" : "0") + "\n";
    ToolResult py = RunTool({SystemPython(), dir + "/t.py"}, input);
    ASSERT_EQ(py.exitCode, 0) << py.err;
    std::istringstream lines(py.out);
    for (auto r : rows) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream values(line);
        LResampleTable t;
        LBuildResampleTable(t, r.from, r.to, r.taps, r.wider, false);
        size_t i = 0, mismatches = 0;
        long v;
        while (values >> v) {
            ASSERT_LT(i, t.coefficients.size());
            if (t.coefficients[i] != v) ++mismatches;
            ++i;
        }
        // The counts must match as well as every value, so a table longer than the script's output
        // also fails.
        EXPECT_EQ(i, t.coefficients.size());
        EXPECT_EQ(mismatches, 0u) << r.from << "->" << r.to;
    }
}

TEST(RateConverter, position_length_and_seek) {
    const std::vector<int32_t> in = Tone(440, 8000, 1.0);
    LSoundSource conv(new LRateConverterSource(LSoundSource(new LMemorySource(in, 8000, 1)), 44100, false, false));
    // One second at 8000 Hz converted to 44100 Hz is 44100 frames long before anything is read.
    EXPECT_EQ(conv->GetLength(), 44100);
    EXPECT_EQ(conv->GetPosition(), 0);
    std::vector<int32_t> all = ReadAll(conv);
    EXPECT_EQ(conv->GetPosition(), 44100);
    conv->Seek(10000);
    EXPECT_EQ(conv->GetPosition(), 10000);
    std::vector<int32_t> part(500);
    conv->Read(part.data(), 500);
    // After the seek, samples agree with the full read only to within 64, not exactly.
    for (size_t i = 0; i < part.size(); ++i)
        ASSERT_NEAR(part[i], all[10000 + i], 64) << i;
    // The converter doubles the peak bound of the input, which is 0x7FFF0 by default.
    EXPECT_EQ(conv->PeakBound(), 0x7FFF0u * 2);
}

TEST(RateConverter, two_stages_below_a_quarter_of_the_input_rate) {
    LSoundSource source(new LMemorySource(Tone(440, 44100, 0.1), 44100, 1));
    LSoundSource out;
    // 8000 Hz is below a quarter of 44100 Hz, so the effect chains two converters, through 16000
    // Hz.
    LRateConverterEffect(8000).Apply(out, source);
    auto* last = dynamic_cast<LRateConverterSource*>(out.Get());
    ASSERT_NE(last, nullptr);
    auto* first = dynamic_cast<LRateConverterSource*>(last->Inner().Get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->SampleRate(), 16000);
    EXPECT_EQ(last->SampleRate(), 8000);
    LRateConverterEffect(44100).Apply(out, source);
    // At the same rate, Apply gives back the input source unchanged.
    EXPECT_EQ(out.Get(), source.Get());  // nothing to do: the input itself
}

TEST(RateConverter, growing_inner_source_is_never_read_past_what_it_has) {
    class Growing : public LMemorySource {
    public:
        using LMemorySource::LMemorySource;
        bool IsGrowing() override { return true; }
        void Read(int32_t* out, int64_t frames) override {
            largest = std::max(largest, frames);
            LMemorySource::Read(out, frames);
        }
        int64_t largest = 0;
    };
    auto* inner = new Growing(Tone(440, 8000, 0.5), 8000, 1);
    LSoundSource conv(new LRateConverterSource(LSoundSource(inner), 16000, false, false));
    std::vector<int32_t> out(100);
    conv->Read(out.data(), 100);
    // Half a second at 8000 Hz is 4000 frames. The first fill asks the growing source for exactly
    // those, not a whole 8192-frame block.
    EXPECT_EQ(inner->largest, 4000);  // the remaining frames, not a whole 8192 block
    inner->Seek(4000);
    conv->Seek(0);
    inner->largest = 0;
    inner->Seek(4000);
    conv->Read(out.data(), 100);
    // With the inner source positioned at its end, the converter's reads of it are at most 64
    // frames.
    EXPECT_EQ(inner->largest, 64);  // none left: 64 frames
}

TEST(RateConverter, stereo_channels_stay_apart) {
    std::vector<int32_t> st;
    const auto l = Tone(500, 16000, 0.5), r = Tone(700, 16000, 0.5);
    for (size_t i = 0; i < l.size(); ++i)
        st.push_back(l[i]), st.push_back(r[i]);
    LSoundSource source(new LMemorySource(st, 16000, 2));
    // Converts the stereo source to 8000 Hz stereo in place.
    LAdaptSoundSource(8000, 2, source);
    const std::vector<int32_t> out = ReadAll(source);
    std::vector<int32_t> left, right;
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        left.push_back(out[i]), right.push_back(out[i + 1]);
    // Both tones lie below the 4000 Hz Nyquist limit. The 400–800 Hz search covers both
    // frequencies, so one channel leaking into the other would move the peak.
    EXPECT_NEAR(PeakFrequency(left, 1000, 2000, 8000, 400, 800), 500, 2);
    EXPECT_NEAR(PeakFrequency(right, 1000, 2000, 8000, 400, 800), 700, 2);
}

// ---- the converter's kernels: every instruction set gives the plain samples

namespace {

// espeak-ng's speech, decoded by sox to internal samples (full scale 2^19).
const std::vector<int32_t>& Speech() {
    // The speech is made once per test run and shared by every call.
    static const std::vector<int32_t> speech = [] {
        const std::string dir = MakeTempDir("speech");
        RunOk({"espeak-ng", "-w", dir + "/speech.wav", "Please send the signed letters to the typist by Friday."});
        std::vector<int32_t> s = SoxDecodeS32({dir + "/speech.wav"});
        // Shifting sox's 32-bit samples right by 12 brings them to the internal 2^19 scale.
        for (int32_t& v : s)
            v >>= 12;
        return s;
    }();
    return speech;
}

// Half a second of a signal at a rate and channel count. "loud" fills the
// whole 32-bit range in bursts, so blocks go through every scaling shift.
std::vector<int32_t> Signal(const std::string& kind, int rate, int channels) {
    // Holds rate / 2 frames, which is half a second.
    std::vector<int32_t> out(static_cast<size_t>(rate / 2) * channels);
    uint32_t seed = 12345;
    const std::vector<int32_t>& speech = Speech();
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t frame = i / channels;
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(frame) / rate;
        if (kind == "speech") {
            // Each channel reads the speech 997 frames further on, so the channels differ.
            out[i] = speech[(frame + 997 * (i % channels)) % speech.size()];
        } else if (kind == "tone") {
            out[i] = static_cast<int32_t>(524287 * 0.9 * std::sin(2 * M_PI * (440 + 330 * (i % channels)) * t));
        } else if (kind == "noise") {
            // The top 20 bits of the seed span the whole internal range.
            out[i] = static_cast<int32_t>(seed) >> 12;
        } else {
            // Every third run of 3000 frames takes the raw 32-bit seed; the other runs take seed
            // >> 20, which stays within ±2048.
            out[i] = (frame / 3000) % 3 == 0 ? static_cast<int32_t>(seed) : static_cast<int32_t>(seed) >> 20;
        }
    }
    return out;
}

// Reads the whole conversion in uneven pieces (1, 8, 31, ... frames) so the
// kernels start and stop at every kind of place.
std::vector<int32_t> ConvertWith(LResampleKernelSet set, const std::vector<int32_t>& in, int from, int to, int channels,
                                 bool* ran) {
    auto* converter = new LRateConverterSource(LSoundSource(new LMemorySource(in, from, channels)), to, false, false);
    LSoundSource source(converter);
    *ran = converter->UseKernels(set);
    std::vector<int32_t> out;
    int64_t left = source->GetLength(), piece = 1;
    while (left > 0) {
        const int64_t n = std::min(left, piece);
        std::vector<int32_t> block(static_cast<size_t>(n * channels));
        source->Read(block.data(), n);
        out.insert(out.end(), block.begin(), block.end());
        left -= n;
        // Piece sizes go 1, 8, 36, 148, 596, 2388. The next, 9556, exceeds 8192, so the cycle
        // restarts at 1.
        piece = piece * 4 + 4 > 8192 ? 1 : piece * 4 + 4;
    }
    return out;
}

}  // namespace

// 42 ordered rate pairs, 4 kinds of signal and 2 channel counts give 336 plain conversions, each
// compared against every available set.
TEST(RateConverterKernels, every_instruction_set_gives_the_plain_samples_at_every_rate_and_channel_count) {
    const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    const struct {
        LResampleKernelSet set;
        const char* name;
    } sets[] = {{LResampleKernelSet::kSse2, "SSE2"}, {LResampleKernelSet::kAvx2, "AVX2"}};
    int compared = 0;
    for (const char* kind : {"speech", "tone", "noise", "loud"}) {
        for (int from : rates) {
            for (int to : rates) {
                if (from == to) continue;
                for (int channels : {1, 2}) {
                    SCOPED_TRACE(std::string(kind) + " " + std::to_string(from) + " -> " + std::to_string(to) + ", " +
                                 std::to_string(channels) + " channel(s)");
                    const std::vector<int32_t> in = Signal(kind, from, channels);
                    bool ran = false;
                    const std::vector<int32_t> plain =
                        ConvertWith(LResampleKernelSet::kPlain, in, from, to, channels, &ran);
                    // The plain kernels are required on every machine.
                    ASSERT_TRUE(ran);
                    for (const auto& s : sets) {
                        const std::vector<int32_t> fast = ConvertWith(s.set, in, from, to, channels, &ran);
                        if (!ran) continue;  // this machine lacks the set
                        ASSERT_EQ(fast.size(), plain.size()) << s.name;
                        for (size_t i = 0; i < plain.size(); ++i)
                            ASSERT_EQ(fast[i], plain[i]) << s.name << " sample " << i;
                        ++compared;
                    }
                }
            }
        }
    }
    // The test fails if no faster set was available for any case.
    EXPECT_GT(compared, 0) << "no instruction set beside the plain one ran";
}

// Half a second each of loud noise, speech and reversed speech: 72000 stereo frames in all.
TEST(RateConverterKernels, the_history_wraps_the_same_way_in_every_set) {
    // 1.5 s of stereo at 48000 Hz: the history (32768 frames) turns over
    // several times, its overlap kept and rescaled each time.
    std::vector<int32_t> in = Signal("loud", 48000, 2);
    const std::vector<int32_t> more = Signal("speech", 48000, 2);
    in.insert(in.end(), more.begin(), more.end());
    in.insert(in.end(), more.rbegin(), more.rend());
    bool ran = false;
    const std::vector<int32_t> plain = ConvertWith(LResampleKernelSet::kPlain, in, 48000, 44100, 2, &ran);
    for (LResampleKernelSet set : {LResampleKernelSet::kSse2, LResampleKernelSet::kAvx2}) {
        const std::vector<int32_t> fast = ConvertWith(set, in, 48000, 44100, 2, &ran);
        if (ran) {
            EXPECT_EQ(fast, plain) << static_cast<int>(set);
        }
    }
}
TEST(RateConverterKernels, a_block_with_a_sample_beyond_16_bits_gives_the_plain_samples) {
    // A peak of 65535 scales the block down one bit, and 65535 rounds to
    // 32768, one past the 16-bit range: such blocks are multiplied in 32 bits,
    // the blocks between them (peak 60000) in 16 bits.
    const struct { int from, to; } rows[] = {{8000, 44100}, {44100, 16000}, {48000, 44100}, {16000, 8000}};
    for (const auto& row : rows) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to) + ", " + std::to_string(channels) +
                         " channel(s)");
            std::vector<int32_t> in(static_cast<size_t>(row.from) * channels);
            for (size_t i = 0; i < in.size(); ++i) {
                const size_t frame = i / channels;
                in[i] = static_cast<int32_t>(60000 * std::sin(2 * M_PI * 330 * static_cast<double>(frame) / row.from));
                // In even-numbered 8192-frame blocks, frames 500, 1500 and so on jump to 65535;
                // all other samples peak at 60000.
                if ((frame / 8192) % 2 == 0 && frame % 1000 == 500) in[i] = 65535;
            }
            bool ran = false;
            const std::vector<int32_t> plain =
                ConvertWith(LResampleKernelSet::kPlain, in, row.from, row.to, channels, &ran);
            for (LResampleKernelSet set : {LResampleKernelSet::kSse2, LResampleKernelSet::kAvx2}) {
                const std::vector<int32_t> fast = ConvertWith(set, in, row.from, row.to, channels, &ran);
                if (ran) {
                    EXPECT_EQ(fast, plain) << static_cast<int>(set);
                }
            }
        }
    }
}

TEST(RateConverterKernels, the_16_bit_rows_add_up_to_the_table_at_every_rate) {
    const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    for (int from : rates) {
        for (int to : rates) {
            if (from == to) continue;
            LResampleTable t;
            LBuildResampleTable(t, from, to, 63, false, false);
            // Each phase row is padded with zeros from t.taps up to kResampleRowTaps.
            std::vector<int32_t> rows(static_cast<size_t>(t.phases) * kResampleRowTaps, 0);
            for (int32_t p = 0; p < t.phases; ++p)
                std::copy_n(t.Row(p), t.taps, rows.begin() + static_cast<ptrdiff_t>(p) * kResampleRowTaps);
            std::vector<int16_t> narrow(rows.size()), excess(static_cast<size_t>(t.phases) * kResampleExcessTaps);
            // Each row is split into a 16-bit part and an excess part. The excess covers
            // kResampleExcessTaps taps starting at tap kResampleExcessFirst.
            ASSERT_TRUE(LNarrowResampleRows(rows.data(), t.phases, narrow.data(), excess.data()))
                << from << " -> " << to;
            for (int32_t p = 0; p < t.phases; ++p) {
                for (int tap = 0; tap < kResampleRowTaps; ++tap) {
                    const size_t at = static_cast<size_t>(p) * kResampleRowTaps + static_cast<size_t>(tap);
                    const int e = tap - kResampleExcessFirst;
                    const int32_t rest =
                        e >= 0 && e < kResampleExcessTaps
                            ? excess[static_cast<size_t>(p) * kResampleExcessTaps + static_cast<size_t>(e)]
                            : 0;
                    // For every tap, the 16-bit part plus any excess must give back the original
                    // coefficient. Outside the excess span, the 16-bit part alone must equal it.
                    ASSERT_EQ(narrow[at] + rest, rows[at]) << from << " -> " << to << " phase " << p << " tap " << tap;
                }
            }
        }
    }
}
