/*
 * Decodes MPEG audio Layer III frames into interleaved 32-bit integer samples, one frame per
 * DecodeFrame call. LMpegLayer3Decoder wraps a State that carries everything shared between
 * frames: the main-data reservoir, each channel's scale factors, the hybrid-transform overlap and
 * the synthesis history. Per frame, FindNext accepts only headers that match the first frame,
 * ParseSideInfo reads the side information, and the main data is appended behind the kept
 * reservoir bytes. DecodeGranules then runs, for each granule and channel, ReadScaleFactors,
 * DecodeSpectrum (Huffman values, then requantisation), Stereo, Hybrid and Synthesis. WalkFrame
 * skips a frame and drops the reservoir; Reset clears all carried state.
 */
#include "audio/formats/mp3_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/formats/mp3_tables.h"

namespace {

// The largest mainDataBegin DecodeFrame accepts; a frame whose main data would start further back
// than this is skipped. It also sizes the reservoir part of mainData.
constexpr int kReservoirMax = 512;
// The largest main-data length of one frame that DecodeFrame accepts; with kReservoirMax and
// kBufferPad it gives the size of State::mainData.
constexpr int kMainDataMax = 1439;
// Zero bytes after the main data, so the bit reader's eight-byte loads and a
// code that runs past the end of damaged data stay inside the buffer.
constexpr int kBufferPad = 64;

struct GranuleInfo {
    uint32_t part23Length = 0;
    uint32_t bigValues = 0;
    uint32_t globalGain = 0;
    uint32_t scalefacCompress = 0;
    uint32_t windowSwitching = 0;
    uint32_t blockType = 0;
    uint32_t mixedBlock = 0;
    uint32_t tableSelect[3] = {0, 0, 0};
    uint32_t subblockGain[3] = {0, 0, 0};
    uint32_t region0Count = 0;
    uint32_t region1Count = 0;
    uint32_t preflag = 0;
    uint32_t scalefacScale = 0;
    uint32_t count1Table = 0;
    uint32_t intensityScale = 0;  // MPEG-2 second channel of intensity frames
};

// scfsi holds four bits per channel, one per group of long bands; in granule 1 a set bit tells
// ReadScaleFactors to keep granule 0's values for that group.
struct SideInfo {
    uint32_t mainDataBegin = 0;
    uint32_t scfsi[2] = {0, 0};
    GranuleInfo granule[2][2];
};

// Filled per channel by ReadScaleFactors. It lives in State, so values a granule does not
// overwrite (scfsi reuse) survive from the one before.
struct ScaleFactors {
    uint8_t longBands[22];
    uint8_t shortBands[13][3];
    // MPEG-2 intensity positions equal to these mean "not intensity coded".
    uint8_t longIllegal[22];
    uint8_t shortIllegal[13];
};

// Reads MSB-first bits from a buffer with at least eight readable bytes past
// any position it is asked for. The next bits wait left-aligned in a 64-bit
// cache, so a peek is a shift and a skip a shift and a count; the buffer is
// loaded again only when a peek wants more bits than the cache holds.
class BitReader {
public:
    // bits is the readable length, which SetPosition clamps to; the data must stay loadable eight
    // bytes past any byte Refill starts at, which is why callers pad their buffers with zeros.
    BitReader(const uint8_t* data, size_t bits)
        : m_data(data),
          m_end(bits) {}
    // The two shifts together move by 64 - n without an undefined 64-bit shift, so Peek(0) yields
    // 0, which lets Get(0) stand for reading no bits. For n = 3 with cached bits 101..., the
    // result is 5.
    uint32_t Peek(int n) {
        if (m_cached < n) Refill();
        return uint32_t((m_cache >> 1) >> (63 - n));
    }
    // No bounds check: m_cached may go negative, and Position() stays right because it is computed
    // from m_cacheEnd. The next Peek reloads from there, and callers compare Position() with their
    // own end to notice an overrun.
    void Skip(int n) {
        m_cache <<= n;
        m_cached -= n;
    }
    uint32_t Get(int n) {
        uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    // The bit position of the next unread bit; it can pass End() after a skip or a read that runs
    // over.
    size_t Position() const { return size_t(int64_t(m_cacheEnd) - m_cached); }
    // Emptying the cache makes the next Peek reload at the new position. A position past m_end is
    // clamped to it.
    void SetPosition(size_t pos) {
        m_cacheEnd = std::min(pos, m_end);
        m_cached = 0;
    }
    size_t End() const { return m_end; }

private:
    // Loads eight bytes starting at the byte that holds the position, swaps them to MSB-first
    // order, and shifts out the bits of that byte already read. For pos = 13 it loads from byte 1,
    // drops 5 bits, keeps 59, and m_cacheEnd becomes 72. At least 57 bits are cached afterwards,
    // which covers every Peek of up to 32 bits.
    void Refill() {
        size_t pos = Position();
        uint64_t w;
        std::memcpy(&w, m_data + (pos >> 3), 8);
        int used = int(pos & 7);
        m_cache = __builtin_bswap64(w) << used;
        m_cached = 64 - used;
        m_cacheEnd = pos + size_t(m_cached);
    }

    const uint8_t* m_data;
    size_t m_end;
    // Position() is m_cacheEnd minus m_cached, so these two together give the read position
    // without a separate counter.
    size_t m_cacheEnd = 0;  // bit position just past the cached bits
    uint64_t m_cache = 0;
    int m_cached = 0;  // valid bits at the top of m_cache (negative after skipping past them)
};

// The unnormalised DCT-II, X[n] = sum x[k] cos(pi (2k+1) n / 2N), by halving:
// the even outputs are the half-size transform of x[k] + x[N-1-k]; the odd
// ones are neighbour sums of the half-size transform of the differences
// scaled by 1 / (2 cos(pi (2k+1) / 2N)). It runs on the 18 time samples of a
// granule side by side, so every step is an 18-wide loop the compiler turns
// into vector operations.
constexpr int kLanes = 18;
using Lanes = float[kLanes];

// Recursion ends at N == 1. The half-size transforms share one secant table: the secants for size
// N begin at index 32 - N, so size 32 uses entries 0..15, size 16 uses 16..23, size 8 uses 24..27,
// size 4 uses 28..29 and size 2 uses 30.
template <int N> [[gnu::always_inline]] inline void FastDct(const Lanes* x, Lanes* out, const float* secant) {
    if constexpr (N == 1) {
        for (int l = 0; l < kLanes; ++l)
            out[0][l] = x[0][l];
    } else {
        constexpr int H = N / 2;
        const float* sec = secant + (32 - N);
        alignas(16) Lanes sum[H], diff[H], even[H], odd[H];
        for (int k = 0; k < H; ++k) {
            const float* lo = x[k];
            const float* hi = x[N - 1 - k];
            const float c = sec[k];
            for (int l = 0; l < kLanes; ++l) {
                sum[k][l] = lo[l] + hi[l];
                diff[k][l] = (lo[l] - hi[l]) * c;
            }
        }
        FastDct<H>(sum, even, secant);
        FastDct<H>(diff, odd, secant);
        // The odd output 2m+1 is the sum of neighbours m and m+1 of the difference transform. The
        // last one, m = H-1, has no upper neighbour and is taken alone.
        for (int m = 0; m < H; ++m) {
            for (int l = 0; l < kLanes; ++l)
                out[2 * m][l] = even[m][l];
            if (m + 1 < H)
                for (int l = 0; l < kLanes; ++l)
                    out[2 * m + 1][l] = odd[m][l] + odd[m + 1][l];
            else
                for (int l = 0; l < kLanes; ++l)
                    out[2 * m + 1][l] = odd[m][l];
        }
    }
}

// out[i][l] = sum over k of in[k][l] x coef[k][i], for lanes l < width (a
// multiple of 8), the terms added in order of k.
template <int In, int Out>
[[gnu::always_inline]] inline void LaneProduct(const float (*in)[32], int width, const float (*coef)[Out],
                                               float (*out)[32]) {
    // Works eight lanes at a time with a fixed eight-float accumulator, so width must be a
    // multiple of 8. The callers pad the lanes they do not use with zeros.
    for (int first = 0; first < width; first += 8)
        for (int i = 0; i < Out; ++i) {
            float acc[8] = {};
            for (int k = 0; k < In; ++k) {
                const float c = coef[k][i];
                for (int l = 0; l < 8; ++l)
                    acc[l] += in[k][first + l] * c;
            }
            for (int l = 0; l < 8; ++l)
                out[i][first + l] = acc[l];
        }
}

// A table entry with its top bit set links to a subtable. The root bits are then skipped, bits
// 24..28 give the next peek width and the low 24 bits give the subtable's base. Any other entry
// holds its code length above bit 16, which is skipped, and the decoded value in its low 16 bits.
inline uint32_t HuffDecode(const LMpegHuffLookup& h, BitReader& br) {
    int n = h.rootBits;
    uint32_t e = h.entries[br.Peek(n)];
    while (e & 0x80000000u) {
        br.Skip(n);
        n = int((e >> 24) & 0x1F);
        e = h.entries[(e & 0xFFFFFF) + br.Peek(n)];
    }
    br.Skip(int(e >> 16));
    return e & 0xFFFF;
}

// Truncates toward zero; only damaged data comes near the i32 limits.
inline int32_t ToSample(float v) {
    // v == v is false only for NaN, which becomes 0. The upper clamp is the largest float below
    // 2^31, because float-to-int conversion of a value out of range is undefined.
    v = v == v ? v : 0.0f;
    v = v > 2147483520.0f ? 2147483520.0f : v;
    v = v < -2147483648.0f ? -2147483648.0f : v;
    return int32_t(v);
}

}  // namespace

struct LMpegLayer3Decoder::State {
    // The shared constant tables: gains, powers, Huffman lookups, transform coefficients and
    // windows.
    const LMpegSharedTables& t = LMpegTables();
    // The header of the first frame. FindNext accepts only frames with the same version, rate
    // index and mono/stereo choice, so bands, channels and granules set from it stay valid.
    LMpegFrameHeader first;
    LMpegFrameHeader header;
    const LMpegBandTable* bands = nullptr;
    int channels = 1;
    // Two granules per frame for version 0 and one otherwise, so SamplesPerFrame is 1152 or 576
    // per channel.
    int granules = 2;
    // FindNext sets both offsets: the found header's position, and that position plus the frame
    // length.
    uint64_t frameOffset = 0;
    uint64_t nextOffset = 0;

