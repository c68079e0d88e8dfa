/*
 * Writes and reads the tagged chunk format over a caller-owned descriptor. The writer appends each
 * header with a zero length, keeps a stack of open chunks with their data offsets, and patches
 * each length in place with pwrite when the chunk ends. Prepared item lists hang on the open chunk
 * and are drained into it by order as explicit chunks begin, or all at once when it is flushed.
 * The reader pairs a buffered file with explicit seeks; cursors walk one container's children and
 * check every header against its parent's end and the file size.
 */
#include "foundation/chunk_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/file_ops.h"

namespace {

constexpr char kMagic[4] = {'l', 's', 'd', 'f'};
constexpr uint16_t kContainerVersion = 1;
constexpr uint64_t kHeaderSize = 12;

}  // namespace

// ---- Writing -------------------------------------------------------------------

bool LChunkWriter::Put(const void* bytes, uint64_t n) {
    if (!ok) return false;
    if (!LWriteAll(fd, bytes, static_cast<size_t>(n))) {
        ok = false;
        return false;
    }
    // Advanced only after a complete write, so position always equals the file offset of the next
    // byte and every dataStart stays exact.
    position += n;
    return true;
}

bool LChunkWriter::BeginChunk(uint16_t id, uint16_t type, int32_t order) {
    if (!ok) return false;
    // Only the enclosing chunk's list is drained, and it stops at the first item whose order is
    // not below the new one. An item with a lower order further down the list waits for a later
    // chunk or a flush.
    if (order != kLChunkNoOrder && !open.empty()) {
        const size_t parent = open.size() - 1;
        while (ok && open[parent].items && open[parent].items->order < order) {
            LChunkItem* item = open[parent].items;
            open[parent].items = item->next;
            WriteChunk(*item);
        }
    }
    uint8_t header[kHeaderSize];
    LPutLe16(header, id);
    LPutLe16(header + 2, type);
    LPutLe64(header + 4, 0);
    if (!Put(header, sizeof header)) return false;
    // dataStart is the offset just past this header, so the placeholder length field sits at
    // dataStart - 8.
    open.push_back({id, type, position, nullptr});
    return true;
}

bool LChunkWriter::Write(const void* bytes, uint64_t n) {
    return Put(bytes, n);
}

bool LChunkWriter::EndChunk(uint16_t) {
    if (!ok || open.empty()) {
        ok = false;
        return false;
    }
    const OpenChunk chunk = open.back();
    open.pop_back();
    uint8_t length[8];
    // Example: a chunk whose header starts at offset 12 has dataStart 24; after 5 data bytes
    // position is 29, so length 5 is patched at offset 16. pwrite leaves the descriptor's offset
    // alone, so later writes still append.
    LPutLe64(length, position - chunk.dataStart);
    ssize_t put;
    do {
        put = pwrite(fd, length, sizeof length, static_cast<off_t>(chunk.dataStart - 8));
    } while (put < 0 && errno == EINTR);
    if (put != static_cast<ssize_t>(sizeof length)) ok = false;
    return ok;
}

bool LChunkWriter::WriteChunk(const LChunkItem& item) {
    if (!ok) return false;
    // An empty item gets neither a header nor any data.
    if (item.length == 0) return true;
    return BeginChunk(item.id, item.type, item.order) && Put(item.data, item.length) && EndChunk(item.id);
}

bool LChunkWriter::BeginChunkWithItems(uint16_t id, LChunkItem* items, int32_t order) {
    if (!BeginChunk(id, kLChunkContainer, order)) return false;
    const size_t self = open.size() - 1;
    open[self].items = items;
    // Writes only an unbroken run of orders starting at 0. With orders 0, 1, 3, items 0 and 1 are
    // written here; 3 waits for an explicit chunk ordered above 3 or for FlushAndEndChunk.
    for (int32_t next = 0; ok && open[self].items && open[self].items->order == next; ++next) {
        LChunkItem* item = open[self].items;
        open[self].items = item->next;
        WriteChunk(*item);
    }
    return ok;
}

