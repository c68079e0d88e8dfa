/*
 * Checks the chunk file writer and reader against an independent Python decoder of the same
 * layout. The layout is a 12-byte header (magic, container version, file type, type version), one
 * root container chunk, then the magic again as an end mark. Each test writes through
 * LChunkFileWriter into a file under a temporary folder and closes the descriptor. It then
 * compares the raw bytes, prints the tree with PythonTree, or walks it back with LChunkFileReader
 * and LChunkCursor. Other tests give the reader refused or damaged files, and the writer
 * unseekable or read-only descriptors, and expect each failure as a false return.
 */
#include "foundation/chunk_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using vd::test::MakeTempDir;
using vd::test::ReadFileBytes;
using vd::test::RunTool;
using vd::test::SystemPython;
using vd::test::WriteFileBytes;

// An independent reader: prints the file type, type version and the chunk
// tree as JSON, [id, type, value-or-children], or an error.
const char kPythonReader[] = R"PY(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'lsdf', 'magic'
version, ftype, tversion = struct.unpack_from('<HIH', data, 4)
assert version == 1, 'container version'
def parse(start, end):
    out = []
    while start < end:
        cid, ctype, length = struct.unpack_from('<HHQ', data, start)
        body = data[start + 12:start + 12 + length]
        assert start + 12 + length <= end, 'child runs past its parent'
        if ctype == 0: value = parse(start + 12, start + 12 + length)
        elif ctype == 1: value = body[0]
        elif ctype == 2: value = struct.unpack('<I', body)[0]
        elif ctype == 6:
            assert body.endswith(b'\0'), 'text without NUL'
            value = body[:-1].decode('utf-8')
        else: value = body.hex()
        out.append([cid, ctype, value])
        start += 12 + length
    return out
rid, rtype, rlength = struct.unpack_from('<HHQ', data, 12)
assert (rid, rtype) == (0, 0), 'root'
assert data[24 + rlength:] == b'lsdf', 'end mark'
print(json.dumps([ftype, tversion, parse(24, 24 + rlength)]))
)PY";

