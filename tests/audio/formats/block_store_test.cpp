// The audio block store: block files as an independent reader sees them
// (Python's struct for the side record), reference counting, the free-space
// refusal, and a clean-up that only touches the store's own block names.
#include "audio/formats/block_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "audio/formats/segment_list.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/signal_object.h"
#include "foundation/task_context.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;
namespace fs = std::filesystem;

namespace {

// Free bytes the test probe reports; tests set it before each store that should see it.
int64_t g_freeSpace = -1;
// Probe installed through SetFreeSpaceProbe; it ignores the path and returns g_freeSpace.
int64_t TestProbe(const char*) {
    return g_freeSpace;
}

class BlockStoreTest : public ::testing::Test {
protected:
    // Each test points the shared store at a fresh folder and clears any probe, so free space is
    // measured normally unless a test installs TestProbe.
    void SetUp() override {
        folder = MakeTempDir("store");
        ASSERT_TRUE(store().SetFolder(folder.c_str()));
        store().SetFreeSpaceProbe(nullptr);
    }
    // Clearing the probe again keeps a low g_freeSpace from refusing stores in later tests.
    void TearDown() override { store().SetFreeSpaceProbe(nullptr); }
    static LAudioStore& store() { return LAudioStore::Get(); }
    // Asks the store for its own path for a block id and extension, using a 260-byte buffer.
    std::string Path(int id, const char* extension) {
        char path[260];
        store().GetBlockPath(static_cast<uint32_t>(id), extension, path);
        return path;
    }
    // Names are sorted so comparisons do not depend on directory order.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Stores samples in a new block; returns its id.
    uint16_t Store(std::vector<int32_t> samples, int rate, int channels, int64_t* frames, int expected = 0) {
        const uint16_t id = store().AllocateId();
        EXPECT_NE(id, kAudioBlockNone);
        LDefaultTaskContext task;
        LSoundSource source(new LMemorySource(std::move(samples), rate, static_cast<uint8_t>(channels)));
        // The id is returned even when the store ends with the expected nonzero code, so the
        // caller can still release it.
        EXPECT_EQ(store().StoreSource(task, source, id, frames), expected) << LFailureText();
        return id;
    }
    std::string folder;
};

// The ".audinfo" record read by Python's struct: header, root, chunks.
std::string ParseAudinfo(const std::string& path) {
    // The script checks the "lsdf" mark at both ends and that the root chunk (id 0, type 0) fills
    // the file up to the closing mark. It prints the three header numbers, then each chunk in the
    // root as id:type:its first four bytes read as an unsigned integer.
    const char* script = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:4] == b'lsdf' and d[-4:] == b'lsdf'
ver, ftype, tver = struct.unpack('<HIH', d[4:12])
rid, rtype, rlen = struct.unpack('<HHQ', d[12:24])
assert rid == 0 and rtype == 0 and 24 + rlen + 4 == len(d)
out = ['%d %d %d' % (ver, ftype, tver)]
p = 24
while p < 24 + rlen:
    cid, ctype, clen = struct.unpack('<HHQ', d[p:p+12])
    out.append('%d:%d:%d' % (cid, ctype, struct.unpack('<I', d[p+12:p+16])[0]))
    p += 12 + clen
print(' '.join(out))
)";
    ToolResult r = RunTool({SystemPython(), "-c", script, path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Drops print's trailing newline so the result compares as one line.
    while (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

TEST_F(BlockStoreTest, stores_samples_peaks_and_side_record) {
    // 300 frames of two channels: the peaks of groups 0..255 and 256..299.
    std::vector<int32_t> samples(600);
    for (int f = 0; f < 300; ++f) {
        samples[f * 2] = f < 256 ? (f == 10 ? 524288 : 100) : 2047;
        samples[f * 2 + 1] = f < 256 ? (f == 20 ? -70000 : -5) : -2048;
    }
    int64_t frames = -1;
    const uint16_t id = Store(samples, 22050, 2, &frames);
    EXPECT_EQ(frames, 300);
    // The .aud file holds the samples exactly as given: 32-bit and interleaved.
    EXPECT_EQ(ReadFileBytes(Path(id, ".aud")), S32ToBytes(samples));
    // 524288 >> 11 = 256 -> 255; 70000 >> 11 = 34; group 2: 2047 >> 11 = 0, 2048 >> 11 = 1.
    EXPECT_EQ(ReadFileBytes(Path(id, ".grf")), std::string("\xFF\x00\x00\x22\x00\x00\x00\x01", 8));
    // Chunk 16 carries the rate 22050 and chunk 17 the channel count 2, as the 8000 Hz mono case
    // below confirms.
    EXPECT_EQ(ParseAudinfo(Path(id, ".audinfo")), "1 43 1 16:2:22050 17:2:2");
    struct stat st {};
    ASSERT_EQ(stat(Path(id, ".aud").c_str(), &st), 0);
    // The block file grants no permissions to group or others.
    EXPECT_EQ(st.st_mode & 077, 0u);
    store().Release(id);
    EXPECT_TRUE(Files().empty());
}

// A source with no frames still yields empty .aud and .grf files and a complete side record.
TEST_F(BlockStoreTest, empty_source_gives_empty_block_with_complete_record) {
    int64_t frames = -1;
    const uint16_t id = Store({}, 8000, 1, &frames);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(ReadFileBytes(Path(id, ".aud")), "");
    EXPECT_EQ(ReadFileBytes(Path(id, ".grf")), "");
    EXPECT_EQ(ParseAudinfo(Path(id, ".audinfo")), "1 43 1 16:2:8000 17:2:1");
    store().Release(id);
}

TEST_F(BlockStoreTest, last_release_deletes_the_block_files) {
    int64_t frames = 0;
    const uint16_t id = Store(std::vector<int32_t>(10, 7), 8000, 1, &frames);
    EXPECT_EQ(store().RefCount(id), 1);
    store().AddRef(id);
    store().Release(id);
    // After AddRef and one Release the count is back to 1, so .aud, .grf and .audinfo all remain.
    EXPECT_EQ(Files().size(), 3u);
    EXPECT_TRUE(store().IsInUse(id));
    store().Release(id);
    EXPECT_TRUE(Files().empty());
    EXPECT_FALSE(store().IsInUse(id));
}

TEST_F(BlockStoreTest, count_at_65534_sticks) {
    LAudioStore own;  // a store of its own, so the stuck id leaves the shared one alone
    ASSERT_TRUE(own.SetFolder(folder.c_str()));
    const uint16_t id = own.AllocateId();
    int64_t frames = 0;
    LDefaultTaskContext task;
    ASSERT_EQ(own.StoreSource(task, LSoundSource(new LMemorySource(std::vector<int32_t>(10, 7), 8000, 1)), id, &frames),
              0);
    for (int i = 0; i < 65533; ++i)
        own.AddRef(id);
    // One reference from the store plus 65533 AddRefs reaches 65534. From there neither 70000 more
    // AddRefs nor as many Releases move the count, so the block is never freed and its files stay.
    EXPECT_EQ(own.RefCount(id), 65534);
    for (int i = 0; i < 70000; ++i)
        own.AddRef(id);
    for (int i = 0; i < 70000; ++i)
        own.Release(id);
    EXPECT_EQ(own.RefCount(id), 65534);
    EXPECT_EQ(Files().size(), 3u);
}

TEST_F(BlockStoreTest, free_space_of_exactly_the_need_is_enough) {
    // 1000 frames x 2 channels x 4 bytes + 100 MiB.
    const int64_t need = 1000 * 2 * 4 + 104857600;
    store().SetFreeSpaceProbe(TestProbe);
    g_freeSpace = need;
    int64_t frames = 0;
    const uint16_t id = Store(std::vector<int32_t>(2000, 1), 8000, 2, &frames);
    EXPECT_EQ(frames, 1000);
    store().Release(id);

    g_freeSpace = need - 1;
    const uint16_t refused = store().AllocateId();
    LDefaultTaskContext task;
    LSoundSource source(new LMemorySource(std::vector<int32_t>(2000, 1), 8000, 2));
    // StoreSource returns 2 when it refuses for space, and the message names the volume root of
    // the store folder.
    EXPECT_EQ(store().StoreSource(task, source, refused, &frames), 2);
    const std::string message = LFailureText();
    char volume[260];
    LPathGetVolumeRoot(volume, folder.c_str());
    EXPECT_EQ(message, "Insufficient hard drive space to store the audio. Vantrel requires 100.01MBs free space on \"" +
                           std::string(volume) + "\" in order to load the file (100.01MBs available).");
    // The refused id still has to be released, after which no files remain.
    store().Release(refused);
    EXPECT_TRUE(Files().empty());
}

TEST_F(BlockStoreTest, scan_and_clean_up_touch_only_the_stores_own_names) {
    for (const char* name : {"abc.aud", "notes.txt", "7.aud", "7.grf", "7.audinfo", "9.audinfo", "007.aud"})
        WriteFileBytes(folder + "/" + name, "x");
    // The rescan treats block names already in the folder as taken ids.
    ASSERT_TRUE(store().SetFolder(folder.c_str()));  // scan again
    const uint16_t id = store().AllocateId();
    // abc.aud counts as block 0, 7.aud as block 7 (and 007.aud too).
    EXPECT_EQ(id, 1);
    // The scan counted 007.aud and abc.aud as taken, yet CleanUp keeps them, so reading a name as
    // an id and deleting it follow different rules.
    store().CleanUp();
    // Leftover blocks 7 and 9 go; names the store never makes stay.
    EXPECT_EQ(Files(), (std::vector<std::string>{"007.aud", "abc.aud", "notes.txt"}));
    store().Release(id);
}

TEST_F(BlockStoreTest, clean_up_removes_only_regular_block_files_of_its_own_folder) {
    // Folders named like the clean-up's patterns, a link and a FIFO of block
    // names: the leftover block 7 still goes, and nothing else.
    for (const char* name : {"*.aud", "*.audinfo"}) {
        // Directories named literally after the wildcard patterns, each holding a block-named
        // file, must survive along with the files inside them.
        ASSERT_EQ(mkdir((folder + "/" + name).c_str(), 0700), 0);
        WriteFileBytes(folder + "/" + name + "/3" + std::string(name).substr(1), "planted");
    }
    for (const char* name : {"7.aud", "7.grf", "7.audinfo"})
        WriteFileBytes(folder + "/" + name, "x");
    const std::string outside = MakeTempDir("outside") + "/kept.aud";
    WriteFileBytes(outside, "kept");
    // 8.aud is a link to a file outside the folder; neither the link nor its target may be
    // removed.
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/8.aud").c_str()), 0);
    // 6.grf is a FIFO rather than a regular file, so clean-up must leave it.
    ASSERT_EQ(mkfifo((folder + "/6.grf").c_str(), 0600), 0);
    store().CleanUp();
    EXPECT_EQ(Files(), (std::vector<std::string>{"*.aud", "*.audinfo", "6.grf", "8.aud"}));
    EXPECT_EQ(ReadFileBytes(folder + "/*.aud/3.aud"), "planted");
    EXPECT_EQ(ReadFileBytes(folder + "/*.audinfo/3.audinfo"), "planted");
    EXPECT_EQ(ReadFileBytes(outside), "kept");
}

TEST_F(BlockStoreTest, a_block_decoded_from_an_unchanged_file_keeps_its_files) {
    int64_t frames = 0;
    const uint16_t id = Store(std::vector<int32_t>(10, 7), 8000, 1, &frames);
    // The original is placed in the folder's parent, outside the store folder.
    const std::string original = folder + "/../original.wav";
    WriteFileBytes(original, "0123456789");
    struct stat st {};
    ASSERT_EQ(stat(original.c_str(), &st), 0);
    // A side record with a source-file record (chunk 80) written by Python.
    const char* script = R"(
import struct, sys
def chunk(cid, ctype, data): return struct.pack('<HHQ', cid, ctype, len(data)) + data
path = sys.argv[2].encode() + b'\0'
rec = chunk(81, 6, path) + chunk(82, 2, struct.pack('<I', int(sys.argv[3]))) + chunk(83, 7, struct.pack('<Q', int(sys.argv[4]))) + chunk(85, 2, b'\1\0\0\0') + chunk(99, 1, b'\0')
body = chunk(16, 2, struct.pack('<I', 8000)) + chunk(80, 0, rec)
open(sys.argv[1], 'wb').write(b'lsdf' + struct.pack('<HIH', 1, 43, 1) + chunk(0, 0, body) + b'lsdf')
)";
    // The script replaces the block's side record with one whose chunk 80 names the original's
    // path, modification time and size.
    ASSERT_EQ(RunTool({SystemPython(), "-c", script, Path(id, ".audinfo"), original, std::to_string(st.st_mtime),
                       std::to_string(st.st_size)})
                  .exitCode,
              0);
    store().Release(id);
    EXPECT_EQ(Files().size(), 3u);  // kept: the file it came from is unchanged
    EXPECT_TRUE(store().IsInUse(id));

    // AddRef puts the block back in use. Changing the file from 10 bytes to 8 makes its size
    // differ even if the modification time does not, so the next Release deletes the block.
    store().AddRef(id);
    WriteFileBytes(original, "changed!");
    store().Release(id);
    EXPECT_TRUE(Files().empty());
}

TEST_F(BlockStoreTest, monitor_signals_each_stored_block) {
    LSignalObject signal;
    LAudioStoreMonitor::Get().AddListener(&signal, LAudioStoreMonitor::kEventBlockStored);
    int64_t frames = 0;
    const uint16_t id = Store(std::vector<int32_t>(10, 7), 8000, 1, &frames);
    // The stored-block signal must already be set when Store returns.
    EXPECT_TRUE(signal.IsSet());
    LAudioStoreMonitor::Get().RemoveListener(&signal);
    store().Release(id);
}

TEST_F(BlockStoreTest, cancelled_store_leaves_nothing_behind) {
    // A task that reports cancelled from its first check.
    class CancelAtOnce : public LDefaultTaskContext {
        bool IsCancelled() override { return true; }
    } task;
    LAudioSegmentList list;
    LSoundSource source(new LMemorySource(std::vector<int32_t>(100000, 3), 8000, 1));
    // SetFromSource returns 1 when cancelled, leaves list.segments null and leaves no block files
    // behind.
    EXPECT_EQ(LAudioSegmentList::SetFromSource(task, list, source), 1);
    EXPECT_EQ(list.segments, nullptr);
    EXPECT_TRUE(Files().empty());
}

}  // namespace
