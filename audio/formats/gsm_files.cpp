/*
 * Wraps the GSM codec core in random-access readers and buffered writers for two block layouts,
 * one 33-byte frame or one 65-byte pair per block. Readers map a sample position onto a block
 * number and an offset inside it. They fetch whole blocks with reads at computed offsets, in
 * batches of up to 64, and decode them either into the caller's array or into a one-block buffer,
 * carrying the decoder state from block to block until a seek resets it. Writers collect samples
 * until a block is full, encode it and write encoded blocks in batches. The last release encodes
 * the padded remainder and, for tag 49, rewrites the header with the final sizes.
 */
#include "audio/formats/gsm_files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/wav_codec_registry.h"
#include "audio/formats/wav_writer.h"
#include "audio/formats/wave_format_tag.h"
#include "foundation/result.h"

namespace {

// Blocks read or written with one system call.
constexpr int64_t kBlocksPerIo = 64;

// The most GSM data a tag-49 file takes: the 32-bit sizes of the header
// must stay below the open-size marks.
constexpr uint64_t kWav49MaxDataBytes = 0xFFFFFF00u - kWav49HeaderSize;

}  // namespace

// ---- Readers

LGsmBlockSource::LGsmBlockSource(int32_t sampleRate, bool pairs)
    : LSoundSourceBase(sampleRate, 1, kPeakBoundGsm),
      m_pairs(pairs),
      m_blockBytes(pairs ? kGsmPairBytes : kGsmFrameBytes),
      m_blockSamples(pairs ? kGsmPairSamples : kGsmFrameSamples),
      m_buffer(static_cast<size_t>(m_blockSamples)),
      m_readIndex(m_blockSamples) {}

LGsmBlockSource::~LGsmBlockSource() = default;

void LGsmBlockSource::Attach(LUniqueFd&& fd, uint64_t dataStart, uint64_t dataBytes) {
    m_fd = std::move(fd);
    m_dataStart = dataStart;
    // Only whole blocks count, and trailing bytes that do not fill a block are never read.
    // Example: 1000 bytes of 33-byte frames give 30 frames, or 4800 samples, and the last 10 bytes
    // are ignored.
    m_length = static_cast<int64_t>(dataBytes / static_cast<uint64_t>(m_blockBytes)) * m_blockSamples;
}

void LGsmBlockSource::DecodeBlocks(int32_t* out, int64_t count) {
    // m_length is a whole number of blocks, so this is the block count of the data.
    const int64_t blocksInData = m_length / m_blockSamples;
    while (count > 0) {
        const int64_t n = std::min(count, kBlocksPerIo);
        // Never read past the data: what follows may be another chunk.
        const int64_t available = std::clamp<int64_t>(blocksInData - m_nextBlock, 0, n);
        // got stays 0 once m_nextBlock is past the data, so every block of such a batch becomes
        // silence.
        size_t got = 0;
        if (available > 0) {
            m_bytes.resize(static_cast<size_t>(available * m_blockBytes));
            // The read goes to the offset of m_nextBlock, computed from the data start, so each
            // batch reads its own blocks whatever was read before.
            got = LAudioPReadFull(m_fd.Get(), m_bytes.data(), m_bytes.size(),
                                  m_dataStart + static_cast<uint64_t>(m_nextBlock) * m_blockBytes);
        }
        // A short read keeps only the blocks that arrived whole. The rest of the batch, including
        // any partial block, is zero-filled without touching the decoder state.
        const int64_t whole = static_cast<int64_t>(got / static_cast<size_t>(m_blockBytes));
        for (int64_t b = 0; b < n; ++b) {
            int32_t* dst = out + b * m_blockSamples;
            if (b >= whole) {
                std::fill(dst, dst + m_blockSamples, 0);
                continue;
            }
            const uint8_t* src = m_bytes.data() + b * m_blockBytes;
            if (m_pairs) {
                LGsmDecodePair65(m_decoder, src, dst);
            } else {
                LGsmFrameParams params;
                LGsmUnpackFrame33(src, &params);
                LGsmDecodeFrame(m_decoder, params, dst);
            }
        }
        // m_nextBlock advances by the full batch even for silent blocks, so block numbers stay
        // tied to sample positions.
        m_nextBlock += n;
        out += n * m_blockSamples;
        count -= n;
    }
}

