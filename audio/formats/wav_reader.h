// WAV file reading: the opener LOpenWavSource walks the RIFF structure,
// checks the format record field by field and builds the reader for the
// format tag; the LWavSoundSource family reads PCM and float data with
// random access, across several consecutive "data" chunks (the layout our
// writer produces past 4 GB), and while the file is still being written.
//
// Growing files: a data size of 0xFFFFFF01 or more (our writer stores
// 0xFFFFFFD9 while it writes; streaming programs store 0xFFFFFFFF) or a
// continuation chunk of size 0 leaves the length open: it follows the file
// size. The source stays growing while a WAV writer of this process holds
// the file open, or, for files written elsewhere, until the file has not
// grown for the settle time. When our writer patches the header, the length
// becomes fixed at the next GetLength. Data sizes that claim more than the
// file holds are taken the same way: the length is what the file holds (not
// the silence the sizes promise), and it stays open, up to the size claimed,
// until the file stands still. G.711 and IMA ADPCM data that claims more
// than the file holds is read to the end of the file.
//
// Tags whose decoders live in other units are reached through the codec
// registry (wav_codec_registry.h), which holds what was registered for a tag,
// else through the built-in codecs (GSM 06.10, MPEG: builtin_codecs.h); a tag
// without either opens as status 5. Whether a WAV writer of this process still
// holds a file is asked of the open-writer registry (wav_open_writers.h).
//
// A source is used by one thread at a time, like every source.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/core/sample_convert.h"
#include "audio/formats/sound_source.h"
#include "audio/formats/wav_codec_registry.h"
#include "foundation/unique_fd.h"

// Opens a WAV file; a failure gives a null source with its status
// (4 open failed, 3 corrupt header, 5 codec not supported, 7 variant not
// decoded) and a detail text naming what went wrong where.
LSoundSource LOpenWavSource(const char* path);

// LOpenWavSource wrapped so that the file is deleted when the source goes.
LSoundSource LOpenTempFileWavSource(const char* path);

// The leading 18 bytes of a format record: tag, channels, rate, byte rate,
// block align, bits, extra size.
struct LWaveFormatHeader {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

// Finds and reads the file's format record (no sub-format mapping).
bool LParseWaveFormat(const char* path, LWaveFormatHeader* out);
// The record in its 18-byte little-endian form in a buffer the caller owns;
// true when read and its tag, channels and rate are non-zero.
bool LReadWaveFormat(std::vector<uint8_t>& record, const char* path);
// The display name of the file's format tag ("Microsoft Unknown Wave Format"
// when unreadable or not in the table).
std::string LGetWaveFormatName(std::vector<uint8_t>& record, const char* path);
// The table's name for a tag, or null when the tag is not listed.
const char* LWaveFormatTagName(uint16_t tag);

// How long a file with an open length may stand still before a reader takes
// it as complete (files that no writer of this process holds). Tests shorten it.
void LSetWavGrowSettleTime(uint32_t milliseconds);

// Reader of PCM and float sample data in WAV files.
class LWavSoundSource : public LSoundSourceBase {
public:
    struct Extent {
        uint64_t begin;        // file offset of the first byte of the body
        uint64_t end;          // file offset just past it (UINT64_MAX: open)
        uint64_t streamBegin;  // bytes of all earlier extents
    };

    // Owns the descriptor, which stands at the first data byte.
    LWavSoundSource(LUniqueFd&& descriptor, int32_t sampleRate, uint8_t channels, uint32_t peakBound, LPcmLayout layout,
                    uint32_t dataSize);
    ~LWavSoundSource() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override;
    void Seek(int64_t frame) override { m_position = frame; }
    bool IsGrowing() override;

    const std::vector<Extent>& Extents() const { return m_extents; }

private:
    void ScanExtents(uint32_t firstSize);
    uint64_t StreamBytesAvailable();
    size_t ReadStream(uint64_t streamOffset, uint8_t* buffer, size_t bytes);

    LUniqueFd m_fd;
    uint64_t m_dataStart = 0;
    int64_t m_position = 0;
    int64_t m_length = 0;  // -1 while open
    uint32_t m_firstSizeSeen = 0;
    bool m_claimBeyondEnd = false;  // open because the sizes claim more than the file holds
    std::vector<Extent> m_extents;
    uint64_t m_bytesPerFrame = 2;
    unsigned m_bytesPerSample;
    LPcmLayout m_layout;
    std::vector<uint8_t> m_buffer;
    // Growth tracking for files with an open length.
    int64_t m_lastSize = -1;
    int64_t m_lastGrowthMs = 0;
    uint64_t m_device = 0, m_inode = 0;
};

// The members of the family by sample format.
struct LWavSoundSource8 : LWavSoundSource {
    LWavSoundSource8(LUniqueFd&& fd, int32_t rate, uint8_t ch, uint32_t size)
        : LWavSoundSource(std::move(fd), rate, ch, kPeakBoundPcm, LPcmLayout::kU8, size) {}
};
struct LWavSoundSource16 : LWavSoundSource {
    LWavSoundSource16(LUniqueFd&& fd, int32_t rate, uint8_t ch, uint32_t size)
        : LWavSoundSource(std::move(fd), rate, ch, kPeakBoundPcm, LPcmLayout::kS16Le, size) {}
};
struct LWavSoundSource24 : LWavSoundSource {
    LWavSoundSource24(LUniqueFd&& fd, int32_t rate, uint8_t ch, uint32_t size)
        : LWavSoundSource(std::move(fd), rate, ch, kPeakBoundPcm, LPcmLayout::kS24Le, size) {}
};
struct LWavSoundSource32 : LWavSoundSource {
    LWavSoundSource32(LUniqueFd&& fd, int32_t rate, uint8_t ch, uint32_t size)
        : LWavSoundSource(std::move(fd), rate, ch, kPeakBoundPcm, LPcmLayout::kS32Le, size) {}
};
struct LWavSoundSourceFloat : LWavSoundSource {
    LWavSoundSourceFloat(LUniqueFd&& fd, int32_t rate, uint8_t ch, uint32_t size)
        : LWavSoundSource(std::move(fd), rate, ch, kPeakBoundFloat32, LPcmLayout::kF32Le, size) {}
};
struct LWavSoundSourceDouble : LWavSoundSource {
    LWavSoundSourceDouble(LUniqueFd&& fd, int32_t rate, uint8_t ch, uint32_t size)
        : LWavSoundSource(std::move(fd), rate, ch, kPeakBoundPcm, LPcmLayout::kF64LeScaled, size) {}
};

// Reads a decoded temporary WAV file and deletes it when destroyed.
class LTempFileWavSource : public LSoundSourceBase {
public:
    LTempFileWavSource(const char* path, const LSoundSource& inner);
    ~LTempFileWavSource() override;
    void Read(int32_t* samples, int64_t frames) override { m_inner->Read(samples, frames); }
    int64_t GetPosition() override { return m_inner->GetPosition(); }
    int64_t GetLength() override { return m_inner->GetLength(); }
    void Seek(int64_t frame) override { m_inner->Seek(frame); }
    bool IsGrowing() override { return m_inner->IsGrowing(); }
    void WaitForData(uint32_t ms) override { m_inner->WaitForData(ms); }

private:
    std::string m_path;
    LSoundSource m_inner;
};