    // Main data: reservoir bytes kept from earlier frames, then this frame's.
    uint8_t mainData[kReservoirMax + kMainDataMax + kBufferPad] = {};
    // The number of valid bytes at the start of mainData: reservoir bytes kept from earlier frames
    // followed by this frame's main data.
    int held = 0;

    SideInfo side;
    // Kept between granules and frames, because scfsi reuse in granule 1 reads granule 0's values
    // from here.
    ScaleFactors scale[2] = {};
    // Requantised lines per channel. Short blocks are stored with their three windows interleaved
    // (line j of window w at 3j + w) through shortMap or mixedMap.
    alignas(16) float xr[2][576];
    int lastNonZero[2] = {-1, -1};  // highest reordered line that is not zero
    // Both maps send a stream index to its place in xr. mixedMap leaves the lines below short band
    // 3 unmoved, because in a mixed block those lines belong to the long part.
    uint16_t shortMap[576];
    uint16_t mixedMap[576];

    // The second half of each subband's windowed transform from the previous granule, added to the
    // first half of the next one.
    alignas(16) float overlap[2][32][18];
    // Each time sample writes 64 values at a window that moves 64 floats down and reads 1024
    // floats from there. When the window would pass 0, the lower half is copied to the upper half
    // and the window jumps up by 1024, so the recent values stay in view. Starting at 1088 puts
    // the first window at 1024.
    alignas(16) float history[2][2048];
    int historyIndex[2] = {1088, 1088};
    alignas(16) float hybrid[32][18];  // subband x time sample of one channel

    // Direct kernels multiply line by line and skip zero inputs, instead of using the lane-wide
    // transforms below.
    bool direct = false;
    bool wide = false;  // run the transforms compiled for AVX2

    // wide is set only for kFast on a processor with AVX2; kDirect makes Hybrid and Synthesis take
    // their per-line paths.
    State(const LMpegFrameHeader& f, LMpegKernels kernels)
        : first(f),
          header(f),
          direct(kernels == LMpegKernels::kDirect),
          wide(kernels == LMpegKernels::kFast && WideAvailable()) {
        bands = &LMpegBands(f.version, f.sampleRateIndex);
        channels = int(f.Channels());
        granules = f.version == 0 ? 2 : 1;
        BuildMaps();
        ResetAll();
    }

    // Clears what carries one granule into the next: overlap, history and the reservoir. Scale
    // factors and headers are left as they are.
    void ResetAll() {
        std::memset(overlap, 0, sizeof overlap);
        std::memset(history, 0, sizeof history);
        historyIndex[0] = historyIndex[1] = 1088;
        held = 0;
    }

