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

}  // namespace

// Mono frames two at a time: the four half sums of a pair are folded in one
// go; a frame left over goes through the shared loop.
int64_t LResampleMonoAvx2(LResampleRun& run, int32_t* out, int64_t frames) {
    const int32_t* const history = run.history;
    const int32_t* const rows = run.rows;
    const int32_t* const rowOf = run.rowOf;
    const int64_t end = run.historyFrames, phases = run.phases, whole = run.stepWhole, part = run.stepPart;
    const uint32_t rounding = run.rounding;
    const int outputShift = run.outputShift;
    const bool doubleOutput = run.doubleOutput;
    int64_t position = run.readPosition, phase = run.phase, f = 0;
    auto step = [&](int64_t& p, int64_t& ph) {
        ph += part;
        p += whole;
        if (ph >= phases) {
            ph -= phases;
            ++p;
        }
    };
    auto halves = [](const int32_t* x, const int32_t* c) {
        __m256i a = _mm256_mullo_epi32(Load8(x), Load8(c));
        __m256i b = _mm256_mullo_epi32(Load8(x + 32), Load8(c + 32));
        for (int t = 8; t < 32; t += 8) {
            a = _mm256_add_epi32(a, _mm256_mullo_epi32(Load8(x + t), Load8(c + t)));
            b = _mm256_add_epi32(b, _mm256_mullo_epi32(Load8(x + 32 + t), Load8(c + 32 + t)));
        }
        return _mm256_hadd_epi32(a, b);  // pairs of a and b in each 128-bit lane
    };
    while (f + 1 < frames && position < end) {
        int64_t nextPosition = position, nextPhase = phase;
        step(nextPosition, nextPhase);
        if (nextPosition >= end) break;
        const __m256i p0 = halves(history + position, rows + static_cast<int64_t>(rowOf[phase]) * kResampleRowTaps);
        const __m256i p1 =
            halves(history + nextPosition, rows + static_cast<int64_t>(rowOf[nextPhase]) * kResampleRowTaps);
        // (a0, b0, a1, b1) after folding the lanes and the pairs.
        const __m256i both = _mm256_hadd_epi32(p0, p1);
        const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
        out[f] = FinishSample(static_cast<uint32_t>(_mm_cvtsi128_si32(s)),
                              static_cast<uint32_t>(_mm_extract_epi32(s, 1)), rounding, outputShift, doubleOutput);
        out[f + 1] = FinishSample(static_cast<uint32_t>(_mm_extract_epi32(s, 2)),
                                  static_cast<uint32_t>(_mm_extract_epi32(s, 3)), rounding, outputShift, doubleOutput);
        f += 2;
        position = nextPosition;
        phase = nextPhase;
        step(position, phase);
    }
    run.readPosition = position;
    run.phase = phase;
    return f + RunFrames<1>(run, out + f, frames - f, Avx2MonoDot());
}

int64_t LResampleStereoAvx2(LResampleRun& run, int32_t* out, int64_t frames) {
    return RunFrames<2>(run, out, frames, Avx2StereoDot());
}

#endif
