/*
 * Implements the platform audio file layer on libsndfile. MakeInfo turns a format request into an
 * SF_INFO and checks it with sf_format_check before any file is written. The object then holds the
 * SNDFILE opened on the caller's descriptor. OpenRead and Create each close any earlier file and
 * clear the message first. Any failure with a valid descriptor closes it, so the descriptor
 * belongs to the object once passed in. Read delivers doubles, Write takes 32-bit integers and
 * counts frames, and Close completes the file and reports the library's text.
 */
#include "platform/audio_file/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A value outside the enum gives 0, leaving the format without container bits.
int MajorFormat(LPlatformFileType type) {
    switch (type) {
    case LPlatformFileType::kWave: return SF_FORMAT_WAV;
    case LPlatformFileType::kAiff: return SF_FORMAT_AIFF;
    case LPlatformFileType::kCaf: return SF_FORMAT_CAF;
    case LPlatformFileType::kAu: return SF_FORMAT_AU;
    case LPlatformFileType::kFlac: return SF_FORMAT_FLAC;
    case LPlatformFileType::kOgg: return SF_FORMAT_OGG;
    case LPlatformFileType::kWave64: return SF_FORMAT_W64;
    }
    return 0;
}

int SubFormat(LPlatformSampleCoding coding) {
    switch (coding) {
    case LPlatformSampleCoding::kPcmU8: return SF_FORMAT_PCM_U8;
    case LPlatformSampleCoding::kPcmS8: return SF_FORMAT_PCM_S8;
    case LPlatformSampleCoding::kPcm16: return SF_FORMAT_PCM_16;
    case LPlatformSampleCoding::kPcm24: return SF_FORMAT_PCM_24;
    case LPlatformSampleCoding::kPcm32: return SF_FORMAT_PCM_32;
    case LPlatformSampleCoding::kFloat32: return SF_FORMAT_FLOAT;
    case LPlatformSampleCoding::kFloat64: return SF_FORMAT_DOUBLE;
    case LPlatformSampleCoding::kALaw: return SF_FORMAT_ALAW;
    case LPlatformSampleCoding::kMuLaw: return SF_FORMAT_ULAW;
    case LPlatformSampleCoding::kImaAdpcm: return SF_FORMAT_IMA_ADPCM;
    case LPlatformSampleCoding::kAlac16: return SF_FORMAT_ALAC_16;
    case LPlatformSampleCoding::kAlac20: return SF_FORMAT_ALAC_20;
    case LPlatformSampleCoding::kAlac24: return SF_FORMAT_ALAC_24;
    case LPlatformSampleCoding::kAlac32: return SF_FORMAT_ALAC_32;
    case LPlatformSampleCoding::kVorbis: return SF_FORMAT_VORBIS;
    }
    return 0;
}

// Combines container, coding and optional byte order into one format word. It fails for a
// non-positive rate or channel count, or for a pair the library rejects, such as kOgg with kPcm16.
bool MakeInfo(const LPlatformFileFormat& format, SF_INFO* info) {
    std::memset(info, 0, sizeof *info);
    info->samplerate = format.sampleRate;
    info->channels = format.channels;
    info->format = MajorFormat(format.type) | SubFormat(format.coding);
    // Byte order matters only for PCM in containers that carry either.
    if (format.bigEndian) info->format |= SF_ENDIAN_BIG;
    return format.sampleRate > 0 && format.channels > 0 && sf_format_check(info) != 0;
}

}  // namespace

bool LPlatformFormatIsWritable(const LPlatformFileFormat& format) {
    SF_INFO info;
    return MakeInfo(format, &info);
}

LPlatformAudioFile::~LPlatformAudioFile() {
    Close();
}

void LPlatformAudioFile::SetLibraryMessage(const char* what, const char* path) {
    m_message = std::string(what) + " \"" + path + "\": " + sf_strerror(nullptr);
}

bool LPlatformAudioFile::OpenRead(int fd, const char* path) {
    Close();
    m_message.clear();
    if (fd < 0) {
        m_message = std::string("Cannot open \"") + path + "\"";
        return false;
    }
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    // info stays zeroed: for reading, libsndfile expects format 0 and finds the format from the
    // file. SF_TRUE makes sf_close close fd too.
    m_file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!m_file) {
        // sf_open_fd leaves the descriptor open when it fails.
        ::close(fd);
        SetLibraryMessage("Cannot read the sound file", path);
        return false;
    }
    m_sampleRate = info.samplerate;
    m_channels = info.channels;
    // SF_COUNT_MAX means the library cannot tell the length; it is reported as -1.
    m_frames = info.frames == SF_COUNT_MAX ? -1 : static_cast<int64_t>(info.frames);
    return true;
}

bool LPlatformAudioFile::Create(int fd, const char* path, const LPlatformFileFormat& format) {
    Close();
    m_message.clear();
    if (fd < 0) {
        m_message = std::string("Cannot create \"") + path + "\"";
        return false;
    }
    SF_INFO info;
    if (!MakeInfo(format, &info)) {
        ::close(fd);
        m_message = std::string("This system cannot write the requested sound format to \"") + path + "\"";
        return false;
    }
    m_file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!m_file) {
        ::close(fd);
        SetLibraryMessage("Cannot write the sound file", path);
        return false;
    }
    m_sampleRate = format.sampleRate;
    m_channels = format.channels;
    m_frames = 0;
    return true;
}

// A short count without an error means the end of the file. With an error, the frames already read
// are returned and the message set; -1 is returned only when none were read. Asking 1024 frames
// and getting 300 before an error returns 300.
int64_t LPlatformAudioFile::Read(double* interleaved, int64_t frames) {
    if (!m_file) return -1;
    const sf_count_t got = sf_readf_double(m_file, interleaved, frames);
    if (got < 0 || (got < frames && sf_error(m_file) != SF_ERR_NO_ERROR)) {
        m_message = sf_strerror(m_file);
        return got > 0 ? got : -1;
    }
    return got;
}

bool LPlatformAudioFile::Seek(int64_t frame) {
    if (!m_file) return false;
    // sf_seek returns the new position or -1, so comparing with frame rejects both an error and a
    // different landing spot.
    return sf_seek(m_file, frame, SEEK_SET) == frame;
}

bool LPlatformAudioFile::Write(const int32_t* interleaved, int64_t frames) {
    if (!m_file) return false;
    const sf_count_t put = sf_writef_int(m_file, interleaved, frames);
    // A partial write counts as a failure, and m_frames is then not advanced.
    if (put != frames) {
        m_message = sf_strerror(m_file);
        return false;
    }
    m_frames += put;
    return true;
}

bool LPlatformAudioFile::Close() {
    if (!m_file) return true;
    const int result = sf_close(m_file);
    // m_file is cleared before the result is examined, so a failed close is not repeated and the
    // object can be opened again.
    m_file = nullptr;
    if (result != 0) {
        m_message = sf_error_number(result);
        return false;
    }
    return true;
}
