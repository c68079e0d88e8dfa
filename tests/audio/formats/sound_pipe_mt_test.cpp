// The sound pipe between real threads: identical samples end to end, cuts
// that reach the target, and ends that never hang or lose audio quietly.
#include "audio/formats/sound_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "tests/support/test_support.h"

using namespace vd::test;

namespace {

// Builds interleaved test audio: frame f of channel c holds 16 times 20000·sin(2π(1000 +
// 300c)·f/rate), truncated toward zero, so the two channels differ in pitch and every value stays
// within ±320000.
std::vector<int32_t> ToneFrames(int64_t frames, int channels, int32_t rate) {
    // One int32 per sample; 60 s of 22050 Hz stereo is 2,646,000 entries.
    std::vector<int32_t> v(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            // Multiples of 16 survive the 16-bit file unchanged.
            v[static_cast<size_t>(f * channels + c)] =
                16 * static_cast<int32_t>(20000 * std::sin(2 * M_PI * (1000 + 300 * c) * f / rate));
    return v;
}

// Streams the reader into the sink until the writer has closed and the ring
// is empty; counts the frames it wrote.
void Consume(LSoundSource reader, LSoundSink sink, std::atomic<int64_t>* written) {
    // Room for 8192 frames, the most one pass moves (see the cap below).
    std::vector<int32_t> block(8192 * reader->Channels());
    for (;;) {
        // The growing flag is read before the length on purpose. If it was already false, the
        // writer closed before the length was read, so a length of 0 means nothing more can come.
        // In the other order, a write and a close landing between the two calls would end the loop
        // with frames still in the ring.
        const bool growing = reader->IsGrowing();
        const int64_t avail = reader->GetLength();
        if (avail == 0) {
            if (!growing) break;
            // Waits instead of spinning, then rechecks both values from the top.
            reader->WaitForData(100);
            continue;
        }
        // Caps each pass at the buffer size; for example, 20000 available frames move as 8192,
        // 8192 and 3616.
        const int64_t n = std::min<int64_t>(avail, 8192);
        reader->Read(block.data(), n);
        sink->Write(block.data(), n);
        // Optional counter; the truncate test polls it to learn when all its frames have reached
        // the sink.
        if (written) written->fetch_add(n);
    }
}

// Reads a whole WAV back as interleaved samples, 8192 frames per Read, storing each piece at
// sample offset done × channels.
std::vector<int32_t> ReadWav(const std::string& path) {
    LSoundSource s = LOpenWavSource(path.c_str());
    std::vector<int32_t> all(static_cast<size_t>(s->GetLength() * s->Channels()));
    for (int64_t done = 0; done < s->GetLength();) {
        const int64_t n = std::min<int64_t>(8192, s->GetLength() - done);
        s->Read(all.data() + done * s->Channels(), n);
        done += n;
    }
    return all;
}

}  // namespace

TEST(SoundPipe, one_minute_tone_crosses_threads_into_a_wav_unchanged) {
    // Each ring size runs the whole exchange with a fresh file and a fresh pipe.
    for (size_t ring : {kStreamPipeRingBytes, size_t(4099)}) {  // the default ring and a tiny one that wraps often
        const std::string path = MakeTempDir("pipe") + "/tone.wav";
        const int32_t rate = 22050;
        const std::vector<int32_t> tone = ToneFrames(60 * rate, 2, rate);
        // The last argument is the ring size; the reader's status and the writer's flag are
        // checked before any thread starts.
        LStreamPipeEnds ends = LCreateStreamPipe(rate, 2, 0x7FFF0, ring);
        ASSERT_EQ(ends.reader->Status(), kSourceOk);
        ASSERT_FALSE(ends.writer->Failed());
        LSoundSink wav = LCreateWavPcmSink(path.c_str(), rate, 2, 16);
        // std::thread copies its arguments, so the consumer holds its own reader and sink handles.
        // The resets below leave those copies as the only ones, so the WAV is finished when
        // Consume returns, before ReadWav opens it.
        std::thread consumer(Consume, ends.reader, wav, nullptr);
        ends.reader.ResetToNull();
        wav.ResetToNull();
        // Writes the tone in pieces of 1 to 3000 frames from a fixed seed, so the splits fall out
        // of step with the ring yet repeat from run to run; with 10 frames left, a draw of 2500 is
        // cut to 10.
        std::thread producer([&ends, &tone] {
            std::mt19937 random(7);
            size_t frames = tone.size() / 2, done = 0;
            while (done < frames) {
                const size_t n = std::min<size_t>(frames - done, 1 + random() % 3000);
                // The offset counts frames, and each stereo frame is two samples.
                ends.writer->Write(tone.data() + 2 * done, static_cast<int64_t>(n));
                done += n;
            }
            EXPECT_FALSE(ends.writer->Failed());
            ends.writer.ResetToNull();  // closes the writing end
        });
        // The producer is joined first; the consumer can only finish after the writing end has
        // closed and the ring has emptied.
        producer.join();
        consumer.join();
        const std::vector<int32_t> back = ReadWav(path);
        // Checking the size first stops the test before the element comparison, so a short file
        // reports its length rather than a bulk mismatch.
        ASSERT_EQ(back.size(), tone.size()) << "ring " << ring;
        EXPECT_TRUE(back == tone) << "ring " << ring;
    }
}

// Without readerAhead, the cut happens inside the ring before any frame is read. With it, all
// 10000 frames have already reached the WAV sink, so the cut has to be applied to the cut target
// instead.
TEST(SoundPipe, truncate_cuts_at_the_right_frame_before_and_after_the_reader_passed_it) {
    for (bool readerAhead : {false, true}) {
        const std::string path = MakeTempDir("cut") + "/cut.wav";
        LStreamPipeEnds ends = LCreateStreamPipe(8000, 1, 0x7FFF0);
        LSoundSink wav = LCreateWavPcmSink(path.c_str(), 8000, 1, 16);
        // SetCutTarget belongs to the concrete reader type, so the generic handle is cast to it.
        auto* reader = static_cast<LStreamPipeReader*>(ends.reader.Get());
        reader->SetCutTarget(wav);
        // 1600 and -1600 are multiples of 16, so they survive the 16-bit file, and their opposite
        // signs make the cut visible at frame 7000.
        std::vector<int32_t> first(10000, 1600), second(500, -1600);
        std::atomic<int64_t> written{0};
        std::thread consumer;
        if (readerAhead) consumer = std::thread(Consume, ends.reader, wav, &written);
        ends.writer->Write(first.data(), 10000);
        // Polls the counter so that Truncate comes only after the consumer has passed every frame
        // to the sink.
        if (readerAhead)
            while (written.load() < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ends.writer->Truncate(7000);
        // After the cut, the writer counts only the 7000 frames that are kept.
        EXPECT_EQ(ends.writer->FramesWritten(), 7000);
        ends.writer->Write(second.data(), 500);
        ends.writer.ResetToNull();
        // Here the writer has already closed, so Consume drains the ring and returns without
        // waiting.
        if (!readerAhead) consumer = std::thread(Consume, ends.reader, wav, &written);
        consumer.join();
        if (readerAhead) {
            int64_t cut = 0;
            // The cut is reported as info only in the readerAhead case, with the frame it cut at;
            // a second query finds nothing.
            EXPECT_TRUE(ends.reader->GetInfo(kSoundInfoPipeCut, &cut));
            EXPECT_EQ(cut, 7000);
            EXPECT_FALSE(ends.reader->GetInfo(kSoundInfoPipeCut, &cut));  // once per cut
        }
        // Releasing both handles finishes the WAV before it is read back.
        ends.reader.ResetToNull();
        wav.ResetToNull();
        const std::vector<int32_t> back = ReadWav(path);
        // 7000 kept frames plus the 500 written after the cut give 7500.
        ASSERT_EQ(back.size(), 7500u) << (readerAhead ? "reader ahead" : "reader behind");
        EXPECT_EQ(back[6999], 1600);
        EXPECT_EQ(back[7000], -1600);
        EXPECT_EQ(back[7499], -1600);
    }
}

// With no reader draining, a 5000-frame write cannot complete in a 4000-byte ring, so it stays
// blocked until the reader end is released.
TEST(SoundPipe, closing_the_reader_frees_a_writer_blocked_on_a_full_ring) {
    LStreamPipeEnds ends = LCreateStreamPipe(8000, 1, 0x7FFF0, 4000);
    std::vector<int32_t> block(5000, 16);
    std::atomic<bool> returned{false};
    std::chrono::steady_clock::time_point returnedAt;
    std::thread producer([&] {
        ends.writer->Write(block.data(), 5000);  // more than the ring holds: blocks
        returnedAt = std::chrono::steady_clock::now();
        returned = true;
    });
    // After 300 ms the write is expected to still be pending, which shows it really blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned.load());
    // The clock is read before the release, so the measured delay includes the release itself.
    const auto closedAt = std::chrono::steady_clock::now();
    ends.reader.ResetToNull();
    producer.join();
    // returnedAt is written on the producer thread, and join makes that write visible here; the
    // blocked write must return within 200 ms of the release.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - closedAt).count();
    EXPECT_LT(ms, 200);
    EXPECT_TRUE(ends.writer->Failed());  // the frames that did not fit are reported, not lost quietly
    EXPECT_NE(std::string(ends.writer->Result().Text()).find("not delivered"), std::string::npos);
    // The count includes the frames that never reached a reader.
    EXPECT_EQ(ends.writer->FramesWritten(), 5000);
    ends.writer->Write(block.data(), 10);  // full and no reader: returns at once
    // Later writes are counted the same way: 5000 + 10 = 5010.
    EXPECT_EQ(ends.writer->FramesWritten(), 5010);
}

TEST(SoundPipe, read_after_the_writer_closed_returns_zeros_at_once) {
    LStreamPipeEnds ends = LCreateStreamPipe(8000, 2, 0x7FFF0);
    // Two stereo frames.
    const int32_t frame[4] = {1, 2, 3, 4};
    ends.writer->Write(frame, 2);
    ends.writer.ResetToNull();
    EXPECT_FALSE(ends.reader->IsGrowing());
    EXPECT_EQ(ends.reader->GetLength(), 2);
    // Filled with 9 so the zeros below prove that Read wrote them: 4 frames are asked for, 2
    // exist, and the 2 missing frames come back as four zeros.
    std::vector<int32_t> out(8, 9);
    const auto start = std::chrono::steady_clock::now();
    ends.reader->Read(out.data(), 4);
    // With the writer closed, the read must not wait for frames that cannot come.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(out, (std::vector<int32_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    // The test expects the reader to report position 0 even after this read.
    EXPECT_EQ(ends.reader->GetPosition(), 0);
}

// The ring is far smaller than 10000 frames, so Write can only finish by handing over pieces as
// the reader thread takes them; both calls return only once every frame has passed.
TEST(SoundPipe, write_larger_than_the_ring_completes_as_the_reader_drains) {
    LStreamPipeEnds ends = LCreateStreamPipe(8000, 1, 0x7FFF0, 1000);
    std::vector<int32_t> big(10000);
    // Each frame holds its own index, so a lost, repeated or reordered frame shows in the
    // comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<int32_t>(i);
    std::vector<int32_t> got(10000);
    std::thread reader([&] { ends.reader->Read(got.data(), 10000); });
    ends.writer->Write(big.data(), 10000);
    reader.join();
    EXPECT_EQ(got, big);
    EXPECT_FALSE(ends.writer->Failed());
}

// Two join orders times 50 rounds, each with a fresh pipe.
TEST(SoundPipe, ends_close_in_either_order_on_their_own_threads) {
    for (int order = 0; order < 2; ++order) {
        for (int round = 0; round < 50; ++round) {
            LStreamPipeEnds ends = LCreateStreamPipe(22050, 1, 0x7FFF0);
            // Copies are taken and the originals reset, so each thread below drops the last handle
            // to one end and the two ends are released concurrently.
            LSoundSink w = ends.writer;
            LSoundSource r = ends.reader;
            ends.writer.ResetToNull();
            ends.reader.ResetToNull();
            std::thread a([&] { w.ResetToNull(); });
            std::thread b([&] { r.ResetToNull(); });
            // Swapping the thread objects only changes which is joined first; both resets are
            // already under way.
            if (order) std::swap(a, b);
            a.join();
            b.join();
        }
    }
    SUCCEED();  // AddressSanitizer and ThreadSanitizer see a double free or a race
}