bool LChunkWriter::FlushAndEndChunk(uint16_t id) {
    if (!ok || open.empty()) {
        ok = false;
        return false;
    }
    const size_t self = open.size() - 1;
    // Every remaining item goes out in list order, whatever its order value.
    while (ok && open[self].items) {
        LChunkItem* item = open[self].items;
        open[self].items = item->next;
        WriteChunk(*item);
    }
    return EndChunk(id);
}

bool LChunkWriter::WriteByteChunk(uint16_t id, uint8_t value, int32_t order) {
    return BeginChunk(id, kLChunkByte, order) && Put(&value, 1) && EndChunk(id);
}

bool LChunkWriter::WriteU32Chunk(uint16_t id, uint32_t value, int32_t order) {
    uint8_t bytes[4];
    LPutLe32(bytes, value);
    return BeginChunk(id, kLChunkU32, order) && Put(bytes, sizeof bytes) && EndChunk(id);
}

bool LChunkWriter::WriteStringChunk(uint16_t id, const char* text, int32_t order) {
    if (!text) text = "";
    return BeginChunk(id, kLChunkText, order) && Put(text, std::strlen(text) + 1) && EndChunk(id);
}

bool LChunkWriter::WriteRawChunk(uint16_t id, const void* data, uint64_t n, int32_t order) {
    return BeginChunk(id, kLChunkRaw, order) && Put(data, n) && EndChunk(id);
}

bool LChunkFileWriter::Open(int descriptor, uint32_t fileType, uint16_t typeVersion, LChunkItem* items) {
    open.clear();
    fd = descriptor;
    off_t at = descriptor >= 0 ? lseek(descriptor, 0, SEEK_CUR) : -1;
    ok = at >= 0;  // lengths are patched in place, so the file must be seekable
    // Starting from the current offset rather than 0 lets the file begin partway into the
    // descriptor, and the patched lengths still land on absolute offsets.
    position = ok ? static_cast<uint64_t>(at) : 0;
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, 4);
    LPutLe16(header + 4, kContainerVersion);
    LPutLe32(header + 6, fileType);
    LPutLe16(header + 10, typeVersion);
    // The root container always has id 0 and no order.
    return Put(header, sizeof header) && BeginChunkWithItems(0, items);
}

bool LChunkFileWriter::Close() {
    // A chunk left open by mistake is ended too, so every length is right.
    while (ok && !open.empty())
        FlushAndEndChunk(open.back().id);
    // The end mark follows the root's data directly. Clearing ok afterwards makes every later call
    // on this writer fail.
    bool written = ok && Put(kMagic, sizeof kMagic);
    open.clear();
    ok = false;
    return written;
}

// ---- Reading -------------------------------------------------------------------

uint64_t LChunkReader::Position() const {
    int64_t at = file.Tell();
    // A failed Tell is reported as offset 0.
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

bool LChunkReader::SeekTo(uint64_t offset) {
    if (!ok) return false;
    // The buffer is dropped before the seek so bytes buffered from the old position are never
    // returned as if read at the new one.
    file.Reset();
    if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) ok = false;
    return ok;
}

bool LChunkReader::ReadExact(void* bytes, uint64_t n) {
    if (!ok) return false;
    if (file.Read(bytes, n) != n) ok = false;
    return ok;
}

bool LChunkReader::ReadHeader(LChunkHeader& header) {
    uint8_t bytes[kHeaderSize];
    if (!ReadExact(bytes, sizeof bytes)) return false;
    header.id = LLe16(bytes);
    header.type = LLe16(bytes + 2);
    header.length = LLe64(bytes + 4);
    // dataStart is where the buffered read stands after the 12 header bytes.
    header.dataStart = Position();
    // A length that runs past the end of the file is a damaged file.
    if (header.dataStart > fileSize || header.length > fileSize - header.dataStart) ok = false;
    return ok;
}

