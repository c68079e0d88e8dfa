// DS2 files built here from the block layout, with a table file written by
// the test: frame counts of modes 0 and 6 with frames carried over block
// boundaries, a short last block, cancelling, the missing-table message, and
// one frame of pulses traced through an identity filter.
#include "audio/formats/ds2_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "foundation/task_context.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;
namespace fs = std::filesystem;

namespace {

constexpr int kPayload = 506;

// A table file: reflection coefficients 0 at code 0 and a gentle ramp
// elsewhere, mode-6 gains and scales with entry 0 = 0 (so all-zero frames are
// silent in both modes).
std::string TableFile() {
    std::string text = "# test tables\nmode0_reflection\n";
    auto row = [&](int columns) {
        for (int c = 0; c < columns; ++c)
            text += c == 0 ? "0 " : std::to_string(-0.5 + c / 600.0) + " ";
        text += "\n";
    };
    for (int r = 0; r < 14; ++r)
        row(32);
    text += "mode6_reflection\n";
    for (int r = 0; r < 16; ++r)
        row(256);
    text += "mode6_pitch_gain";
    for (int i = 0; i < 64; ++i)
        text += " " + std::to_string(i / 32.0);
    text += "\nmode6_pulse_scale";
    for (int i = 0; i < 64; ++i)
        text += " " + std::to_string(i * 78.0);
    return text + "\n";
}

// One audio block as the file holds it: the header and payload as the
// decoder sees them, with the bytes of every 16-bit word swapped.
std::string AudioBlock(int frames, int mode, const std::string& payload = {}) {
    std::string seen(512, '\0');
    seen[3] = static_cast<char>(frames);
    seen[5] = static_cast<char>(mode);
    std::copy(payload.begin(), payload.end(), seen.begin() + 6);
    std::string file(512, '\0');
    for (int i = 0; i < 512; ++i)
        file[i] = seen[i ^ 1];
    return file;
}

std::string HeaderBlocks(int count) {
    std::string block(512, '\0');
    block[0] = static_cast<char>(count);
    block.replace(1, 3, "ds2");
    return block + std::string(512 * (count - 1), '\x55');
}

class Ds2Test : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("ds2");
        tables = dir + "/tables.txt";
        WriteFileBytes(tables, TableFile());
    }
    int Decode(const std::string& bytes, LTaskContext& task, LDssDecodeRequest& request) {
        request.sourcePath = dir + "/rec.ds2";
        WriteFileBytes(request.sourcePath, bytes);
        request.tableFile = tables;
        return LDecodeDssFile(task, request);
    }
    int64_t DecodedSamples(const LDssDecodeRequest& request) {
        return static_cast<int64_t>(fs::file_size(request.outputPath) / 2);
    }
    std::string dir, tables;
};

TEST_F(Ds2Test, mode0_frames_carry_over_block_boundaries) {
    // Block 1: 13 frames begin; 12 fit (492 bytes), 14 bytes are held over.
    // Block 2: the held frame takes 27 bytes; 11 of its 12 fit, 28 held.
    // Block 3: no frame begins; the held frame completes. Block 4 is short.
    const std::string file =
        HeaderBlocks(2) + AudioBlock(13, 0) + AudioBlock(12, 0) + AudioBlock(0, 0) + AudioBlock(5, 0).substr(0, 300);
    LDefaultTaskContext task;
    LDssDecodeRequest request;
    ASSERT_EQ(Decode(file, task, request), 0) << request.failure.Text();
    EXPECT_EQ(request.sampleRate, 12000);
    EXPECT_EQ(DecodedSamples(request), (12 + 1 + 11 + 1) * 288);
    EXPECT_EQ(ReadFileBytes(request.outputPath), std::string((12 + 1 + 11 + 1) * 288 * 2, '\0'));
}

TEST_F(Ds2Test, mode6_frames_and_a_frame_count_below_what_fits) {
    // 9 whole frames of 56 bytes fit in 506; 10 begin: 2 bytes held. Then the
    // held frame (54 bytes), 8 whole, 4 bytes held; then it completes. A
    // last block whose count is 3 decodes just 3 and drops the rest.
    const std::string file =
        HeaderBlocks(1) + AudioBlock(10, 6) + AudioBlock(9, 6) + AudioBlock(0, 6) + AudioBlock(3, 6);
    LDefaultTaskContext task;
    LDssDecodeRequest request;
    ASSERT_EQ(Decode(file, task, request), 0) << request.failure.Text();
    EXPECT_EQ(request.sampleRate, 16000);
    EXPECT_EQ(DecodedSamples(request), (9 + 1 + 8 + 1 + 3) * 256);
}

TEST_F(Ds2Test, cancelling_after_one_block_keeps_its_audio) {
    class CancelAfterOneBlock : public LDefaultTaskContext {
    public:
        bool IsCancelled() override { return ++asked > 1; }
        void SetProgress(double fraction) override { progress.push_back(fraction); }
        int asked = 0;
        std::vector<double> progress;
    } task;
    LDssDecodeRequest request;
    ASSERT_EQ(Decode(HeaderBlocks(1) + AudioBlock(12, 0) + AudioBlock(12, 0), task, request), 0);
    EXPECT_EQ(DecodedSamples(request), 12 * 288);
    ASSERT_GE(task.progress.size(), 2u);
    EXPECT_DOUBLE_EQ(task.progress.back(), 1024.0 / 1536.0);
}

