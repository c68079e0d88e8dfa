/*
 * Decodes a segmented voice file into one playable sequence. After the 22-byte header and the
 * region whose length sits at byte 4, each 12-byte segment header gives a sample count.
 * DecodeSegment unpacks that many samples through a ChunkReader into a fresh temporary file, and
 * each file becomes a raw 16-bit mono source appended to the sequence. Segment headers are read
 * from the descriptor directly, so ChunkReader::GiveBack must run after each segment to leave the
 * descriptor just past its checksum byte. LMohSegmentDecoder holds one segment's bit, checksum and
 * predictor state, and Start resets it for every segment.
 */
#include "audio/formats/voice_file_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/block_store.h"
#include "audio/formats/pcm_formats.h"
#include "audio/formats/source_sequence.h"
#include "foundation/file_lock.h"
#include "foundation/result.h"
#include "foundation/unique_fd.h"
#include "foundation/regular_file.h"

namespace {

constexpr size_t kChunk = 4096;

// The file's bytes in 4096-byte chunks; bytes read past a segment's end are
// given back to the descriptor.
struct ChunkReader {
    int fd;
    uint8_t buffer[kChunk];
    size_t length = 0, position = 0;
    bool ended = false;  // a chunk read returned fewer than 4096 bytes

    bool Next(uint8_t& byte) {
        // Refills only when the buffer is drained. After one short read no further read is tried,
        // so from then on Next returns false once the buffer is used up.
        if (position == length) {
            if (ended) return false;
            length = LAudioReadFull(fd, buffer, kChunk);
            position = 0;
            ended = length < kChunk;
            if (length == 0) return false;
        }
        byte = buffer[position++];
        return true;
    }
    void GiveBack() {
        // Seeks back by the bytes fetched but not consumed, so the next direct read starts at the
        // first unused byte. The buffer is emptied so that the next Next refills from there.
        if (position < length) LAudioSeek(fd, LAudioTell(fd) - static_cast<int64_t>(length - position));
        length = position = 0;
        ended = false;
    }
};

// 32-bit wrapping arithmetic as the coder's own.
int32_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

enum class SegmentEnd { kGood, kBadChecksum, kTruncated, kWriteFailed };

// Decodes one segment's samples into the output file.
SegmentEnd DecodeSegment(ChunkReader& in, int out, int32_t count) {
    LMohSegmentDecoder d;
    d.Start(count);
    std::vector<int16_t> samples;
    samples.reserve(kChunk);
    // Writes the pending samples as native-order int16 and reports whether every byte went out;
    // the buffer is emptied either way.
    auto flush = [&] {
        const size_t bytes = samples.size() * 2;
        const bool ok = LAudioWriteFull(out, samples.data(), bytes) == bytes;
        samples.clear();
        return ok;
    };
    // Takes n bits, most significant first, pulling whole bytes as needed. Every byte pulled is
    // added to the 8-bit checksum. Returns false when the input ends first.
    auto bits = [&](int n, uint32_t& value) {
        while (d.bitCount < n) {
            uint8_t byte;
            if (!in.Next(byte)) return false;
            d.checksum = static_cast<uint8_t>(d.checksum + byte);
            d.bitBuffer = d.bitBuffer << 8 | byte;
            d.bitCount = static_cast<uint8_t>(d.bitCount + 8);
        }
        value = (d.bitBuffer >> (d.bitCount - n)) & ((1u << n) - 1);
        d.bitCount = static_cast<uint8_t>(d.bitCount - n);
        return true;
    };
    while (d.samplesLeft > 0) {
        uint32_t field = 0;
        if (d.groupLeft == 0) {
            // A cut segment still writes what it decoded before it reports the end.
            if (!bits(4, field)) return flush() ? SegmentEnd::kTruncated : SegmentEnd::kWriteFailed;
            d.groupWidth = static_cast<uint8_t>(field);
            d.groupLeft = 8;
        }
        int32_t r = 0;
        // Residuals are stored offset by half their range: width 3 with field 5 gives 5 - 4 = 1,
        // and field 0 gives -4. Width 0 reads no bits and gives residual 0.
        if (d.groupWidth > 0) {
            if (!bits(d.groupWidth, field)) return flush() ? SegmentEnd::kTruncated : SegmentEnd::kWriteFailed;
            r = static_cast<int32_t>(field) - (1 << (d.groupWidth - 1));
        }
        samples.push_back(d.DecodeResidual(r));
        --d.groupLeft;
        --d.samplesLeft;
        // Output leaves in writes of 4096 samples (8192 bytes).
        if (samples.size() == kChunk && !flush()) return SegmentEnd::kWriteFailed;
    }
    if (!flush()) return SegmentEnd::kWriteFailed;
    uint8_t stored;
    // The checksum is the next whole byte; bits left over in the buffer are dropped.
    if (!in.Next(stored)) return SegmentEnd::kTruncated;
    return stored == d.checksum ? SegmentEnd::kGood : SegmentEnd::kBadChecksum;
}

}  // namespace

