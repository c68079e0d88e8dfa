/*
 * Sizes, allocates, copies and reorients raw pixel rows. LPixelStorage owns a zero-filled,
 * 64-byte-aligned block that buffers share through a shared_ptr. LPixelBuffer describes rows of
 * stride bytes over that block, and UpdateStride derives the stride from the layout's bits per
 * pixel. LOrientPixelBuffer checks both buffers and picks a pixel size in bytes from the source
 * layout. It then either swaps and reverses rows within one storage or writes them reordered into
 * another. The row helpers move whole pixels of N bytes, so 2-, 3- and 4-byte pixels share one
 * code path.
 */
#include "ui/window/pixel_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/result.h"
#include "foundation/task_context.h"

namespace {

// Indexed by layout code; BitsPerPixel answers 0 for any code past the table's end.
constexpr std::uint32_t kBitsPerPixel[] = {32, 24, 16, 16, 16, 32, 32, 4, 8};
// Storage sizes are rounded up to a multiple of this, which aligned_alloc requires of its size
// argument.
constexpr std::uint64_t kStorageAlignment = 64;

// One pixel of N bytes, moved as a whole.
template <std::size_t N> struct Pixel { std::uint8_t bytes[N]; };

// s starts one past the last source pixel, so destination pixel x gets source pixel width-1-x;
// with width 3, d0=s2, d1=s1 and d2=s0. Nothing is buffered, so the two rows must be distinct
// memory.
template <std::size_t N>
void ReverseRowInto(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t width) {
    auto* d = reinterpret_cast<Pixel<N>*>(destination);
    const auto* s = reinterpret_cast<const Pixel<N>*>(source) + width;
    for (std::uint32_t x = 0; x < width; ++x)
        d[x] = *--s;
}

// Swaps pixels from both ends towards the middle in width/2 steps; with width 5, pixels 0 and 4
// and then 1 and 3 are exchanged, and pixel 2 stays where it is.
template <std::size_t N> void ReverseRowInPlace(std::uint8_t* row, std::uint32_t width) {
    auto* left = reinterpret_cast<Pixel<N>*>(row);
    auto* right = left + width;
    for (std::uint32_t i = 0; i < width / 2; ++i)
        std::swap(*left++, *--right);
}

// Swaps row a, reversed, with row b, reversed (the two rows of a half turn).
template <std::size_t N> void SwapRowsReversed(std::uint8_t* a, std::uint8_t* b, std::uint32_t width) {
    // p walks row a forwards while q walks row b backwards from one past its end, so each a[x] is
    // exchanged exactly once with b[width-1-x]; afterwards each row holds the other one reversed.
    auto* p = reinterpret_cast<Pixel<N>*>(a);
    auto* q = reinterpret_cast<Pixel<N>*>(b) + width;
    for (std::uint32_t x = 0; x < width; ++x)
        std::swap(*p++, *--q);
}

// Exchanges two equal-length byte ranges through a 1024-byte stack buffer, one chunk at a time, so
// rows of any length need no heap memory; 2500 bytes go as 1024, 1024 and 452. The ranges must not
// overlap, since memcpy is used.
void SwapRows(std::uint8_t* a, std::uint8_t* b, std::uint64_t bytes) {
    std::uint8_t temporary[1024];
    while (bytes > 0) {
        std::uint64_t n = bytes < sizeof temporary ? bytes : sizeof temporary;
        std::memcpy(temporary, a, n);
        std::memcpy(a, b, n);
        std::memcpy(b, temporary, n);
        a += n;
        b += n;
        bytes -= n;
    }
}

// Rows of rowBytes from source to destination, each advancing by its stride;
// with flip, source row i goes to destination row height-1-i.
void CopyRows(std::uint8_t* destination, std::uint64_t destinationStride, const std::uint8_t* source,
              std::uint64_t sourceStride, std::uint64_t rowBytes, std::uint32_t height, bool flip) {
    for (std::uint32_t y = 0; y < height; ++y) {
        // to * destinationStride is computed in 64 bits because the stride is 64-bit; with height
        // 4 and flip, row 0 goes to row 3 and row 3 to row 0.
        std::uint32_t to = flip ? height - 1 - y : y;
        std::memcpy(destination + to * destinationStride, source + y * sourceStride, rowBytes);
    }
}

// Keep and Flip copy whole rows, while Mirror and HalfTurn reverse each row pixel by pixel;
// HalfTurn also sends row y to row height-1-y. Only the source's width x height region of the
// destination is written, and any wider or taller part keeps its bytes. Orientation codes above
// kLOrientHalfTurn write nothing.
template <std::size_t N>
void OrientBetween(std::uint32_t orientation, std::uint8_t* destination, std::uint64_t destinationStride,
                   const std::uint8_t* source, std::uint64_t sourceStride, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * N;
    switch (orientation) {
    case kLOrientKeep: CopyRows(destination, destinationStride, source, sourceStride, rowBytes, height, false); break;
    case kLOrientFlip: CopyRows(destination, destinationStride, source, sourceStride, rowBytes, height, true); break;
    case kLOrientMirror:
    case kLOrientHalfTurn:
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint32_t to = orientation == kLOrientHalfTurn ? height - 1 - y : y;
            ReverseRowInto<N>(destination + to * destinationStride, source + y * sourceStride, width);
        }
        break;
    default: break;
    }
}

