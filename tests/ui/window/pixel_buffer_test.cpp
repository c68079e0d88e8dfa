// Pixel buffers: row sizes, copies, and the mirror, flip and half turn of every
// turnable layout, in place and between buffers, checked against Qt's own
// QImage::mirrored and a 180-degree QImage::transformed of a random image.
#include "ui/window/pixel_buffer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTransform>

#include <cstring>
#include <random>

#include "foundation/result.h"
#include "foundation/task_context.h"

namespace {

// Reports cancellation at every check, so LOrientPixelBuffer must return kLCancelled and leave
// both buffers as they were.
class CancelledTask : public LDefaultTaskContext {
public:
    bool IsCancelled() override { return true; }
};

// A QImage format with the same bytes per pixel as each turnable layout.
struct LayoutCase {
    // Orienting a buffer only moves whole pixels, so matching the byte count per pixel is enough
    // for a byte-for-byte comparison, whatever the channel order. Layouts 0 and 5 take 4 bytes, 1
    // takes 3 and 2 takes 2.
    std::uint32_t layout;
    QImage::Format format;
};
const LayoutCase kLayouts[] = {
    {0, QImage::Format_ARGB32},
    {1, QImage::Format_RGB888},
    {2, QImage::Format_RGB16},
    {5, QImage::Format_RGBA8888},
};

// Fills every byte of each scan line, padding included, from a seeded mt19937, so any failing case
// can be reproduced from its seed.
QImage RandomImage(QImage::Format format, int width, int height, unsigned seed) {
    QImage image(width, height, format);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
            row[i] = static_cast<uchar>(random());
    }
    return image;
}

// A buffer of the layout holding the image's pixels; extraStride widens its rows.
LPixelBuffer BufferOf(const QImage& image, std::uint32_t layout, std::uint64_t extraStride = 0) {
    // Builds the buffer at its natural stride, then widens it by extraStride before allocating.
    // Each row copies only RowBytes, so the widened tail of every row stays as Allocate left it.
    LPixelBuffer buffer;
    buffer.layout = layout;
    buffer.width = static_cast<std::uint32_t>(image.width());
    buffer.height = static_cast<std::uint32_t>(image.height());
    buffer.UpdateStride();
    buffer.stride += extraStride;
    buffer.storage = LPixelStorage::Allocate(buffer.GetByteSize64());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(buffer.Data() + y * buffer.stride, image.constScanLine(y), buffer.RowBytes());
    return buffer;
}

// The expected content of a buffer nothing has written to, which relies on Create and Allocate
// handing out zeroed storage.
QImage Zeroed(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    image.fill(0);
    return image;
}

// The inverse of BufferOf: reads RowBytes from each buffer row at the buffer's own stride into the
// image's scan line.
QImage ImageOf(const LPixelBuffer& buffer, QImage::Format format) {
    QImage image(static_cast<int>(buffer.width), static_cast<int>(buffer.height), format);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), buffer.Data() + y * buffer.stride, buffer.RowBytes());
    return image;
}

// Mirror reverses each row, flip reverses the row order, and half turn does both, as a 180-degree
// rotation.
QImage Expected(const QImage& image, std::uint32_t orientation) {
    switch (orientation) {
    case kLOrientMirror: return image.mirrored(true, false);
    case kLOrientFlip: return image.mirrored(false, true);
    case kLOrientHalfTurn: return image.transformed(QTransform().rotate(180));
    // Any orientation not named above expects the image unchanged.
    default: return image;
    }
}

struct Size {
    int width, height;
};
// The sizes include a single pixel, odd widths and heights, a square and a tall narrow buffer.
// In-place turns therefore meet middle rows, middle columns and centre pixels that must stay where
// they are.
const Size kSizes[] = {{1, 1}, {5, 3}, {4, 4}, {7, 6}, {13, 9}, {2, 7}};