    // Stream order of short blocks is band, window, line; the transform wants
    // line-major order with the three windows interleaved.
    void BuildMaps() {
        const uint16_t* sb = bands->shortBands;
        for (int i = 0; i < 576; ++i)
            shortMap[i] = mixedMap[i] = uint16_t(i);
        for (int s = 0; s < 13; ++s) {
            int start = sb[s], width = sb[s + 1] - sb[s];
            for (int w = 0; w < 3; ++w)
                for (int j = 0; j < width; ++j) {
                    int stream = 3 * start + w * width + j;
                    int target = 3 * (start + j) + w;
                    shortMap[stream] = uint16_t(target);
                    if (s >= 3) mixedMap[stream] = uint16_t(target);
                }
        }
    }

    // Looks for the next header that matches the first frame. After a mismatch it searches again
    // one byte further on, and gives up after more than ten mismatches or a failed seek.
    bool FindNext(LMpegByteInput& in) {
        int mismatches = 0;
        for (;;) {
            LMpegFrameHeader h;
            uint64_t offset = 0;
            if (!LMpegFindFrameHeader(in, &h, &offset)) return false;
            if (h.version == first.version && h.sampleRateIndex == first.sampleRateIndex &&
                (h.channelMode == 3) == (first.channelMode == 3)) {
                header = h;
                frameOffset = offset;
                nextOffset = offset + h.FrameLength();
                return true;
            }
            if (++mismatches > 10) return false;
            if (!in.SeekTo(offset + 1)) return false;
        }
    }

