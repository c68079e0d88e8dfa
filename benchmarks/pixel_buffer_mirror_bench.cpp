// Mirroring a 4000 x 3000 32-bit pixel buffer left to right against Qt's own
// QImage mirror of the same picture, in one run: into a second buffer against
// QImage::mirrored (which makes its image), and in place against
// QImage::mirror. Run pinned to a timing core: taskset -c 0.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstring>
#include <random>

#include "benchmarks/ratio_support.h"
#include "foundation/task_context.h"
#include "ui/window/pixel_buffer.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

LPixelBuffer RandomBuffer() {
    LPixelBuffer buffer;
    buffer.Create(0, kWidth, kHeight);
    std::mt19937 random(5);
    auto* words = reinterpret_cast<std::uint32_t*>(buffer.Data());
    for (std::uint64_t i = 0; i < buffer.GetByteSize64() / 4; ++i)
        words[i] = random();
    return buffer;
}

// Into a second buffer, kept between runs or (as QImage::mirrored makes its
// image) made new each time.
void MirrorIntoAnotherBuffer(benchmark::State& state, bool newEachTime) {
    LPixelBuffer source = RandomBuffer();
    LPixelBuffer kept;
    kept.Create(0, kWidth, kHeight);
    QImage image(source.Data(), kWidth, kHeight, static_cast<qsizetype>(source.stride), QImage::Format_ARGB32);
    LDefaultTaskContext task;
    vd::bench::RunInTurns(
        state, "qimage_mirrored",
        [&] {
            LPixelBuffer made;
            if (newEachTime) made.Create(0, kWidth, kHeight);
            LPixelBuffer& destination = newEachTime ? made : kept;
            LOrientPixelBuffer(kLOrientMirror, task, destination, source);
            benchmark::DoNotOptimize(destination.Data());
        },
        [&] {
            QImage mirrored = image.mirrored(true, false);
            benchmark::DoNotOptimize(mirrored.constBits());
        });
}

void BM_MirrorIntoSecondBuffer(benchmark::State& state) {
    MirrorIntoAnotherBuffer(state, false);
}
BENCHMARK(BM_MirrorIntoSecondBuffer)->Unit(benchmark::kMillisecond);

void BM_MirrorIntoNewBuffer(benchmark::State& state) {
    MirrorIntoAnotherBuffer(state, true);
}
BENCHMARK(BM_MirrorIntoNewBuffer)->Unit(benchmark::kMillisecond);

void BM_MirrorInPlace(benchmark::State& state) {
    LPixelBuffer ours = RandomBuffer();
    // Qt mirrors in place only an image that owns its pixels (over outside
    // memory it makes a new image), so the reference gets its own copy.
    QImage image =
        QImage(ours.Data(), kWidth, kHeight, static_cast<qsizetype>(ours.stride), QImage::Format_ARGB32).copy();
    LDefaultTaskContext task;
    vd::bench::RunInTurns(
        state, "qimage_mirror",
        [&] {
            LOrientPixelBuffer(kLOrientMirror, task, ours, ours);
            benchmark::DoNotOptimize(ours.Data());
        },
        [&] {
            image.mirror(true, false);
            benchmark::DoNotOptimize(image.constBits());
        });
}
BENCHMARK(BM_MirrorInPlace)->Unit(benchmark::kMillisecond);

}  // namespace