void LMohSegmentDecoder::Start(int32_t count) {
    checksumError = 0;
    bitBuffer = 0;
    bitCount = 0;
    groupLeft = 0;
    groupWidth = 0;
    s1 = a = s2 = b = 0;
    checksum = 125;
    // A positive count selects the 8-bit variant; otherwise the 16-bit variant runs -count
    // samples. INT32_MIN, whose negation overflows, becomes INT32_MAX. Example: -1000 gives 1000
    // 16-bit samples, and 0 gives none, leaving only the checksum byte.
    variant = count > 0 ? 1 : 0;
    samplesLeft = count > 0 ? count : (count == INT32_MIN ? INT32_MAX : -count);
}

int16_t LMohSegmentDecoder::DecodeResidual(int32_t r) {
    // Second-order prediction with coefficients in 1/256 units, rounded. From the reset state p =
    // 128 >> 8 = 0, so the first sample equals its residual.
    const int32_t p = Wrap32(int64_t{s1} * a + (int64_t{b} - a) * s2 + 128) >> 8;
    const int32_t y = Wrap32(int64_t{p} + r);
    const int64_t r64 = r;
    // Each coefficient moves by 24*r*s/(r*r + s*s + 1). The +1 keeps the divisor above zero when
    // both r and s are 0, and the result is cut to 16 bits.
    a = static_cast<int16_t>(a + 24 * r64 * s1 / (r64 * r64 + int64_t{s1} * s1 + 1));
    b = static_cast<int16_t>(b + 24 * r64 * s2 / (r64 * r64 + int64_t{s2} * s2 + 1));
    s2 = s1;
    if (variant == 0) {
        s1 = static_cast<int16_t>(y);
        // The 16-bit variant scales by 16 and keeps the low 16 bits.
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(y) * 16));
    }
    // The 8-bit variant keeps its history as a wrapped signed byte and scales by 128, so y = 5
    // plays as 640.
    s1 = static_cast<int8_t>(y);
    return static_cast<int16_t>(s1 * 128);
}

LSoundSource LOpenMohFile(const char* path) {
    LUniqueFd file(LAudioOpenRead(path));
    if (!file) return LMakeNullSource(kSourceOpenFailed, LFailureText());
    LFlockWithTimeout(file.Get(), LOCK_SH, 1000);
    const std::string folder = LAudioStore::Get().Folder();

    uint8_t header[22];
    // The four bytes at offset 4 give the length of the region between the header and the first
    // segment header.
    if (LAudioReadFull(file.Get(), header, 22) != 22 || !LAudioSeek(file.Get(), 22 + int64_t{LLe32(header + 4)}))
        return LMakeNullSource(kSourceCorrupt, "voice file header shorter than 22 bytes");

    LSoundSourceList list;
    ChunkReader in{file.Get(), {}};
    for (int k = 0;; ++k) {
        uint8_t segment[12];
        // A short segment-header read ends the list at the file's end.
        if (LAudioReadFull(file.Get(), segment, 12) != 12) break;
        std::string outPath = folder + "/voice-XXXXXX";
        // mkostemp fills in XXXXXX in place, so outPath then holds the created name.
        LUniqueFd out(::mkostemp(outPath.data(), O_CLOEXEC));
        if (!out)
            return LMakeNullSource(kSourceOpenFailed,
                                   "Cannot create a decoding file in \"" + folder + "\": " + std::strerror(errno));
        ::flock(out.Get(), LOCK_SH | LOCK_NB);
        const SegmentEnd end = DecodeSegment(in, out.Get(), static_cast<int32_t>(LLe32(segment + 4)));
        in.GiveBack();
        // The decoded file is reopened for reading before its name is removed.
        LUniqueFd reading(LOpenRegularFileForReading(outPath.c_str()));
        ::unlink(outPath.c_str());  // the reader's descriptor keeps the data until it is released
        if (end == SegmentEnd::kWriteFailed || !reading)
            return LMakeNullSource(kSourceOpenFailed,
                                   "Cannot write the decoded audio to \"" + folder + "\": " + std::strerror(errno));
        list.Append(LSoundSource(new LRawSoundSource16(std::move(reading), kMohSampleRate, 1, UINT64_MAX)), 0);
        // A truncated or bad-checksum segment is still appended; only a good checksum goes on to
        // the next segment.
        if (end != SegmentEnd::kGood) break;
    }
    if (list.entries.empty()) return LMakeNullSource(kSourceCorrupt, "no readable segment at byte 22");
    // The sequence's peak bound is the largest among the sources that opened, and never below the
    // PCM bound.
    uint32_t peak = kPeakBoundPcm;
    for (const LSoundSourceListEntry& entry : list.entries)
        if (entry.source->Status() == kSourceOk && entry.source->PeakBound() > peak) peak = entry.source->PeakBound();
    LSoundSource sequence(new LSoundSourceSequence(list, kMohSampleRate, 1, peak));
    list.Clear();
    return sequence;
}