// Every layout, size and orientation from 0 to 3 gets a fresh seed, so no two cases share an
// image.
TEST(PixelBuffer, turns_between_buffers_as_qimage_does) {
    unsigned seed = 1;
    for (const LayoutCase& c : kLayouts)
        for (const Size& size : kSizes)
            for (std::uint32_t orientation = 0; orientation <= 3; ++orientation) {
                QImage source = RandomImage(c.format, size.width, size.height, ++seed);
                LPixelBuffer from = BufferOf(source, c.layout, 4);  // a wider stride than the destination's
                LPixelBuffer to;
                ASSERT_TRUE(to.Create(c.layout, from.width, from.height));
                LDefaultTaskContext task;
                ASSERT_EQ(LOrientPixelBuffer(orientation, task, to, from), kLDone);
                EXPECT_EQ(ImageOf(to, c.format), Expected(source, orientation))
                    << "layout " << c.layout << " " << size.width << "x" << size.height << " orientation "
                    << orientation;
                // The source must still hold its original pixels after being read.
                EXPECT_EQ(ImageOf(from, c.format), source) << "the source is left alone";
            }
}

TEST(PixelBuffer, turns_in_place_as_qimage_does) {
    unsigned seed = 100;
    for (const LayoutCase& c : kLayouts)
        for (const Size& size : kSizes)
            for (std::uint32_t orientation = 0; orientation <= 3; ++orientation) {
                QImage source = RandomImage(c.format, size.width, size.height, ++seed);
                LPixelBuffer buffer = BufferOf(source, c.layout);
                LDefaultTaskContext task;
                // Passing the same buffer as destination and source makes the function swap pixels
                // within one storage.
                ASSERT_EQ(LOrientPixelBuffer(orientation, task, buffer, buffer), kLDone);
                EXPECT_EQ(ImageOf(buffer, c.format), Expected(source, orientation))
                    << "layout " << c.layout << " " << size.width << "x" << size.height << " orientation "
                    << orientation;
            }
}

TEST(PixelBuffer, a_larger_destination_takes_the_source_in_its_top_left_corner) {
    QImage source = RandomImage(QImage::Format_ARGB32, 5, 3, 7);
    LPixelBuffer from = BufferOf(source, 0);
    LPixelBuffer to;
    // The destination is 9x6 against a 5x3 source; Create's zeroed storage is what the checks of
    // the uncovered pixels rely on.
    ASSERT_TRUE(to.Create(0, 9, 6));
    LDefaultTaskContext task;
    ASSERT_EQ(LOrientPixelBuffer(kLOrientHalfTurn, task, to, from), kLDone);
    QImage got = ImageOf(to, QImage::Format_ARGB32);
    // The turned source lands in the top-left 5x3 corner.
    EXPECT_EQ(got.copy(0, 0, 5, 3), Expected(source, kLOrientHalfTurn));
    // (5,0) lies just right of the written corner and (0,3) just below it; both must still be
    // zero.
    EXPECT_EQ(got.pixel(5, 0), 0u);
    EXPECT_EQ(got.pixel(0, 3), 0u);
}

