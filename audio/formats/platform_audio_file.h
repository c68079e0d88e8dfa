// The platform audio file service as the program's readers and writers see
// it: LExtAudioFileSoundSource reads any file the system's sound-file
// library knows (CAF, FLAC, Ogg Vorbis and Opus, AIFF, WAV codecs the program
// lacks, ...), and LExtAudioFileSoundSink writes the formats an
// LExtAudioFileFormat record describes (the codec-writer factory's IMA ADPCM
// WAVE files among them).
//
// Files the library cannot read whose type the platform service is expected
// to read (MPEG-4 audio: AAC and Apple Lossless in ".m4a", ".mp4" and
// relatives, 3GPP, AMR, AAC or ALAC inside CAF) are first decoded by Debian's
// "ffmpeg" program, when it is installed, into a temporary WAVE file that
// the source reads and deletes when it is released.
//
// Callers: the open-by-type dispatch (its last resort before external
// decoders) and the codec-writer factory, on any thread; a source or sink is
// used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/formats/ext_audio_file_format.h"
#include "audio/formats/sound_sink.h"
#include "audio/formats/sound_source.h"
#include "audio/formats/wav_codec_registry.h"

class LTaskContext;
class LPlatformAudioFile;

// A WAVE file description for a format tag: 1 'lpcm', 3 'lpcm' float, 6
// 'alaw', 7 'ulaw', 17 'ima4'; any other tag leaves the format id 0, which
// the writer refuses.
void LFillExtAudioFileFormat(LExtAudioFileFormat* format, uint32_t sampleRate, uint8_t channels, uint8_t bits, int tag);

// The reader; a null source with status 1 when the path is empty or too long.
// task (may be null) is asked for cancellation while a conversion runs.
LSoundSource LOpenExtAudioFileSource(const char* path, LTaskContext* task = nullptr);
// The writer; a failed null sink (44100 Hz, mono) when the path is empty or
// too long. For the AAC ids an LAacEncoderSink, whose Finish() tells whether
// the file was written.
LSoundSink LCreateExtAudioFileSink(const char* path, const LExtAudioFileFormat& format);

// The codec-writer factory entry for tag 17 (IMA ADPCM WAVE files), and its
// registration.
LSoundSink LCreateImaAdpcmWavSink(const char* path, const LWaveFormatRecord& format);
bool LRegisterPlatformAudioFileCodecs();

// True when the platform service hands files of this extension (lower case,
// dot included) to the converter when the library cannot read them.
bool LPlatformServiceConverts(const char* extension);

class LExtAudioFileSoundSource : public LSoundSourceBase {
public:
    explicit LExtAudioFileSoundSource(const char* path);
    ~LExtAudioFileSoundSource() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return m_length; }
    void Seek(int64_t frame) override;

private:
    std::unique_ptr<LPlatformAudioFile> m_file;
    std::vector<double> m_buffer;
    int64_t m_length = 0;
    int64_t m_position = 0;
    int64_t m_filePosition = 0;  // where the library will read next
};

class LExtAudioFileSoundSink : public LSoundSinkBase {
public:
    LExtAudioFileSoundSink(const char* path, const LExtAudioFileFormat& format);
    ~LExtAudioFileSoundSink() override;

    void Write(const int32_t* samples, int64_t frames) override;

private:
    std::unique_ptr<LPlatformAudioFile> m_file;
    std::vector<int32_t> m_buffer;
};
