// The platform audio file service: reading and writing sound files in the
// formats the system's sound-file library knows (WAV and its relatives,
// AIFF, AU, CAF, FLAC, Ogg Vorbis and Opus, MPEG audio, ...). The program's
// reader and writer classes of this service (audio/formats/
// platform_audio_file.h) are built on this layer; nothing else calls it.
//
// Samples cross as interleaved doubles, full scale plus or minus 1.0, so
// integer data up to 32 bits and float data pass without loss.
//
// One object is used by one thread at a time; objects on different files may
// be used on different threads at once. Nothing throws; failures answer
// false (or -1) with Message() saying why in words for the user.
#pragma once

#include <cstdint>
#include <string>

// Container and sample coding of a file to create.
enum class LPlatformFileType : uint8_t { kWave, kAiff, kCaf, kAu, kFlac, kOgg, kWave64 };
enum class LPlatformSampleCoding : uint8_t {
    kPcmU8,
    kPcmS8,
    kPcm16,
    kPcm24,
    kPcm32,
    kFloat32,
    kFloat64,
    kALaw,
    kMuLaw,
    kImaAdpcm,
    kAlac16,
    kAlac20,
    kAlac24,
    kAlac32,
    kVorbis,
};

struct LPlatformFileFormat {
    int32_t sampleRate = 44100;
    int channels = 1;
    LPlatformFileType type = LPlatformFileType::kWave;
    LPlatformSampleCoding coding = LPlatformSampleCoding::kPcm16;
    bool bigEndian = false;  // PCM in containers that allow both orders
};

struct sf_private_tag;

class LPlatformAudioFile {
public:
    LPlatformAudioFile() = default;
    ~LPlatformAudioFile();  // Close()
    LPlatformAudioFile(const LPlatformAudioFile&) = delete;
    LPlatformAudioFile& operator=(const LPlatformAudioFile&) = delete;

    // Reads the file open on fd (read-only, close-on-exec; the caller has
    // opened it and seen it is a regular file, so no read can wait on a
    // FIFO), which this object owns from then on, closed also on failure.
    // path names the file in messages. False when the file cannot be read or
    // the library does not know its format.
    bool OpenRead(int fd, const char* path);
    // Writes the format into the file open on fd (read-write, made or cut
    // empty by the caller, who has seen it is a regular file), which this
    // object owns from then on, closed also on failure. path names the file
    // in messages. False when fd is -1 or the library cannot write that
    // combination.
    bool Create(int fd, const char* path, const LPlatformFileFormat& format);

    bool IsOpen() const { return m_file != nullptr; }
    int32_t SampleRate() const { return m_sampleRate; }
    int Channels() const { return m_channels; }
    // Frames in the file (reading), -1 when the library cannot tell.
    int64_t Frames() const { return m_frames; }

    // Reads up to frames frames from the current frame; the frames read
    // (0 at the end), -1 on an error.
    int64_t Read(double* interleaved, int64_t frames);
    // Moves the reading position; false when the library refused.
    bool Seek(int64_t frame);
    // Writes frames frames of 32-bit integer samples (full scale the whole
    // 32-bit range); false unless all were written.
    bool Write(const int32_t* interleaved, int64_t frames);

    // Completes and closes the file; false when completing it failed.
    bool Close();

    const std::string& Message() const { return m_message; }

private:
    void SetLibraryMessage(const char* what, const char* path);

    struct sf_private_tag* m_file = nullptr;  // the library's SNDFILE
    int32_t m_sampleRate = 0;
    int m_channels = 0;
    int64_t m_frames = -1;
    std::string m_message;
};

// True when the library can write this combination of container and coding.
bool LPlatformFormatIsWritable(const LPlatformFileFormat& format);