// Keep does nothing here because the rows already stand as asked. Flip and HalfTurn handle rows in
// pairs from the outside in, so each pair is touched only once.
template <std::size_t N>
void OrientInPlace(std::uint32_t orientation, std::uint8_t* data, std::uint64_t stride, std::uint32_t width,
                   std::uint32_t height) {
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * N;
    switch (orientation) {
    case kLOrientMirror:
        for (std::uint32_t y = 0; y < height; ++y)
            ReverseRowInPlace<N>(data + y * stride, width);
        break;
    case kLOrientFlip:
        for (std::uint32_t y = 0; y < height / 2; ++y)
            SwapRows(data + y * stride, data + (height - 1 - y) * stride, rowBytes);
        break;
    case kLOrientHalfTurn:
        for (std::uint32_t y = 0; y < height / 2; ++y)
            SwapRowsReversed<N>(data + y * stride, data + (height - 1 - y) * stride, width);
        // With an odd height the middle row has no partner and only needs its pixels reversed;
        // height 5 swaps rows 0 and 4, then rows 1 and 3, and then reverses row 2.
        if (height % 2 == 1) ReverseRowInPlace<N>(data + (height / 2) * stride, width);
        break;
    default: break;
    }
}

// The pixel unit of the layouts the routine turns; 0 for the others.
std::size_t PixelUnit(std::uint32_t layout) {
    // Gives kBitsPerPixel divided by 8 for layouts whose pixels are whole bytes (32 gives 4, 24
    // gives 3, 16 gives 2). Layouts 7 and 8 and unknown codes give 0, which LOrientPixelBuffer
    // rejects.
    switch (layout) {
    case 0:
    case 5:
    case 6: return 4;
    case 1: return 3;
    case 2:
    case 3:
    case 4: return 2;
    default: return 0;
    }
}

}  // namespace

// ---- storage ----------------------------------------------------------------------

std::shared_ptr<LPixelStorage> LPixelStorage::Allocate(std::uint64_t size) {
    // Size 0 is refused, and a size within 64 of UINT64_MAX would overflow the rounding below.
    if (size == 0 || size > UINT64_MAX - kStorageAlignment) return nullptr;
    // Rounds up to a multiple of 64, so 100 becomes (100+63)/64*64 = 128; Size() still reports the
    // requested 100.
    std::uint64_t rounded = (size + kStorageAlignment - 1) / kStorageAlignment * kStorageAlignment;
    // On a host whose size_t is narrower than 64 bits, the rounded size may not be representable.
    if (rounded > SIZE_MAX) return nullptr;
    void* data = std::aligned_alloc(kStorageAlignment, static_cast<std::size_t>(rounded));
    if (!data) return nullptr;
    // The whole rounded block is zeroed, padding included, so Create hands out zeroed pixels.
    std::memset(data, 0, static_cast<std::size_t>(rounded));
    // The storage takes the block and releases it in its destructor with std::free, which is the
    // matching release for aligned_alloc.
    return std::shared_ptr<LPixelStorage>(new (std::nothrow) LPixelStorage(static_cast<std::uint8_t*>(data), size));
}

