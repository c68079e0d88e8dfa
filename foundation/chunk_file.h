// The program's tagged binary side-file format (".audinfo" files, effect
// settings and presets).
//
// Layout, all integers little-endian:
//   "lsdf", u16 container version 1, u32 file type, u16 type version,
//   root chunk header {id 0, type 0, length}, the root's children, "lsdf".
// A chunk header is 12 bytes {u16 id, u16 type, u64 length of the data that
// follows}; a container (type 0) holds child chunks, every other type is a
// leaf of `length` bytes. The writer patches each length when its chunk ends,
// so a file is written in one pass.
//
// Writers and readers work on a descriptor the caller opened (and closes) and
// belong to one thread at a time. The first failed write or short read clears
// the object's ok flag; every later call does nothing and answers false, so a
// caller checks once, at Close. Readers check every header against its parent
// and the file's size, so a truncated or hostile file stops the reader cleanly.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text_file.h"

enum LChunkType : uint16_t {
    kLChunkContainer = 0,
    kLChunkByte = 1,  // one byte
    kLChunkU32 = 2,   // u32
    kLChunkText = 6,  // the bytes of a text and its NUL
    kLChunkRaw = 7,   // a fixed record or an opaque blob
};

// Order of a chunk that does not take part in placing prepared items.
inline constexpr int32_t kLChunkNoOrder = -1;

// A leaf prepared in advance and handed to a container as a list; it is
// placed by its order among the children the user writes explicitly. The
// caller owns the items and their data until the container ends.
struct LChunkItem {
    LChunkItem* next = nullptr;
    uint16_t id = 0;
    uint16_t type = kLChunkRaw;
    const void* data = nullptr;
    uint64_t length = 0;  // an item of length 0 is not written at all
    int32_t order = 0;
};

class LChunkWriter {
public:
    // Writes the leading prepared items of the enclosing chunk whose order is
    // below order (unless order is kLChunkNoOrder), then a header with length
    // 0, and opens the chunk.
    bool BeginChunk(uint16_t id, uint16_t type, int32_t order = kLChunkNoOrder);
    bool Write(const void* bytes, uint64_t n);
    // Ends the innermost open chunk (chunks end innermost first; the id is
    // for the reader of the code) and patches its length.
    bool EndChunk(uint16_t id);
    // Writes a prepared item as a whole chunk (nothing for length 0).
    bool WriteChunk(const LChunkItem& item);
    // Begins a container holding a list of prepared items and writes at once
    // the leading ones whose orders run 0, 1, 2 ... without a gap.
    bool BeginChunkWithItems(uint16_t id, LChunkItem* items, int32_t order = kLChunkNoOrder);
    // Writes every item still waiting in the innermost chunk, then ends it.
    bool FlushAndEndChunk(uint16_t id);

    bool WriteByteChunk(uint16_t id, uint8_t value, int32_t order = kLChunkNoOrder);
    bool WriteU32Chunk(uint16_t id, uint32_t value, int32_t order = kLChunkNoOrder);
    bool WriteStringChunk(uint16_t id, const char* text, int32_t order = kLChunkNoOrder);
    bool WriteRawChunk(uint16_t id, const void* data, uint64_t n, int32_t order = kLChunkNoOrder);

    bool IsOk() const { return ok; }

protected:
    struct OpenChunk {
        uint16_t id;
        uint16_t type;
        uint64_t dataStart;
        LChunkItem* items;
    };

    bool Put(const void* bytes, uint64_t n);

    int fd = -1;
    bool ok = false;
    uint64_t position = 0;  // file offset of the next byte written
    std::vector<OpenChunk> open;
};

class LChunkFileWriter : public LChunkWriter {
public:
    // Starts a file at the descriptor's current position: the header and the
    // root container (holding the prepared items, if any).
    bool Open(int descriptor, uint32_t fileType, uint16_t typeVersion, LChunkItem* items = nullptr);
    // Ends every open chunk (writing waiting items), writes the end mark. True
    // when the whole file was written; the writer is done afterwards.
    bool Close();
};

struct LChunkHeader {
    uint16_t id = 0;
    uint16_t type = 0;
    uint64_t length = 0;
    uint64_t dataStart = 0;  // file offset of the chunk's data
};

class LChunkReader {
public:
    // Reads the next 12-byte header at the current position.
    bool ReadHeader(LChunkHeader& header);
    // The logical read position in the file.
    uint64_t Position() const;
    bool IsOk() const { return ok; }

    LBufferedFileReader file;

protected:
    friend class LChunkCursor;
    bool SeekTo(uint64_t offset);
    bool ReadExact(void* bytes, uint64_t n);

    bool ok = false;
    uint64_t fileSize = 0;
};

class LChunkFileReader : public LChunkReader {
public:
    // Reads and checks the header ("lsdf", container version 1, the expected
    // file type) and the root container header. False on any mismatch.
    bool Open(int descriptor, uint32_t expectedFileType);
    uint16_t TypeVersion() const { return typeVersion; }
    const LChunkHeader& Root() const { return root; }
    // Moves past the root and checks the end mark.
    bool Close();

private:
    uint16_t typeVersion = 0;
    LChunkHeader root;
};

// Iterates the children of a container:
//     for (LChunkCursor c(reader, reader.Root()); c.Valid(); c.Next())
//         switch (c.Current().id) { ... c.ReadData(bytes) ... }
// A child that was neither read nor skipped is skipped by Next; a child
// container is walked with a cursor of its own.
class LChunkCursor {
public:
    LChunkCursor(LChunkReader& reader, const LChunkHeader& parent);

    bool Valid() const { return hasCurrent; }
    const LChunkHeader& Current() const { return current; }
    // Number of children read so far.
    uint32_t Count() const { return count; }
    // Moves to the next child; false at the end of the parent or when the
    // next header is malformed (the reader's ok flag then clears).
    bool Next();
    // The current child's data, whole; false (and an empty buffer) on a short
    // read.
    bool ReadData(std::vector<uint8_t>& out);
    // Moves past the rest of the current child's data.
    bool Skip();
    // A cursor over the current child's own children (a container).
    LChunkCursor Children() { return LChunkCursor(reader, current); }

    // Convenience readers of the leaf types; false when the type or the
    // length does not fit.
    bool ReadByte(uint8_t& value);
    bool ReadU32(uint32_t& value);
    bool ReadString(LStringLongTemplate<char>& text);

private:
    bool ReadChildHeader();

    LChunkReader& reader;
    uint64_t end;
    LChunkHeader current;
    bool hasCurrent = false;
    uint32_t count = 0;
};
