#include "audio/formats/gsm_codec.h"

#include <algorithm>
#include <cstring>

namespace {

// ---- Tables of GSM 06.10 (clause 5.2 of the standard)

// Log-area ratio quantiser: LARc = A x LAR + B, limited to MIC..MAC.
constexpr int16_t kA[8] = {20480, 20480, 20480, 20480, 13964, 15360, 8534, 9036};
constexpr int16_t kB[8] = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
constexpr int16_t kMIC[8] = {-32, -32, -16, -16, -8, -8, -4, -4};
constexpr int16_t kMAC[8] = {31, 31, 15, 15, 7, 7, 3, 3};
// Long-term gain: decision levels (only their ratios 0.2, 0.5, 0.8 serve
// here) and the quantised gains.
constexpr int16_t kQLB[4] = {3277, 11469, 21299, 32767};
// Weighting filter impulse response (Q13).
constexpr int16_t kH[11] = {-134, -374, 0, 2054, 5741, 8192, 5741, 2054, 0, -374, -134};
// APCM normalisation factors (1 / mantissa) and inverse factors.
constexpr int16_t kNRFAC[8] = {29128, 26215, 23832, 21846, 20165, 18725, 17476, 16384};
constexpr int16_t kFAC[8] = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};

constexpr int kLarBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};
constexpr int kFields = 8 + 4 * 17;

constexpr int FieldBits(int i) {
    if (i < 8) return kLarBits[i];
    const int f = (i - 8) % 17;
    return f == 0 ? 7 : f == 1 ? 2 : f == 2 ? 2 : f == 3 ? 6 : 3;
}

// ---- 16-bit fixed-point arithmetic of the standard

inline int16_t Sat16(int32_t x) {
    return static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
}
inline int16_t Add(int32_t a, int32_t b) {
    return Sat16(a + b);
}
// a x b in Q15, truncated.
inline int16_t Mult(int32_t a, int32_t b) {
    return Sat16((a * b) >> 15);
}
// a x b in Q15, rounded; -32768 x -32768 saturates.
inline int16_t MultR(int32_t a, int32_t b) {
    return Sat16((a * b + 16384) >> 15);
}
// The same for a coefficient that is never -32768 (the reflection
// coefficients stay within +-32767): the product cannot overflow.
inline int32_t MultRCoef(int32_t coef, int32_t b) {
    return (coef * b + 16384) >> 15;
}
inline int32_t Abs16(int32_t x) {
    return x < 0 ? std::min(-x, 32767) : x;
}

// Left shift that brings a positive 32-bit value into 0x40000000..0x7FFFFFFF.
inline int Norm32(uint32_t x) {
    int n = 0;
    while (x < 0x40000000u) {
        x <<= 1;
        ++n;
    }
    return n;
}

// num / den as a Q15 fraction, for 0 <= num <= den.
inline int16_t DivQ15(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) return 0;
    if (num >= den) return 32767;
    return static_cast<int16_t>((num << 15) / den);
}

// ---- Shared by analysis and synthesis

// Decodes the log-area ratios (4.2.8 / 4.3.3). Dividing by A instead of
// multiplying by its rounded inverse keeps the reconstruction exact.
void DecodeLars(const uint8_t* LARc, int16_t* LARpp) {
    for (int i = 0; i < 8; ++i) {
        const int32_t q = (static_cast<int32_t>(LARc[i]) + kMIC[i]) * 512 - kB[i];
        LARpp[i] = Sat16(q * 32768 / kA[i]);
    }
}

// Interpolated reflection coefficients for one of the four spans of a frame
// (4.2.9): spans 0-12, 13-26, 27-39 blend the previous and the new set;
// span 40-159 uses the new set.
void SpanReflection(const int16_t* prev, const int16_t* cur, int span, int16_t* rp) {
    for (int i = 0; i < 8; ++i) {
        int32_t lar;
        switch (span) {
        case 0: lar = Add(Add(prev[i] >> 2, cur[i] >> 2), prev[i] >> 1); break;
        case 1: lar = Add(prev[i] >> 1, cur[i] >> 1); break;
        case 2: lar = Add(Add(prev[i] >> 2, cur[i] >> 2), cur[i] >> 1); break;
        default: lar = cur[i]; break;
        }
        // LAR back to a reflection coefficient (piecewise linear).
        int32_t t = Abs16(lar);
        if (t < 11059)
            t <<= 1;
        else if (t < 20070)
            t += 11059;
        else
            t = Add(t >> 2, 26112);
        rp[i] = static_cast<int16_t>(lar < 0 ? -t : t);
    }
}

