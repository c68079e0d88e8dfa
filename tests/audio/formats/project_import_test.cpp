// Project import: a project written here with two tracks of little-endian AU
// block files imports as the mono mix of its tracks; its blocks live in the
// store while the source does; names leading outside the project, a full
// volume and a cancel leave nothing behind.
#include "audio/formats/project_import.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/formats/block_store.h"
#include "foundation/task_context.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/support/byte_builders.h"

using namespace vd::test;
namespace fs = std::filesystem;

namespace {

// Free bytes that TestProbe reports for any path once it is installed. Only the volume test sets
// it; 50 << 20 there shows up as "50.00MBs available".
int64_t g_freeSpace = -1;
int64_t TestProbe(const char*) {
    return g_freeSpace;
}

// A project block file: little-endian AU header, the block-file tag, some
// summary bytes, then 16-bit little-endian samples.
std::string BlockFile(const std::vector<int16_t>& samples, uint32_t rate) {
    // The header starts with "dns.", which is the AU magic byte-reversed, marking a little-endian
    // file. The data offset is 24 header bytes plus the 20-byte tag plus 12 summary bytes, which
    // is 56. Encoding 3 is 16-bit linear PCM, and the final Le32(1) is one channel.
    const std::string data = Pcm16(samples);
    const uint32_t offset = 24 + 20 + 12;
    return "dns." + Le32(offset) + Le32(static_cast<uint32_t>(data.size())) + Le32(3) + Le32(rate) + Le32(1) +
           "AudacityBlockFile112" + std::string(12, '\x7f') + data;
}

// The values the fixture asks for stay within int16, so the cast never wraps.
std::vector<int16_t> Ramp16(int first, int step, int n) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<int16_t>(first + step * i));
    return v;
}

class ProjectImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = MakeTempDir("store");
        // LAudioStore is a shared singleton, so each test points it at a fresh folder. Clearing
        // the probe keeps one set by an earlier test from deciding this one.
        ASSERT_TRUE(LAudioStore::Get().SetFolder(store.c_str()));
        LAudioStore::Get().SetFreeSpaceProbe(nullptr);
        dir = MakeTempDir("project");
        trackA1 = Ramp16(-1000, 7, 160);
        trackA2 = Ramp16(3001, -13, 80);
        trackB = Ramp16(-2001, 11, 120);
        // Track A spans two blocks of 160 and 80 frames, and track B has one block of 120. Each
        // ramp has its own start and step, so a wrong sample shows which block it came from.
        AddBlock("e0000a01.au", trackA1);
        AddBlock("e0000a02.au", trackA2);
        AddBlock("e0102b01.au", trackB);
    }
    void TearDown() override { LAudioStore::Get().SetFreeSpaceProbe(nullptr); }

    void AddBlock(const std::string& name, const std::vector<int16_t>& samples) {
        // Block names encode their folder: characters 1..2 give the e folder and 3..4 the d
        // folder. So e0000a01.au goes to take_data/e00/d00, and e0102b01.au to take_data/e01/d02.
        const std::string folder = dir + "/take_data/e" + name.substr(1, 2) + "/d" + name.substr(3, 2);
        fs::create_directories(folder);
        WriteFileBytes(folder + "/" + name, BlockFile(samples, 8000));
    }
    // The XML also lists e0000dead.au, which is never written, so the import has to skip a missing
    // block. projname and firstBlock are parameters so the refusal test can put other paths in
    // them.
    std::string WriteProject(const std::string& projname = "take_data", const std::string& firstBlock = "e0000a01.au") {
        const std::string xml =
            "<?xml version=\"1.0\" standalone=\"no\" ?>\n"
            "<project projname=\"" +
            projname +
            "\" version=\"1.3.0\" rate=\"8000\">\n"
            " <tags/>\n"
            " <wavetrack name=\"Voice\" channel=\"2\" rate=\"8000\">\n"
            "  <waveclip offset=\"0.0\">\n"
            "   <sequence maxsamples=\"262144\" sampleformat=\"262159\" numsamples=\"240\">\n"
            "    <waveblock start=\"0\"><simpleblockfile filename=\"" +
            firstBlock +
            "\" len=\"160\"/></waveblock>\n"
            "    <waveblock start=\"160\"><simpleblockfile filename=\"e0000a02.au\" len=\"80\"/></waveblock>\n"
            "    <waveblock start=\"240\"><simpleblockfile filename=\"e0000dead.au\" len=\"80\"/></waveblock>\n"
            "   </sequence>\n"
            "  </waveclip>\n"
            " </wavetrack>\n"
            " <wavetrack name=\"Room\" rate=\"8000\">\n"
            "  <waveclip offset=\"0.0\"><sequence>\n"
            "    <waveblock start=\"40\"><simpleblockfile filename=\"e0102b01.au\" len=\"120\"/></waveblock>\n"
            "  </sequence></waveclip>\n"
            " </wavetrack>\n"
            "</project>\n";
        const std::string path = dir + "/take.aup";
        WriteFileBytes(path, xml);
        return path;
    }
    // Counts the entries in the store folder, which is how the tests see blocks kept or released.
    size_t StoreFiles() { return static_cast<size_t>(std::distance(fs::directory_iterator(store), {})); }

    std::string store, dir;
    std::vector<int16_t> trackA1, trackA2, trackB;
};