void LGsmBlockSource::Read(int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    // Positions may be negative or past the end. Samples before 0 and from m_length on read as
    // zeros, and the position moves by frames either way.
    const int64_t oldPosition = m_position;
    m_position += frames;
    if (m_position <= 0) {
        std::fill(samples, samples + frames, 0);
        return;
    }
    // Example with 160-sample blocks: position -100 and 300 frames give 100 zeros, then, with
    // enough data, one block decoded straight into the array plus 40 samples of the next block,
    // which stays in the buffer with m_readIndex 40.
    const int64_t lead = oldPosition < 0 ? -oldPosition : 0;
    std::fill(samples, samples + lead, 0);
    int32_t* out = samples + lead;
    const int64_t rest = frames - lead;
    const int64_t from = std::max<int64_t>(oldPosition, 0);
    int64_t real = from < m_length ? std::min(rest, m_length - from) : 0;
    std::fill(out + real, out + rest, 0);

    // First drain what the previous call or a seek left in the one-block buffer. It holds the
    // block just before m_nextBlock.
    if (real > 0 && m_readIndex < m_blockSamples) {
        const int64_t n = std::min<int64_t>(real, m_blockSamples - m_readIndex);
        std::copy_n(m_buffer.data() + m_readIndex, n, out);
        m_readIndex += static_cast<int>(n);
        out += n;
        real -= n;
    }
    // Whole blocks decode straight into the caller's array, bypassing the buffer.
    const int64_t whole = real / m_blockSamples;
    if (whole > 0) {
        DecodeBlocks(out, whole);
        out += whole * m_blockSamples;
        real -= whole * m_blockSamples;
    }
    // A final partial block is decoded whole into the buffer, and its unread tail serves the next
    // call.
    if (real > 0) {
        DecodeBlocks(m_buffer.data(), 1);
        std::copy_n(m_buffer.data(), real, out);
        m_readIndex = static_cast<int>(real);
    }
}

void LGsmBlockSource::Seek(int64_t frame) {
    // The decoder restarts from a fresh state at the target block, so samples after a seek can
    // differ from what a continuous read gives at the same position.
    m_decoder.Reset();
    m_position = frame;
    m_readIndex = m_blockSamples;
    // Example with 160-sample blocks: frame 500 decodes block 3 (samples 480..639) into the buffer
    // and sets m_readIndex to 20. Frame 0 and negative frames start at block 0 with an empty
    // buffer. Past the end, m_nextBlock stops at the block count, so reads give zeros.
    if (frame >= 1 && frame <= m_length) {
        m_nextBlock = frame / m_blockSamples;
        DecodeBlocks(m_buffer.data(), 1);
        m_readIndex = static_cast<int>(frame % m_blockSamples);
    } else if (frame > m_length) {
        m_nextBlock = m_length / m_blockSamples;
    } else {
        m_nextBlock = 0;
    }
}

LGsmSoundSource::LGsmSoundSource(const char* path)
    : LGsmBlockSource(8000, false) {
    LUniqueFd fd(LAudioOpenRead(path));
    // A failed open returns before Attach, so the source keeps its length of 0 and reads only
    // silence.
    if (!fd) {
        SetStatus(kSourceOpenFailed, LFailureText());
        return;
    }
    const int64_t size = LAudioFileSize(fd.Get());
    // A zero or failed (negative) size gives an empty source.
    Attach(std::move(fd), 0, size > 0 ? static_cast<uint64_t>(size) : 0);
}

LWav49GsmSoundSource::LWav49GsmSoundSource(LUniqueFd&& descriptor, uint32_t dataLength, int32_t sampleRate)
    : LGsmBlockSource(sampleRate, true) {
    LUniqueFd owned(std::move(descriptor));
    const int fd = owned.Get();
    if (fd < 0) {
        SetStatus(kSourceOpenFailed, "no file descriptor");
        return;
    }
    // The descriptor stands at the first data byte, so its current offset is where the data
    // starts. A failed (negative) tell counts as offset 0.
    const int64_t at = LAudioTell(fd);
    const uint64_t start = at > 0 ? static_cast<uint64_t>(at) : 0;
    uint64_t bytes = dataLength;
    if (dataLength >= kWavOpenDataSizeMark) {
        const int64_t size = LAudioFileSize(fd);
        // A file that ends before the data start gives no data.
        bytes = size > static_cast<int64_t>(start) ? static_cast<uint64_t>(size) - start : 0;
    }
    Attach(std::move(owned), start, bytes);
}

LSoundSource LOpenGsmFile(const char* path) {
    return LSoundSource(new LGsmSoundSource(path));
}

