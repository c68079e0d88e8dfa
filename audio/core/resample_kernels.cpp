#include "audio/core/resample_kernels.h"

#include <algorithm>
#include <type_traits>

#include "audio/core/resample_loop.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define VD_RESAMPLE_X86 1
#endif

// Defined in resample_kernels_avx2.cpp, which is built for AVX2.
#if VD_RESAMPLE_X86
int64_t LResampleMonoAvx2(LResampleRun& run, int32_t* out, int64_t frames);
int64_t LResampleStereoAvx2(LResampleRun& run, int32_t* out, int64_t frames);
#endif

namespace {

// Plain C++: one multiply-add per tap and channel.
template <int Channels> struct PlainDot {
    void operator()(const int32_t* x, const int32_t* c, uint32_t* first, uint32_t* second) const {
        for (int k = 0; k < Channels; ++k) {
            uint32_t s1 = 0, s2 = 0;
            for (int t = 0; t < 32; ++t)
                s1 += static_cast<uint32_t>(x[t * Channels + k]) * static_cast<uint32_t>(c[t]);
            for (int t = 32; t < kResampleRowTaps; ++t)
                s2 += static_cast<uint32_t>(x[t * Channels + k]) * static_cast<uint32_t>(c[t]);
            first[k] = s1;
            second[k] = s2;
        }
    }
};

template <int Channels> int64_t PlainKernel(LResampleRun& run, int32_t* out, int64_t frames) {
    return RunFrames<Channels>(run, out, frames, PlainDot<Channels>());
}

#if VD_RESAMPLE_X86

// The low 32 bits of each lane's product; SSE2 has only the 32x32->64
// multiply of the even lanes.
inline __m128i MulLow32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline __m128i Load(const int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sum of the four lanes, wrapping.
inline uint32_t SumLanes(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

struct Sse2MonoDot {
    void operator()(const int32_t* x, const int32_t* c, uint32_t* first, uint32_t* second) const {
        __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
        for (int t = 0; t < 32; t += 4) {
            a = _mm_add_epi32(a, MulLow32(Load(x + t), Load(c + t)));
            b = _mm_add_epi32(b, MulLow32(Load(x + 32 + t), Load(c + 32 + t)));
        }
        first[0] = SumLanes(a);
        second[0] = SumLanes(b);
    }
};

// Interleaved left/right: each coefficient is used twice in a row, so the
// even lanes gather the left channel and the odd lanes the right.
struct Sse2StereoDot {
    void operator()(const int32_t* x, const int32_t* c, uint32_t* first, uint32_t* second) const {
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            __m128i acc = _mm_setzero_si128();
            for (int t = 32 * h; t < 32 * h + 32; t += 4) {
                const __m128i c4 = Load(c + t);
                acc = _mm_add_epi32(acc, MulLow32(Load(x + 2 * t), _mm_unpacklo_epi32(c4, c4)));
                acc = _mm_add_epi32(acc, MulLow32(Load(x + 2 * t + 4), _mm_unpackhi_epi32(c4, c4)));
            }
            halves[h] = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
        }
        first[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(halves[0]));
        first[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(halves[0], 1)));
        second[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(halves[1]));
        second[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(halves[1], 1)));
    }
};

// ---- 16-bit multiplies (see resample_kernels.h)

inline __m128i Load(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i Load4(const int16_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Lane sums of four vectors: (sum of v0, sum of v1, sum of v2, sum of v3).
inline __m128i SumLanes4(__m128i v0, __m128i v1, __m128i v2, __m128i v3) {
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(v0, v1), _mm_unpackhi_epi32(v0, v1));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(v2, v3), _mm_unpackhi_epi32(v2, v3));
    return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
}