TEST(PixelBuffer, refuses_what_it_cannot_turn) {
    LDefaultTaskContext task;
    LPixelBuffer source;
    ASSERT_TRUE(source.Create(0, 8, 8));
    struct Refusal {
        const char* what;
        std::uint32_t orientation;
        std::uint32_t sourceLayout;
        std::uint32_t destinationLayout, destinationWidth, destinationHeight;
    };
    // Each refusal changes one thing from an 8x8 layout-0 pair: an orientation past 3, a
    // destination one row or one column short, or a destination of another layout. The last entry
    // shows that even kLOrientKeep does not convert between layouts.
    const Refusal refusals[] = {
        {"orientation 4", 4, 0, 0, 8, 8},
        {"a destination one row short", kLOrientFlip, 0, 0, 8, 7},
        {"a destination one pixel narrow", kLOrientMirror, 0, 0, 7, 8},
        {"a destination of 24-bit pixels", kLOrientMirror, 0, 1, 8, 8},
        {"a destination of 16-bit pixels", kLOrientKeep, 0, 2, 8, 8},
    };
    for (const Refusal& r : refusals) {
        LPixelBuffer destination;
        ASSERT_TRUE(destination.Create(r.destinationLayout, r.destinationWidth, r.destinationHeight));
        EXPECT_EQ(LOrientPixelBuffer(r.orientation, task, destination, source), kLFailed) << r.what;
    }
    // Layouts 7, 8, 9 and 200 are outside the turnable set. These buffers are built by hand with
    // stride 8 and 64 bytes of storage, so the layout alone must cause each refusal, both in place
    // and between two buffers.
    for (std::uint32_t layout : {7u, 8u, 9u, 200u}) {
        LPixelBuffer odd;
        odd.layout = layout;
        odd.width = 8;
        odd.height = 8;
        odd.stride = 8;
        odd.storage = LPixelStorage::Allocate(64);
        for (std::uint32_t orientation = 0; orientation <= 3; ++orientation) {
            EXPECT_EQ(LOrientPixelBuffer(orientation, task, odd, odd), kLFailed) << layout;
            // The copy gets storage of its own, so this call is not an in-place turn.
            LPixelBuffer other = odd;
            other.storage = LPixelStorage::Allocate(64);
            EXPECT_EQ(LOrientPixelBuffer(orientation, task, other, odd), kLFailed) << layout;
        }
    }
    // A destination without pixels, and a stride that claims more than the storage holds.
    LPixelBuffer empty;
    // The stride is set but no storage is allocated, so the destination has nowhere to put pixels.
    empty.layout = 0;
    empty.width = 8;
    empty.height = 8;
    empty.UpdateStride();
    EXPECT_EQ(LOrientPixelBuffer(kLOrientFlip, task, empty, source), kLFailed);
    // The stride and size match source, but the storage is one byte short of what they claim. It
    // is refused both as destination and as source.
    LPixelBuffer lying = source;
    lying.storage = LPixelStorage::Allocate(source.GetByteSize64() - 1);
    EXPECT_EQ(LOrientPixelBuffer(kLOrientFlip, task, lying, source), kLFailed);
    EXPECT_EQ(LOrientPixelBuffer(kLOrientFlip, task, source, lying), kLFailed);
    // After these failures, LFailureText gives a non-empty message.
    EXPECT_NE(std::string(LFailureText()), "");
}

TEST(PixelBuffer, a_cancelled_task_changes_nothing) {
    QImage image = RandomImage(QImage::Format_ARGB32, 6, 5, 3);
    LPixelBuffer source = BufferOf(image, 0);
    LPixelBuffer destination;
    ASSERT_TRUE(destination.Create(0, 6, 5));
    CancelledTask cancelled;
    // Cancellation is checked both between two buffers and in place.
    EXPECT_EQ(LOrientPixelBuffer(kLOrientHalfTurn, cancelled, destination, source), kLCancelled);
    EXPECT_EQ(LOrientPixelBuffer(kLOrientMirror, cancelled, source, source), kLCancelled);
    // The destination still reads as all zeros and the source as the original image.
    EXPECT_EQ(ImageOf(destination, QImage::Format_ARGB32), Zeroed(6, 5, QImage::Format_ARGB32)) << "still zero";
    EXPECT_EQ(ImageOf(source, QImage::Format_ARGB32), image);
}

// Keeping, in place, must succeed and leave a 3-byte-per-pixel buffer byte for byte as it was.
TEST(PixelBuffer, keeping_in_place_leaves_the_pixels) {
    QImage image = RandomImage(QImage::Format_RGB888, 5, 3, 9);
    LPixelBuffer buffer = BufferOf(image, 1);
    LDefaultTaskContext task;
    EXPECT_EQ(LOrientPixelBuffer(kLOrientKeep, task, buffer, buffer), kLDone);
    EXPECT_EQ(ImageOf(buffer, QImage::Format_RGB888), image);
}