LSoundSource LCreateWav49GsmSource(LUniqueFd&& descriptor, uint32_t dataLength, int32_t sampleRate) {
    return LSoundSource(new LWav49GsmSoundSource(std::move(descriptor), dataLength, sampleRate));
}

// ---- Writers

LGsmBlockSink::LGsmBlockSink(uint32_t sampleRate, bool pairs)
    : LSoundSinkBase(sampleRate, 1, -1),
      m_pairs(pairs),
      m_blockBytes(pairs ? kGsmPairBytes : kGsmFrameBytes),
      m_blockSamples(pairs ? kGsmPairSamples : kGsmFrameSamples),
      m_input(static_cast<size_t>(m_blockSamples)) {}

bool LGsmBlockSink::Open(const char* path) {
    LKeptResult failure;
    m_fd = LOpenSoundFileForWriting(path, true, &failure);
    // On failure m_fd stays negative, which also makes both destructors skip flushing and header
    // patching.
    if (m_fd < 0) {
        SetFailed(failure.Text());
        return false;
    }
    return true;
}

bool LGsmBlockSink::WriteBytes(const uint8_t* bytes, size_t n) {
    if (n == 0) return true;
    // Only pair files are capped. The check runs before the bytes go out, so m_dataBytes, later
    // written as a 32-bit size, stays in range.
    if (m_pairs && m_dataBytes + n > kWav49MaxDataBytes) {
        SetFailed("the GSM WAVE file has reached its 4 GB limit");
        return false;
    }
    if (LAudioWriteFull(m_fd, bytes, n) != n) {
        SetFailed("cannot write the GSM data (disk full or the file went away)");
        return false;
    }
    // m_dataBytes grows only by writes that completed, so it counts the data that reached the
    // file.
    m_dataBytes += n;
    return true;
}

void LGsmBlockSink::Write(const int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    // Frames are counted before the failure check, so the count includes frames dropped after a
    // failed write.
    AddFramesWritten(frames);
    if (Failed()) return;
    m_bytes.clear();
    // Example with 160-sample frames and 100 samples already held: 300 new frames fill the first
    // block with 60 and encode it, take the next 160 as a second block, and keep the last 80 in
    // m_input.
    for (int64_t i = 0; i < frames;) {
        const int64_t n = std::min<int64_t>(frames - i, m_blockSamples - m_held);
        std::copy_n(samples + i, n, m_input.data() + m_held);
        m_held += static_cast<int>(n);
        i += n;
        // Reached only when all input is used; the partial block waits for the next call or for
        // Flush.
        if (m_held < m_blockSamples) break;
        m_held = 0;
        const size_t at = m_bytes.size();
        m_bytes.resize(at + static_cast<size_t>(m_blockBytes));
        if (m_pairs) {
            LGsmEncodePair65(m_encoder, m_input.data(), m_bytes.data() + at);
        } else {
            LGsmFrameParams params;
            LGsmEncodeFrame(m_encoder, m_input.data(), &params);
            LGsmPackFrame33(params, m_bytes.data() + at);
        }
        // Encoded bytes go out every 64 blocks, which keeps m_bytes bounded. After a failed write
        // the rest of this call is dropped.
        if (m_bytes.size() >= static_cast<size_t>(kBlocksPerIo * m_blockBytes)) {
            if (!WriteBytes(m_bytes.data(), m_bytes.size())) return;
            m_bytes.clear();
        }
    }
    // A failure here is recorded in the failed flag, so the result is not checked.
    WriteBytes(m_bytes.data(), m_bytes.size());
}

void LGsmBlockSink::Flush() {
    if (m_held == 0 || Failed()) return;
    // Zero padding completes the last block, so the stored length rounds up to a whole block. The
    // array is sized for a pair, the larger layout.
    std::fill(m_input.begin() + m_held, m_input.end(), 0);
    uint8_t block[kGsmPairBytes];
    if (m_pairs) {
        LGsmEncodePair65(m_encoder, m_input.data(), block);
    } else {
        LGsmFrameParams params;
        LGsmEncodeFrame(m_encoder, m_input.data(), &params);
        LGsmPackFrame33(params, block);
    }
    // m_held is cleared before the write, so a second call adds nothing.
    m_held = 0;
    WriteBytes(block, static_cast<size_t>(m_blockBytes));
}

LGsmSoundSink::LGsmSoundSink(const char* path)
    : LGsmBlockSink(8000, false) {
    Open(path);
}

LGsmSoundSink::~LGsmSoundSink() {
    if (m_fd < 0) return;
    Flush();
    LAudioClose(&m_fd);
}

