/*
 * Decodes a DS2 file into raw native-order 16-bit samples. LDecodeDssFile copies the source to a
 * temporary file in the caches folder and reads the copy in 512-byte word-swapped blocks, skipping
 * the header blocks. It splits each block's payload into frames that
 * LDssSpeechDecoder::DecodeFrame turns into samples, which go to a ".raw" file beside the copy. A
 * frame can straddle two blocks, so the tail of one block is held and completed from the next. The
 * decoder carries pitch history, lattice state and post-filter state from frame to frame, so one
 * decoder must see a file's frames in order.
 */
#include "audio/formats/ds2_decoder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/formats/audio_file_io.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "foundation/unique_fd.h"

namespace {

constexpr int kBlockSize = 512;
constexpr int kBlockHeaderSize = 6;
// Each block has 506 payload bytes after its 6-byte header.
constexpr int kPayloadSize = kBlockSize - kBlockHeaderSize;
// Size of the buffer that reassembles a frame split across two blocks.
constexpr int kMaxFrameBytes = 56;

constexpr uint8_t kMode0Bits[14] = {5, 5, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3};
constexpr uint8_t kMode6Bits[16] = {7, 7, 6, 6, 5, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3};

// Binomial coefficients C(n, k) for n <= 72, k <= 11.
struct Binomials {
    uint64_t c[73][12] = {};
    Binomials() {
        for (int n = 0; n <= 72; ++n) {
            c[n][0] = 1;
            for (int k = 1; k <= 11; ++k)
                c[n][k] = n == 0 ? 0 : c[n - 1][k - 1] + c[n - 1][k];
        }
    }
};
// Filled during static initialization, before any decode can run.
const Binomials kBinomials;

// Fields of a frame, most significant bit first.
class Ds2BitReader {
public:
    explicit Ds2BitReader(const uint8_t* bytes)
        : m_bytes(bytes) {}
    // m_bit persists, so successive calls consume consecutive fields across byte boundaries; for a
    // first byte 0xA0, Get(3) returns binary 101, which is 5.
    uint64_t Get(int bits) {
        uint64_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_bit)
            value = value << 1 | ((m_bytes[m_bit >> 3] >> (7 - (m_bit & 7))) & 1);
        return value;
    }

private:
    const uint8_t* m_bytes;
    size_t m_bit = 0;
};

// Reads one block, swapping the bytes of each 16-bit word; false when fewer
// than 512 bytes were left.
bool ReadBlock(int fd, uint8_t* block) {
    // A short read returns false, so trailing bytes that do not fill a whole block are ignored.
    if (LAudioReadFull(fd, block, kBlockSize) != kBlockSize) return false;
    for (int i = 0; i < kBlockSize; i += 2)
        std::swap(block[i], block[i + 1]);
    return true;
}

}  // namespace

// Fills p for mode 0 or 6; any other mode returns false and leaves p as it was. Pointers in p
// refer into tables, so tables must outlive every use of p.
bool LDssGetModeParams(int mode, const LDssTables& tables, LDssModeParams& p) {
    if (mode == 0) {
        p = {0,
             41,
             12000,
             288,
             72,
             14,
             kMode0Bits,
             36,
             186,
             48,
             5,
             31,
             7,
             1473109703,
             kDssMode0PitchGain,
             kDssMode0PulseScale,
             kDssMode0PulseAmplitude,
             &tables.mode0Reflection[0][0],
             32};
        return true;
    }
    if (mode == 6) {
        p = {6,
             56,
             16000,
             256,
             64,
             16,
             kMode6Bits,
             45,
             300,
             256,
             6,
             40,
             11,
             743595781824ull,
             tables.mode6PitchGain,
             tables.mode6PulseScale,
             kDssMode6PulseAmplitude,
             &tables.mode6Reflection[0][0],
             256};
        return true;
    }
    return false;
}

void LDssSpeechDecoder::DecodePulsePositions(uint64_t code, int subframeLength, int pulses, uint64_t limit,
                                             int* positions) {
    // A code above the limit decodes as the limit itself.
    code = std::min(code, limit);
    // Combinatorial number system. For each remaining pulse count, the code finds the largest p
    // with C(p,left) <= code, records p and subtracts that coefficient. Example: length 5, 2
    // pulses, code 7 gives C(4,2)=6, so position 4 and remainder 1, then C(1,1)=1, so position 1.
    int p = subframeLength;
    for (int left = pulses, k = 0; left >= 1; --left, ++k) {
        while (p > 0 && kBinomials.c[p][left] > code)
            --p;
        positions[k] = p;
        code -= kBinomials.c[p][left];
    }
}