// Runs the system Python on kPythonReader. A nonzero exit, from one of its assertions failing, is
// reported with its stderr. The JSON line is returned with its trailing newline, so callers
// compare it exactly.
std::string PythonTree(const std::string& path) {
    auto result = RunTool({SystemPython(), "-c", kPythonReader, path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

class ChunkFileTest : public ::testing::Test {
protected:
    void SetUp() override { path = MakeTempDir() + "/side.audinfo"; }

    // O_TRUNC empties whatever an earlier step left at the path. The file is opened for reading
    // and writing; the writer patches lengths in place, and the pipe and read-only cases below
    // fail on that.
    int OpenForWrite() { return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

    std::string path;
};

// The 12-byte header, the root's 12-byte chunk header (id 0, type 0, length 0) and the 4-byte end
// mark give 28 bytes. The 0x2b in the header is the file type 43 passed to Open.
TEST_F(ChunkFileTest, empty_body_is_28_bytes) {
    int fd = OpenForWrite();
    LChunkFileWriter writer;
    ASSERT_TRUE(writer.Open(fd, 43, 1));
    ASSERT_TRUE(writer.Close());
    close(fd);
    std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes, std::string("lsdf\x01\x00\x2b\x00\x00\x00\x01\x00", 12) + std::string(12, '\0') + "lsdf");
    // A root with no children decodes to an empty list.
    EXPECT_EQ(PythonTree(path), "[43, 1, []]\n");
}

TEST_F(ChunkFileTest, nested_file_decodes_in_python_with_patched_lengths) {
    int fd = OpenForWrite();
    LChunkFileWriter writer;
    // Chunk 81 sits inside 80, so its EndChunk must come first. Each EndChunk goes back and fills
    // in the finished length, which the Python decoder checks against the parent's bounds.
    ASSERT_TRUE(writer.Open(fd, 43, 7));
    EXPECT_TRUE(writer.WriteStringChunk(1, "abc"));
    ASSERT_TRUE(writer.BeginChunk(80, kLChunkContainer));
    EXPECT_TRUE(writer.WriteU32Chunk(2, 0xDEADBEEF));
    ASSERT_TRUE(writer.BeginChunk(81, kLChunkContainer));
    EXPECT_TRUE(writer.WriteByteChunk(3, 200));
    // The text is UTF-8, so the chunk length counts bytes, not characters. Python prints the ü as
    // an escape in the JSON.
    EXPECT_TRUE(writer.WriteStringChunk(4, "Müller"));
    ASSERT_TRUE(writer.EndChunk(81));
    const uint8_t record[3] = {1, 2, 255};
    // A raw chunk is stored as type 7, which the decoder prints as hex.
    EXPECT_TRUE(writer.WriteRawChunk(5, record, sizeof record));
    ASSERT_TRUE(writer.EndChunk(80));
    // An empty container still gets a 12-byte header, with length 0.
    ASSERT_TRUE(writer.BeginChunk(90, kLChunkContainer));
    ASSERT_TRUE(writer.EndChunk(90));
    ASSERT_TRUE(writer.Close());
    close(fd);
    EXPECT_EQ(
        PythonTree(path),
        "[43, 7, [[1, 6, \"abc\"], [80, 0, [[2, 2, 3735928559], [81, 0, [[3, 1, 200], [4, 6, \"M\\u00fcller\"]]], "
        "[5, 7, \"0102ff\"]]], [90, 0, []]]]\n");

    // Our own reader walks the same tree.
    fd = open(path.c_str(), O_RDONLY);
    LChunkFileReader reader;
    ASSERT_TRUE(reader.Open(fd, 43));
    EXPECT_EQ(reader.TypeVersion(), 7);
    // A cursor over the root starts on its first child, so ReadString needs no Next before it.
    LChunkCursor top(reader, reader.Root());
    ASSERT_TRUE(top.Valid());
    LStringLongTemplate<char> text;
    EXPECT_TRUE(top.ReadString(text));
    EXPECT_EQ(text.View(), "abc");
    EXPECT_EQ(top.Current().length, 4u) << "a three-character text keeps its NUL";
    ASSERT_TRUE(top.Next());
    EXPECT_EQ(top.Current().id, 80);
    {
        // A second cursor walks chunk 80's children. Meanwhile top stays on 80, so its next Next
        // lands on 90.
        LChunkCursor inner(reader, top.Current());
        uint32_t value = 0;
        ASSERT_TRUE(inner.ReadU32(value));
        EXPECT_EQ(value, 0xDEADBEEFu);
        ASSERT_TRUE(inner.Next());
        EXPECT_EQ(inner.Current().id, 81);  // not entered: Next skips it
        ASSERT_TRUE(inner.Next());
        std::vector<uint8_t> raw;
        ASSERT_TRUE(inner.ReadData(raw));
        EXPECT_EQ(raw, (std::vector<uint8_t>{1, 2, 255}));
        // Next returns false past the last child. Count is then 3: chunks 2, 81 and 5.
        EXPECT_FALSE(inner.Next());
        EXPECT_EQ(inner.Count(), 3u);
    }
    ASSERT_TRUE(top.Next());
    EXPECT_EQ(top.Current().id, 90);
    EXPECT_FALSE(top.Next());
    // A walk that simply ran off the last child leaves the reader in good state.
    EXPECT_TRUE(reader.IsOk());
    EXPECT_TRUE(reader.Close());
    close(fd);
}

// The items form a singly linked list through their first field, and its head goes to Open. The
// expected tree follows the last field as each item's order.
TEST_F(ChunkFileTest, prepared_items_are_placed_by_order) {
    const uint32_t a = 10, b = 11, e = 15;
    LChunkItem item5{nullptr, 5, kLChunkU32, &e, 4, 5};
    LChunkItem empty{&item5, 4, kLChunkRaw, nullptr, 0, 4};
    LChunkItem item1{&empty, 1, kLChunkU32, &b, 4, 1};
    LChunkItem item0{&item1, 0, kLChunkU32, &a, 4, 0};
    int fd = OpenForWrite();
    LChunkFileWriter writer;
    ASSERT_TRUE(writer.Open(fd, 9, 1, &item0));
    ASSERT_TRUE(writer.WriteByteChunk(3, 3, 3));
    // kLChunkNoOrder writes the child at once without releasing item 5, which stays back until
    // Close.
    ASSERT_TRUE(writer.WriteByteChunk(7, 7, kLChunkNoOrder));
    ASSERT_TRUE(writer.Close());
    close(fd);
    // Items 0 and 1 at once, the explicit child of order 3, the child without
    // an order, then what waited (item 5) at the end; the empty item never.
    EXPECT_EQ(PythonTree(path), "[9, 1, [[0, 2, 10], [1, 2, 11], [3, 1, 3], [7, 1, 7], [5, 2, 15]]]\n");
}

TEST_F(ChunkFileTest, an_explicit_child_writes_the_items_ordered_before_it) {
    const uint8_t x = 1, y = 2;
    LChunkItem late{nullptr, 21, kLChunkByte, &y, 1, 6};
    LChunkItem early{&late, 20, kLChunkByte, &x, 1, 2};
    int fd = OpenForWrite();
    LChunkFileWriter writer;
    ASSERT_TRUE(writer.Open(fd, 9, 1));
    ASSERT_TRUE(writer.BeginChunkWithItems(50, &early));  // 2 is no run from 0: waits
    // Order 4 passes item 20 (order 2) but not item 21 (order 6), so 20 is written just before
    // this child.
    ASSERT_TRUE(writer.WriteByteChunk(30, 0, 4));
    // FlushAndEndChunk writes item 21, which is still waiting, before closing chunk 50.
    ASSERT_TRUE(writer.FlushAndEndChunk(50));
    ASSERT_TRUE(writer.Close());
    close(fd);
    EXPECT_EQ(PythonTree(path), "[9, 1, [[50, 0, [[20, 1, 1], [30, 1, 0], [21, 1, 2]]]]]\n");
}

TEST_F(ChunkFileTest, reader_refuses_other_versions_and_types) {
    struct Case {
        const char* name;
        std::string bytes;
        // The type handed to Open. In the "other file type" case, 44 differs from the 43 in an
        // otherwise valid empty file.
        uint32_t expectedType;
    } cases[] = {
        {"container version 2",
         std::string("lsdf\x02\x00\x2b\x00\x00\x00\x01\x00", 12) + std::string(12, '\0') + "lsdf", 43},
        {"other file type", std::string("lsdf\x01\x00\x2b\x00\x00\x00\x01\x00", 12) + std::string(12, '\0') + "lsdf",
         44},
        {"bad magic", std::string("LSDF\x01\x00\x2b\x00\x00\x00\x01\x00", 12) + std::string(12, '\0') + "lsdf", 43},
        {"root is no container",
         std::string("lsdf\x01\x00\x2b\x00\x00\x00\x01\x00\x00\x00\x07\x00", 16) + std::string(8, '\0') + "lsdf", 43},
        {"truncated header", "lsdf\x01", 43},
        {"empty file", "", 43},
    };
    // Each case rewrites the same path. Open's result and IsOk must both report the refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        int fd = open(path.c_str(), O_RDONLY);
        LChunkFileReader reader;
        EXPECT_FALSE(reader.Open(fd, c.expectedType));
        EXPECT_FALSE(reader.IsOk());
        close(fd);
    }
}

TEST_F(ChunkFileTest, reader_stops_cleanly_on_damaged_lengths) {
    // A valid file with one 4-byte string chunk, then damaged copies.
    int fd = OpenForWrite();
    LChunkFileWriter writer;
    ASSERT_TRUE(writer.Open(fd, 1, 1));
    ASSERT_TRUE(writer.WriteStringChunk(1, "abc"));
    ASSERT_TRUE(writer.WriteStringChunk(2, "def"));
    ASSERT_TRUE(writer.Close());
    close(fd);
    const std::string good = ReadFileBytes(path);
    // Each string chunk is a 12-byte header plus three letters and a NUL, 16 bytes, after the 28
    // bytes of an empty file.
    ASSERT_EQ(good.size(), 28u + 2 * 16);

    struct Case {
        const char* name;
        size_t offset;
        std::string bytes;
        // What Close must return after the walk. It is false in every case below, since each file
        // carries damage the reader meets.
        bool closes;
    } cases[] = {
        {"child longer than the file", 24 + 4, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8), false},
        {"child longer than its parent", 24 + 4, std::string("\x20\x00\x00\x00\x00\x00\x00\x00", 8), false},
        {"root longer than the file", 16, std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8), false},
        {"end mark damaged", good.size() - 1, "X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Offsets follow the Python layout. The root's length field sits at 16; the first child's
        // sits at 24 + 4, after its id and type.
        std::string damaged = good;
        damaged.replace(c.offset, c.bytes.size(), c.bytes);
        ASSERT_TRUE(WriteFileBytes(path, damaged));
        fd = open(path.c_str(), O_RDONLY);
        LChunkFileReader reader;
        int children = 0;
        if (reader.Open(fd, 1)) {
            for (LChunkCursor cursor(reader, reader.Root()); cursor.Valid(); cursor.Next()) {
                std::vector<uint8_t> data;
                if (cursor.ReadData(data)) ++children;
            }
        }
        // Whatever the damage, no more than the two real children may come back as data.
        EXPECT_LE(children, 2);
        EXPECT_EQ(reader.Close(), c.closes);
        close(fd);
    }

    // Truncated in the middle of the second child.
    ASSERT_TRUE(WriteFileBytes(path, good.substr(0, 24 + 16 + 14)));
    // 24 + 16 + 14 ends two bytes into the second child's body: its header spans 40 to 52 and its
    // body 52 to 56.
    fd = open(path.c_str(), O_RDONLY);
    LChunkFileReader reader;
    EXPECT_FALSE(reader.Open(fd, 1)) << "the root's length runs past the end";
    close(fd);
}

TEST_F(ChunkFileTest, writer_failure_is_reported_at_close) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    LChunkFileWriter onPipe;
    EXPECT_FALSE(onPipe.Open(fds[1], 1, 1)) << "lengths are patched in place, so a pipe cannot be written";
    // After a failed Open, later calls fail as well, and Close reports the failure.
    EXPECT_FALSE(onPipe.WriteByteChunk(1, 1));
    EXPECT_FALSE(onPipe.Close());
    close(fds[0]);
    close(fds[1]);

    int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0600);  // read-only: writes fail
    LChunkFileWriter writer;
    EXPECT_FALSE(writer.Open(fd, 1, 1));
    EXPECT_FALSE(writer.BeginChunk(1, kLChunkContainer));
    EXPECT_FALSE(writer.Close());
    close(fd);
}

TEST_F(ChunkFileTest, chunks_left_open_are_ended_at_close) {
    int fd = OpenForWrite();
    LChunkFileWriter writer;
    ASSERT_TRUE(writer.Open(fd, 2, 1));
    ASSERT_TRUE(writer.BeginChunk(1, kLChunkContainer));
    ASSERT_TRUE(writer.WriteByteChunk(2, 9));
    // Close ends chunk 1, which was never ended, and patches its length, so the decoder finds
    // chunk 2 inside chunk 1.
    ASSERT_TRUE(writer.Close());
    close(fd);
    EXPECT_EQ(PythonTree(path), "[2, 1, [[1, 0, [[2, 1, 9]]]]]\n");
}

}  // namespace