    void ParseSideInfo(const uint8_t* bytes, size_t length) {
        // Side information is at most 32 bytes, so this zeroed 40-byte copy keeps the BitReader's
        // eight-byte loads inside the buffer.
        uint8_t padded[32 + 8] = {};
        std::memcpy(padded, bytes, length);
        BitReader br(padded, length * 8);
        side = SideInfo();
        bool lsf = header.version != 0;
        bool intensity = header.channelMode == 1 && (header.modeExtension & 1);
        // For versions other than 0, mainDataBegin is 8 bits and the skipped private bits number 1
        // or 2; for version 0 they are 9 bits and 5 or 3, depending on channel count.
        side.mainDataBegin = br.Get(lsf ? 8 : 9);
        br.Skip(lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
        if (!lsf)
            for (int ch = 0; ch < channels; ++ch)
                side.scfsi[ch] = br.Get(4);
        for (int gr = 0; gr < granules; ++gr) {
            for (int ch = 0; ch < channels; ++ch) {
                GranuleInfo& g = side.granule[gr][ch];
                g.part23Length = br.Get(12);
                // Capping at 288 keeps 2 * bigValues within the 576 lines.
                g.bigValues = std::min<uint32_t>(br.Get(9), 288);
                g.globalGain = br.Get(8);
                g.scalefacCompress = br.Get(lsf ? 9 : 4);
                // For versions other than 0, channel 1 of an intensity frame keeps the low bit of
                // its compress value as intensityScale, which chooses the table in Stereo.
                // ReadScaleFactors then works on the shifted value.
                if (lsf && ch == 1 && intensity) {
                    g.intensityScale = g.scalefacCompress & 1;
                    g.scalefacCompress >>= 1;
                }
                g.windowSwitching = br.Get(1);
                if (g.windowSwitching) {
                    g.blockType = br.Get(2);
                    g.mixedBlock = br.Get(1);
                    g.tableSelect[0] = br.Get(5);
                    g.tableSelect[1] = br.Get(5);
                    // A window-switching granule carries no region counts and only two tables;
                    // DecodeValues sets its region bounds itself, so the third table is never
                    // reached.
                    g.tableSelect[2] = 0;
                    for (int w = 0; w < 3; ++w)
                        g.subblockGain[w] = br.Get(3);
                    // Block type 0 is not allowed with window switching; such
                    // damage is decoded as a plain long block.
                    if (g.blockType == 0) g.windowSwitching = 0;
                } else {
                    for (int r = 0; r < 3; ++r)
                        g.tableSelect[r] = br.Get(5);
                    g.region0Count = br.Get(4);
                    g.region1Count = br.Get(3);
                }
                // Versions other than 0 carry no preflag bit; ReadScaleFactors sets it for
                // compress values of 500 and up.
                if (!lsf) g.preflag = br.Get(1);
                g.scalefacScale = br.Get(1);
                g.count1Table = br.Get(1);
            }
        }
    }

    // Reads the scale factors of one granule and channel.
    void ReadScaleFactors(BitReader& br, int gr, int ch) {
        GranuleInfo& g = side.granule[gr][ch];
        ScaleFactors& sf = scale[ch];
        bool isShort = g.windowSwitching && g.blockType == 2;
        if (header.version == 0) {
            // Both bit widths come from the compress value. Long bands 0..10 use slen1 and 11..20
            // use slen2; short bands 0..5 use slen1 and 6..11 use slen2.
            int slen1 = kMpegSlen[0][g.scalefacCompress & 15];
            int slen2 = kMpegSlen[1][g.scalefacCompress & 15];
            if (isShort) {
                int s = 0;
                // A mixed block reads eight long bands first, then continues with short band 3,
                // the first short band above the long part.
                if (g.mixedBlock) {
                    for (; s < 8; ++s)
                        sf.longBands[s] = uint8_t(br.Get(slen1));
                    s = 3;
                }
                for (; s < 6; ++s)
                    for (int w = 0; w < 3; ++w)
                        sf.shortBands[s][w] = uint8_t(br.Get(slen1));
                for (; s < 12; ++s)
                    for (int w = 0; w < 3; ++w)
                        sf.shortBands[s][w] = uint8_t(br.Get(slen2));
                for (int w = 0; w < 3; ++w)
                    sf.shortBands[12][w] = 0;
            } else {
                static const int groupStart[5] = {0, 6, 11, 16, 21};
                for (int group = 0; group < 4; ++group) {
                    // Groups are bands 0..5, 6..10, 11..15 and 16..20. Group 0 tests scfsi bit 8,
                    // group 3 tests bit 1. A reused group reads no bits and keeps granule 0's
                    // values.
                    bool reuse = gr == 1 && (side.scfsi[ch] & (8 >> group));
                    int len = group < 2 ? slen1 : slen2;
                    for (int s = groupStart[group]; s < groupStart[group + 1]; ++s)
                        if (!reuse) sf.longBands[s] = uint8_t(br.Get(len));
                }
                sf.longBands[21] = 0;
            }
            // Version 0 intensity positions run from 0 to 6, so 7 is the marker here; Stereo uses
            // 7 for version 0 in any case.
            for (int s = 0; s < 22; ++s)
                sf.longIllegal[s] = 7;
            for (int s = 0; s < 13; ++s)
                sf.shortIllegal[s] = 7;
            return;
        }

        // MPEG-2 and MPEG-2.5: the compress value selects a partition table
        // and the bit widths of its four parts.
        bool intensityChannel = ch == 1 && header.channelMode == 1 && (header.modeExtension & 1);
        // For c = 123 (below 400): c >> 4 = 7 gives slen 1 and 2, and c & 15 = 11 gives 2 and 3.
        // For an intensity channel with c = 100 (below 180) the widths are 2, 4, 4 and 0.
        uint32_t c = g.scalefacCompress;
        int slen[4] = {0, 0, 0, 0};
        int table = 0;
        if (!intensityChannel) {
            if (c < 400) {
                slen[0] = int((c >> 4) / 5);
                slen[1] = int((c >> 4) % 5);
                slen[2] = int((c & 15) >> 2);
                slen[3] = int(c & 3);
                table = 0;
            } else if (c < 500) {
                c -= 400;
                slen[0] = int((c >> 2) / 5);
                slen[1] = int((c >> 2) % 5);
                slen[2] = int(c & 3);
                table = 1;
            } else {
                c -= 500;
                slen[0] = int(c / 3);
                slen[1] = int(c % 3);
                table = 2;
                // The third table implies the pretab, so preflag is set here instead of being
                // read.
                g.preflag = 1;
            }
        } else {
            if (c < 180) {
                slen[0] = int(c / 36);
                slen[1] = int((c % 36) / 6);
                slen[2] = int((c % 36) % 6);
                table = 3;
            } else if (c < 244) {
                c -= 180;
                slen[0] = int((c & 63) >> 4);
                slen[1] = int((c & 15) >> 2);
                slen[2] = int(c & 3);
                table = 4;
            } else {
                c -= 244;
                slen[0] = int(c / 3);
                slen[1] = int(c % 3);
                table = 5;
            }
        }
        // Block index 0 is long, 1 is short and 2 is mixed; together with the table it picks the
        // number of scale factors in each of the four parts.
        int block = isShort ? (g.mixedBlock ? 2 : 1) : 0;
        const uint8_t* counts = kMpegLsfBandCounts[table][block];
        // Scale factors in transmission order, then spread over the bands.
        uint8_t values[40];
        uint8_t illegal[40];
        int n = 0;
        for (int part = 0; part < 4; ++part) {
            for (int i = 0; i < counts[part] && n < 40; ++i, ++n) {
                values[n] = uint8_t(br.Get(slen[part]));
                // The marker for "not intensity coded" is the largest value the part's width can
                // hold, for example 7 for three bits. A zero-width part reads 0 with marker 0, so
                // such bands are never intensity coded.
                illegal[n] = uint8_t((1 << slen[part]) - 1);
            }
        }
        for (; n < 40; ++n)
            values[n] = 0, illegal[n] = 0;
        int k = 0;
        if (!isShort) {
            // Long blocks use 21 transmitted values. Band 21 gets 0 and copies band 20's marker,
            // as Stereo reads band 20's scale factor for band 21.
            for (int s = 0; s < 21; ++s, ++k)
                sf.longBands[s] = values[k], sf.longIllegal[s] = illegal[k];
            sf.longBands[21] = 0;
            sf.longIllegal[21] = sf.longIllegal[20];
        } else {
            int s = 0;
            if (g.mixedBlock) {
                // A mixed block here has six long bands, against eight for version 0, and then
                // carries on from short band 3.
                for (; s < 6; ++s, ++k)
                    sf.longBands[s] = values[k], sf.longIllegal[s] = illegal[k];
                s = 3;
            }
            for (; s < 12; ++s) {
                for (int w = 0; w < 3; ++w, ++k)
                    sf.shortBands[s][w] = values[k];
                // One marker per short band, taken from the part of its last window's value; band
                // 12 copies band 11's marker.
                sf.shortIllegal[s] = illegal[k - 1];
            }
            for (int w = 0; w < 3; ++w)
                sf.shortBands[12][w] = 0;
            sf.shortIllegal[12] = sf.shortIllegal[11];
        }
    }

    // Gains of each stretch of lines in stream order, for requantisation as
    // the Huffman values arrive.
    struct Segment {
        // end is the stream index just past the lines this gain covers.
        int end;
        float gain;
    };

    // Returns the segment count: 22 for long blocks, 39 for short blocks, and 8 + 30 or 6 + 30 for
    // mixed blocks, which all fit the caller's 40. Every index into scaleFactor is capped at 64.
    int BuildSegments(const GranuleInfo& g, const ScaleFactors& sf, Segment* seg) {
        const float gg = t.globalGain[g.globalGain];
        int shift = int(g.scalefacScale);
        static const uint8_t kNoPretab[22] = {};
        const uint8_t* pre = g.preflag ? kMpegPretab : kNoPretab;
        int n = 0;
        auto addLong = [&](int band) {
            int idx = (sf.longBands[band] + pre[band]) << shift;
            seg[n++] = {bands->longBands[band + 1], gg * t.scaleFactor[std::min(idx, 64)]};
        };
        bool isShort = g.windowSwitching && g.blockType == 2;
        if (!isShort) {
            for (int s = 0; s < 22; ++s)
                addLong(s);
            return n;
        }
        int s = 0;
        if (g.mixedBlock) {
            int longCount = header.version == 0 ? 8 : 6;
            for (; s < longCount; ++s)
                addLong(s);
            s = 3;
        }
        for (; s < 13; ++s) {
            int start = bands->shortBands[s], width = bands->shortBands[s + 1] - start;
            for (int w = 0; w < 3; ++w) {
                // Window gain and scale factor add up in the index: subblock gain 2, scale factor
                // 3 and shift 1 give 8 + 6 = 14.
                int idx = int(4 * g.subblockGain[w]) + (sf.shortBands[s][w] << shift);
                // In stream order a short band holds window 0, then window 1, then window 2, each
                // width lines long, so window w ends at 3 * start + (w + 1) * width.
                seg[n++] = {3 * start + (w + 1) * width, gg * t.scaleFactor[std::min(idx, 64)]};
            }
        }
        return n;
    }

    // Huffman-decodes one granule's values in stream order, signed but not yet
    // scaled, into values[] (which the caller has cleared); returns how many
    // lines were read.
    int DecodeValues(BitReader& br, size_t end, const GranuleInfo& g, float* values) {
        int region1, region2;
        if (g.windowSwitching) {
            // Pure short blocks change tables at three times short band 3; other switched blocks
            // change at long band 8, and the second table runs to the end.
            region1 = (g.blockType == 2 && !g.mixedBlock) ? 3 * bands->shortBands[3] : bands->longBands[8];
            region2 = 576;
        } else {
            // Region counts are band counts. region0Count 7 and region1Count 2 give bands 8 and 11
            // as the region ends, clamped to 22.
            int r1 = std::min<int>(int(g.region0Count) + 1, 22);
            int r2 = std::min<int>(int(g.region0Count + g.region1Count) + 2, 22);
            region1 = bands->longBands[r1];
            region2 = bands->longBands[r2];
        }
        int bigEnd = int(g.bigValues) * 2;
        int i = 0;
        // A magnitude with its sign bit, which follows only non-zero values.
        auto withSign = [&](float m, uint32_t nonZero) {
            // Get(0) returns 0, so a zero magnitude reads no sign bit; otherwise the one bit read
            // goes straight into the float's sign bit.
            uint32_t sign = br.Get(int(nonZero)) << 31;
            uint32_t bits;
            std::memcpy(&bits, &m, 4);
            bits |= sign;
            std::memcpy(&m, &bits, 4);
            return m;
        };
        for (int region = 0; region < 3 && i < bigEnd; ++region) {
            int regionEnd = std::min(bigEnd, region == 0 ? region1 : region == 1 ? region2 : 576);
            const LMpegHuffLookup& h = t.bigValues[g.tableSelect[region] & 31];
            // An empty table reads no bits; that region's lines stay zero.
            if (h.empty) {
                i = std::max(i, regionEnd);
                continue;
            }
            int linbits = h.linbits;
            for (; i < regionEnd; i += 2) {
                // Bits running out in the middle of the big values end the granule's values there,
                // and only the lines read so far are counted.
                if (br.Position() > end) return i;
                uint32_t v = HuffDecode(h, br);
                uint32_t x = v >> 4, y = v & 15;
                // An escaped 15 adds linbits further bits to the magnitude before the table
                // lookup.
                if (x == 15 && linbits) x += br.Get(linbits);
                values[i] = withSign(t.power[x], x != 0);
                if (y == 15 && linbits) y += br.Get(linbits);
                values[i + 1] = withSign(t.power[y], y != 0);
            }
        }
        i = std::max(i, bigEnd);
        const LMpegHuffLookup& q = t.count1[g.count1Table];
        while (i + 4 <= 576 && br.Position() < end) {
            uint32_t v = HuffDecode(q, br);
            // One sign bit per non-zero value, in order, read in one go.
            int left = __builtin_popcount(v);
            uint32_t signs = br.Get(left);
            float quad[4];
            for (int k = 0; k < 4; ++k) {
                // left counts down, so the first non-zero value takes the highest sign bit. For v
                // = 1011 with signs 100 this yields -1, 0, +1, +1.
                uint32_t bit = (v >> (3 - k)) & 1;
                left -= int(bit);
                uint32_t negative = (signs >> left) & bit;
                quad[k] = float(bit) * (1.0f - 2.0f * float(negative));
            }
            // A quadruple that runs past the granule's bits is not part of it.
            if (br.Position() > end) break;
            for (int k = 0; k < 4; ++k)
                values[i + k] = quad[k];
            i += 4;
        }
        return i;
    }

    void DecodeSpectrum(BitReader& br, size_t end, int gr, int ch) {
        const GranuleInfo& g = side.granule[gr][ch];
        float* out = xr[ch];
        // Lines beyond the decoded count keep these zeros.
        std::memset(out, 0, sizeof(float) * 576);
        alignas(16) float values[576] = {};
        int count = DecodeValues(br, end, g, values);

        // Requantise band by band: one gain per band, and for short blocks the
        // reordering map, over the lines that were read.
        Segment seg[40] = {};
        int segCount = BuildSegments(g, scale[ch], seg);
        bool isShort = g.windowSwitching && g.blockType == 2;
        int from = 0;
        for (int s = 0; s < segCount && from < count; ++s) {
            int to = std::min(s == segCount - 1 ? 576 : seg[s].end, count);
            const float gain = seg[s].gain;
            if (isShort) {
                const uint16_t* map = g.mixedBlock ? mixedMap : shortMap;
                for (int line = from; line < to; ++line)
                    out[map[line]] = values[line] * gain;
            } else {
                for (int line = from; line < to; ++line)
                    out[line] = values[line] * gain;
            }
            from = std::max(from, to);
        }
        // Short blocks scatter lines through the map, so the search starts at 575. Long lines stay
        // in place, so it starts at the last line read.
        int last = isShort ? 575 : count - 1;
        while (last >= 0 && out[last] == 0)
            --last;
        lastNonZero[ch] = last;
    }

    // Highest line index + 1 that holds a value, per window for short blocks.
    static int LastLineShort(const float* x, int w) {
        // j counts lines inside window w, so x[3j + w] is line j of that window; -1 means the
        // whole window is zero.
        for (int j = 191; j >= 0; --j)
            if (x[3 * j + w] != 0) return j;
        return -1;
    }

    void Stereo(int gr) {
        // Only joint stereo (channel mode 1) with two channels needs processing; in all other
        // frames the channels are coded independently.
        if (channels != 2 || header.channelMode != 1) return;
        bool ms = header.modeExtension & 2;
        bool intensity = header.modeExtension & 1;
        float* l = xr[0];
        float* r = xr[1];
        // Both channels are handled up to the higher of their last non-zero lines, so middle/side
        // covers data that is present in only one of them.
        int limit = std::max(lastNonZero[0], lastNonZero[1]) + 1;
        // Lines coded by intensity are marked so the middle/side pass leaves them.
        bool isLine[576] = {};
        auto midSide = [&] {
            const float invSqrt2 = 0.70710678118654752f;
            for (int i = 0; i < limit; ++i) {
                if (isLine[i]) continue;
                float m = l[i], s = r[i];
                l[i] = (m + s) * invSqrt2;
                r[i] = (m - s) * invSqrt2;
            }
        };
        if (!intensity) {
            if (ms) midSide();
            lastNonZero[0] = lastNonZero[1] = limit - 1;
            return;
        }
        const GranuleInfo& g = side.granule[gr][1];
        const ScaleFactors& sf = scale[1];
        bool lsf = header.version != 0;
        const float(*lsfTable)[2] = t.intensityLsf[g.intensityScale & 1];
        int newLimit = limit;
        auto apply = [&](int from, int to, int pos, int illegal, int stride, int offset) {
            // A band whose position equals its marker is not intensity coded; it keeps its lines,
            // and middle/side still applies to them.
            if (pos == illegal) return;
            float fl, fr;
            if (lsf) {
                fl = lsfTable[pos & 31][0];
                fr = lsfTable[pos & 31][1];
            } else {
                // For version 0, only positions 0..6 have ratios; 7 and above mean the band is not
                // intensity coded.
                if (pos >= 7) return;
                fl = t.intensityRatio[pos][0];
                fr = t.intensityRatio[pos][1];
            }
            for (int j = from; j < to; ++j) {
                int idx = j * stride + offset;
                float v = l[idx];
                l[idx] = v * fl;
                r[idx] = v * fr;
                isLine[idx] = true;
                // The right channel gains data here, so the limit grows until it covers every line
                // written.
                newLimit = std::max(newLimit, idx + 1);
            }
        };
        bool isShort = g.windowSwitching && g.blockType == 2;
        const uint16_t* lb = bands->longBands;
        const uint16_t* sb = bands->shortBands;
        if (!isShort) {
            // Intensity begins at the first band wholly above the right
            // channel's last non-zero line.
            int lastR = lastNonZero[1];
            int start = 0;
            // For example, if the right channel's last non-zero line is 40, intensity starts at
            // the first long band whose first line is above 40.
            while (start < 22 && lb[start] <= lastR)
                ++start;
            for (int s = start; s < 22; ++s) {
                // The top band has no scale factor of its own and uses the one of the band below.
                int k = s == 21 ? 20 : s;
                apply(lb[s], lb[s + 1], sf.longBands[k], lsf ? sf.longIllegal[k] : 7, 1, 0);
            }
        } else {
            int firstShort = g.mixedBlock ? 3 : 0;
            bool shortPartHasData = false;
            int lastLong = -1;
            for (int w = 0; w < 3; ++w) {
                int lastJ = LastLineShort(r, w);
                // Only windows whose data reaches the short part count; in a pure short block
                // firstShort is 0, so any non-zero window counts.
                if (lastJ >= sb[firstShort] && lastJ >= 0) shortPartHasData = true;
            }
            // In a mixed block the long part is intensity coded only when no window has data in
            // the short part.
            if (g.mixedBlock && !shortPartHasData) {
                // Data ends in the long part: intensity from there on up.
                int boundary = 3 * sb[3];
                for (int i = 0; i < boundary; ++i)
                    if (r[i] != 0) lastLong = i;
                int longCount = header.version == 0 ? 8 : 6;
                int s = 0;
                while (s < longCount && lb[s] <= lastLong)
                    ++s;
                for (; s < longCount; ++s)
                    apply(lb[s], lb[s + 1], sf.longBands[s], lsf ? sf.longIllegal[s] : 7, 1, 0);
            }
            for (int w = 0; w < 3; ++w) {
                int lastJ = LastLineShort(r, w);
                int s = firstShort;
                // Each window finds its own first intensity band from its own last non-zero line.
                while (s < 13 && sb[s] <= lastJ)
                    ++s;
                for (; s < 13; ++s) {
                    int k = s == 12 ? 11 : s;
                    apply(sb[s], sb[s + 1], sf.shortBands[k][w], lsf ? sf.shortIllegal[k] : 7, 3, w);
                }
            }
        }
        // Intensity comes first so its lines can be marked, and middle/side skips them.
        if (ms) midSide();
        lastNonZero[0] = lastNonZero[1] = newLimit - 1;
    }

    [[gnu::always_inline]] void Hybrid(int gr, int ch) {
        const GranuleInfo& g = side.granule[gr][ch];
        float* x = xr[ch];
        bool isShort = g.windowSwitching && g.blockType == 2;
        int active = lastNonZero[ch] < 0 ? 0 : lastNonZero[ch] / 18 + 1;
        // Alias reduction between neighbouring long-block subbands.
        if (!isShort || g.mixedBlock) {
            // Mixed blocks reduce only the border between subbands 0 and 1; long blocks reduce
            // every border up to the active count, at most 31.
            int borders = isShort ? 1 : std::min(active, 31);
            for (int sb = 1; sb <= borders; ++sb) {
                float* a = x + 18 * sb;
                for (int i = 0; i < 8; ++i) {
                    float lo = a[-1 - i], hi = a[i];
                    a[-1 - i] = lo * t.aliasCs[i] - hi * t.aliasCa[i];
                    a[i] = hi * t.aliasCs[i] + lo * t.aliasCa[i];
                }
            }
            // The butterflies spread data into the subband above the last active one, so with 6
            // active the seventh is transformed too. A mixed block keeps at least its two long
            // subbands.
            if (!isShort)
                active = std::min(32, active + 1);
            else
                active = std::max(active, 2);
        }
        // The long-block transforms of all subbands at once, eight subbands
        // side by side, so the product is vector-wide whatever the subband's
        // content. Each output sums its terms in the same order as the
        // per-subband product below, so the two give the same values.
        int longCount = isShort ? (g.mixedBlock ? std::min(active, 2) : 0) : active;
        alignas(32) float longOut[18][32];
        if (!direct && longCount > 0) {
            alignas(32) float lanesIn[18][32];
            // Lanes are rounded up to a multiple of 8 and filled with zeros, so 7 subbands take 8
            // lanes and 9 take 16.
            int width = (longCount + 7) & ~7;
            for (int k = 0; k < 18; ++k)
                for (int sb = 0; sb < width; ++sb)
                    lanesIn[k][sb] = sb < longCount ? x[18 * sb + k] : 0.0f;
            LaneProduct<18, 18>(lanesIn, width, t.imdctLong, longOut);
        }
        // The same for the three short windows of the short-block subbands.
        int shortFirst = isShort ? (g.mixedBlock ? 2 : 0) : 32;
        alignas(32) float shortOut[3][12][32];
        if (!direct && active > shortFirst) {
            alignas(32) float lanesIn[6][32];
            int width = (active - shortFirst + 7) & ~7;
            for (int w = 0; w < 3; ++w) {
                for (int k = 0; k < 6; ++k)
                    for (int l = 0; l < width; ++l)
                        lanesIn[k][l] = shortFirst + l < active ? x[18 * (shortFirst + l) + 3 * k + w] : 0.0f;
                LaneProduct<6, 12>(lanesIn, width, t.imdctShort, shortOut[w]);
            }
        }
        float(*ov)[18] = overlap[ch];
        for (int sb = 0; sb < 32; ++sb) {
            float out[18];
            // A subband above the active ones has zero input, so its output is only the stored
            // overlap, which is then cleared.
            if (sb >= active) {
                for (int i = 0; i < 18; ++i)
                    out[i] = ov[sb][i], ov[sb][i] = 0;
            } else {
                const float* in = x + 18 * sb;
                float raw[36];
                bool longBlock = !isShort || (g.mixedBlock && sb < 2);
                if (longBlock) {
                    // Start and stop blocks use the window for their block type; plain long blocks
                    // and the long part of a mixed block use window 0.
                    int type = g.windowSwitching && !isShort ? int(g.blockType) : 0;
                    // Only 18 outputs differ: x[17 - i] = -x[i], x[53 - i] = x[i].
                    // (A split into shorter transforms would scale outputs up
                    // by as much as 11 and cost the last unit on loud
                    // material, so the product stays a full one.)
                    float a[18] = {};
                    if (direct) {
                        for (int k = 0; k < 18; ++k) {
                            float v = in[k];
                            if (v == 0) continue;
                            const float* c = t.imdctLong[k];
                            for (int i = 0; i < 18; ++i)
                                a[i] += v * c[i];
                        }
                    } else {
                        for (int i = 0; i < 18; ++i)
                            a[i] = longOut[i][sb];
                    }
                    for (int i = 0; i < 9; ++i) {
                        raw[i] = a[i];
                        raw[17 - i] = -a[i];
                        raw[18 + i] = a[9 + i];
                        raw[35 - i] = a[9 + i];
                    }
                    const float* win = t.imdctWindow[type];
                    for (int i = 0; i < 36; ++i)
                        raw[i] *= win[i];
                } else {
                    for (int i = 0; i < 36; ++i)
                        raw[i] = 0;
                    const float* win = t.imdctWindow[2];
                    for (int w = 0; w < 3; ++w) {
                        float y[12] = {};
                        if (direct) {
                            for (int k = 0; k < 6; ++k) {
                                float v = in[3 * k + w];
                                if (v == 0) continue;
                                const float* c = t.imdctShort[k];
                                for (int i = 0; i < 12; ++i)
                                    y[i] += v * c[i];
                            }
                        } else {
                            for (int i = 0; i < 12; ++i)
                                y[i] = shortOut[w][i][sb - shortFirst];
                        }
                        for (int i = 0; i < 12; ++i)
                            raw[6 + 6 * w + i] += y[i] * win[i];
                    }
                }
                // Overlap-add: the first 18 samples finish the previous granule's second half, and
                // this granule's second half is kept for the next.
                for (int i = 0; i < 18; ++i) {
                    out[i] = raw[i] + ov[sb][i];
                    ov[sb][i] = raw[18 + i];
                }
            }
            // Odd samples of odd subbands are negated before synthesis.
            if (sb & 1)
                for (int i = 1; i < 18; i += 2)
                    out[i] = -out[i];
            for (int i = 0; i < 18; ++i)
                hybrid[sb][i] = out[i];
        }
    }

    [[gnu::always_inline]] void Synthesis(int ch, int32_t* samples, int stride) {
        float* hist = history[ch];
        alignas(16) Lanes dct[32];
        // One DCT covers all 18 time samples together; the loop below only reads columns of it.
        if (!direct) FastDct<32>(hybrid, dct, t.dctSecant);
        for (int ts = 0; ts < 18; ++ts) {
            int idx = historyIndex[ch] - 64;
            // The history slide described at the history field: copying the lower half up keeps
            // the last 960 values in reach of the 1024-float window.
            if (idx < 0) {
                std::memcpy(hist + 1024, hist, sizeof(float) * 1024);
                idx += 1024;
            }
            historyIndex[ch] = idx;
            float* v = hist + idx;
            // Of the 64 matrix outputs only 32 differ: V[32 - i] = -V[i] and
            // V[96 - i] = V[i], so rows 0..15 and 33..48 are computed.
            alignas(16) float low[16] = {};
            alignas(16) float high[16] = {};
            if (direct) {
                for (int k = 0; k < 32; ++k) {
                    float sk = hybrid[k][ts];
                    if (sk == 0) continue;
                    const float* m = t.synthesisMatrix[k];
                    for (int i = 0; i < 16; ++i)
                        low[i] += sk * m[i];
                    for (int i = 0; i < 16; ++i)
                        high[i] += sk * m[33 + i];
                }
            } else {
                // Row i of the matrix is DCT output 16 + i; row 33 + i is
                // minus output 15 - i. The 2^19 scale is exact.
                for (int i = 0; i < 16; ++i) {
                    low[i] = dct[16 + i][ts] * 524288.0f;
                    high[i] = -dct[15 - i][ts] * 524288.0f;
                }
            }
            // V[32 - i] = -V[i] makes V[16] its own negative, so it is 0, and V[32] is -low[0].
            for (int i = 0; i < 16; ++i) {
                v[i] = low[i];
                v[32 - i] = -low[i];
                v[33 + i] = high[i];
            }
            v[16] = 0;
            // From V[96 - i] = V[i]: entry i for i from 49 to 63 equals entry 96 - i, which is
            // high[63 - i].
            for (int i = 49; i < 64; ++i)
                v[i] = high[96 - i - 33];
            alignas(16) float o[32] = {};
            const float* d = t.window;
            // Each output sums eight pairs of 32 values at a step of 128, the second of each pair
            // 96 further on, against the matching halves of the 64-value window rows.
            for (int i = 0; i < 8; ++i) {
                const float* v1 = v + 128 * i;
                const float* v2 = v + 128 * i + 96;
                const float* d1 = d + 64 * i;
                const float* d2 = d + 64 * i + 32;
                for (int j = 0; j < 32; ++j)
                    o[j] += v1[j] * d1[j] + v2[j] * d2[j];
            }
            alignas(16) int32_t pcm[32];
            for (int j = 0; j < 32; ++j)
                pcm[j] = ToSample(o[j]);
            // stride is the channel count, so each channel writes every stride-th value of the
            // interleaved output.
            int32_t* dst = samples + ts * 32 * stride;
            for (int j = 0; j < 32; ++j)
                dst[j * stride] = pcm[j];
        }
    }

    // The transforms from the requantised lines to samples, built twice: for
    // the baseline instruction set and for AVX2, chosen at run time. Both do
    // the same operations in the same order (no fused multiply-add), so their
    // samples are identical.
    void TransformPlain(int gr, int ch, int32_t* out) {
        Hybrid(gr, ch);
        Synthesis(ch, out, channels);
    }
#if defined(__x86_64__) || defined(__i386__)
    // Built for AVX2 through the target attribute; DecodeGranules calls it only when the
    // constructor found AVX2 support.
    [[gnu::target("avx2")]] void TransformWide(int gr, int ch, int32_t* out) {
        Hybrid(gr, ch);
        Synthesis(ch, out, channels);
    }
    static bool WideAvailable() {
        return __builtin_cpu_supports("avx2");
    }
#else
    void TransformWide(int gr, int ch, int32_t* out) {
        TransformPlain(gr, ch, out);
    }
    static bool WideAvailable() {
        return false;
    }
#endif

    void DecodeGranules(int32_t* samples) {
        // The reader spans only the held bytes. DecodeFrame has moved exactly mainDataBegin
        // reservoir bytes to the front, so granule 0 starts at bit 0.
        BitReader br(mainData, size_t(held) * 8);
        size_t pos = 0;
        for (int gr = 0; gr < granules; ++gr) {
            for (int ch = 0; ch < channels; ++ch) {
                const GranuleInfo& g = side.granule[gr][ch];
                // Each granule and channel gets part23Length bits. The next one starts at this
                // planned end, whatever the Huffman decode actually used.
                size_t end = std::min(pos + g.part23Length, br.End());
                br.SetPosition(pos);
                ReadScaleFactors(br, gr, ch);
                // Scale factors that run over their share leave no bits for values, and the decode
                // that follows stops at once.
                if (br.Position() > end) br.SetPosition(end);
                DecodeSpectrum(br, end, gr, ch);
                pos = end;
            }
            // Stereo needs both channels of the granule decoded first, and must finish before
            // either channel is transformed.
            Stereo(gr);
            for (int ch = 0; ch < channels; ++ch) {
                // Granule gr fills samples gr * 576 .. gr * 576 + 575 of each channel,
                // interleaved.
                int32_t* out = samples + gr * 576 * channels + ch;
                if (wide)
                    TransformWide(gr, ch, out);
                else
                    TransformPlain(gr, ch, out);
            }
        }
    }
};

LMpegLayer3Decoder::LMpegLayer3Decoder(const LMpegFrameHeader& firstFrame, LMpegKernels kernels)
    : m_state(std::make_unique<State>(firstFrame, kernels)) {}

LMpegLayer3Decoder::~LMpegLayer3Decoder() = default;

int LMpegLayer3Decoder::Channels() const {
    return m_state->channels;
}

// Per channel: 1152 for version 0 and 576 otherwise. DecodeFrame writes that many times Channels()
// values.
int LMpegLayer3Decoder::SamplesPerFrame() const {
    return m_state->granules * 576;
}

// Clears the overlap, history and reservoir only; the input position and headers stay as they are.
void LMpegLayer3Decoder::Reset() {
    m_state->ResetAll();
}

const LMpegFrameHeader& LMpegLayer3Decoder::CurrentHeader() const {
    return m_state->header;
}

uint64_t LMpegLayer3Decoder::CurrentFrameOffset() const {
    return m_state->frameOffset;
}

uint64_t LMpegLayer3Decoder::NextFrameOffset() const {
    return m_state->nextOffset;
}

// Steps over one matching frame without reading it; returns false when no frame is found or the
// seek fails.
bool LMpegLayer3Decoder::WalkFrame(LMpegByteInput& input) {
    State& s = *m_state;
    if (!s.FindNext(input)) return false;
    // The reservoir no longer follows on from what it holds.
    s.held = 0;
    return input.SeekTo(s.nextOffset);
}

// Loops until one frame is decoded. *passed counts frames consumed without output: those with
// impossible lengths, or with too little reservoir behind them. Returns false at the end of input,
// on a short read, or when a frame is cut off.
bool LMpegLayer3Decoder::DecodeFrame(LMpegByteInput& input, int32_t* samples, int64_t* passed) {
    State& s = *m_state;
    *passed = 0;
    for (;;) {
        if (!s.FindNext(input)) return false;
        const LMpegFrameHeader& h = s.header;
        uint8_t crc[2];
        // The CRC is read past but not checked.
        if (h.CrcLength() && input.Read(crc, 2) != 2) return false;
        uint8_t sideBytes[32];
        size_t sideLength = h.SideInfoLength();
        if (input.Read(sideBytes, sideLength) != sideLength) return false;
        s.ParseSideInfo(sideBytes, sideLength);
        // Frame length less the 4-byte header, the CRC and the side information; for example 417 -
        // 4 - 0 - 32 = 381.
        int mainLength = int(h.FrameLength()) - 4 - int(h.CrcLength()) - int(sideLength);
        // The frame's main data would not fit mainData or would start before the reservoir, so the
        // reservoir is dropped and the frame skipped.
        if (mainLength < 0 || mainLength > kMainDataMax || s.side.mainDataBegin > kReservoirMax) {
            s.held = 0;
            ++*passed;
            if (!input.SeekTo(s.nextOffset)) return false;
            continue;
        }
        // Keeps the last mainDataBegin held bytes: with 600 held and a mainDataBegin of 200, bytes
        // 400..599 move to 0..199 and the new data follows at 200.
        int keep = std::min(int(s.side.mainDataBegin), s.held);
        if (keep > 0) std::memmove(s.mainData, s.mainData + s.held - keep, size_t(keep));
        size_t got = input.Read(s.mainData + keep, size_t(mainLength));
        s.held = keep + int(got);
        // The zeros after the held bytes serve as the BitReader's padding, and make over-long
        // codes read zeros instead of stale bytes.
        std::memset(s.mainData + s.held, 0, kBufferPad);
        uint64_t offset = input.Offset();
        // If the reads ended past the computed end, the next search starts from where they ended.
        if (offset > s.nextOffset) s.nextOffset = offset;
        if (offset < s.nextOffset) return false;  // truncated frame
        // Too little reservoir: this frame yields no samples, but its bytes stay in mainData for
        // the frames that follow.
        if (keep < int(s.side.mainDataBegin)) {
            ++*passed;
            continue;
        }
        s.DecodeGranules(samples);
        return true;
    }
}
