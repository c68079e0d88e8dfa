// MP3 files written by piping 16-bit samples into the system's MP3 encoder
// program ("lame", standing in for the encoder component "mp3el4"): the
// encoder's settings with their stored form (section "MP3Encoder"), the rules
// that pick the encoded sample rate, channels and command line from them, the
// sink that runs the encoder, and the test that a target folder is writable.
//
// Dictation jobs and the backup create the sink on their worker thread and
// use it from that thread only. The encoder runs as long as the sink: it
// starts when the sink is made and the MP3 file is complete when the sink is
// released (or Finish() returned); see encoder_pipe_sink.h. The command is an
// argument vector; no shell sees the output path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/formats/encoder_pipe_sink.h"
#include "foundation/child_process.h"

struct LMp3EncoderSettings {
    bool constantBitRate = true;
    uint16_t cbrBitRate = 192;
    bool highQuality = true;
    uint16_t vbrMinBitRate = 32;
    uint16_t vbrMaxBitRate = 320;
    uint8_t vbrQuality = 4;  // 0 highest .. 9 lowest
    bool errorProtection = false;
    uint8_t channelMode = 0;  // 0 stereo, 1 joint, 2 force, 3 mono
    char versionText[10] = {};
    uint8_t quality = 3;
    uint8_t bitRateControlMethod = 1;  // 2 average bit rate
    uint8_t lowpass = 0;
    uint8_t abrBitRate = 0;

    // Reads every key (missing ones take the defaults above).
    void Load();
    // Writes every key; false when the settings could not be written.
    bool Save() const;
};

// The sample rate the encoder is given for a source rate.
uint32_t LMp3EncoderSampleRate(const LMp3EncoderSettings& settings, uint32_t sourceRate);
// The channels the encoder is given; 0 channels give 1 and *failed true.
uint8_t LMp3EncoderChannels(const LMp3EncoderSettings& settings, uint8_t channels, bool* failed);
// The encoder's argument vector for the rate and channels the sink takes.
// False (with the reason recorded) when the encoder program is not installed.
bool LBuildMp3EncoderCommand(LArgv* argv, const LMp3EncoderSettings& settings, uint32_t sampleRate, uint8_t channels,
                             const char* outputPath);

// True when a file can be created in the folder (a probe file named after
// the calling thread, removed again).
bool LIsFolderWritable(const char* folder);

class LMp3EncoderSink : public LEncoderPipeSink {
public:
    // settings must outlive the sink. The encoder writes the output file
    // itself.
    LMp3EncoderSink(const char* path, const LMp3EncoderSettings* settings, uint32_t sampleRate, uint8_t channels);
};

// An LMp3EncoderSink when the path's folder is writable, else a failed null
// sink (44100 Hz, mono) that started no encoder.
LSoundSink LCreateMp3EncoderSink(const char* path, const LMp3EncoderSettings* settings, uint32_t sampleRate,
                                 uint8_t channels);