LPixelStorage::~LPixelStorage() {
    std::free(m_data);
}

// ---- buffer -------------------------------------------------------------------------

std::uint32_t LPixelBuffer::BitsPerPixel(std::uint32_t layoutCode) {
    return layoutCode < std::size(kBitsPerPixel) ? kBitsPerPixel[layoutCode] : 0;
}

std::uint64_t LPixelBuffer::RowBytes() const {
    // Rounds bits up to whole bytes in 64-bit arithmetic: layout 7 (4 bits) at width 5 gives
    // (20+7)/8 = 3 bytes, and layout 1 (24 bits) at width 3 gives 9.
    return (static_cast<std::uint64_t>(BitsPerPixel(layout)) * width + 7) / 8;
}

void LPixelBuffer::UpdateStride() {
    // Rounds up to whole 4-byte words, so 3 row bytes give a stride of 4 and 9 give 12; an unknown
    // layout has 0 bits and gets stride 0.
    stride = (RowBytes() + 3) / 4 * 4;
}

std::uint32_t LPixelBuffer::GetByteSize() const {
    std::uint64_t size = GetByteSize64();
    // A result of 0 means either an empty buffer or one too large for 32 bits; callers that need
    // the real size use GetByteSize64.
    return size > UINT32_MAX ? 0 : static_cast<std::uint32_t>(size);
}

std::uint64_t LPixelBuffer::GetByteSize64() const {
    // A product beyond 64 bits cannot be stored anyway.
    if (height != 0 && stride > UINT64_MAX / height) return 0;
    // height is widened to 64 bits by the multiplication with stride, and a height of 0 skips the
    // division above and gives 0.
    return height * stride;
}

bool LPixelBuffer::Create(std::uint32_t layoutCode, std::uint32_t widthPixels, std::uint32_t heightPixels) {
    // Drops any old storage first. layout is then overwritten, while bottomUp and needsConversion
    // keep their earlier values because Destroy does not touch them.
    Destroy();
    layout = layoutCode;
    width = widthPixels;
    height = heightPixels;
    UpdateStride();
    std::uint64_t size = GetByteSize64();
    // Zero covers a zero width or height, a layout with 0 bits per pixel, and a product that
    // overflows 64 bits.
    if (size == 0) {
        // Calling Destroy again makes the failed buffer report no size, though layout keeps the
        // requested code.
        Destroy();
        LFailF("A pixel buffer of %u x %u pixels in layout %u holds no pixels", widthPixels, heightPixels, layoutCode);
        return false;
    }
    storage = LPixelStorage::Allocate(size);
    if (!storage) {
        Destroy();
        LFailF("There is not enough memory for a pixel buffer of %u x %u pixels", widthPixels, heightPixels);
        return false;
    }
    return true;
}

void LPixelBuffer::Destroy() {
    // Other buffers that share this storage keep it alive; only this buffer's reference is
    // released.
    storage.reset();
    width = 0;
    height = 0;
    stride = 0;
}

bool LPixelBuffer::HoldsRows() const {
    if (!storage) return false;
    // With storage present, a zero width or height counts as holding its empty rows.
    if (width == 0 || height == 0) return true;
    std::uint64_t rowBytes = RowBytes();
    if (stride < rowBytes) return false;
    std::uint64_t last = static_cast<std::uint64_t>(height - 1);
    // Guards (height-1)*stride + rowBytes against 64-bit overflow before it is computed.
    if (last != 0 && stride > (UINT64_MAX - rowBytes) / last) return false;
    // The last row needs only its pixel bytes, not a full stride: height 3, stride 12 and 9 row
    // bytes need 2*12+9 = 33 bytes.
    return last * stride + rowBytes <= storage->Size();
}

