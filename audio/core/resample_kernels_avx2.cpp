// The rate converter's AVX2 kernels. This file alone is built with AVX2
// enabled; it runs only where the processor reports AVX2.
#include "audio/core/resample_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "audio/core/resample_loop.h"

int64_t LResampleMonoAvx2(LResampleRun& run, int32_t* out, int64_t frames);
int64_t LResampleStereoAvx2(LResampleRun& run, int32_t* out, int64_t frames);

namespace {

inline __m256i Load8(const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline __m256i Load16(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Four 16-bit values.
inline __m128i Load4(const int16_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline __m256i Join(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// ---- 16-bit multiplies

// One channel's window against one narrow row: the first half's products in
// first, the second half's in second, two taps a lane.
inline void NarrowHalves(const int16_t* x, const int16_t* c, __m256i& first, __m256i& second) {
    first =
        _mm256_add_epi32(_mm256_madd_epi16(Load16(x), Load16(c)), _mm256_madd_epi16(Load16(x + 16), Load16(c + 16)));
    second = _mm256_add_epi32(_mm256_madd_epi16(Load16(x + 32), Load16(c + 32)),
                              _mm256_madd_epi16(Load16(x + 48), Load16(c + 48)));
}

// The centre taps' excess of four windows, from their frames 30 to 33,
// against e, the excess values of their four rows: (first, second) of each.
inline __m256i Excess(const int16_t* x0, const int16_t* x1, const int16_t* x2, const int16_t* x3, __m256i e) {
    const int f = kResampleExcessFirst;
    const __m256i x =
        Join(_mm_unpacklo_epi64(Load4(x0 + f), Load4(x1 + f)), _mm_unpacklo_epi64(Load4(x2 + f), Load4(x3 + f)));
    return _mm256_madd_epi16(x, e);
}

// Folds the eight-lane sums (v0, v1) and (v2, v3) of hadd(hadd(...)) form,
// [s0 s1 s2 s3 | s0 s1 s2 s3] partials each, to [s of v01 | s of v23].
inline __m256i FoldLanes(__m256i v01, __m256i v23) {
    return _mm256_add_epi32(_mm256_permute2x128_si256(v01, v23, 0x20), _mm256_permute2x128_si256(v01, v23, 0x31));
}

// Four samples from their half sums (first, second, first, second | ...)
// and the excess of the same lanes, rounded and scaled as FinishSample does.
inline void StoreFour(int32_t* out, __m256i halves, __m256i excess, const Cursor& c) {
    __m256i h = _mm256_add_epi32(halves, excess);
    h = _mm256_srai_epi32(h, 1);
    h = _mm256_hadd_epi32(h, h);  // (s0, s1, s0, s1 | s2, s3, s2, s3)
    __m128i s = _mm256_castsi256_si128(_mm256_permute4x64_epi64(h, 0x08));
    s = _mm_add_epi32(s, _mm_set1_epi32(static_cast<int32_t>(c.rounding)));
    s = _mm_sra_epi32(s, _mm_cvtsi32_si128(c.outputShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), c.doubleOutput ? _mm_slli_epi32(s, 1) : s);
}

// The run's narrow copy.
struct Narrow {
    const int16_t* planes;
    int64_t stride;
    const int16_t* rows;
    const int16_t* excess;

    explicit Narrow(const LResampleRun& run)
        : planes(run.narrowHistory),
          stride(run.narrowStride),
          rows(run.narrowRows),
          excess(run.narrowExcess) {}
    const int16_t* Row(int64_t row) const { return rows + row * kResampleRowTaps; }
    const int16_t* Excess(int64_t row) const { return excess + row * kResampleExcessTaps; }
};

// Mono, four frames at a time.
int64_t NarrowMono(LResampleRun& run, int32_t* out, int64_t frames) {
    Cursor c(run);
    const Narrow n(run);
    const int16_t* const x = n.planes;
    const int64_t f = RunBatches<1, 4>(c, out, frames, [&](const int64_t* at, int64_t row, int32_t* to) {
        __m256i pairs[4];
        for (int i = 0; i < 4; ++i) {
            __m256i first, second;
            NarrowHalves(x + at[i], n.Row(row + i), first, second);
            pairs[i] = _mm256_hadd_epi32(first, second);
        }
        StoreFour(to, FoldLanes(_mm256_hadd_epi32(pairs[0], pairs[1]), _mm256_hadd_epi32(pairs[2], pairs[3])),
                  Excess(x + at[0], x + at[1], x + at[2], x + at[3], Load16(n.Excess(row))), c);
    });
    c.Save(run);
    return f;
}

// Stereo, two frames at a time: each row is loaded once for both planes.
int64_t NarrowStereo(LResampleRun& run, int32_t* out, int64_t frames) {
    Cursor c(run);
    const Narrow n(run);
    const int16_t* const left = n.planes;
    const int16_t* const right = n.planes + n.stride;
    const int64_t f = RunBatches<2, 2>(c, out, frames, [&](const int64_t* at, int64_t row, int32_t* to) {
        __m256i sums[2];
        for (int i = 0; i < 2; ++i) {
            __m256i lFirst, lSecond, rFirst, rSecond;
            NarrowHalves(left + at[i], n.Row(row + i), lFirst, lSecond);
            NarrowHalves(right + at[i], n.Row(row + i), rFirst, rSecond);
            sums[i] = _mm256_hadd_epi32(_mm256_hadd_epi32(lFirst, lSecond), _mm256_hadd_epi32(rFirst, rSecond));
        }
        // Each row's excess values twice, for the left and the right plane.
        const __m256i e = _mm256_permute4x64_epi64(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(n.Excess(row)))), 0x50);
        StoreFour(to, FoldLanes(sums[0], sums[1]), Excess(left + at[0], right + at[0], left + at[1], right + at[1], e),
                  c);
    });
    c.Save(run);
    return f;
}

// ---- 32-bit multiplies

struct Avx2MonoDot {
    void operator()(const int32_t* x, const int32_t* c, uint32_t* first, uint32_t* second) const {
        __m256i a = _mm256_mullo_epi32(Load8(x), Load8(c));
        __m256i b = _mm256_mullo_epi32(Load8(x + 32), Load8(c + 32));
        for (int t = 8; t < 32; t += 8) {
            a = _mm256_add_epi32(a, _mm256_mullo_epi32(Load8(x + t), Load8(c + t)));
            b = _mm256_add_epi32(b, _mm256_mullo_epi32(Load8(x + 32 + t), Load8(c + 32 + t)));
        }
        // Both halves folded together: pairs, then the two 128-bit lanes,
        // then pairs again leave (a, b, a, b).
        const __m256i pairs = _mm256_hadd_epi32(a, b);
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        s = _mm_hadd_epi32(s, s);
        first[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
        second[0] = static_cast<uint32_t>(_mm_extract_epi32(s, 1));
    }
};

// Interleaved left/right: each coefficient is spread to two neighbouring
// lanes, so the even lanes gather the left channel and the odd lanes the right.
// Eight coefficients are loaded at once and spread into two vectors; the
// loop is written out so that the four sums stay in registers.
struct Avx2StereoDot {
    void operator()(const int32_t* x, const int32_t* c, uint32_t* first, uint32_t* second) const {
        const __m256i low = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
        const __m256i high = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
        auto half = [&](int from) {
            __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
#pragma GCC unroll 4
            for (int t = from; t < from + 32; t += 8) {
                const __m256i c8 = Load8(c + t);
                a = _mm256_add_epi32(a, _mm256_mullo_epi32(Load8(x + 2 * t), _mm256_permutevar8x32_epi32(c8, low)));
                b = _mm256_add_epi32(b,
                                     _mm256_mullo_epi32(Load8(x + 2 * t + 8), _mm256_permutevar8x32_epi32(c8, high)));
            }
            const __m256i sum = _mm256_add_epi32(a, b);
            return _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        };
        const __m128i h0 = half(0), h1 = half(32);
        // (left, right, left, right) of each half, folded to (l1, r1, l2, r2).
        const __m128i s = _mm_add_epi32(_mm_unpacklo_epi64(h0, h1), _mm_unpackhi_epi64(h0, h1));
        first[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
        first[1] = static_cast<uint32_t>(_mm_extract_epi32(s, 1));
        second[0] = static_cast<uint32_t>(_mm_extract_epi32(s, 2));
        second[1] = static_cast<uint32_t>(_mm_extract_epi32(s, 3));
    }
};

// Mono frames two at a time: the four half sums of a pair are folded in one
// go.
int64_t WideMono(LResampleRun& run, int32_t* out, int64_t frames) {
    Cursor c(run);
    auto halves = [](const int32_t* x, const int32_t* r) {
        __m256i a = _mm256_mullo_epi32(Load8(x), Load8(r));
        __m256i b = _mm256_mullo_epi32(Load8(x + 32), Load8(r + 32));
        for (int t = 8; t < 32; t += 8) {
            a = _mm256_add_epi32(a, _mm256_mullo_epi32(Load8(x + t), Load8(r + t)));
            b = _mm256_add_epi32(b, _mm256_mullo_epi32(Load8(x + 32 + t), Load8(r + 32 + t)));
        }
        return _mm256_hadd_epi32(a, b);  // pairs of a and b in each 128-bit lane
    };
    const int64_t f = RunBatches<1, 2>(c, out, frames, [&](const int64_t* at, int64_t row, int32_t* to) {
        // (a0, b0, a1, b1) after folding the lanes and the pairs.
        const __m256i both = _mm256_hadd_epi32(halves(c.history + at[0], c.rows + row * kResampleRowTaps),
                                               halves(c.history + at[1], c.rows + (row + 1) * kResampleRowTaps));
        const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
        to[0] = FinishSample(static_cast<uint32_t>(_mm_cvtsi128_si32(s)),
                             static_cast<uint32_t>(_mm_extract_epi32(s, 1)), c.rounding, c.outputShift, c.doubleOutput);
        to[1] = FinishSample(static_cast<uint32_t>(_mm_extract_epi32(s, 2)),
                             static_cast<uint32_t>(_mm_extract_epi32(s, 3)), c.rounding, c.outputShift, c.doubleOutput);
    });
    c.Save(run);
    return f;
}

}  // namespace

// The batches first; the frames left over before the history's end go
// through the shared loop one at a time.
int64_t LResampleMonoAvx2(LResampleRun& run, int32_t* out, int64_t frames) {
    const int64_t f = run.narrowHistory ? NarrowMono(run, out, frames) : WideMono(run, out, frames);
    return f + RunFrames<1>(run, out + f, frames - f, Avx2MonoDot());
}

int64_t LResampleStereoAvx2(LResampleRun& run, int32_t* out, int64_t frames) {
    const int64_t f = run.narrowHistory ? NarrowStereo(run, out, frames) : 0;
    return f + RunFrames<2>(run, out + f * 2, frames - f, Avx2StereoDot());
}

#endif
