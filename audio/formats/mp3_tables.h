// The fixed tables of Layer III decoding (ISO/IEC 11172-3, 13818-3 and the
// MPEG-2.5 extension) and the arithmetic tables derived from them.
//
// LMpegTables() builds everything once per process under a one-time guard and
// is safe to call from any thread; the tables are read-only afterwards.
// Used by the Layer III decoder (mp3_decoder.cpp) only.
#pragma once

#include <cstdint>
#include <vector>

// One Huffman code book turned into a multi-level lookup. An entry is either a
// leaf, (bits consumed at this level << 16) | value, or a link to a sub-table,
// 0x80000000 | (its index bits << 24) | its offset.
struct LMpegHuffLookup {
    std::vector<uint32_t> entries;
    int rootBits = 0;
    int linbits = 0;
    bool empty = true;  // table 0 (and the unused 4 and 14): every pair is 0,0
};

// Scale-factor band limits of one sample rate.
struct LMpegBandTable {
    uint16_t longBands[23];   // 22 bands
    uint16_t shortBands[14];  // 13 bands, per window
};

struct LMpegSharedTables {
    float synthesisMatrix[32][64];  // [k][i] = cos((16+i)(2k+1)pi/64) x 2^19
    // 1 / (2 cos(pi (2k+1) / 2N)) for the odd half of each halving step of the
    // fast 32-point DCT: N = 32, 16, 8, 4, 2 at offsets 32 - N.
    float dctSecant[32];
    float window[512];         // the standard's synthesis window D
    float globalGain[256];     // 2^((g - 210) / 4)
    float scaleFactor[65];     // 2^(-i / 2)
    float power[8207];         // x^(4/3)
    float imdctWindow[4][36];  // by block type; type 2 uses the first 12
    float imdctLong[18][18];   // [k][j] of the 36-point transform, outputs 0..8 and 18..26
    float imdctShort[6][12];   // [k][i] of the 12-point transform
    float aliasCs[8];
    float aliasCa[8];
    float intensityRatio[7][2];    // MPEG-1 left/right factors by position
    float intensityLsf[2][32][2];  // MPEG-2 factors by intensity scale and position
    LMpegHuffLookup bigValues[32];
    LMpegHuffLookup count1[2];
};

const LMpegSharedTables& LMpegTables();

// Band limits by version (0..2) and sample-rate index (0..2).
const LMpegBandTable& LMpegBands(uint32_t version, uint32_t sampleRateIndex);

// Pre-emphasis added to long-block scale factors when preflag is set.
extern const uint8_t kMpegPretab[22];

// Bit widths of MPEG-1 scale factors by scalefac_compress.
extern const uint8_t kMpegSlen[2][16];

// Scale-factor band counts of MPEG-2 and MPEG-2.5 per partition:
// [table 0..5][block 0 long, 1 short, 2 mixed][partition 0..3].
extern const uint8_t kMpegLsfBandCounts[6][3][4];

// The raw code books, exposed for tests that check each is a complete prefix
// code: codes and lengths in row-major (x, y) order of a size x size table.
struct LMpegRawCodeBook {
    const uint16_t* codes;
    const uint8_t* lengths;
    int size;
};
// Book of big-value table 1..15 (0 for the unused ones), or of the count1
// tables when index is 32 or 33.
LMpegRawCodeBook LMpegRawBook(int index);