// One channel's window against one narrow row: (first half, second half).
inline void NarrowHalves(const int16_t* x, const int16_t* c, __m128i& first, __m128i& second) {
    __m128i a = _mm_madd_epi16(Load(x), Load(c)), b = _mm_madd_epi16(Load(x + 32), Load(c + 32));
    for (int t = 8; t < 32; t += 8) {
        a = _mm_add_epi32(a, _mm_madd_epi16(Load(x + t), Load(c + t)));
        b = _mm_add_epi32(b, _mm_madd_epi16(Load(x + 32 + t), Load(c + 32 + t)));
    }
    first = a;
    second = b;
}

// The centre taps' excess of two windows, from their frames 30 to 33,
// against e, the excess values of their rows: (first, second) of each.
inline __m128i Excess(const int16_t* x0, const int16_t* x1, __m128i e) {
    return _mm_madd_epi16(_mm_unpacklo_epi64(Load4(x0 + kResampleExcessFirst), Load4(x1 + kResampleExcessFirst)), e);
}

// Four samples from the half sums (first, second, first, second) of two
// pairs of windows, rounded and scaled as FinishSample does.
inline void StoreFour(int32_t* out, __m128i low, __m128i high, const Cursor& c) {
    low = _mm_shuffle_epi32(_mm_srai_epi32(low, 1), _MM_SHUFFLE(3, 1, 2, 0));  // (f0, f1, s0, s1)
    high = _mm_shuffle_epi32(_mm_srai_epi32(high, 1), _MM_SHUFFLE(3, 1, 2, 0));
    __m128i s = _mm_add_epi32(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
    s = _mm_add_epi32(s, _mm_set1_epi32(static_cast<int32_t>(c.rounding)));
    s = _mm_sra_epi32(s, _mm_cvtsi32_si128(c.outputShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), c.doubleOutput ? _mm_slli_epi32(s, 1) : s);
}

// Mono, four frames at a time.
int64_t NarrowMono(LResampleRun& run, int32_t* out, int64_t frames) {
    Cursor c(run);
    const int16_t* const x = run.narrowHistory;
    const int16_t* const rows = run.narrowRows;
    const int16_t* const excess = run.narrowExcess;
    const int64_t f = RunBatches<1, 4>(c, out, frames, [&](const int64_t* at, int64_t row, int32_t* to) {
        __m128i first[4], second[4];
        for (int i = 0; i < 4; ++i)
            NarrowHalves(x + at[i], rows + (row + i) * kResampleRowTaps, first[i], second[i]);
        const int16_t* e = excess + row * kResampleExcessTaps;
        StoreFour(
            to,
            _mm_add_epi32(SumLanes4(first[0], second[0], first[1], second[1]), Excess(x + at[0], x + at[1], Load(e))),
            _mm_add_epi32(SumLanes4(first[2], second[2], first[3], second[3]),
                          Excess(x + at[2], x + at[3], Load(e + 2 * kResampleExcessTaps))),
            c);
    });
    c.Save(run);
    return f;
}

// Stereo, two frames at a time: each row is loaded once for both planes.
int64_t NarrowStereo(LResampleRun& run, int32_t* out, int64_t frames) {
    Cursor c(run);
    const int16_t* const left = run.narrowHistory;
    const int16_t* const right = run.narrowHistory + run.narrowStride;
    const int16_t* const rows = run.narrowRows;
    const int16_t* const excess = run.narrowExcess;
    const int64_t f = RunBatches<2, 2>(c, out, frames, [&](const int64_t* at, int64_t row, int32_t* to) {
        __m128i sums[2];
        for (int i = 0; i < 2; ++i) {
            const int16_t* r = rows + (row + i) * kResampleRowTaps;
            __m128i lFirst, lSecond, rFirst, rSecond;
            NarrowHalves(left + at[i], r, lFirst, lSecond);
            NarrowHalves(right + at[i], r, rFirst, rSecond);
            const __m128i e = Load4(excess + (row + i) * kResampleExcessTaps);
            sums[i] = _mm_add_epi32(SumLanes4(lFirst, lSecond, rFirst, rSecond),
                                    Excess(left + at[i], right + at[i], _mm_unpacklo_epi64(e, e)));
        }
        StoreFour(to, sums[0], sums[1], c);
    });
    c.Save(run);
    return f;
}

// The batches first; the frames left over before the history's end go
// through the shared loop one at a time.
int64_t Sse2Mono(LResampleRun& run, int32_t* out, int64_t frames) {
    const int64_t f = run.narrowHistory ? NarrowMono(run, out, frames) : 0;
    return f + RunFrames<1>(run, out + f, frames - f, Sse2MonoDot());
}

int64_t Sse2Stereo(LResampleRun& run, int32_t* out, int64_t frames) {
    const int64_t f = run.narrowHistory ? NarrowStereo(run, out, frames) : 0;
    return f + RunFrames<2>(run, out + f * 2, frames - f, Sse2StereoDot());
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

}  // namespace

bool LNarrowResampleRows(const int32_t* rows, int64_t count, int16_t* narrow, int16_t* excess) {
    for (int64_t r = 0; r < count; ++r) {
        const int32_t* row = rows + r * kResampleRowTaps;
        int16_t* to = narrow + r * kResampleRowTaps;
        int16_t* rest = excess + r * kResampleExcessTaps;
        std::fill_n(rest, kResampleExcessTaps, int16_t{0});
        for (int t = 0; t < kResampleRowTaps; ++t) {
            const int32_t kept = std::clamp<int32_t>(row[t], INT16_MIN, INT16_MAX);
            const int64_t over = static_cast<int64_t>(row[t]) - kept;
            if (over != 0) {
                if (t != kResampleExcessFirst + 1 && t != kResampleExcessFirst + 2) return false;
                if (over < INT16_MIN || over > INT16_MAX) return false;
                rest[t - kResampleExcessFirst] = static_cast<int16_t>(over);
            }
            to[t] = static_cast<int16_t>(kept);
        }
    }
    return true;
}

bool LNarrowResampleHistory(const int32_t* interleaved, int64_t frames, int channels, int16_t* planes, int64_t stride) {
    // A sample fits when its bits from 15 up all equal its sign; outside
    // gathers the differences. The stride is a constant for one and two
    // channels, so those loops vectorise.
    int32_t outside = 0;
    auto narrow = [&](auto step, int k) {
        const int32_t* from = interleaved + k;
        int16_t* plane = planes + k * stride;
        for (int64_t f = 0; f < frames; ++f) {
            const int32_t v = from[f * step];
            outside |= (v >> 15) ^ (v >> 31);
            plane[f] = static_cast<int16_t>(v);
        }
    };
    for (int k = 0; k < channels; ++k) {
        if (channels == 1)
            narrow(std::integral_constant<int, 1>(), k);
        else if (channels == 2)
            narrow(std::integral_constant<int, 2>(), k);
        else
            narrow(channels, k);
    }
    return outside == 0;
}

LResampleKernel LGetResampleKernel(int channels, LResampleKernelSet set) {
    if (channels != 1 && channels != 2) return nullptr;
    const bool mono = channels == 1;
    switch (set) {
    case LResampleKernelSet::kPlain: return mono ? PlainKernel<1> : PlainKernel<2>;
#if VD_RESAMPLE_X86
    case LResampleKernelSet::kSse2: return mono ? Sse2Mono : Sse2Stereo;
    case LResampleKernelSet::kAvx2:
        if (!HasAvx2()) return nullptr;
        return mono ? LResampleMonoAvx2 : LResampleStereoAvx2;
#else
    default: return nullptr;
#endif
    }
    return nullptr;
}

LResampleKernelSet LBestResampleKernelSet() {
#if VD_RESAMPLE_X86
    return HasAvx2() ? LResampleKernelSet::kAvx2 : LResampleKernelSet::kSse2;
#else
    return LResampleKernelSet::kPlain;
#endif
}
