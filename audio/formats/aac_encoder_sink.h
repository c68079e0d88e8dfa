// AAC files written by piping 16-bit samples into "ffmpeg" and its built-in
// AAC encoder (the platform file service's AAC writing on this system): the
// writer LCreateExtAudioFileSink makes for the AAC format ids ('aac ',
// 'aacp', 'aach'), and the encoder's bit-rate control.
//
// Containers by the record's file type: 'm4af' M4A, 'mp4f' MPEG-4, 'adts'
// raw ADTS stream, 'caff' CAF (which this ffmpeg cannot yet write AAC into:
// it then exits with an error and the sink fails). ffmpeg's encoder makes
// AAC-LC only, so the HE ids are written as AAC-LC.
//
// The encoder writes under a temporary name beside the output, renamed to it
// once ffmpeg exited with status 0: a missing ffmpeg, a failed start or a
// non-zero exit fails the sink (Finish() returns 2 with the reason
// recorded) and leaves no file. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/formats/encoder_pipe_sink.h"
#include "audio/formats/ext_audio_file_format.h"

// True for the AAC format ids.
bool LIsAacFormat(uint32_t formatId);

// The bit rates ffmpeg's AAC encoder takes for the rate and channels: up to
// 6144 bits per channel in each 1024-frame packet (more is cut to that).
std::vector<LBitRateRange> LAacBitRateRanges(uint32_t sampleRate, int channels);

// Adds the bit-rate control of the record to the encoder's arguments: with
// mode 3 (variable bit rate), the VBR quality 0..127 mapped onto the
// encoder's quality scale 0.1..2; otherwise a constant bit rate of
// LNearestApplicableBitRate(LAacBitRateRanges, kbit/s, channels), none (the
// encoder's default) when that is 0. Returns the bit rate set in bit/s, 0
// when none was.
uint32_t LSetEncoderBitRate(LArgv* encoderArgv, const LExtAudioFileFormat& format);

// The whole ffmpeg argument vector that encodes 16-bit native samples from
// standard input into outputPath; false with the reason recorded when
// ffmpeg is not installed or the file type cannot hold AAC.
bool LBuildAacEncoderCommand(LArgv* argv, const LExtAudioFileFormat& format, const char* outputPath);

class LAacEncoderSink : public LEncoderPipeSink {
public:
    LAacEncoderSink(const char* path, const LExtAudioFileFormat& format);
};