void LDssSpeechDecoder::DecodeFrame(const LDssModeParams& m, const uint8_t* frame, int16_t* out) {
    Ds2BitReader bits(frame);
    double k[kMaxCoefficients];
    for (int i = 0; i < m.coefficientCount; ++i)
        k[i] = m.reflection[i * m.reflectionColumns + static_cast<int>(bits.Get(m.coefficientBits[i]))];
    int lagCodes[4] = {};
    if (m.mode == 0) {
        // Four lag codes share 24 bits in mixed radix: the first is the value mod 151, the rest
        // are base-48 digits. A pitch of 463 (151*3+10) gives {10, 3, 0, 0}.
        const uint64_t pitch = bits.Get(24);
        lagCodes[0] = static_cast<int>(pitch % 151);
        uint64_t rest = pitch / 151;
        for (int s = 1; s < 4; ++s, rest /= 48)
            lagCodes[s] = static_cast<int>(rest % 48);
    }
    double speech[kMaxFrameSamples];
    int previousLag = 0;
    for (int s = 0; s < 4; ++s) {
        if (m.mode == 6) lagCodes[s] = static_cast<int>(bits.Get(8));
        // Per sub-frame the fields come in this order: gain, pulse positions, a 6-bit scale, then
        // one 3-bit amplitude per pulse.
        const double gain = m.pitchGain[bits.Get(m.gainBits)];
        const uint64_t positionCode = bits.Get(m.positionBits);
        const double scale = m.pulseScale[bits.Get(6)];
        int amplitudes[11];
        for (int i = 0; i < m.pulses; ++i)
            amplitudes[i] = static_cast<int>(bits.Get(3));

        int lag;
        if (s == 0) {
            lag = m.minLag + lagCodes[0];
        } else {
            const int w = m.relativeWindow;
            // Later lags are offsets within a window around the previous lag. With w 48 and maxLag
            // 186, a previous lag of 100 gives a base of 77, while a previous lag of 170 (past
            // 162) pins the base at 139.
            int base = (m.maxLag - w / 2) < previousLag ? m.maxLag - w + 1 : previousLag - w / 2 + 1;
            lag = std::max(base, m.minLag) + lagCodes[s];
        }
        lag = std::clamp(lag, 1, kMaxLag);  // a lag code past the range reads what history there is
        previousLag = lag;

        const int n = m.subframeLength;
        double excitation[72];
        for (int i = 0; i < n; ++i) {
            // Take lag 20 and n 72. Samples 0..19 read history 20..1 back. Samples 20..39 repeat
            // the same history, and samples from 40 on fall to zero.
            const int back = i < lag ? lag - i : 2 * lag - i;  // samples before this sub-frame
            excitation[i] = back >= 1 && back <= kMaxLag ? gain * m_history[kMaxLag - back] : 0.0;
        }
        int positions[11];
        DecodePulsePositions(positionCode, n, m.pulses, m.positionLimit, positions);
        // Positions at or past the sub-frame end are dropped; pulses add onto the pitch
        // excitation.
        for (int i = 0; i < m.pulses; ++i)
            if (positions[i] < n) excitation[positions[i]] += scale * m.pulseAmplitude[amplitudes[i]];

        // Shifts the history left by n and appends this excitation, so the last element is always
        // the newest sample for the next lag lookup.
        std::memmove(m_history, m_history + n, sizeof(double) * (kMaxLag - n));
        std::memcpy(m_history + kMaxLag - n, excitation, sizeof(double) * n);

        // All-pole lattice: one backward state per stage, carried over.
        const int order = m.coefficientCount;
        for (int i = 0; i < n; ++i) {
            double f = excitation[i];
            // The loop runs from the top stage down, so each stage reads m_lattice[stage-1] before
            // that slot is rewritten one step later; m_lattice[0] ends up holding the output.
            for (int stage = order; stage >= 1; --stage) {
                f -= k[stage - 1] * m_lattice[stage - 1];
                if (stage < order) m_lattice[stage] = k[stage - 1] * f + m_lattice[stage - 1];
            }
            m_lattice[0] = f;
            speech[s * n + i] = f;
        }
    }
    for (int i = 0; i < m.samplesPerFrame; ++i) {
        // One-pole post-filter carried across frames. The result is rounded half up, clamped to
        // ±32767, and NaN becomes 0. Example: 100 after a previous 20 gives 102.
        const double y = speech[i] + 0.1 * m_postFilter;
        m_postFilter = y;
        const double rounded = std::floor(y + 0.5);
        out[i] = static_cast<int16_t>(std::isnan(rounded) ? 0 : std::clamp(rounded, -32767.0, 32767.0));
    }
}

