/*
 * Builds a skimming filter over an inner source. The effect wraps the input in an LSkimSource,
 * whose constructor sizes the window and buffer, shapes the fade table and primes the buffer. Read
 * mixes two streams taken from the buffer, one window at a time, and calls PrepareNextWindow at
 * the end of each window. PrepareNextWindow moves the streams on by the hop, reloads or shifts the
 * eight-window buffer so both streams fit, and ramps the hop. Each piece played leaves a record of
 * the input frames it moved through. Translate, GetInfo and GetPosition use these records, and the
 * gap between the inner source's read point and the playing stream, to report positions in input
 * frames. Seek and the constructor both end in Prime, which must run before any window is mixed.
 */
#include "audio/engine/skim_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/core/gain_arithmetic.h"
#include "audio/core/peak_limiter.h"

namespace {

// Records older than this many output frames are not needed to translate
// what is in flight in the limiter and the playback ring; frames beyond the
// kept records count at the start speed.
constexpr int64_t kRecordFramesKept = 1 << 20;

// Example: RoundedDivide(7, 2) gives (7 + 1) / 2 = 4 and RoundedDivide(-7, 2) gives -4; the
// negative branch rounds the magnitude, so both signs round alike.
int64_t RoundedDivide(int64_t num, int64_t den) {
    // Rounded to nearest, halves away from zero (den > 0).
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

}  // namespace

void LSkimEffect::Apply(LSoundSource& output, const LSoundSource& input) {
    output = LSoundSource(new LSkimSource(input, m_startSpeed, m_endSpeed, m_rampMs, m_mapPositions));
}

void LSkimEffect::GetName(std::string& name) {
    name = "Skim";
}

LSkimSource::LSkimSource(const LSoundSource& inner, double startSpeed, double endSpeed, int64_t rampMs,
                         bool mapPositions)
    : LSoundSourceFilter(inner),
      m_mapPositions(mapPositions),
      m_startSpeed(startSpeed) {
    m_channels = Channels();
    const int64_t rate = SampleRate();
    // One window is about 1/90 s of frames, 20 frames below 1800 Hz, and never more than 2730
    // frames; at 48000 Hz that is 533 frames, so W is 1066 samples in stereo.
    const int64_t frames = std::min<int64_t>(rate >= 1800 ? rate / 90 : 20, 2730);
    m_window = m_channels * frames;
    // The hop is the speed times W in samples, rounded to whole frames: at speed 2 and W 1066 it
    // is 2132; a negative speed gives a negative hop, which moves backwards.
    m_hop = WholeFrames(static_cast<int64_t>(std::trunc(startSpeed * static_cast<double>(m_window))));
    m_endHop = WholeFrames(static_cast<int64_t>(std::trunc(endSpeed * static_cast<double>(m_window))));
    // The ramp is kept in samples so that PrepareNextWindow can count it down by W per window.
    m_rampLeft = m_channels * std::max<int64_t>(rampMs, 0) * rate / 1000;
    m_buffer.assign(static_cast<size_t>(8 * m_window), 0);
    m_windowTable.resize(static_cast<size_t>(m_window));
    const int64_t half = m_window / 2, fall = m_window - half;
    // The first half of the table is unity gain, and the second half falls along a raised cosine
    // from unity towards zero at the last sample.
    for (int64_t i = 0; i < m_window; ++i) {
        if (i < half) {
            m_windowTable[static_cast<size_t>(i)] = kGainUnityQ24;
        } else {
            const double x = M_PI * static_cast<double>(i - half) / static_cast<double>(fall);
            m_windowTable[static_cast<size_t>(i)] = static_cast<int32_t>((std::cos(x) * 0.5 + 0.5) * 16777216.0 + 0.5);
        }
    }
    // If the inner source failed, Prime is skipped and m_k stays at W; Read then returns silence
    // before PrepareNextWindow can run.
    m_k = m_window;
    if (Status() != kSourceOk) return;
    Prime();
    // With mapped positions, the inner source moves to output frame 0: its start when going
    // forwards, its last frame when going backwards.
    if (m_mapPositions) Seek(0);
}

// A hop moves by whole frames so the channels stay in place.
int32_t LSkimSource::WholeFrames(int64_t hop) const {
    // Rounds away from zero to a multiple of the channel count: with 2 channels, 2131 becomes 2132
    // and -3 becomes -4. The clamp keeps the result in int32 with one frame to spare.
    const int64_t r = hop % m_channels;
    if (r != 0) hop += r > 0 ? m_channels - r : -(m_channels + r);
    return static_cast<int32_t>(std::clamp<int64_t>(hop, INT32_MIN + m_channels, INT32_MAX - m_channels));
}

void LSkimSource::SeekInnerBy(int64_t samples) {
    m_inner->Seek(m_inner->GetPosition() + samples / m_channels);
}

void LSkimSource::ReadInto(int64_t index, int64_t samples) {
    while (samples > 0) {
        // Reads in pieces of at most kMaxReadFrames frames; a remainder smaller than one frame is
        // left unread.
        const int64_t frames = std::min<int64_t>(samples / m_channels, kMaxReadFrames);
        if (frames <= 0) break;
        m_inner->Read(m_buffer.data() + index, frames);
        index += frames * m_channels;
        samples -= frames * m_channels;
    }
}

void LSkimSource::Prime() {
    const int64_t W = m_window;
    if (m_hop < 0) {
        // Backwards, the inner source moves back 7 W, so buffer index 8 W is one window past the
        // old read point and the first window plays the window before that point.
        m_a = 8 * W - 2 * W;
        SeekInnerBy(-7 * W);
    } else {
        m_a = 0;
    }
    m_records.clear();
    m_recordFrames = 0;
    // Both streams start at the same sample, so the first window plays one stream.
    m_b = m_n = m_a;
    ReadInto(0, 8 * W);
    m_fill = 8 * W;
    m_primed = true;
    m_k = 0;
}

void LSkimSource::PrepareNextWindow() {
    const int64_t W = m_window;
    m_a = m_b;  // the stream that faded in goes on
    m_n += m_hop;
    // The span [lo, hi) covers the W samples left of the fading-out stream and 2 W of the new
    // stream, for this window and the next.
    const int64_t lo = std::min(m_n, m_a);
    const int64_t hi = std::max(m_n + 2 * W, m_a + W);
    // Example with W 1000: m_a 7000 and m_n 7500 give lo 7000 and hi 9500; this fits, so a primed
    // buffer takes the forward shift below.
    if (lo < -2 * W || hi - lo >= 8 * W) {
        // The jump does not fit the buffer: read the new stream on its own.
        SeekInnerBy(m_n - m_fill);
        // The new stream goes where it cannot overwrite the fading-out stream. m_fill then matches
        // only the new stream, so the next call rereads the whole buffer.
        m_n = m_a < 2 * W ? m_a + W : 0;
        ReadInto(m_n, 2 * W);
        m_fill = m_n + 2 * W;
        m_primed = false;
    } else if (!m_primed) {
        // Backwards, the span sits at the top of the buffer and forwards at the bottom, leaving
        // room in the direction of travel.
        const int64_t base = m_hop < 0 ? hi - 8 * W : lo;
        SeekInnerBy(base - m_fill);
        m_a -= base;
        m_n -= base;
        ReadInto(0, 8 * W);
        m_fill = 8 * W;
        m_primed = true;
    } else if (lo < 0) {
        // Moving backwards: shift the contents up and read what lies before.
        const int64_t s = 8 * W - hi;
        m_a += s;
        m_n += s;
        std::memmove(m_buffer.data() + s, m_buffer.data(), static_cast<size_t>(8 * W - s) * sizeof(int32_t));
        SeekInnerBy(-(m_fill + s));
        ReadInto(0, s);
        m_fill = s;
    } else if (hi > 8 * W) {
        // Moving forwards: shift the contents down and read what follows.
        m_a -= lo;
        m_n -= lo;
        std::memmove(m_buffer.data(), m_buffer.data() + lo, static_cast<size_t>(8 * W - lo) * sizeof(int32_t));
        // The inner source is already at index 8 W unless an earlier backward shift left it lower.
        if (m_fill != 8 * W) SeekInnerBy(8 * W - m_fill);
        m_fill = 8 * W - lo;
        ReadInto(m_fill, 8 * W - m_fill);
        m_fill = 8 * W;
    }
    m_b = m_n;
    if (m_rampLeft > 0) {
        // Each step covers the remaining hop difference divided by the windows left. For example,
        // hop 2132, end hop 4264, W 1066 and 10660 samples left give 2345, which rounds to 2346.
        const int64_t h = (static_cast<int64_t>(m_endHop) - m_hop) * W / m_rampLeft + m_hop;
        m_hop = WholeFrames(h);
        m_rampLeft -= W;
        // When the ramp runs out, the end hop is set exactly so no rounding drift stays.
        if (m_rampLeft < 1) m_hop = m_endHop;
    }
    m_k = 0;
}

void LSkimSource::Read(int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    int64_t left = frames * m_channels;
    if (Status() != kSourceOk) {
        std::memset(samples, 0, static_cast<size_t>(left) * sizeof(int32_t));
        return;
    }
    const int64_t W = m_window;
    while (left > 0) {
        if (m_k >= W) PrepareNextWindow();
        const int64_t piece = std::min(W - m_k, left);
        const int64_t pieceFrames = piece / m_channels;
        const int64_t product = static_cast<int64_t>(m_hop) * pieceFrames;
        // The input frames moved are hop / W times the output frames, rounded; at hop 2132 and W
        // 1066, 533 frames record 1066.
        m_records.push_front({pieceFrames, product >= 0 ? (product + W / 2) / W : (product - W / 2) / W});
        m_recordFrames += pieceFrames;
        // Old records are dropped while the newer ones still cover kRecordFramesKept frames; one
        // record always stays.
        while (m_records.size() > 1 && m_recordFrames - m_records.back().framesOutput >= kRecordFramesKept) {
            m_recordFrames -= m_records.back().framesOutput;
            m_records.pop_back();
        }
        const int32_t* window = m_windowTable.data() + m_k;
        const int32_t* x = m_buffer.data() + m_a;
        const int32_t* y = m_buffer.data() + m_b;
        for (int64_t i = 0; i < piece; ++i) {
            const int32_t w = window[i];
            // x is the stream fading out, weighted by the table, and y the stream fading in,
            // weighted by unity minus it.
            samples[i] = LWrapAdd(LMulQ24(w, x[i]), LMulQ24(kGainUnityQ24 - w, y[i]));
        }
        m_k += piece;
        m_a += piece;
        m_b += piece;
        samples += piece;
        left -= piece;
    }
}

int64_t LSkimSource::FramesInFlight() const {
    // The gap in frames between the inner read point (buffer index m_fill) and the playing stream,
    // usually negative; backwards, the next window's start is measured instead.
    return -(m_fill - (m_startSpeed < 0 ? m_n : m_b)) / m_channels;
}

int64_t LSkimSource::GetPosition() {
    const int64_t d = FramesInFlight();
    if (!m_mapPositions || m_startSpeed == 0) return m_inner->GetPosition() + d;
    // The frame being played, mapped back through the speed the way Seek
    // maps forward (the frames in flight are input frames too).
    const double speed = std::fabs(m_startSpeed);
    const double inner = static_cast<double>(m_inner->GetPosition() + d);
    const double mapped =
        m_startSpeed > 0 ? inner / speed : (static_cast<double>(m_inner->GetLength()) - 1 - inner) / speed;
    return std::max<int64_t>(static_cast<int64_t>(mapped), 0);
}

int64_t LSkimSource::GetLength() {
    if (m_mapPositions && m_startSpeed != 0)
        return static_cast<int64_t>(static_cast<double>(m_inner->GetLength()) / std::fabs(m_startSpeed));
    if (m_hop >= 0) return m_inner->GetLength();
    // An unmapped backward skim reports twice its position as the length, and never less than one
    // window of frames.
    return std::max<int64_t>(2 * GetPosition(), m_window / m_channels);
}

void LSkimSource::Seek(int64_t frame) {
    if (Status() != kSourceOk) return;
    if (!m_mapPositions || m_startSpeed == 0) {
        m_inner->Seek(frame);
    } else if (m_startSpeed > 0) {
        // Example: at speed 4, Seek(1000) moves the inner source to frame 4000; at -4 it moves to
        // the length minus 4001.
        m_inner->Seek(static_cast<int64_t>(std::trunc(static_cast<double>(frame) * m_startSpeed)));
    } else {
        m_inner->Seek(m_inner->GetLength() -
                      static_cast<int64_t>(std::trunc(static_cast<double>(frame) * std::fabs(m_startSpeed))) - 1);
    }
    Prime();
}

// Output frames -> the input frames their windows moved through. Counts of
// 0 and more stay as they are; a negative count walks back through the
// windows played, newest first.
int64_t LSkimSource::Translate(int64_t frames) const {
    // Example: records, newest first, of 100 frames moving 200 and 100 frames moving 100 turn -150
    // into -(200 + 50) = -250.
    if (frames >= 0) return frames;
    int64_t remaining = -frames;
    int64_t moved = 0;
    for (const WindowRecord& r : m_records) {
        if (remaining <= 0) break;
        if (r.framesOutput <= 0) continue;
        if (remaining >= r.framesOutput) {
            moved += r.inputFramesMoved;
            remaining -= r.framesOutput;
        } else {
            moved += RoundedDivide(r.inputFramesMoved * remaining, r.framesOutput);
            remaining = 0;
        }
    }
    if (remaining > 0) moved += static_cast<int64_t>(static_cast<double>(remaining) * m_startSpeed);
    return -moved;
}

bool LSkimSource::GetInfo(int32_t code, int64_t* value) {
    if (!value) return false;
    if (code == kSoundInfoAdjustPosition) {
        *value += Translate(FramesInFlight());
        m_inner->GetInfo(code, value);
        return true;
    }
    if (code == kSoundInfoTranslateFrames) {
        *value = Translate(*value);
        m_inner->GetInfo(code, value);
        return true;
    }
    return m_inner->GetInfo(code, value);
}