bool LChunkFileReader::Open(int descriptor, uint32_t expectedFileType) {
    file.fd = descriptor;
    file.Reset();
    struct stat st = {};
    // A failed fstat leaves ok false, so the ReadExact below fails at once.
    ok = descriptor >= 0 && fstat(descriptor, &st) == 0;
    fileSize = ok ? static_cast<uint64_t>(st.st_size) : 0;
    uint8_t header[kHeaderSize];
    if (!ReadExact(header, sizeof header)) return false;
    // typeVersion is kept even when the checks below reject the file.
    typeVersion = LLe16(header + 10);
    if (std::memcmp(header, kMagic, 4) != 0 || LLe16(header + 4) != kContainerVersion ||
        LLe32(header + 6) != expectedFileType) {
        ok = false;
        return false;
    }
    if (!ReadHeader(root) || root.id != 0 || root.type != kLChunkContainer) ok = false;
    return ok;
}

bool LChunkFileReader::Close() {
    char mark[4];
    // Expects the end mark directly after the root's data. Trailing bytes after the mark are not
    // examined.
    bool good = SeekTo(root.dataStart + root.length) && ReadExact(mark, sizeof mark) &&
                std::memcmp(mark, kMagic, sizeof mark) == 0;
    ok = false;
    return good;
}

LChunkCursor::LChunkCursor(LChunkReader& r, const LChunkHeader& parent)
    : reader(r),
      end(parent.dataStart + parent.length) {
    // A leaf parent, or a reader that has already failed, gives a cursor that is not Valid from
    // the start.
    if (parent.type != kLChunkContainer || !reader.ok) return;
    if (reader.Position() != parent.dataStart && !reader.SeekTo(parent.dataStart)) return;
    ReadChildHeader();
}

bool LChunkCursor::ReadChildHeader() {
    hasCurrent = false;
    // Reaching the parent's end exactly is a normal end and leaves the reader's ok flag set.
    if (!reader.ok || reader.Position() >= end) return false;
    // Fewer than 12 bytes left before the parent's end, or a child's data running past it, counts
    // as damage and fails the whole reader, not just this cursor.
    if (end - reader.Position() < kHeaderSize || !reader.ReadHeader(current) ||
        current.length > end - current.dataStart) {
        reader.ok = false;  // a child that does not fit in its parent
        return false;
    }
    ++count;
    hasCurrent = true;
    return true;
}

bool LChunkCursor::Next() {
    if (!hasCurrent) return false;
    const uint64_t after = current.dataStart + current.length;
    // Moves to the end of the current child's data, however much of it was read or whether a child
    // cursor walked it.
    if (reader.Position() != after && !reader.SeekTo(after)) {
        hasCurrent = false;
        return false;
    }
    return ReadChildHeader();
}

bool LChunkCursor::ReadData(std::vector<uint8_t>& out) {
    out.clear();
    if (!hasCurrent || !reader.ok) return false;
    // A zero-length child succeeds with an empty buffer and no read.
    if (current.length == 0) return true;
    if (reader.Position() != current.dataStart && !reader.SeekTo(current.dataStart)) return false;
    out.resize(static_cast<size_t>(current.length));
    if (!reader.ReadExact(out.data(), current.length)) {
        out.clear();
        return false;
    }
    return true;
}

bool LChunkCursor::Skip() {
    return hasCurrent && reader.SeekTo(current.dataStart + current.length);
}

bool LChunkCursor::ReadByte(uint8_t& value) {
    std::vector<uint8_t> data;
    if (current.type != kLChunkByte || current.length != 1 || !ReadData(data)) return false;
    value = data[0];
    return true;
}

bool LChunkCursor::ReadU32(uint32_t& value) {
    std::vector<uint8_t> data;
    if (current.type != kLChunkU32 || current.length != 4 || !ReadData(data)) return false;
    value = LLe32(data.data());
    return true;
}

bool LChunkCursor::ReadString(LStringLongTemplate<char>& text) {
    std::vector<uint8_t> data;
    if (current.type != kLChunkText || !ReadData(data)) return false;
    // The text ends at its NUL; a missing NUL is tolerated.
    size_t n = 0;
    // Stops at the first NUL, so any bytes after it are dropped. With no NUL, all of the data
    // becomes the text.
    while (n < data.size() && data[n])
        ++n;
    text.Clear();
    text.Append(std::string_view(reinterpret_cast<const char*>(data.data()), n));
    return true;
}