TEST_F(Ds2Test, without_the_table_file_the_open_fails_with_a_clear_message) {
    LDefaultTaskContext task;
    LDssDecodeRequest request;
    request.sourcePath = dir + "/rec.ds2";
    WriteFileBytes(request.sourcePath, HeaderBlocks(1) + AudioBlock(1, 0));
    request.tableFile = dir + "/missing.txt";
    EXPECT_EQ(LDecodeDssFile(task, request), 2);
    EXPECT_EQ(std::string(request.failure.Text()),
              "Cannot decode \"rec.ds2\": The DS2 decoding tables \"" + dir +
                  "/missing.txt\" cannot be read (No such file or directory). DS2 recordings need "
                  "this data file, which is not part of this installation.");
    EXPECT_TRUE(request.outputPath.empty());
    // The program's own place for it is the resources folder.
    EXPECT_NE(LDssDefaultTablePath().find("/ds2_tables.txt"), std::string::npos);
}

TEST_F(Ds2Test, damaged_table_files_are_named_with_their_line) {
    LDssTables parsed;
    std::string error;
    const std::string good = TableFile();
    EXPECT_TRUE(LDssParseTables(good.data(), good.size(), parsed, error)) << error;
    for (const auto& [text, why] : std::vector<std::pair<std::string, std::string>>{
             {"mode6_pitch_gain 1 2\n", "line 2: mode6_pitch_gain has 2 of its 64 entries"},
             {"1.0\n", "line 1: a number before the first table name"},
             {"mode0_reflection 0.5 1.5", "line 1: reflection coefficient 1.5 is not between -1 and 1"},
             {"mode6_pitch_gain\n\nx1", "line 3: unknown table \"x1\""},
             {"mode6_pitch_gain 0,5", "line 1: \"0,5\" is not a number"}}) {
        EXPECT_FALSE(LDssParseTables(text.data(), text.size(), parsed, error));
        EXPECT_EQ(error, why);
    }
}

TEST_F(Ds2Test, files_that_are_not_ds2_fail) {
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "shorter than one block"},
        {std::string(512, 'x') + AudioBlock(1, 0), "does not carry \"ds2\""},
        {HeaderBlocks(1) + AudioBlock(1, 3), "coding mode 3"},
        {HeaderBlocks(3), "no DS2 audio block"},
        {HeaderBlocks(1) + AudioBlock(1, 0).substr(0, 510), "no DS2 audio block"},
    };
    for (const Case& c : cases) {
        LDefaultTaskContext task;
        LDssDecodeRequest request;
        EXPECT_EQ(Decode(c.bytes, task, request), 2);
        EXPECT_NE(std::string(request.failure.Text()).find(c.message), std::string::npos) << request.failure.Text();
        EXPECT_FALSE(fs::exists(request.outputPath));
    }
}

uint64_t Binomial(int n, int k) {
    if (k > n) return 0;
    uint64_t r = 1;
    for (int i = 1; i <= k; ++i)
        r = r * static_cast<uint64_t>(n - k + i) / static_cast<uint64_t>(i);
    return r;
}

TEST_F(Ds2Test, pulses_reach_their_positions_through_the_post_filter) {
    // Mode 0, all reflection codes 0 (coefficient 0: the lattice passes the
    // excitation unchanged), first sub-frame: pulses at 71, 50, 40, 30, 20, 10
    // and 5 with scale 5000 and amplitude 0.95159912109375.
    const int positions[7] = {71, 50, 40, 30, 20, 10, 5};
    uint64_t code = 0;
    for (int i = 0; i < 7; ++i)
        code += Binomial(positions[i], 7 - i);
    std::vector<int> bits;
    auto put = [&](uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back(static_cast<int>((v >> i) & 1));
    };
    put(0, 52);  // reflection codes
    put(0, 24);  // pitch lags
    put(0, 5);   // gain code
    put(code, 31);
    put(63, 6);  // scale 5000
    for (int i = 0; i < 7; ++i)
        put(7, 3);
    std::string frame(41, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) frame[i / 8] = static_cast<char>(frame[i / 8] | (0x80 >> (i % 8)));
    LDefaultTaskContext task;
    LDssDecodeRequest request;
    ASSERT_EQ(Decode(HeaderBlocks(1) + AudioBlock(1, 0, frame), task, request), 0) << request.failure.Text();
    const std::string out = ReadFileBytes(request.outputPath);
    ASSERT_EQ(out.size(), 288u * 2);
    double y = 0;
    for (int n = 0; n < 72; ++n) {
        double x = 0;
        for (int p : positions)
            if (p == n) x = 5000 * 0.95159912109375;
        y = x + 0.1 * y;
        const int16_t expected = static_cast<int16_t>(std::floor(y + 0.5));
        int16_t got;
        std::memcpy(&got, out.data() + 2 * n, 2);
        EXPECT_EQ(got, expected) << "sample " << n;
    }
    // The same recording decodes to the same samples again.
    LDssDecodeRequest again;
    ASSERT_EQ(Decode(HeaderBlocks(1) + AudioBlock(1, 0, frame), task, again), 0);
    EXPECT_EQ(ReadFileBytes(again.outputPath), out);
}

TEST(Ds2PulseTest, position_codes_at_their_limits) {
    int p[11];
    LDssSpeechDecoder::DecodePulsePositions(UINT64_MAX, 72, 7, 1473109703, p);
    EXPECT_EQ(p[0], 71);  // C(72, 7) - 1 is the largest code
    LDssSpeechDecoder::DecodePulsePositions(UINT64_MAX, 64, 11, 743595781824ull, p);
    EXPECT_EQ(p[0], 64);  // past the sub-frame: adds nothing
    EXPECT_EQ(Binomial(72, 7) - 1, 1473109703u);
    EXPECT_EQ(Binomial(64, 11), 743595781824u);
}

}  // namespace