void LPixelBuffer::Copy(LPixelBuffer& destination, const LPixelBuffer& source) {
    // The same data pointer, including both null, leaves nothing to copy and also keeps memcpy
    // from copying a range onto itself.
    if (destination.Data() == source.Data()) return;
    if (destination.layout != source.layout || destination.width != source.width || destination.height != source.height)
        return;
    if (!destination.HoldsRows() || !source.HoldsRows()) return;
    // One block copy needs the same row order and row spacing in both buffers. The size check
    // below falls back to rows when height*stride exceeds either storage, which HoldsRows allows
    // because the last row may be short.
    if (destination.bottomUp == source.bottomUp && destination.stride == source.stride) {
        std::uint64_t size = source.GetByteSize64();
        if (size > source.storage->Size() || size > destination.storage->Size()) size = 0;
        if (size > 0) {
            std::memcpy(destination.Data(), source.Data(), size);
            return;
        }
    }
    // Copies only RowBytes per row, so stride padding is left untouched, and keeps the row order
    // even when bottomUp differs.
    CopyRows(destination.Data(), destination.stride, source.Data(), source.stride, source.RowBytes(), source.height,
             false);
}

// ---- orientation ----------------------------------------------------------------

LResult LOrientPixelBuffer(std::uint32_t orientation, LTaskContext& task, LPixelBuffer& destination,
                           const LPixelBuffer& source) {
    // Cancellation is checked before anything else, so a cancelled task gets kLCancelled even for
    // invalid input.
    if (task.IsCancelled()) return kLCancelled;
    const std::size_t unit = PixelUnit(source.layout);
    if (unit == 0) return LFailF("Pixel layout %u cannot be turned", source.layout);
    if (orientation > kLOrientHalfTurn) return LFailF("Unknown pixel orientation %u", orientation);
    // An empty source succeeds without the destination being examined at all.
    if (source.width == 0 || source.height == 0) return kLDone;
    if (!source.HoldsRows()) return LFailText("The pixel buffer to turn has no pixels for its size");

    // Sharing a data pointer is what makes the call in place, and the destination's geometry must
    // then equal the source's exactly.
    const bool inPlace = destination.Data() == source.Data();
    if (inPlace) {
        if (destination.stride != source.stride || destination.layout != source.layout ||
            destination.width != source.width || destination.height != source.height)
            return LFailText("A pixel buffer can only be turned in place onto the same rows");
        std::uint8_t* data = destination.Data();
        switch (unit) {
        case 4: OrientInPlace<4>(orientation, data, source.stride, source.width, source.height); break;
        case 3: OrientInPlace<3>(orientation, data, source.stride, source.width, source.height); break;
        // unit can only be 2, 3 or 4 here, so default stands for 2-byte pixels.
        default: OrientInPlace<2>(orientation, data, source.stride, source.width, source.height); break;
        }
        return kLDone;
    }

    // The destination takes the source's rows: same pixel size, at least as
    // many rows of at least as many pixels, in storage that holds them.
    const std::uint64_t rowBytes = source.RowBytes();
    // Only the bits per pixel must match, so layouts 0, 5 and 6 (all 32 bits) can be oriented into
    // one another; pixel bytes are moved unchanged.
    if (LPixelBuffer::BitsPerPixel(destination.layout) != LPixelBuffer::BitsPerPixel(source.layout))
        return LFailF("The destination's pixel layout %u does not match the source's %u", destination.layout,
                      source.layout);
    // The destination may be larger than the source. The width, height and stride conditions
    // together with HoldsRows keep every written row inside its storage.
    if (destination.width < source.width || destination.height < source.height || destination.stride < rowBytes ||
        !destination.HoldsRows())
        return LFailF("The destination pixel buffer (%u x %u) is too small for %u x %u pixels", destination.width,
                      destination.height, source.width, source.height);
    std::uint8_t* d = destination.Data();
    const std::uint8_t* s = source.Data();
    switch (unit) {
    case 4: OrientBetween<4>(orientation, d, destination.stride, s, source.stride, source.width, source.height); break;
    case 3: OrientBetween<3>(orientation, d, destination.stride, s, source.stride, source.width, source.height); break;
    default: OrientBetween<2>(orientation, d, destination.stride, s, source.stride, source.width, source.height); break;
    }
    return kLDone;
}