constexpr int kSpanStart[5] = {0, 13, 27, 40, 160};

// Runs a short-term filter over the frame span by span with the interpolated
// coefficients, then keeps the frame's log-area ratios for the next frame.
template <typename Filter> void FilterBySpans(int16_t* prevLARpp, const uint8_t* LARc, Filter filter) {
    int16_t LARpp[8];
    DecodeLars(LARc, LARpp);
    for (int span = 0; span < 4; ++span) {
        int16_t rp[8];
        SpanReflection(prevLARpp, LARpp, span, rp);
        filter(rp, kSpanStart[span], kSpanStart[span + 1]);
    }
    std::memcpy(prevLARpp, LARpp, sizeof LARpp);
}

// Block maximum code to exponent and mantissa (4.2.15).
inline void XmaxcToExpMant(int xmaxc, int* exp, int* mant) {
    int e = xmaxc > 15 ? (xmaxc >> 3) - 1 : 0;
    int m = xmaxc - (e << 3);
    if (m == 0) {
        e = -4;
        m = 7;
    } else {
        while (m <= 7) {
            m = m << 1 | 1;
            --e;
        }
        m -= 8;
    }
    *exp = e;
    *mant = m;
}

// Inverse APCM and grid positioning (4.2.16-4.2.17 / 4.3.1): the pulse step
// is folded into one factor, so each pulse costs one rounded product.
void DecodeRpe(int xmaxc, int Mc, const uint8_t* xMc, int16_t* ep) {
    int exp, mant;
    XmaxcToExpMant(xmaxc, &exp, &mant);
    // FAC[mant] + 1 is (9 + mant) x 2048: the step of the block maximum.
    const int32_t v = ((kFAC[mant] + 1) >> (6 - exp)) - 1;
    std::fill(ep, ep + 40, int16_t(0));
    for (int i = 0; i < 13; ++i) {
        const int32_t q = (2 * static_cast<int32_t>(xMc[i]) - 7) * 4096;
        ep[Mc + 3 * i] = Sat16((q * v + 16384) >> 15);
    }
}

// ---- Analysis

// DC removal, pre-emphasis and the step from 2^19 down to the codec's 2^14.
void InputStage(LGsmEncoderState& st, const int32_t* in, int16_t* so) {
    int32_t prev = st.prevInput;
    int64_t rem = st.dcRemainder;
    int64_t prevS = st.prevDcFree;
    for (int k = 0; k < kGsmFrameSamples; ++k) {
        const int32_t x = in[k];
        const int64_t t = (static_cast<int64_t>(x) - prev) * 1024 + rem;
        const int64_t s = (t + 512) >> 10;
        rem = t - s;
        prev = x;
        const int64_t w = (s - ((880 * prevS + 512) >> 10) + 16) >> 5;
        prevS = s;
        so[k] = static_cast<int16_t>(w < -32768 ? -32768 : w > 32767 ? 32767 : w);
    }
    st.prevInput = prev;
    st.dcRemainder = rem;
    st.prevDcFree = prevS;
}

