// The streaming copy job on the recording path's shape: a producer thread
// writes a WAV file while the job, on the test's thread, copies it as it
// grows (also built for ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/core/copy_job.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "tests/audio/dsp_fixtures.h"

using namespace vd::test;

TEST(CopyJobStreaming, copies_a_wav_that_is_still_being_written_to_its_end) {
    // Three seconds of 500 Hz at 16 kHz is 48000 frames, the count asserted below.
    const std::string dir = MakeTempDir("stream");
    const std::string in = dir + "/growing.wav", out = dir + "/out.wav";
    ASSERT_TRUE(RunOk({"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", dir + "/tone.wav", "synth", "3", "sine",
                       "500", "gain", "-3"}));
    const std::vector<int32_t> tone = SoxDecodeInternal({dir + "/tone.wav"});
    ASSERT_EQ(tone.size(), 48000u);

    LSoundSink writer = LCreateWavPcmSink(in.c_str(), 16000, 1, 16);
    ASSERT_FALSE(writer->Failed());
    // The first 1600 frames (a tenth of a second) are written before the source opens, so the file
    // already has audio and opens as growing.
    writer->Write(tone.data(), 1600);
    LPRSourceToSinkStreaming job;
    job.title = "A dictation whose title is rather longer than forty-five characters";
    job.source = LOpenWavSource(in.c_str());
    ASSERT_EQ(job.source->Status(), kSourceOk) << job.source->StatusDetail();
    ASSERT_TRUE(job.source->IsGrowing());
    job.sink = LCreateWavPcmSink(out.c_str(), 16000, 1, 16);

    // The producer adds 1600 frames every 20 ms: 29 more writes reach 48000 frames, roughly 0.6 s
    // while the job copies.
    std::thread producer([&] {
        for (size_t at = 1600; at < tone.size(); at += 1600) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            writer->Write(tone.data() + at, 1600);
        }
        writer = LSoundSink();  // closes the file: the source stops growing
    });
    RecordingTaskContext task;
    // Run works on this thread while the producer is still writing; the join after it waits for
    // the producer to finish.
    const int result = LPRSourceToSinkStreaming::Run(task, job);
    producer.join();
    EXPECT_EQ(result, 0) << job.failure.Text();
    // Dropping the sink closes out.wav, so sox reads a finished file.
    job.sink = LSoundSink();

    // The long title is cut to its first 21 and last 21 characters joined by "...", 45 characters
    // in all.
    EXPECT_EQ(task.status[0], "0:A dictation whose tit...forty-five characters");
    EXPECT_EQ(task.notifications, (std::vector<int>{4, 5}));
    bool sawTime = false;
    for (const std::string& s : task.status)
        sawTime |= s.rfind("0:Read 0:00:0", 0) == 0;
    EXPECT_TRUE(sawTime);
    const std::vector<int32_t> copied = SoxDecodeInternal({out});
    ASSERT_EQ(copied.size(), tone.size());
    // The low 4 bits of each sample are ignored, so only differences above them fail.
    for (size_t i = 0; i < tone.size(); ++i)
        ASSERT_EQ(copied[i] >> 4, tone[i] >> 4) << i;
}
