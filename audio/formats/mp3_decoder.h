// The MPEG audio Layer III decoder: MPEG-1, MPEG-2 (low sampling
// frequencies) and MPEG-2.5; mono, stereo, dual channel and joint stereo
// (middle/side and intensity); long, short and mixed blocks; the bit
// reservoir. Single-precision floating point.
//
// One decoder per stream, owned by LMpegSoundSource (mp3_reader.h) or by a
// test, fuzz target or benchmark; it is used by one thread at a time. It reads
// frames itself from an LMpegByteInput. Output samples are interleaved i32 at
// the program's full scale of plus or minus 2^19, truncated toward zero and
// not clipped (a loud stream can exceed 2^19; only values beyond the i32
// range, which only damaged data produce, are held at the i32 limits).
#pragma once

#include <cstdint>
#include <memory>

#include "audio/formats/mp3_frame_header.h"

// Which transforms the decoder runs. kFast (the default): a fast 32-point DCT
// for the synthesis over a granule's 18 time samples at once and the block
// transforms of eight subbands side by side, built for AVX2 as well and
// chosen at run time. kPlain: the same, baseline instructions only (identical
// samples). kDirect: the plain synthesis matrix product and per-subband
// transforms, kept as the reference the fast path is checked against (the
// samples agree within one unit).
enum class LMpegKernels { kFast, kPlain, kDirect };

class LMpegLayer3Decoder {
public:
    // The stream's version, sample-rate index and mono-or-not are fixed by its
    // first frame; frames that differ are passed over.
    explicit LMpegLayer3Decoder(const LMpegFrameHeader& firstFrame, LMpegKernels kernels = LMpegKernels::kFast);
    ~LMpegLayer3Decoder();

    LMpegLayer3Decoder(const LMpegLayer3Decoder&) = delete;
    LMpegLayer3Decoder& operator=(const LMpegLayer3Decoder&) = delete;

    int Channels() const;
    int SamplesPerFrame() const;

    // Finds the next frame from the input's offset and decodes it into
    // samples (SamplesPerFrame() x Channels() values). Frames that cannot be
    // decoded because their reservoir bytes were never read (the start of the
    // stream, after a seek or damage) are passed over and counted in *passed.
    // False at the end of the stream (no further frame, or a truncated one).
    bool DecodeFrame(LMpegByteInput& input, int32_t* samples, int64_t* passed);

    // Finds the next frame and steps over it without decoding.
    bool WalkFrame(LMpegByteInput& input);

    // Clears the overlap buffers, the synthesis history and the reservoir.
    void Reset();

    // The frame last found, where its header began and where the next begins.
    const LMpegFrameHeader& CurrentHeader() const;
    uint64_t CurrentFrameOffset() const;
    uint64_t NextFrameOffset() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};