// Autocorrelation for lags 0..8 (4.2.4), as the standard computes it: a
// frame that peaks at 2^11 or more is scaled down by a power of two (with
// rounding) to about 2^11, then every product is summed exactly, so the sums
// fit 32 bits (160 products of at most 2^22, doubled). Being true
// autocorrelations, no lag exceeds lag 0 and the reflection coefficients stay
// within +-1 however quiet the frame. The working samples themselves stay
// unscaled for the filters that follow.
void Autocorrelation(const int16_t* s, int32_t* acf) {
    int32_t smax = 0;
    for (int k = 0; k < kGsmFrameSamples; ++k)
        smax = std::max(smax, Abs16(s[k]));
    const int scale = smax == 0 ? 0 : 4 - Norm32(static_cast<uint32_t>(smax) << 16);
    int16_t sc[kGsmFrameSamples];
    if (scale > 0) {
        const int32_t half = 1 << (scale - 1);
        for (int k = 0; k < kGsmFrameSamples; ++k)
            sc[k] = static_cast<int16_t>((s[k] + half) >> scale);
    } else {
        std::memcpy(sc, s, sizeof sc);
    }
    for (int k = 0; k <= 8; ++k) {
        int32_t sum = 0;
        for (int i = k; i < kGsmFrameSamples; ++i)
            sum += static_cast<int32_t>(sc[i]) * sc[i - k];
        acf[k] = sum * 2;
    }
}

// Schur recursion to eight reflection coefficients (4.2.5). Normalised by
// lag 0, every lag fits 16 bits.
void Reflection(const int32_t* L_acf, int16_t* r) {
    std::fill(r, r + 8, int16_t(0));
    if (L_acf[0] <= 0) return;
    const int n0 = Norm32(static_cast<uint32_t>(L_acf[0]));
    int16_t acf[9];
    for (int k = 0; k <= 8; ++k)
        acf[k] = static_cast<int16_t>((L_acf[k] << n0) >> 16);
    int16_t P[9], K[9];
    for (int i = 0; i <= 8; ++i)
        P[i] = acf[i];
    for (int i = 1; i <= 7; ++i)
        K[9 - i] = acf[i];
    for (int n = 1; n <= 8; ++n) {
        const int32_t absP1 = Abs16(P[1]);
        if (P[0] < absP1) return;  // the rest stay 0
        int16_t rn = DivQ15(absP1, P[0]);
        if (P[1] > 0) rn = static_cast<int16_t>(-rn);
        r[n - 1] = rn;
        if (n == 8) return;
        P[0] = Add(P[0], MultR(P[1], rn));
        for (int m = 1; m <= 8 - n; ++m) {
            P[m] = Add(P[m + 1], MultR(K[9 - m], rn));
            K[9 - m] = Add(K[9 - m], MultR(P[m + 1], rn));
        }
    }
}

// Reflection coefficients to quantised log-area ratios (4.2.6-4.2.7).
void QuantiseLars(const int16_t* r, uint8_t* LARc) {
    for (int i = 0; i < 8; ++i) {
        int32_t t = Abs16(r[i]);
        if (t < 22118)
            t >>= 1;
        else if (t < 31130)
            t -= 11059;
        else
            t = (t - 26112) << 2;
        const int32_t lar = r[i] < 0 ? -t : t;
        int32_t q = Add(Add(Mult(kA[i], lar), kB[i]), 256) >> 9;
        q = std::clamp<int32_t>(q, kMIC[i], kMAC[i]);
        LARc[i] = static_cast<uint8_t>(q - kMIC[i]);
    }
}

// Short-term analysis lattice filter over samples [k0, k1) (4.2.10).
void ShortTermAnalysis(int16_t* u, const int16_t* rp, const int16_t* s, int16_t* d, int k0, int k1) {
    for (int k = k0; k < k1; ++k) {
        int16_t di = s[k];
        int16_t sav = di;
        for (int i = 0; i < 8; ++i) {
            const int16_t ui = u[i];
            u[i] = sav;
            sav = Add(ui, MultRCoef(rp[i], di));
            di = Add(di, MultRCoef(rp[i], ui));
        }
        d[k] = di;
    }
}