TEST_F(ProjectImportTest, two_tracks_import_as_their_mono_mix) {
    LSoundSource source;
    LDefaultTaskContext task;
    LImportAudacityProject(source, task, WriteProject().c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->Channels(), 1);
    EXPECT_EQ(source->SampleRate(), 8000);

    // Left: the first track (two blocks; the missing third is skipped). Right:
    // 40 frames of silence, then the second track's block, then silence.
    std::vector<int32_t> left, right(40, 0), expected;
    // Shifting left by 4 moves each 16-bit sample to the internal 20-bit scale. For example, -1000
    // becomes -16000.
    for (int16_t v : trackA1)
        left.push_back(v << 4);
    for (int16_t v : trackA2)
        left.push_back(v << 4);
    for (int16_t v : trackB)
        right.push_back(v << 4);
    // Track B ends at frame 160, so its column is padded with zeros to track A's 240 frames.
    right.resize(left.size(), 0);
    for (size_t i = 0; i < left.size(); ++i)
        expected.push_back((left[i] + right[i]) / 2);
    // The length is 160 + 80 from track A; the missing third block adds no frames.
    EXPECT_EQ(source->GetLength(), 240);
    EXPECT_EQ(ReadAll(source), expected);

    EXPECT_EQ(StoreFiles(), 9u);  // three blocks, three files each
    source.ResetToNull();
    // Releasing the source is what removes its blocks from the store.
    EXPECT_EQ(StoreFiles(), 0u);
}

TEST_F(ProjectImportTest, names_leading_outside_the_project_are_refused) {
    // A real file sits just outside the project folder, so a refusal shows the path was rejected
    // and not merely that a file was absent.
    WriteFileBytes(dir + "/../outside.au", BlockFile(trackA1, 8000));
    // Each pair puts a relative escape or an absolute path into either the data folder name or the
    // first block's name.
    for (const auto& [projname, block] :
         std::vector<std::pair<std::string, std::string>>{{"../x", "e0000a01.au"},
                                                          {"/tmp", "e0000a01.au"},
                                                          {"..", "e0000a01.au"},
                                                          {"take_data", "../../../outside.au"},
                                                          {"take_data", "/etc/passwd"}}) {
        LSoundSource source;
        LDefaultTaskContext task;
        LImportAudacityProject(source, task, WriteProject(projname, block).c_str());
        EXPECT_EQ(source->Status(), kSourceCorrupt) << projname << " " << block;
        EXPECT_NE(source->StatusDetail().find("outside its folder"), std::string::npos);
        // Nothing may reach the store before the bad name is found.
        EXPECT_EQ(StoreFiles(), 0u);
    }
}

TEST_F(ProjectImportTest, a_volume_without_room_refuses_the_import_and_keeps_nothing) {
    LAudioStore::Get().SetFreeSpaceProbe(TestProbe);
    g_freeSpace = 50 << 20;
    LSoundSource source;
    LDefaultTaskContext task;
    LImportAudacityProject(source, task, WriteProject().c_str());
    EXPECT_EQ(source->Status(), kSourceInputNotUsable);
    // Only the prefix is checked here, because the quoted volume path in the middle depends on the
    // temporary folder.
    EXPECT_EQ(
        source->StatusDetail().rfind("Insufficient hard drive space to store the audio. Vantrel requires 100.00MBs "
                                     "free space on \"",
                                     0),
        0u)
        << source->StatusDetail();
    EXPECT_NE(source->StatusDetail().find("\" in order to load the file (50.00MBs available)."), std::string::npos);
    EXPECT_EQ(StoreFiles(), 0u);
}

TEST_F(ProjectImportTest, cancelling_gives_the_empty_source_and_keeps_nothing) {
    class CancelAfterFirstBlock : public LDefaultTaskContext {
    public:
        // Returns false for the first eight polls and true from the ninth on. asked keeps the
        // number of polls.
        bool IsCancelled() override { return ++asked > 8; }
        int asked = 0;
    } task;
    LSoundSource source;
    LImportAudacityProject(source, task, WriteProject().c_str());
    EXPECT_EQ(source->Status(), kSourceEmpty);
    // Checks that the import polled past the threshold rather than finishing before the cancel
    // could take effect.
    EXPECT_GT(task.asked, 8);
    EXPECT_EQ(StoreFiles(), 0u);
}

TEST_F(ProjectImportTest, other_xml_is_not_a_project) {
    WriteFileBytes(dir + "/other.aup", "<?xml version=\"1.0\"?><settings/>");
    LSoundSource source;
    LDefaultTaskContext task;
    LImportAudacityProject(source, task, (dir + "/other.aup").c_str());
    // XML whose root is not a project gives kSourceEmpty, not a corrupt status.
    EXPECT_EQ(source->Status(), kSourceEmpty);
    // The same source object is reused; a missing file also leaves it with kSourceEmpty.
    LImportAudacityProject(source, task, (dir + "/missing.aup").c_str());
    EXPECT_EQ(source->Status(), kSourceEmpty);
}

}  // namespace
