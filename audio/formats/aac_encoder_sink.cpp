/*
 * Builds the ffmpeg command line that turns 16-bit native-order samples on standard input into an
 * AAC file, and the sink that runs it. LBuildAacEncoderCommand picks the muxer for the file type
 * and finds ffmpeg on the path. It then appends the bit-rate arguments from LSetEncoderBitRate.
 * LAacEncoderSink hands the finished vector to its pipe-sink base, which starts the encoder.
 */
#include "audio/formats/aac_encoder_sink.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "audio/formats/external_decoder.h"
#include "foundation/result.h"

namespace {

// The bitRateMode value that selects quality-driven encoding instead of a bit rate.
constexpr uint32_t kVariableBitRate = 3;
// The pipe carries 16-bit samples in this machine's byte order.
constexpr const char* kNativeS16 = std::endian::native == std::endian::little ? "s16le" : "s16be";
// Top of the record's VBR quality scale; larger qualities are clamped to it.
constexpr uint32_t kMaxVbrQuality = 127;

// ffmpeg's muxer for a file type; null when it has none for AAC.
const char* MuxerFor(uint32_t fileType) {
    switch (fileType) {
    case LFourCC("m4af"): return "ipod";
    case LFourCC("mp4f"): return "mp4";
    case LFourCC("adts"): return "adts";
    case LFourCC("caff"): return "caf";
    default: return nullptr;
    }
}

}  // namespace

bool LIsAacFormat(uint32_t formatId) {
    return formatId == LFourCC("aac ") || formatId == LFourCC("aacp") || formatId == LFourCC("aach");
}

// The single range runs from 0 up to 6 bits per frame per channel, so 48000 Hz stereo allows up to
// 576000 bit/s.
std::vector<LBitRateRange> LAacBitRateRanges(uint32_t sampleRate, int channels) {
    // 6144 bits per channel and 1024-frame packet.
    return {{0.0, 6.0 * channels * sampleRate}};
}

uint32_t LSetEncoderBitRate(LArgv* encoderArgv, const LExtAudioFileFormat& format) {
    if (format.bitRateMode == kVariableBitRate) {
        // 0..127 onto 0.10..2.00, in hundredths (no locale in the number).
        const uint32_t hundredths = 10 + std::min(format.vbrQuality, kMaxVbrQuality) * 190 / kMaxVbrQuality;
        char quality[16];
        // Worked: quality 64 gives 10 + 64*190/127 = 10 + 95 = 105 hundredths, printed "1.05"; 0
        // gives "0.10" and 127 gives "2.00".
        std::snprintf(quality, sizeof quality, "%u.%02u", hundredths / 100, hundredths % 100);
        encoderArgv->push_back("-q:a");
        encoderArgv->push_back(quality);
        return 0;
    }
    const uint32_t bitRate = LNearestApplicableBitRate(LAacBitRateRanges(format.sampleRate, format.channels),
                                                       format.bitRate, format.channels);
    // A zero from the nearest-rate search adds no argument, leaving the encoder at its own
    // default.
    if (bitRate == 0) return 0;
    encoderArgv->push_back("-b:a");
    encoderArgv->push_back(std::to_string(bitRate));
    return bitRate;
}

bool LBuildAacEncoderCommand(LArgv* argv, const LExtAudioFileFormat& format, const char* outputPath) {
    const char* muxer = MuxerFor(format.fileType);
    // Checked before the program search, so an unsuitable file type fails the same way whether or
    // not ffmpeg is installed.
    if (!muxer) {
        LFailText("this file type cannot hold AAC sound");
        return false;
    }
    std::string ffmpeg;
    if (!LFindProgramOnPath("ffmpeg", &ffmpeg)) {
        LFailText("the AAC encoder (ffmpeg) is not installed");
        return false;
    }
    *argv = {ffmpeg,         "-nostdin",
             "-hide_banner", "-loglevel",
             "error",        "-y",
             "-f",           kNativeS16,
             "-ar",          std::to_string(format.sampleRate),
             "-ac",          std::to_string(format.channels),
             "-i",           "pipe:0",
             "-c:a",         "aac"};
    // The bit-rate options go after -c:a so that they apply to the output's AAC encoder.
    LSetEncoderBitRate(argv, format);
    // +bitexact keeps build-dependent metadata out of the output, and -f forces the muxer instead
    // of letting ffmpeg guess it from the output name.
    for (const char* a : {"-fflags", "+bitexact", "-flags:a", "+bitexact", "-f", muxer})
        argv->push_back(a);
    argv->push_back(LFfmpegFileUrl(outputPath));
    return true;
}

LAacEncoderSink::LAacEncoderSink(const char* path, const LExtAudioFileFormat& format)
    : LEncoderPipeSink(path, "AAC", true, format.sampleRate, format.channels) {
    // A base that failed to set up stops here and keeps the base's reason.
    if (Failed()) return;
    LArgv argv;
    if (!LBuildAacEncoderCommand(&argv, format, EncoderOutputPath().c_str())) {
        // Copies the reason the builder recorded into the sink, so no encoder is started and the
        // sink reports why.
        Fail(LFailureText());
        return;
    }
    StartEncoder(argv);
}
