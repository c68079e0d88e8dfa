// Sources, sinks, their handles and null objects, and the shared sample
// arithmetic.
#include "audio/core/sound_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "audio/core/sample_convert.h"
#include "audio/core/sound_sink.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;

namespace {

// A source that marks its own destruction through a caller's flag, so the tests can see exactly
// when the last handle lets it go.
class Probe : public LSoundSourceBase {
public:
    Probe(int32_t rate, uint8_t ch, bool* deleted)
        : LSoundSourceBase(rate, ch, 0x7FFF0),
          m_deleted(deleted) {}
    ~Probe() override { *m_deleted = true; }
    void Read(int32_t*, int64_t) override {}
    int64_t GetPosition() override { return 0; }
    int64_t GetLength() override { return 0; }

private:
    bool* m_deleted;
};

}  // namespace

TEST(SoundSource, default_handle_reads_silence_of_a_null_source) {
    LSoundSource h;
    EXPECT_EQ(h->Status(), kSourceEmpty);
    // The default handle refers to a null source with fixed defaults: 11025 Hz, 1 channel and a
    // 0x200000 peak bound.
    EXPECT_EQ(h->SampleRate(), 11025);
    EXPECT_EQ(h->Channels(), 1);
    EXPECT_EQ(h->PeakBound(), 0x200000u);
    EXPECT_EQ(h->GetLength(), 0);
    EXPECT_EQ(h->GetPosition(), 0);
    // The buffer is prefilled with 5 so that the null source's zero fill is visible.
    std::vector<int32_t> buf(10, 5);
    h->Read(buf.data(), 10);
    EXPECT_EQ(buf, std::vector<int32_t>(10, 0));
    int64_t v = 3;
    // GetInfo returns false without writing through its pointer, so v keeps 3.
    EXPECT_FALSE(h->GetInfo(1, &v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(h->IsGrowing());
}

TEST(SoundSource, impossible_parameters_give_status_3) {
    bool deleted = false;
    // A rate of 0 and a channel count of 0 are replaced by 44100 and 1, and the source is marked
    // corrupt.
    LSoundSource h(new Probe(0, 0, &deleted));
    EXPECT_EQ(h->SampleRate(), 44100);
    EXPECT_EQ(h->Channels(), 1);
    EXPECT_EQ(h->Status(), kSourceCorrupt);
}

TEST(SoundSource, handles_count_and_delete_once) {
    bool deleted = false;
    {
        LSoundSource a(new Probe(8000, 1, &deleted));
        EXPECT_EQ(a->RefCount(), 1);
        LSoundSource b(a);
        EXPECT_EQ(a->RefCount(), 2);
        // Self-assignment through both Assign and operator= must leave the count at 2.
        b.Assign(b);  // self-assignment
        EXPECT_EQ(a->RefCount(), 2);
        b = b;
        EXPECT_EQ(a->RefCount(), 2);
        // ResetToNull points b at the null source, dropping the probe's count to 1 without
        // deleting it.
        b.ResetToNull();
        EXPECT_EQ(b->Status(), kSourceEmpty);
        EXPECT_EQ(a->RefCount(), 1);
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

// Four threads each copy and release the handle 5000 times. The count can only end at exactly 1 if
// each increment and decrement is atomic.
TEST(SoundSource, counts_across_threads_are_exact) {
    bool deleted = false;
    LSoundSource a(new Probe(8000, 1, &deleted));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
                LSoundSource copy(a);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_FALSE(deleted);
}

TEST(SoundSource, wait_for_data_sleeps_the_whole_time_through_signals) {
    struct sigaction sa = {}, old = {};
    // The handler does nothing; the signal's only effect is to interrupt a blocking sleep.
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);  // no SA_RESTART: the sleep is interrupted
    LSoundSource h;
    const pthread_t self = pthread_self();
    // Five signals arrive 20 ms apart, all within the 150 ms wait, and the test requires the full
    // 150 ms to pass anyway.
    std::thread poker([self] {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pthread_kill(self, SIGUSR1);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    h->WaitForData(150);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    poker.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(ms, 150);
}

TEST(SoundSink, null_counting_and_zero_channel_sinks) {
    LSoundSink h;
    // The null sink reports failure and ignores writes, so its count stays 0.
    EXPECT_TRUE(h->Failed());
    EXPECT_EQ(h->SampleRate(), 44100u);
    EXPECT_EQ(h->Channels(), 1);
    EXPECT_EQ(h->Reserved(), -1);
    int32_t s[4] = {};
    h->Write(s, 4);
    EXPECT_EQ(h->FramesWritten(), 0);

    LSoundSink counting(new LCountingSink);
    EXPECT_FALSE(counting->Failed());
    EXPECT_EQ(counting->SampleRate(), 22050u);
    counting->Write(s, 4);
    counting->Write(s, 3);
    // The base Truncate leaves the count at 4 + 3 = 7.
    counting->Truncate(2);  // the base does nothing
    EXPECT_EQ(counting->FramesWritten(), 7);

    class Zero : public LSoundSinkBase {
    public:
        Zero()
            : LSoundSinkBase(8000, 0) {}
        void Write(const int32_t*, int64_t) override {}
    };
    LSoundSink zero(new Zero);
    EXPECT_EQ(zero->Channels(), 1);
    EXPECT_TRUE(zero->Failed());
    LSoundSink copy(zero);
    copy.Assign(copy);
    EXPECT_EQ(zero->RefCount(), 2);
}

TEST(SampleConvert, documented_points) {
    const int32_t in[] = {2047, 2048, -2049, INT32_MAX, INT32_MIN, 2147483647 - 2048};
    int32_t out[6];
    // The first three points round to the nearest multiple of 4096, with ties going up: 2047 → 0,
    // 2048 → 1, -2049 → -1. 2147481599 / 4096 is 524287.5, and it clamps to 524287.
    LConvertInt32ToSamples(out, in, 6);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], -1);
    EXPECT_EQ(out[3], 524287);  // saturates instead of wrapping to the negative side
    EXPECT_EQ(out[4], -524288);
    EXPECT_EQ(out[5], 524287);

    const float f[] = {1.0f, -0.9999999f / 524288.0f, 0.5f, 1e30f, -1e30f, std::nanf("")};
    int32_t g[6];
    // The scale is 524288 per 1.0, and -0.9999999 truncates toward zero to 0. The huge values
    // clamp to the int32 limits, and NaN gives 0.
    LFloatToSamples(g, f, 6);
    EXPECT_EQ(g[0], 524288);
    EXPECT_EQ(g[1], 0);
    EXPECT_EQ(g[2], 262144);
    EXPECT_EQ(g[3], INT32_MAX);
    EXPECT_EQ(g[4], INT32_MIN);
    EXPECT_EQ(g[5], 0);

    float back[2];
    const int32_t s[] = {524288, -262144};
    // The inverse scale divides by 524288, so 524288 becomes exactly 1.0.
    LSamplesToFloat(back, s, 2);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], -0.5f);

    const int32_t p[] = {-5, 3};
    EXPECT_EQ(LPeakAbsInt32(p, 2, 1), 5);
    EXPECT_EQ(LPeakAbsInt32(p, 0, 1), 0);
    const int32_t neg[] = {-7, -2, -9, -1};
    // Two frames of two channels cover all four values, so the peak is |-9| = 9.
    EXPECT_EQ(LPeakAbsInt32(neg, 2, 2), 9);
}

TEST(SampleConvert, db_table_rows) {
    const LdBTables& t = LdBTables::Get();
    // Get returns the same object on every call.
    EXPECT_EQ(&t, &LdBTables::Get());
    // 0 dB maps to 2^24 = 16777216 and 20 dB to ten times that. -127 dB and below give 0, and 43
    // dB and above clamp to INT32_MAX.
    const std::pair<int, uint32_t> rows[] = {{-128, 0},       {-127, 0},        {-126, 8},        {-60, 16777},
                                             {-20, 1677722},  {-6, 8408526},    {0, 16777216},    {6, 33474947},
                                             {20, 167772160}, {42, 2112126356}, {43, 2147483647}, {127, 2147483647}};
    for (auto [db, gain] : rows)
        EXPECT_EQ(t.Gain(db), gain) << db;
}