// Long-term predictor lag and gain code for one sub-frame (4.2.11). The
// residual is scaled so that 40 products with the past residual fit 32 bits.
void LongTermParameters(const int16_t* d, const int16_t* dp, uint8_t* Nc, uint8_t* bc) {
    int32_t dmax = 0;
    for (int k = 0; k < 40; ++k)
        dmax = std::max(dmax, d[k] < 0 ? -int32_t(d[k]) : int32_t(d[k]));
    int s = 0;
    while (s < 6 && ((120 * dmax) >> s) > 65535)
        ++s;
    int32_t wt[40];
    for (int k = 0; k < 40; ++k)
        wt[k] = d[k] >> s;

    int32_t best = 0;
    int lag = 40;
    for (int lambda = 40; lambda <= 120; ++lambda) {
        const int16_t* past = dp + 120 - lambda;
        int32_t sum = 0;
        for (int k = 0; k < 40; ++k)
            sum += wt[k] * past[k];
        if (sum > best) {
            best = sum;
            lag = lambda;
        }
    }
    *Nc = static_cast<uint8_t>(lag);
    const int64_t R = best >> (6 - s);
    int64_t S = 0;
    const int16_t* past = dp + 120 - lag;
    for (int k = 0; k < 40; ++k) {
        const int32_t v = past[k] >> 3;
        S += v * v;
    }
    if (R <= S / 5)
        *bc = 0;
    else if (R <= S / 2)
        *bc = 1;
    else if (R <= S - S / 5)
        *bc = 2;
    else
        *bc = 3;
}

// Weighting filter, grid selection and APCM quantisation of one sub-frame's
// long-term residual e (4.2.13-4.2.15).
void RpeEncode(const int16_t* e, LGsmFrameParams::SubFrame* sf) {
    int16_t x[40];
    for (int k = 0; k < 40; ++k) {
        int32_t sum = 4096;
        for (int i = 0; i < 11; ++i) {
            const int j = k + 5 - i;
            if (j >= 0 && j < 40) sum += kH[i] * e[j];
        }
        x[k] = Sat16(sum >> 13);
    }
    int Mc = 0;
    int64_t bestEnergy = -1;
    for (int m = 0; m < 4; ++m) {
        int64_t energy = 0;
        for (int i = 0; i < 13; ++i) {
            const int32_t v = x[m + 3 * i];
            energy += (v * v) >> 2;
        }
        if (energy > bestEnergy) {
            bestEnergy = energy;
            Mc = m;
        }
    }
    int16_t xM[13];
    int32_t xmax = 0;
    for (int i = 0; i < 13; ++i) {
        xM[i] = x[Mc + 3 * i];
        xmax = std::max(xmax, Abs16(xM[i]));
    }
    int expo = 0;
    for (int32_t t = xmax >> 9; t > 0 && expo < 6; t >>= 1)
        ++expo;
    const int xmaxc = std::min(63, (xmax >> (expo + 5)) + (expo << 3));
    int exp, mant;
    XmaxcToExpMant(xmaxc, &exp, &mant);
    const int shift = 6 - exp;
    for (int i = 0; i < 13; ++i) {
        const int32_t t = ((static_cast<int32_t>(xM[i]) << shift) * kNRFAC[mant]) >> 15;
        sf->xMc[i] = static_cast<uint8_t>(std::clamp((t >> 12) + 4, 0, 7));
    }
    sf->Mc = static_cast<uint8_t>(Mc);
    sf->xmaxc = static_cast<uint8_t>(xmaxc);
}

// ---- Synthesis

// Short-term synthesis lattice filter over samples [k0, k1) (4.3.4).
void ShortTermSynthesis(int16_t* v, const int16_t* rrp, const int16_t* wt, int16_t* sr, int k0, int k1) {
    for (int k = k0; k < k1; ++k) {
        int16_t sri = wt[k];
        for (int i = 7; i >= 0; --i) {
            sri = Add(sri, -MultRCoef(rrp[i], v[i]));
            v[i + 1] = Add(v[i], MultRCoef(rrp[i], sri));
        }
        v[0] = sri;
        sr[k] = sri;
    }
}

// ---- Bit packing

void Flatten(const LGsmFrameParams& p, uint8_t* f) {
    std::memcpy(f, p.LARc, 8);
    for (int j = 0; j < 4; ++j) {
        uint8_t* o = f + 8 + 17 * j;
        o[0] = p.sub[j].Nc;
        o[1] = p.sub[j].bc;
        o[2] = p.sub[j].Mc;
        o[3] = p.sub[j].xmaxc;
        std::memcpy(o + 4, p.sub[j].xMc, 13);
    }
}

