// Segmented voice files crafted here bit by bit: decoded samples worked out by
// hand from the coder's predictor, segment lengths, checksum stops, and two
// files open at once keeping their own audio.
#include "audio/formats/voice_file_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/formats/block_store.h"
#include "foundation/standard_folders.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/support/byte_builders.h"

using namespace vd::test;
namespace fs = std::filesystem;

namespace {

// One coded segment: groups of up to eight fields behind a 4-bit width.
class SegmentWriter {
public:
    void Group(int width, const std::vector<uint32_t>& fields) {
        Put(static_cast<uint32_t>(width), 4);
        for (uint32_t f : fields)
            Put(f, width);
        m_samples += static_cast<int>(fields.size());
    }
    // Header (count negative for 16-bit), coded bytes, checksum (+ damage).
    std::string Bytes(bool sixteenBit, int checksumDamage = 0) const {
        std::string coded = m_bytes;
        if (m_bits % 8) coded.push_back(static_cast<char>(m_partial << (8 - m_bits % 8)));
        uint8_t sum = 125;
        for (char c : coded)
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
        const int32_t count = sixteenBit ? -m_samples : m_samples;
        std::string header(12, '\0');
        PutLe32(header, 4, static_cast<uint32_t>(count));
        return header + coded + std::string(1, static_cast<char>(sum + checksumDamage));
    }

private:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            m_partial = (m_partial << 1) | ((value >> i) & 1);
            if (++m_bits % 8 == 0) {
                m_bytes.push_back(static_cast<char>(m_partial & 0xFF));
                m_partial = 0;
            }
        }
    }
    std::string m_bytes;
    uint32_t m_partial = 0;
    int m_bits = 0;
    int m_samples = 0;
};

std::string FileHeader() {
    std::string header(22, '\0');
    header[4] = 3;  // three further header bytes
    return header + "xyz";
}

// Residuals 2000, 1000, 0 in a 16-bit segment. By the predictor: the first
// two are predicted as 0 (both coefficients start at 0); then a becomes
// 24*1000*2000 / (1000^2 + 2000^2 + 1) = 9 and the third prediction is
// (1000*9 + (0-9)*2000 + 128) >> 8 = -35. Outputs are y * 16.
SegmentWriter ThreeSamples() {
    SegmentWriter w;
    w.Group(15, {2000 + 16384, 1000 + 16384, 16384});
    return w;
}
const std::vector<int32_t> kThreeSamples = {32000 << 4, 16000 << 4, -560 << 4};

class VoiceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = MakeTempDir("store");
        ASSERT_TRUE(LAudioStore::Get().SetFolder(store.c_str()));
        dir = MakeTempDir("moh");
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        WriteFileBytes(path, bytes);
        return path;
    }
    bool StoreEmpty() { return fs::is_empty(store); }
    std::string store, dir;
};

TEST_F(VoiceFileTest, sixteen_bit_segment_decodes_by_the_predictor) {
    LSoundSource source = LOpenMohFile(Write("a.moh", FileHeader() + ThreeSamples().Bytes(true)).c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    EXPECT_EQ(source->SampleRate(), 11025);
    EXPECT_EQ(source->Channels(), 1);
    EXPECT_EQ(source->GetLength(), 3);
    EXPECT_EQ(ReadAll(source), kThreeSamples);
}

TEST_F(VoiceFileTest, eight_bit_segment_wraps_and_width_zero_predicts) {
    SegmentWriter w;
    // y = 200 wraps to -56; the coefficients stay 0 (s1 and s2 were 0), so
    // every later prediction is (0 + 128) >> 8 = 0.
    w.Group(9, {200 + 256, 256, 256, 256, 256, 256, 256, 256});
    w.Group(0, {0});  // width 0: residual 0, pure prediction
    LSoundSource source = LOpenMohFile(Write("b.moh", FileHeader() + w.Bytes(false)).c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    std::vector<int32_t> expected(9, 0);
    expected[0] = (-56 * 128) << 4;
    EXPECT_EQ(ReadAll(source), expected);
}

TEST_F(VoiceFileTest, two_segments_give_the_summed_length_and_a_bad_checksum_stops_there) {
    SegmentWriter zeros;
    zeros.Group(0, {0, 0, 0, 0, 0});
    const std::string good = ThreeSamples().Bytes(true);
    LSoundSource two = LOpenMohFile(Write("two.moh", FileHeader() + good + zeros.Bytes(false)).c_str());
    EXPECT_EQ(two->GetLength(), 8);
    std::vector<int32_t> expected = kThreeSamples;
    expected.resize(8, 0);
    EXPECT_EQ(ReadAll(two), expected);

    // The damaged second segment is kept; the third is not read.
    LSoundSource stopped = LOpenMohFile(Write("bad.moh", FileHeader() + good + zeros.Bytes(false, 1) + good).c_str());
    EXPECT_EQ(stopped->GetLength(), 8);

    // A truncated segment keeps what was decoded.
    const std::string cut = good.substr(0, 12 + 5);  // header and 40 bits: the width and two fields
    LSoundSource truncated = LOpenMohFile(Write("cut.moh", FileHeader() + cut).c_str());
    EXPECT_EQ(truncated->GetLength(), 2);
}

TEST_F(VoiceFileTest, checksum_in_the_next_chunk_is_read_from_it) {
    // 910 groups of eight 4-bit fields and one group of one: exactly 4096
    // coded bytes, so the checksum is the first byte of the next chunk.
    SegmentWriter w;
    for (int g = 0; g < 910; ++g)
        w.Group(4, std::vector<uint32_t>(8, 8));
    w.Group(4, {8});
    SegmentWriter after;
    after.Group(0, {0, 0});
    const std::string first = w.Bytes(true);
    ASSERT_EQ(first.size(), 12u + 4096 + 1);
    LSoundSource source = LOpenMohFile(Write("chunk.moh", FileHeader() + first + after.Bytes(true)).c_str());
    EXPECT_EQ(source->GetLength(), 7281 + 2);
}

TEST_F(VoiceFileTest, two_open_files_keep_their_own_audio_and_leave_nothing_behind) {
    SegmentWriter other;
    other.Group(12, {2048 + 100, 2048 - 100});
    LSoundSource a = LOpenMohFile(Write("a.moh", FileHeader() + ThreeSamples().Bytes(true)).c_str());
    LSoundSource b = LOpenMohFile(Write("b.moh", FileHeader() + other.Bytes(true)).c_str());
    EXPECT_EQ(ReadAll(a), kThreeSamples);
    EXPECT_EQ(ReadAll(b), (std::vector<int32_t>{100 * 16 << 4, -100 * 16 << 4}));
    a.ResetToNull();
    b.ResetToNull();
    EXPECT_TRUE(StoreEmpty());
    char caches[260];
    LGetCachesFolder(caches);
    EXPECT_FALSE(fs::exists(std::string(caches) + "/0.aud"));
}

TEST_F(VoiceFileTest, unreadable_files_fail_with_their_status) {
    EXPECT_EQ(LOpenMohFile((dir + "/missing.moh").c_str())->Status(), kSourceOpenFailed);
    EXPECT_EQ(LOpenMohFile(Write("short.moh", "abc").c_str())->Status(), kSourceCorrupt);
    EXPECT_EQ(LOpenMohFile(Write("nosegment.moh", FileHeader() + "12345").c_str())->Status(), kSourceCorrupt);
    EXPECT_TRUE(StoreEmpty());
}

}  // namespace
