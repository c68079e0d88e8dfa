// The DS2 dictation file decoder: digital dictation recorders store speech as
// 512-byte blocks of code-excited linear prediction frames (mode 0 at 12000
// Hz, mode 6 at 16000 Hz). LDecodeDssFile copies the recording to a private
// temporary file, decodes it block by block into a headerless mono 16-bit
// ".raw" file beside it, and tells the caller its path and rate; the
// open-by-type code then opens that file.
//
// Runs on the thread of its task context (status lines, progress after each
// block, cancellation between blocks). Results: 0 when at least one audio
// block was decoded (a cancel or a bad block later in the file keeps what was
// decoded so far), 2 otherwise with request.failure saying why. The decoder
// needs the table file described in ds2_tables.h; without it the open fails
// with a message naming the missing file.
#pragma once

#include <cstdint>
#include <string>

#include "audio/formats/ds2_tables.h"
#include "foundation/result.h"

class LTaskContext;

struct LDssDecodeRequest {
    std::string sourcePath;
    std::string outputPath;  // set by the decoder: the ".raw" file
    int32_t sampleRate = 0;  // set by the decoder: 12000 or 16000
    LKeptResult failure;     // why the decode failed
    std::string tableFile;   // empty: the resources folder's table file
};

LResult LDecodeDssFile(LTaskContext& task, LDssDecodeRequest& request);

// The per-mode coding parameters.
struct LDssModeParams {
    int mode;
    int frameBytes;
    int32_t sampleRate;
    int samplesPerFrame;
    int subframeLength;
    int coefficientCount;
    const uint8_t* coefficientBits;
    int minLag, maxLag;
    int relativeWindow;
    int gainBits;
    int positionBits;
    int pulses;
    uint64_t positionLimit;
    const double* pitchGain;
    const double* pulseScale;
    const double* pulseAmplitude;
    const double* reflection;  // coefficientCount rows
    int reflectionColumns;
};

// Fills the parameters of mode 0 or 6; false for any other mode.
bool LDssGetModeParams(int mode, const LDssTables& tables, LDssModeParams& params);

// Decodes frames of one mode after another; the synthesis state carries from
// frame to frame and starts at zero.
class LDssSpeechDecoder {
public:
    static constexpr int kMaxLag = 300;
    static constexpr int kMaxCoefficients = 16;
    static constexpr int kMaxFrameSamples = 288;

    // out receives params.samplesPerFrame samples.
    void DecodeFrame(const LDssModeParams& params, const uint8_t* frame, int16_t* out);

    // Pulse positions of a sub-frame from its position code, in falling order.
    static void DecodePulsePositions(uint64_t code, int subframeLength, int pulses, uint64_t limit, int* positions);

private:
    double m_lattice[kMaxCoefficients] = {};
    double m_history[kMaxLag] = {};  // the newest excitation sample last
    double m_postFilter = 0;
};