void Unflatten(const uint8_t* f, LGsmFrameParams* p) {
    std::memcpy(p->LARc, f, 8);
    for (int j = 0; j < 4; ++j) {
        const uint8_t* o = f + 8 + 17 * j;
        p->sub[j].Nc = o[0];
        p->sub[j].bc = o[1];
        p->sub[j].Mc = o[2];
        p->sub[j].xmaxc = o[3];
        std::memcpy(p->sub[j].xMc, o + 4, 13);
    }
}

struct FieldWidths {
    uint8_t bits[kFields];
    constexpr FieldWidths()
        : bits() {
        for (int i = 0; i < kFields; ++i)
            bits[i] = static_cast<uint8_t>(FieldBits(i));
    }
};
constexpr FieldWidths kWidths;

// Appends one frame's fields to a least-significant-bit-first stream.
void PutLsbFirst(const LGsmFrameParams& p, uint64_t& acc, int& nbits, uint8_t*& out) {
    uint8_t f[kFields];
    Flatten(p, f);
    for (int i = 0; i < kFields; ++i) {
        const int w = kWidths.bits[i];
        acc |= static_cast<uint64_t>(f[i] & ((1u << w) - 1)) << nbits;
        nbits += w;
        while (nbits >= 8) {
            *out++ = static_cast<uint8_t>(acc);
            acc >>= 8;
            nbits -= 8;
        }
    }
}

void GetLsbFirst(LGsmFrameParams* p, uint64_t& acc, int& nbits, const uint8_t*& in) {
    uint8_t f[kFields];
    for (int i = 0; i < kFields; ++i) {
        const int w = kWidths.bits[i];
        while (nbits < w) {
            acc |= static_cast<uint64_t>(*in++) << nbits;
            nbits += 8;
        }
        f[i] = static_cast<uint8_t>(acc & ((1u << w) - 1));
        acc >>= w;
        nbits -= w;
    }
    Unflatten(f, p);
}

}  // namespace

void LGsmEncodeFrame(LGsmEncoderState& st, const int32_t* samples, LGsmFrameParams* params) {
    int16_t so[kGsmFrameSamples];
    InputStage(st, samples, so);

    int32_t acf[9];
    Autocorrelation(so, acf);
    int16_t r[8];
    Reflection(acf, r);
    QuantiseLars(r, params->LARc);

    int16_t d[kGsmFrameSamples];
    FilterBySpans(st.prevLARpp, params->LARc,
                  [&](const int16_t* rp, int k0, int k1) { ShortTermAnalysis(st.u, rp, so, d, k0, k1); });

    for (int j = 0; j < 4; ++j) {
        LGsmFrameParams::SubFrame& sf = params->sub[j];
        const int16_t* dj = d + 40 * j;
        LongTermParameters(dj, st.dp, &sf.Nc, &sf.bc);

        // Long-term analysis filter (4.2.12).
        const int16_t bp = kQLB[sf.bc];
        const int16_t* past = st.dp + 120 - sf.Nc;
        int16_t dpp[40], e[40];
        for (int k = 0; k < 40; ++k) {
            dpp[k] = MultR(bp, past[k]);
            e[k] = Add(dj[k], -dpp[k]);
        }
        RpeEncode(e, &sf);

        // What the decoder will reconstruct becomes the past residual (4.2.18).
        int16_t ep[40];
        DecodeRpe(sf.xmaxc, sf.Mc, sf.xMc, ep);
        std::memmove(st.dp, st.dp + 40, 80 * sizeof(int16_t));
        for (int k = 0; k < 40; ++k)
            st.dp[80 + k] = Add(ep[k], dpp[k]);
    }
}

