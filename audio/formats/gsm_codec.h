// GSM 06.10 full-rate speech codec (RPE-LTP, 13 kbit/s): the pure core.
//
// One frame is 160 samples (20 ms at 8 kHz) and 260 bits of parameters. The
// frame format and the quantiser tables are those of the standard, so the
// frames we write are ordinary GSM 06.10 frames that any decoder reads and we
// read any encoder's frames. From the same working samples, the short-term
// analysis (autocorrelation, Schur recursion, LAR quantisation) gives the
// standard's results to the bit; the rest follows the standard's clauses
// with stages of our own, so decoded samples are close to, not bit-identical
// with, those of the reference decoder:
// - input and output: samples come in and go out in the internal form
//   (signed 32-bit, full scale plus or minus 2^19) through a DC-removal and
//   pre-emphasis stage and a de-emphasis stage without 13-bit truncation or
//   saturation;
// - LAR decoding divides by the quantiser's A instead of multiplying by its
//   rounded inverse, and the inverse APCM folds the RPE step into one factor
//   per block; both serve the encoder's reconstruction as well;
// - the long-term predictor search and the RPE grid selection scale their
//   sums in their own way.
// A decoded frame of full-scale speech can exceed 2^19; the readers report a
// peak bound of 0xFFFE0 for that.
//
// Two packings: the 33-byte frame of headerless ".gsm" files (signature
// nibble 0xD, fields most significant bit first) and the 65-byte pair of two
// frames that WAVE format tag 49 carries (fields least significant bit first
// in one little-endian bit stream).
//
// No dependencies beyond the standard library. Every function is pure apart
// from the state it is handed; a state is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kGsmFrameSamples = 160;
inline constexpr int kGsmFrameBytes = 33;
inline constexpr int kGsmPairSamples = 320;
inline constexpr int kGsmPairBytes = 65;

// The parameters of one frame as transmitted (unsigned codes).
struct LGsmFrameParams {
    uint8_t LARc[8];  // log-area ratios: 6, 6, 5, 5, 4, 4, 3, 3 bits
    struct SubFrame {
        uint8_t Nc;       // long-term lag, 7 bits (40..120 from an encoder)
        uint8_t bc;       // long-term gain code, 2 bits
        uint8_t Mc;       // RPE grid position, 2 bits
        uint8_t xmaxc;    // block maximum, 6 bits
        uint8_t xMc[13];  // RPE pulses, 3 bits each
    } sub[4];
};

struct LGsmEncoderState {
    // Input stage: previous input sample, DC-removal remainder and the
    // previous DC-free sample (for pre-emphasis).
    int32_t prevInput = 0;
    int64_t dcRemainder = 0;
    int64_t prevDcFree = 0;
    int16_t prevLARpp[8] = {};
    int16_t u[8] = {};     // short-term analysis lattice memory
    int16_t dp[120] = {};  // past reconstructed short-term residual

    void Reset() { *this = LGsmEncoderState(); }
};

struct LGsmDecoderState {
    int16_t prevLARpp[8] = {};
    int16_t v[9] = {};       // short-term synthesis lattice memory
    int16_t drp[120] = {};   // past reconstructed short-term residual
    int16_t nrp = 40;        // last valid long-term lag
    int32_t prevOutput = 0;  // de-emphasis memory, internal scale

    void Reset() { *this = LGsmDecoderState(); }
};

// Analyses 160 samples into one frame's parameters.
void LGsmEncodeFrame(LGsmEncoderState& state, const int32_t* samples, LGsmFrameParams* params);
// Synthesises 160 samples from one frame's parameters. Any bit pattern is a
// valid frame: a lag outside 40..120 repeats the last valid one.
void LGsmDecodeFrame(LGsmDecoderState& state, const LGsmFrameParams& params, int32_t* samples);

// The 33-byte frame of ".gsm" files. Unpacking ignores the signature nibble.
void LGsmPackFrame33(const LGsmFrameParams& params, uint8_t* bytes);
void LGsmUnpackFrame33(const uint8_t* bytes, LGsmFrameParams* params);

// The 65-byte pair of WAVE tag 49: frame 1 in bits 0-259, frame 2 in bits
// 260-519 of a little-endian bit stream.
void LGsmPackPair65(const LGsmFrameParams& first, const LGsmFrameParams& second, uint8_t* bytes);
void LGsmUnpackPair65(const uint8_t* bytes, LGsmFrameParams* first, LGsmFrameParams* second);

// Two frames encoded in turn and packed as a pair; and the reverse.
void LGsmEncodePair65(LGsmEncoderState& state, const int32_t* samples, uint8_t* bytes);
void LGsmDecodePair65(LGsmDecoderState& state, const uint8_t* bytes, int32_t* samples);
