// Pixel buffers: the program's raw bitmaps, their row sizes, and turning one
// into the orientation drawing expects (a copy, a left-right mirror, an
// upside-down flip or a half turn), from one buffer into another or in place.
//
// The image code (gui_image.h) makes images of buffers, the bitmap paint
// context draws into them, and the level meter builds its bar in one. Plain
// C++ with no windowing: any thread, one buffer per thread at a time.
//
// A buffer's rows are stride bytes apart; the first byte of the first row is
// the storage's data. Layout codes pick the bits per pixel:
//   0  32  B, G, R, A in memory (premultiplied ARGB32 of a little-endian host)
//   1  24  B, G, R
//   2, 3, 4  16  (4: five bits per component)
//   5, 6  32
//   7  4,  8  8   (no orientation routine; status 2)
// A code above 8 counts as 0 bits per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/result.h"

class LTaskContext;

// The bytes of a buffer: zero-filled, aligned to 64 bytes, of a fixed size.
class LPixelStorage {
public:
    // Null when the size is 0 or the memory cannot be had.
    static std::shared_ptr<LPixelStorage> Allocate(std::uint64_t size);
    ~LPixelStorage();
    LPixelStorage(const LPixelStorage&) = delete;
    LPixelStorage& operator=(const LPixelStorage&) = delete;

    std::uint8_t* Data() const { return m_data; }
    std::uint64_t Size() const { return m_size; }

private:
    LPixelStorage(std::uint8_t* data, std::uint64_t size)
        : m_data(data),
          m_size(size) {}
    std::uint8_t* m_data;
    std::uint64_t m_size;
};

// Orientation codes of LOrientPixelBuffer.
enum LPixelOrientation : std::uint32_t {
    kLOrientKeep = 0,
    kLOrientMirror = 1,    // left-right
    kLOrientFlip = 2,      // upside down
    kLOrientHalfTurn = 3,  // mirror and flip
};

struct LPixelBuffer {
    std::uint32_t layout = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t stride = 0;
    // Rows are stored bottom-up: the image code flips such a buffer before it
    // makes an image of it.
    bool bottomUp = false;
    // The pixels need the bitmap conversion before an image is made of them.
    bool needsConversion = false;
    // Shared between buffers that view the same pixels; null: no pixels.
    std::shared_ptr<LPixelStorage> storage;

    // Bits per pixel of a layout code (0 above 8).
    static std::uint32_t BitsPerPixel(std::uint32_t layout);
    // The bytes of one row's pixels, rounded up to whole bytes.
    std::uint64_t RowBytes() const;
    // stride = the row's bytes rounded up to whole 4-byte words.
    void UpdateStride();
    // height x stride; GetByteSize answers 0 when that does not fit in 32 bits.
    std::uint32_t GetByteSize() const;
    std::uint64_t GetByteSize64() const;
    // Sets layout and size, the stride by UpdateStride and new zeroed storage;
    // false (buffer emptied, failure recorded) when the memory cannot be had
    // or the size is 0.
    bool Create(std::uint32_t layoutCode, std::uint32_t widthPixels, std::uint32_t heightPixels);
    // Drops the storage and zeroes the size.
    void Destroy();
    // The first byte of the first row; null without storage.
    std::uint8_t* Data() const { return storage ? storage->Data() : nullptr; }
    // True when the storage holds height rows of stride bytes (the last row
    // needing only its pixel bytes).
    bool HoldsRows() const;

    // Copies source's pixels into destination: nothing when they share the
    // storage or differ in layout, width or height; one block when their row
    // order and strides match, else row by row.
    static void Copy(LPixelBuffer& destination, const LPixelBuffer& source);
};

// Writes source into destination in the given orientation; destination may be
// source itself (in place). kLCancelled when the task is already cancelled
// (nothing touched); kLFailed for an unsupported layout (7, 8, above 8) or
// orientation (above 3), a source without pixels, or a destination whose
// storage is too small for the source's rows or whose pixel size differs.
LResult LOrientPixelBuffer(std::uint32_t orientation, LTaskContext& task, LPixelBuffer& destination,
                           const LPixelBuffer& source);