void LGsmDecodeFrame(LGsmDecoderState& st, const LGsmFrameParams& params, int32_t* samples) {
    int16_t wt[kGsmFrameSamples];
    for (int j = 0; j < 4; ++j) {
        const LGsmFrameParams::SubFrame& sf = params.sub[j];
        int16_t erp[40];
        DecodeRpe(sf.xmaxc & 63, sf.Mc & 3, sf.xMc, erp);
        const int Nr = (sf.Nc >= 40 && sf.Nc <= 120) ? sf.Nc : st.nrp;
        st.nrp = static_cast<int16_t>(Nr);
        const int16_t brp = kQLB[sf.bc & 3];
        const int16_t* past = st.drp + 120 - Nr;
        int16_t* cur = wt + 40 * j;
        // Long-term synthesis (4.3.2): lags of 40 and more read only the past.
        for (int k = 0; k < 40; ++k)
            cur[k] = Add(erp[k], MultR(brp, past[k]));
        std::memmove(st.drp, st.drp + 40, 80 * sizeof(int16_t));
        std::memcpy(st.drp + 80, cur, 40 * sizeof(int16_t));
    }

    int16_t sr[kGsmFrameSamples];
    FilterBySpans(st.prevLARpp, params.LARc,
                  [&](const int16_t* rrp, int k0, int k1) { ShortTermSynthesis(st.v, rrp, wt, sr, k0, k1); });

    // De-emphasis and the step up to the internal scale, without truncation.
    int64_t y = st.prevOutput;
    for (int k = 0; k < kGsmFrameSamples; ++k) {
        y = ((880 * y + 512) >> 10) + static_cast<int64_t>(sr[k]) * 32;
        samples[k] = static_cast<int32_t>(y);
    }
    st.prevOutput = static_cast<int32_t>(y);
}

void LGsmPackFrame33(const LGsmFrameParams& params, uint8_t* bytes) {
    uint8_t f[kFields];
    Flatten(params, f);
    uint64_t acc = 0xD;
    int nbits = 4;
    uint8_t* out = bytes;
    for (int i = 0; i < kFields; ++i) {
        const int w = kWidths.bits[i];
        acc = (acc << w) | (f[i] & ((1u << w) - 1));
        nbits += w;
        while (nbits >= 8) {
            *out++ = static_cast<uint8_t>(acc >> (nbits - 8));
            nbits -= 8;
        }
    }
}

void LGsmUnpackFrame33(const uint8_t* bytes, LGsmFrameParams* params) {
    uint8_t f[kFields];
    uint64_t acc = bytes[0];
    int nbits = 4;  // the signature nibble is skipped
    const uint8_t* in = bytes + 1;
    for (int i = 0; i < kFields; ++i) {
        const int w = kWidths.bits[i];
        while (nbits < w) {
            acc = (acc << 8) | *in++;
            nbits += 8;
        }
        f[i] = static_cast<uint8_t>((acc >> (nbits - w)) & ((1u << w) - 1));
        nbits -= w;
    }
    Unflatten(f, params);
}

void LGsmPackPair65(const LGsmFrameParams& first, const LGsmFrameParams& second, uint8_t* bytes) {
    uint64_t acc = 0;
    int nbits = 0;
    uint8_t* out = bytes;
    PutLsbFirst(first, acc, nbits, out);
    PutLsbFirst(second, acc, nbits, out);
}

void LGsmUnpackPair65(const uint8_t* bytes, LGsmFrameParams* first, LGsmFrameParams* second) {
    uint64_t acc = 0;
    int nbits = 0;
    const uint8_t* in = bytes;
    GetLsbFirst(first, acc, nbits, in);
    GetLsbFirst(second, acc, nbits, in);
}

void LGsmEncodePair65(LGsmEncoderState& state, const int32_t* samples, uint8_t* bytes) {
    LGsmFrameParams a, b;
    LGsmEncodeFrame(state, samples, &a);
    LGsmEncodeFrame(state, samples + kGsmFrameSamples, &b);
    LGsmPackPair65(a, b, bytes);
}

void LGsmDecodePair65(LGsmDecoderState& state, const uint8_t* bytes, int32_t* samples) {
    LGsmFrameParams a, b;
    LGsmUnpackPair65(bytes, &a, &b);
    LGsmDecodeFrame(state, a, samples);
    LGsmDecodeFrame(state, b, samples + kGsmFrameSamples);
}