TEST(PixelBuffer, strides_round_rows_up_to_whole_words) {
    struct Case {
        std::uint32_t layout, width;
        std::uint64_t stride;
    };
    // Rows round up to a multiple of 4 bytes. Layout 1 at width 3 needs 9 bytes and gets 12;
    // layout 2 at width 3 needs 6 and gets 8; layout 1 at width 1 needs 3 and gets 4.
    const Case cases[] = {
        {1, 3, 12}, {0, 1, 4}, {2, 3, 8}, {7, 1, 4}, {7, 9, 8}, {8, 5, 8}, {1, 1, 4}, {9, 100, 0},
    };
    for (const Case& c : cases) {
        LPixelBuffer buffer;
        buffer.layout = c.layout;
        buffer.width = c.width;
        buffer.UpdateStride();
        EXPECT_EQ(buffer.stride, c.stride) << "layout " << c.layout << " width " << c.width;
        // Layout 9 gets a stride of 0, and this check still holds, so its RowBytes is 0 too.
        EXPECT_GE(buffer.stride, buffer.RowBytes());
    }
}

// At 4 bytes per pixel, width 40000 gives a stride of 160000. Times 30000 rows that makes
// 4,800,000,000 bytes, more than 2^32 (4,294,967,296).
TEST(PixelBuffer, byte_size_beyond_32_bits_is_0_and_the_64_bit_size_is_true) {
    LPixelBuffer buffer;
    buffer.layout = 0;
    buffer.width = 40000;
    buffer.height = 30000;
    buffer.UpdateStride();
    // A size that does not fit in 32 bits comes back from GetByteSize as 0 rather than wrapped.
    EXPECT_EQ(buffer.GetByteSize(), 0u);
    EXPECT_EQ(buffer.GetByteSize64(), 4800000000ull);
    buffer.height = 10;
    // With 10 rows the size is 160000 x 10 = 1,600,000 bytes, which fits.
    EXPECT_EQ(buffer.GetByteSize(), 1600000u);
}

TEST(PixelBuffer, copy_goes_row_by_row_between_different_strides) {
    QImage image = RandomImage(QImage::Format_RGB888, 7, 4, 11);
    // The source rows are 8 bytes wider than the destination's, so Copy must step each buffer by
    // its own stride.
    LPixelBuffer source = BufferOf(image, 1, 8);
    LPixelBuffer destination;
    ASSERT_TRUE(destination.Create(1, 7, 4));
    LPixelBuffer::Copy(destination, source);
    EXPECT_EQ(ImageOf(destination, QImage::Format_RGB888), image);

    LPixelBuffer sameStride;
    ASSERT_TRUE(sameStride.Create(1, 7, 4));
    LPixelBuffer::Copy(sameStride, destination);
    EXPECT_EQ(ImageOf(sameStride, QImage::Format_RGB888), image);

    LPixelBuffer otherSize;
    ASSERT_TRUE(otherSize.Create(1, 7, 3));
    // The heights differ (3 against 4), so nothing is copied and the destination stays zero.
    LPixelBuffer::Copy(otherSize, source);
    EXPECT_EQ(ImageOf(otherSize, QImage::Format_RGB888), Zeroed(7, 3, QImage::Format_RGB888));
}

TEST(PixelBuffer, storage_is_zeroed_and_aligned_to_64_bytes) {
    LPixelBuffer buffer;
    ASSERT_TRUE(buffer.Create(0, 3, 3));
    // The storage must start on a 64-byte boundary and hold only zeros.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % 64, 0u);
    for (std::uint64_t i = 0; i < buffer.GetByteSize64(); ++i)
        ASSERT_EQ(buffer.Data()[i], 0);
    // A width of 0 makes Create fail, and afterwards Data is null even though the buffer held
    // storage from the earlier Create.
    EXPECT_FALSE(buffer.Create(0, 0, 5));
    EXPECT_EQ(buffer.Data(), nullptr);
}

}  // namespace