LWav49GsmSoundSink::LWav49GsmSoundSink(const char* path, uint32_t sampleRate)
    : LGsmBlockSink(sampleRate, true) {
    // An open failure has already set its own text, and a header failure sets another. The open
    // header occupies bytes 0..47, and the data written after it follows at byte 48.
    if (Open(path) && !WriteHeader(false)) SetFailed(std::string("cannot write the header of ") + path);
}

LWav49GsmSoundSink::~LWav49GsmSoundSink() {
    if (m_fd < 0) return;
    Flush();
    // Even after a failed write the header names the whole pairs that made
    // it to the file, so what was recorded stays readable.
    const uint64_t end = kWav49HeaderSize + m_dataBytes;
    // Seeking to the end of the counted data, rather than staying at the current offset, leaves
    // any partial pair from a failed write beyond the point where truncation cuts.
    if (LAudioSeek(m_fd, static_cast<int64_t>(end))) {
        // RIFF chunks are padded to an even size. The pad byte lies outside the data size written
        // in the header.
        if (m_dataBytes & 1) {
            const uint8_t pad = 0;
            LAudioWriteFull(m_fd, &pad, 1);
        }
        if (::ftruncate(m_fd, static_cast<off_t>(end + (m_dataBytes & 1))) != 0) {
            // A partial pair left by a failed write stays behind the data; readers stop at the size.
        }
    }
    WriteHeader(true);
    LAudioClose(&m_fd);
}

bool LWav49GsmSoundSink::WriteHeader(bool final) {
    const uint32_t data = static_cast<uint32_t>(m_dataBytes);
    const uint32_t rate = SampleRate();
    uint8_t h[kWav49HeaderSize];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 4 for the form type, 28 for the fmt
    // chunk and 8 for the data chunk header, hence data + 40.
    LPutLe32(h + 4, final ? data + 40 : kWav49OpenRiffSize);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // A 20-byte fmt body: tag, one channel, rate, byte rate, block align 65, 0 bits per sample,
    // then 2 extra bytes holding 320 samples per block.
    LPutLe32(h + 16, 20);
    LPutLe16(h + 20, LWaveFormatTag::kGsm610);
    LPutLe16(h + 22, 1);
    LPutLe32(h + 24, rate);
    // The byte rate is 65 bytes per 320 samples; at 8000 Hz that is 8000 * 65 / 320 = 1625.
    LPutLe32(h + 28, static_cast<uint32_t>(static_cast<uint64_t>(rate) * kGsmPairBytes / kGsmPairSamples));
    LPutLe16(h + 32, kGsmPairBytes);
    LPutLe16(h + 34, 0);
    LPutLe16(h + 36, 2);
    LPutLe16(h + 38, kGsmPairSamples);
    std::memcpy(h + 40, "data", 4);
    LPutLe32(h + 44, final ? data : kWav49OpenDataSize);
    // The open header goes at the start of the new file; the final one
    // replaces it.
    if (!LAudioSeek(m_fd, 0)) return false;
    return LAudioWriteFull(m_fd, h, sizeof h) == sizeof h;
}

LSoundSink LCreateGsmFileSink(const char* path) {
    return LSoundSink(new LGsmSoundSink(path));
}

LSoundSink LCreateWav49GsmSink(const char* path, uint32_t sampleRate) {
    return LSoundSink(new LWav49GsmSoundSink(path, sampleRate));
}

// ---- Registry entries

LSoundSource LOpenWav49GsmCodec(const LWavCodecParams& params) {
    // Only mono is decoded. The null source carries the reason as its status text.
    if (params.channels != 1)
        return LMakeNullSource(kSourceVariantUnsupported,
                               "GSM 6.10 data with " + std::to_string(params.channels) + " channels is not decoded");
    return LCreateWav49GsmSource(std::move(params.descriptor), params.dataSize, params.sampleRate);
}

LSoundSink LCreateWav49GsmCodecSink(const char* path, const LWaveFormatRecord& format) {
    return LCreateWav49GsmSink(path, format.sampleRate);
}

bool LRegisterGsmWavCodecs() {
    // Both registrations run even if the first fails, because each result is stored before they
    // are combined.
    const bool reader = LRegisterWavCodecOpener(LWaveFormatTag::kGsm610, &LOpenWav49GsmCodec);
    const bool writer = LRegisterCodecSinkFactory(LWaveFormatTag::kGsm610, &LCreateWav49GsmCodecSink);
    return reader && writer;
}
