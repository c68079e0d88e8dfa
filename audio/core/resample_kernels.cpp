#include "audio/core/resample_kernels.h"

#include <algorithm>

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

int64_t Sse2Mono(LResampleRun& run, int32_t* out, int64_t frames) {
    return RunFrames<1>(run, out, frames, Sse2MonoDot());
}

int64_t Sse2Stereo(LResampleRun& run, int32_t* out, int64_t frames) {
    return RunFrames<2>(run, out, frames, Sse2StereoDot());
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
    int32_t lo = 0, hi = 0;
    for (int k = 0; k < channels; ++k) {
        int16_t* plane = planes + k * stride;
        for (int64_t f = 0; f < frames; ++f) {
            const int32_t v = interleaved[f * channels + k];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            plane[f] = static_cast<int16_t>(v);
        }
    }
    return lo >= INT16_MIN && hi <= INT16_MAX;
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
