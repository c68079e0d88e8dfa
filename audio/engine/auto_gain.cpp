/*
 * Levels a recording in two passes driven by repeated Step calls. Pass 1 reads the source in
 * blocks of about 20 ms. It appends the raw samples to one unnamed temporary file and one
 * emphasised level byte per channel per block to another, and it counts the levels into
 * per-channel histograms. StartPass2 turns the histograms into reference levels and builds an
 * LAgcReader over both files, which trims quiet ends if asked and replays the samples with a gain
 * ramped per block. That reader is adapted to the sink and peak-limited, and pass 2 copies it into
 * the sink. Fail and Stop release the handles and the files.
 */
#include "audio/engine/auto_gain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "audio/core/block_measures.h"
#include "audio/core/channel_converter.h"
#include "audio/core/gain_arithmetic.h"
#include "audio/core/peak_limiter.h"
#include "audio/core/sample_convert.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"

namespace {

// Bytes read (less at the end of the file); -1 on a read error.
ssize_t ReadFull(int fd, void* data, size_t bytes) {
    // Loops because read may return fewer bytes than asked; an interrupted read is retried, and
    // end of file returns what was gathered.
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::read(fd, p + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// A private temporary file in the caches folder, locked, and already removed
// from the folder: the audio never outlives the job on disk.
LResult CreateTempFile(int* fd) {
    char folder[260] = {};  // the folder routines write 260-byte buffers
    LGetCachesFolder(folder);
    // mkostemp replaces the six X characters in place, so path then names the created file.
    std::string path = std::string(folder) + "/0XXXXXX";
    const int made = ::mkostemp(path.data(), O_CLOEXEC);
    if (made < 0) return LFailErrno("Cannot create a temporary file in", folder);
    // After the unlink, the file is reachable only through the descriptor; the non-blocking lock
    // fails at once rather than waiting.
    if (::flock(made, LOCK_EX | LOCK_NB) != 0 || ::unlink(path.c_str()) != 0) {
        // The result is taken before unlink and close, which may change errno, so it reports the
        // call that failed.
        const LResult failed = LFailErrno("Cannot prepare the temporary file", path.c_str());
        ::unlink(path.c_str());
        ::close(made);
        return failed;
    }
    *fd = made;
    return kLDone;
}

}  // namespace

// ---- reader

LAgcReader::LAgcReader(int32_t sampleRate, uint8_t channels, const std::vector<int8_t>& referenceLevels, int64_t length,
                       int levelFd, int sampleFd, int64_t blockFrames, const LAgcParameters& parameters)
    : LSoundSourceBase(sampleRate, channels, kPeakBoundUnknown),
      m_tracker(parameters.trackerLower, parameters.trackerUpper),
      m_curve(parameters.lowKnee, parameters.highKnee, parameters.slope),
      m_levelFd(levelFd),
      m_sampleFd(sampleFd),
      m_block(std::max<int64_t>(blockFrames, 1)),
      m_channels(Channels()),
      m_length(std::max<int64_t>(length, 0)) {
    const size_t ch = static_cast<size_t>(m_channels);
    m_record.assign(ch, kLevelNone);
    m_offsets.assign(ch, 0);
    m_gains.assign(ch, 0);
    m_increments.assign(ch, 0);
    for (size_t c = 0; c < ch; ++c) {
        const int ref = c < referenceLevels.size() ? referenceLevels[c] : kLevelNone;
        // The offset lifts a channel's reference level to 0: a reference of -30 gives +30, capped
        // at 127.
        m_offsets[c] = std::min(-ref, 127);
    }
    // Rounds up so a partial last block counts: 1000 frames in blocks of 441 give 3 blocks.
    int64_t blocks = (m_length + m_block - 1) / m_block;
    std::vector<int8_t> record(ch);
    int64_t skipped = 0;
    if (parameters.trimAndFade) {
        int r = referenceLevels.empty() ? kLevelNone : referenceLevels[0];
        if (referenceLevels.size() > 1) r = std::max<int>(r, referenceLevels[1]);
        // Example: reference -30 gives quietEnd -53 and quietStart -45, so the start is trimmed
        // more readily than the end.
        const int quietEnd = std::max(r - 23, -127);
        // Drop blocks from the end while the one before the last is quiet.
        while (blocks >= 3) {
            // Tests the block before the last and stops at two blocks; an unreadable record also
            // ends the trimming.
            if (!ReadRecordAt(blocks - 2, record.data()) || LoudestOfFirstTwo(record.data()) > quietEnd) break;
            --blocks;
        }
        const int quietStart = quietEnd + 8;
        // Leading blocks at or below quietStart are skipped; an unreadable record stops the
        // skipping there.
        while (skipped < blocks && ReadRecordAt(skipped, record.data()) &&
               LoudestOfFirstTwo(record.data()) <= quietStart)
            ++skipped;
        if (skipped == blocks) {
            blocks = skipped = 0;  // nothing audible remains
        } else {
            if (skipped > 0) --skipped;  // keep one quiet block before the first loud one
            blocks -= skipped;
        }
    }
    // The level file holds one byte per channel per block, and the sample file block x channels
    // 4-byte samples. Example: skipped 2, block 441 and 2 channels seek to 4 and 7056.
    const off_t levelOffset = static_cast<off_t>(skipped * m_channels);
    const off_t sampleOffset = static_cast<off_t>(skipped * m_block * m_channels * 4);
    if (m_levelFd >= 0) ::lseek(m_levelFd, levelOffset, SEEK_SET);
    if (m_sampleFd >= 0) ::lseek(m_sampleFd, sampleOffset, SEEK_SET);
    // m_remaining counts kept blocks not yet started.
    m_remaining = m_blocksKept = blocks;

    // Primes the tracker with kSize+1 entries before the first block, so the gain looks that far
    // ahead; past the kept blocks, empty entries fill in.
    for (int64_t i = 0; i <= LLevelTracker::kSize; ++i) {
        if (i < blocks)
            PushNextRecord();
        else
            m_tracker.PushEmpty();
    }
    // Without trimming, the gains start at their target; with it, they start at 0 and the first
    // block ramps up from silence.
    if (!parameters.trimAndFade)
        for (int c = 0; c < m_channels; ++c)
            m_gains[static_cast<size_t>(c)] = TargetGain(c);
}

bool LAgcReader::ReadRecord(int8_t* record) {
    if (m_levelFd < 0) return false;
    // Reads from the current file offset; false at end of file or on error.
    return ReadFull(m_levelFd, record, static_cast<size_t>(m_channels)) == m_channels;
}

bool LAgcReader::ReadRecordAt(int64_t block, int8_t* record) const {
    if (m_levelFd < 0) return false;
    // pread leaves the file offset alone, so probing blocks while trimming does not disturb the
    // sequential reads.
    const ssize_t n =
        ::pread(m_levelFd, record, static_cast<size_t>(m_channels), static_cast<off_t>(block * m_channels));
    return n == m_channels;
}

int8_t LAgcReader::LoudestOfFirstTwo(const int8_t* record) const {
    // Only the first two channels decide the trimming.
    return m_channels > 1 ? std::max(record[0], record[1]) : record[0];
}

// The loudest of the first two channels relative to their speech levels.
int8_t LAgcReader::RelativeLevel(const int8_t* record) const {
    int best = -127;
    for (int c = 0; c < std::min(m_channels, 2); ++c) {
        // Example: a level of -40 with offset 30 gives -10; the sum is clamped to -127..127.
        int v = std::min(record[c] + m_offsets[static_cast<size_t>(c)], 127);
        if (v <= -127) v = -127;
        best = std::max(best, v);
    }
    return static_cast<int8_t>(best);
}

void LAgcReader::PushNextRecord() {
    if (ReadRecord(m_record.data()))
        m_tracker.Push(RelativeLevel(m_record.data()));
    else
        m_tracker.PushEmpty();
}

int32_t LAgcReader::TargetGain(int channel) const {
    const int cur = std::clamp(m_tracker.Smoothed(), -127, 127);
    const int rel = m_tracker.Oldest() - cur;
    // The curve's gain for the oldest tracked level relative to the smoothed one is added to the
    // channel's offset from the smoothed level; each term is clamped, and a total at or below -127
    // mutes the channel.
    const int curveGain = m_curve.Gain(rel <= -127 ? -127 : std::min(rel, 127));
    const int offset = m_offsets[static_cast<size_t>(channel)] - cur;
    const int total = curveGain + (offset <= -127 ? -127 : std::min(offset, 127));
    if (total <= -127) return 0;
    return static_cast<int32_t>(LdBTables::Get().Gain(std::min(total, 127)));
}

void LAgcReader::StartBlock() {
    for (int c = 0; c < m_channels; ++c) {
        const size_t i = static_cast<size_t>(c);
        // On the last kept block, the gain falls to 0 over exactly one block, fading the end out.
        if (m_remaining < 2) {
            m_increments[i] = static_cast<int32_t>(-static_cast<int64_t>(m_gains[i]) / m_block);
        } else {
            const int64_t target = TargetGain(c);
            // Dividing by 1.5 blocks moves the gain two thirds of the way to its target in one
            // block; block 882 gives a divisor of 1323.
            m_increments[i] = static_cast<int32_t>((target - m_gains[i]) / (m_block + m_block / 2));
        }
    }
    --m_remaining;
    // Once fewer than kSize+1 blocks remain, every record has been pushed, and empty entries keep
    // the tracker sliding.
    if (m_remaining < LLevelTracker::kSize + 1)
        m_tracker.PushEmpty();
    else
        PushNextRecord();
    m_leftInBlock = m_block;
}

void LAgcReader::Read(int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    // Counts every frame asked for, including silent ones past the kept blocks.
    m_framesRead += frames;
    const size_t total = static_cast<size_t>(frames * m_channels);
    size_t got = 0;
    if (m_sampleFd >= 0) {
        const ssize_t n = ReadFull(m_sampleFd, samples, total * sizeof(int32_t));
        if (n < 0) {
            // A read error is kept for the job to raise after this Read; the block is still
            // filled, with zeros where samples are missing.
            m_readResult =
                LKeptResult(LFailErrno("Cannot read back the temporary audio for automatic gain control", nullptr));
        } else {
            got = static_cast<size_t>(n) / sizeof(int32_t);
        }
    }
    // Short reads at the end of the file are padded with zeros.
    std::memset(samples + got, 0, (total - got) * sizeof(int32_t));
    for (int64_t f = 0; f < frames; ++f) {
        int32_t* frame = samples + f * m_channels;
        if (m_leftInBlock == 0) {
            // m_remaining is 0 here only once the last kept block has been played.
            if (m_remaining <= 0) {
                // Past the kept blocks: the trimmed end is silent.
                std::memset(frame, 0, static_cast<size_t>((frames - f) * m_channels) * sizeof(int32_t));
                return;
            }
            StartBlock();
        }
        for (int c = 0; c < m_channels; ++c) {
            const size_t i = static_cast<size_t>(c);
            // Gains are Q24 multipliers, stepped once per frame by the block's increment.
            frame[c] = LMulQ24(m_gains[i], frame[c]);
            m_gains[i] += m_increments[i];
        }
        --m_leftInBlock;
    }
}

// ---- job

LAgcJob::LAgcJob(const LSoundSource& source, const LSoundSink& sink, const LAgcParameters& parameters)
    : m_parameters(parameters),
      m_source(source),
      m_sink(sink) {
    if (m_source->Status() != kSourceOk) {
        const std::string& detail = m_source->StatusDetail();
        Fail(detail.empty()
                 ? LFailF("The audio cannot be read for automatic gain control (status %d)", m_source->Status())
                 : LFailF("The audio cannot be read for automatic gain control (status %d): %s", m_source->Status(),
                          detail));
        return;
    }
    if (m_sink->Failed()) {
        const std::string text =
            "The levelled audio cannot be written" +
            (m_sink->Result().HasText() ? std::string(": ") + m_sink->Result().Text() : std::string());
        Fail(LFailText(text.c_str()));
        return;
    }
    LAdaptSoundSource(static_cast<int32_t>(m_sink->SampleRate()), m_sink->Channels(), m_source);
    const int32_t rate = m_source->SampleRate();
    m_length = std::max<int64_t>(m_source->GetLength(), 0);
    // Blocks of rate/50 frames: 44100 Hz gives 882, and a shorter recording uses its own length.
    // The clamp keeps 20 to 8192 frames, so a 5-frame recording gets 20.
    m_block = std::clamp<int64_t>(std::min<int64_t>(m_length, rate / 50), 20, 8192);
    // One buffer serves both passes, so it is sized for the wider of the source and the sink.
    m_channels = std::max<int>(m_source->Channels(), m_sink->Channels());
    LResult made = CreateTempFile(&m_sampleFd);
    // The level file is made only after the sample file; on failure, Fail closes whichever one
    // exists.
    if (made == kLDone) made = CreateTempFile(&m_levelFd);
    if (made != kLDone) {
        Fail(made);
        return;
    }
    m_c1 = LOnePoleCoefficient(m_parameters.lowFrequency, rate);
    m_c2 = LOnePoleCoefficient(m_parameters.highFrequency, rate);
    const size_t ch = static_cast<size_t>(m_source->Channels());
    m_buffer.assign(static_cast<size_t>(m_block) * static_cast<size_t>(m_channels), 0);
    m_measured.assign(static_cast<size_t>(m_block) * ch, 0);
    m_emphasisLow.assign(ch, 0);
    m_emphasisHigh.assign(ch, 0);
    m_histograms.assign(ch, LLevelHistogram{});
    m_levels.assign(ch, kLevelNone);
    // Each pass covers half of the progress range; with length 0 the scale is 0.
    m_progressScale = m_length > 0 ? 1.0 / (2.0 * static_cast<double>(m_length)) : 0;
    m_state = kPass1;
}

LAgcJob::~LAgcJob() {
    CloseFiles();
}

void LAgcJob::CloseFiles() {
    if (m_sampleFd >= 0) ::close(m_sampleFd);
    if (m_levelFd >= 0) ::close(m_levelFd);
    // Resetting both to -1 means a later call, as from the destructor after Fail, closes nothing
    // twice.
    m_sampleFd = m_levelFd = -1;
}

bool LAgcJob::Fail(LResult failure) {
    m_result = LKeptResult(failure);
    m_state = kIdle;
    // m_reader points into the chain that m_source holds, so it is cleared together with the
    // handle.
    m_reader = nullptr;
    m_source.ResetToNull();
    m_sink.ResetToNull();
    CloseFiles();
    // Returns false so that Step reports the job as ended.
    return false;
}

void LAgcJob::Stop() {
    m_state = kIdle;
    m_reader = nullptr;
    m_source.ResetToNull();
    m_sink.ResetToNull();
    CloseFiles();
}

bool LAgcJob::Step(int64_t* frames) {
    if (frames) *frames = 0;
    int64_t done = 0;
    bool more = false;
    // In kIdle neither pass runs, and Step returns false with 0 frames.
    if (m_state == kPass1)
        more = StepPass1(&done);
    else if (m_state == kPass2)
        more = StepPass2(&done);
    if (frames) *frames = done;
    return more;
}

bool LAgcJob::StepPass1(int64_t* frames) {
    const int ch = m_source->Channels();
    // Steps of at most one block; the last is shorter when the length is not a multiple of the
    // block.
    const int64_t n = std::min(m_block, m_length - m_source->GetPosition());
    if (n > 0) {
        m_source->Read(m_buffer.data(), n);
        m_inputPeak = std::max(m_inputPeak, LPeakAbsInt32(m_buffer.data(), n, ch));
        if (!LWriteAll(m_sampleFd, m_buffer.data(), static_cast<size_t>(n * ch) * sizeof(int32_t)))
            return Fail(LFailErrno("Cannot write the temporary audio for automatic gain control", nullptr));
        for (int c = 0; c < ch; ++c) {
            // The level is measured above about 450 Hz with the part above
            // about 2200 Hz raised by 6 dB; the file keeps the raw samples.
            int32_t s0 = m_emphasisLow[static_cast<size_t>(c)], s1 = m_emphasisHigh[static_cast<size_t>(c)];
            for (int64_t f = 0; f < n; ++f) {
                const size_t i = static_cast<size_t>(f * ch + c);
                const int32_t y = LWrapSub(m_buffer[i], s0 >> 8);
                s0 = LWrapAdd(s0, LWrapMul(m_c1, y));
                const int32_t h = s1 >> 8;
                s1 = LWrapAdd(s1, LWrapMul(m_c2, LWrapSub(y, h)));
                m_measured[i] = LWrapSub(LWrapAdd(y, y), h);
            }
            // The filter state is kept per channel across blocks, so block edges do not restart
            // the filters.
            m_emphasisLow[static_cast<size_t>(c)] = s0;
            m_emphasisHigh[static_cast<size_t>(c)] = s1;
            const int8_t level = LLevelFromMeanSquare(LChannelMeanSquare(c, m_measured.data(), n, ch));
            m_levels[static_cast<size_t>(c)] = level;
            // Levels are int8 values, so adding 128 gives bins 0 to 255: -40 lands in bin 88.
            ++m_histograms[static_cast<size_t>(c)][static_cast<size_t>(level + 128)];
        }
        // One byte per source channel per block, in the layout LAgcReader reads back.
        if (!LWriteAll(m_levelFd, m_levels.data(), static_cast<size_t>(ch)))
            return Fail(LFailErrno("Cannot write the temporary levels for automatic gain control", nullptr));
        *frames = n;
    }
    m_progress = static_cast<double>(m_source->GetPosition()) * m_progressScale;
    // A block that reads nothing or reaches the length ends pass 1 and starts pass 2 within the
    // same Step.
    if (n > 0 && m_source->GetPosition() < m_length) return true;
    return StartPass2();
}

bool LAgcJob::StartPass2() {
    const int ch = m_source->Channels();
    m_referenceLevels.assign(static_cast<size_t>(ch), kLevelNone);
    for (int c = 0; c < ch; ++c)
        m_referenceLevels[static_cast<size_t>(c)] = LSpeechLevelFromHistogram(m_histograms[static_cast<size_t>(c)]);
    auto* reader = new LAgcReader(m_source->SampleRate(), static_cast<uint8_t>(ch), m_referenceLevels, m_length,
                                  m_levelFd, m_sampleFd, m_block, m_parameters);
    LSoundSource replay(reader);
    // The check comes after replay takes the reader, so the reader goes with replay on failure; a
    // zero-length recording passes on.
    if (m_length > 0 && reader->BlocksKept() == 0)
        return Fail(LFailText("Automatic gain control found no audible sound in the recording, so the levelled audio "
                              "would be silent; it was not saved."));
    m_reader = reader;
    LAdaptSoundSource(static_cast<int32_t>(m_sink->SampleRate()), m_sink->Channels(), replay);
    // The limiter wraps the adapted reader and replaces replay, so pass 2 reads limited output.
    LPeakLimiterEffect(kPeakLimiterLevel16Bit).Apply(replay, LSoundSource(replay));
    m_source = replay;
    m_state = kPass2;
    // Returns false for an empty recording, which ends the job after pass 1.
    return m_length > 0;
}

bool LAgcJob::StepPass2(int64_t* frames) {
    const int64_t position = m_source->GetPosition();
    const int64_t n = std::min(m_block, m_length - position);
    if (n > 0) {
        m_source->Read(m_buffer.data(), n);
        // A read-back error kept during this Read stops the job before the block reaches the sink.
        if (m_reader && m_reader->ReadFailed()) return Fail(m_reader->ReadResult().Raise());
        m_outputPeak = std::max(m_outputPeak, LPeakAbsInt32(m_buffer.data(), n, m_sink->Channels()));
        m_sink->Write(m_buffer.data(), n);
        if (m_sink->Failed()) {
            const std::string text =
                "Writing the levelled audio failed" +
                (m_sink->Result().HasText() ? std::string(": ") + m_sink->Result().Text() : std::string());
            return Fail(LFailText(text.c_str()));
        }
        *frames = n;
    }
    m_progress = static_cast<double>(m_source->GetPosition()) * m_progressScale + 0.5;
    const bool more = n > 0 && m_source->GetPosition() < m_length;
    if (more) return true;
    m_state = kIdle;
    // Below one step of 16-bit audio nothing was audible in the first place.
    if (m_inputPeak >= 16 && m_outputPeak == 0)
        return Fail(LFailText("Automatic gain control turned the recording into silence (it is too short to be "
                              "levelled); the levelled audio was not kept."));
    return false;
}