LResult LDecodeDssFile(LTaskContext& task, LDssDecodeRequest& request) {
    const std::string& source = request.sourcePath;
    const size_t slash = source.find_last_of("/\\");
    // The name after the last slash or backslash, cut to 258 characters, is used in status text
    // and user messages.
    const std::string fileName = source.substr(slash == std::string::npos ? 0 : slash + 1, 258);
    task.SetStatusText("Decoding DSS File", 0);
    task.SetStatusText(fileName.c_str(), 1);

    auto tables = std::make_unique<LDssTables>();
    const std::string tablePath = request.tableFile.empty() ? LDssDefaultTablePath() : request.tableFile;
    std::string why;
    if (!LDssLoadTables(tablePath.c_str(), *tables, why)) {
        // The kept failure names only the file, while the returned result names the full path.
        request.failure = LKeptResult(kLFailed, "Cannot decode \"" + fileName + "\": " + why);
        return LFailF("Cannot decode \"%s\": %s", source.c_str(), why.c_str());
    }

    char caches[260] = {};
    LGetCachesFolder(caches);
    std::string copyPath = std::string(caches) + "/0XXXXXX";
    {
        // mkostemp replaces the X's and creates the file. The descriptor closes at the end of this
        // scope, but the file stays as the reserved name for the copy.
        LUniqueFd reserved(::mkostemp(copyPath.data(), O_CLOEXEC));
        if (!reserved) {
            request.failure = LKeptResult(LFailErrno("Cannot create a temporary file in", caches));
            return kLFailed;
        }
    }
    // Decoding reads a copy; when the copy fails, the reserved name is removed.
    if (!LFileCopy(source.c_str(), copyPath.c_str())) {
        request.failure = LKeptResult(LFailErrno("Cannot read", source.c_str()));
        ::unlink(copyPath.c_str());
        return kLFailed;
    }
    request.outputPath = copyPath + ".raw";

    LUniqueFd in(LOpenRegularFileForReading(copyPath.c_str()));
    // errno is saved right after each open, because later calls may change it.
    const int inError = errno;
    LUniqueFd out(LOpenRegularFile(request.outputPath.c_str(), O_CREAT | O_TRUNC | O_RDWR));
    const int outError = errno;
    ::unlink(copyPath.c_str());  // the open descriptor is all the decoder needs
    if (!in || !out) {
        const std::string& failed = !in ? copyPath : request.outputPath;
        const int error = !in ? inError : outError;
        request.failure = LKeptResult(LFail("Cannot open", failed.c_str(), error));
        if (out.IsValid()) ::unlink(request.outputPath.c_str());
        return kLFailed;
    }
    ::flock(out.Get(), LOCK_EX | LOCK_NB);
    const int64_t size = LAudioFileSize(in.Get());

    uint8_t block[kBlockSize];
    int decodedBlocks = 0;
    int lastMode = -1;
    bool writeFailed = false;
    int writeError = 0;
    std::string noAudio;  // why no block could be decoded
    if (!ReadBlock(in.Get(), block)) {
        noAudio = "\"" + fileName + "\" is not a DS2 file: it is shorter than one block.";
    } else {
        // Block 0 was read word-swapped: its bytes 1..3 ("ds2") are at 0, 3, 2.
        const uint8_t first[4] = {block[1], block[0], block[3], block[2]};
        // The header block count is the first byte read as signed, at least 1. A value of 3 skips
        // two more blocks; zero or a negative value skips none.
        const int headerBlocks = std::max<int>(static_cast<int8_t>(first[0]), 1);
        if (std::memcmp(first + 1, "ds2", 3) != 0) {
            noAudio = "\"" + fileName + "\" is not a DS2 file (its first block does not carry \"ds2\").";
        } else {
            bool ok = true;
            // A short header stops decoding before any audio, which leads to the no-audio failure.
            for (int i = 1; i < headerBlocks && ok; ++i)
                ok = LAudioReadFull(in.Get(), block, kBlockSize) == kBlockSize;
            task.SetProgress(size > 0 ? static_cast<double>(LAudioTell(in.Get())) / static_cast<double>(size) : 0);
            LDssSpeechDecoder decoder;
            LDssModeParams params{};
            uint8_t held[kMaxFrameBytes];
            int heldBytes = 0;
            int16_t samples[LDssSpeechDecoder::kMaxFrameSamples];
            auto emit = [&](const uint8_t* frame) {
                decoder.DecodeFrame(params, frame, samples);
                const size_t bytes = static_cast<size_t>(params.samplesPerFrame) * 2;
                if (!writeFailed && LAudioWriteFull(out.Get(), samples, bytes) != bytes) {
                    writeError = errno;
                    writeFailed = true;
                }
            };
            // The loop ends on cancel, a short block, an unknown mode or a write failure.
            while (ok && !task.IsCancelled() && ReadBlock(in.Get(), block)) {
                task.SetProgress(size > 0 ? static_cast<double>(LAudioTell(in.Get())) / static_cast<double>(size) : 0);
                const int mode = block[5];
                // An unknown mode after some decoded blocks just ends decoding and keeps what was
                // written; only a first block sets the message.
                if (!LDssGetModeParams(mode, *tables, params)) {
                    if (decodedBlocks == 0)
                        noAudio = "\"" + fileName + "\" uses DS2 coding mode " + std::to_string(mode) +
                                  ", which is not decoded (only modes 0 and 6 are).";
                    break;
                }
                lastMode = mode;
                const uint8_t* payload = block + kBlockHeaderSize;
                int offset = 0;
                if (heldBytes > 0) {
                    // Completes the held frame from the start of this block's payload. With
                    // 56-byte frames and 20 bytes held, 36 bytes are copied, and this block's own
                    // frames then start at offset 36.
                    const int need = std::max(params.frameBytes - heldBytes, 0);
                    std::memcpy(held + heldBytes, payload, static_cast<size_t>(need));
                    emit(held);
                    offset = need;
                    heldBytes = 0;
                }
                // The frame count is byte 3 read as signed, so a value of 128 or more yields no
                // frames.
                const int count = static_cast<int8_t>(block[3]);
                for (int frames = 0; frames < count && !writeFailed; ++frames) {
                    // With 56-byte frames, nine fit in 504 bytes; the tenth would end past 506, so
                    // its 2 bytes are held for the next block.
                    if (offset + params.frameBytes <= kPayloadSize) {
                        emit(payload + offset);
                        offset += params.frameBytes;
                    } else {
                        heldBytes = kPayloadSize - offset;
                        std::memcpy(held, payload + offset, static_cast<size_t>(heldBytes));
                        break;
                    }
                }
                // Counts blocks even when they hold zero frames.
                ++decodedBlocks;
                if (writeFailed) break;
            }
            if (decodedBlocks == 0 && noAudio.empty())
                noAudio =
                    "\"" + fileName + "\" holds no DS2 audio block" + (task.IsCancelled() ? " (cancelled)." : ".");
        }
    }
    // The rate follows the last mode decoded.
    if (lastMode >= 0) request.sampleRate = lastMode == 0 ? 12000 : 16000;
    if (writeFailed) {
        request.failure =
            LKeptResult(LFail("Cannot write the decoded audio to", request.outputPath.c_str(), writeError));
    } else if (decodedBlocks == 0) {
        LDebugLog::Program().WriteF("DS2 file \"%s\": %s", source.c_str(), noAudio.c_str());
        request.failure = LKeptResult(LFailText(noAudio.c_str()));
    }
    // The output file is deleted, but request.outputPath still holds its name.
    if (decodedBlocks == 0 || writeFailed) {
        ::unlink(request.outputPath.c_str());
        return kLFailed;
    }
    // A cancel after at least one decoded block also reaches here and returns done, with only the
    // samples decoded so far in the output.
    return kLDone;
}
