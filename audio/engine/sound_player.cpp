#include "audio/engine/sound_player.h"

#include <algorithm>

#include "audio/core/peak_limiter.h"

namespace {

constexpr int kFeederPriority = kLThreadPriorityWorker;

LSoundTime FramesToMs(int64_t frames, int32_t rate) {
    return LFramesToSoundTime(frames, rate);
}

}  // namespace

template <class T>
LSoundPlayerTemplate<T>::LSoundPlayerTemplate()
    : LThread("LSoundPlayer<T>"),
      m_backEnd(&m_dataFed, &m_feederEnded) {
    listener = &m_quietListener;
    m_source.ResetToNull();
}

template <class T> LSoundPlayerTemplate<T>::~LSoundPlayerTemplate() {
    RequestStop();
    StopAndWait();
    LThreadQueuedNotify::Destroy();
    m_backEnd.Stop();
    m_source.ResetToNull();
}

template <class T> void LSoundPlayerTemplate<T>::RaiseFeeder() {
    if (!m_feederRaised) SetPriority(kLThreadPriorityTimeCritical);
    m_feederRaised = true;
}

template <class T> void LSoundPlayerTemplate<T>::LowerFeeder() {
    if (m_feederRaised) SetPriority(kFeederPriority);
    m_feederRaised = false;
}

template <class T> void LSoundPlayerTemplate<T>::OnRenderNews() {
    m_pending.store(true);
    PostNews();
}

template <class T> void LSoundPlayerTemplate<T>::PostNews() {
    if (!m_posted.exchange(true)) Post();
}

template <class T> bool LSoundPlayerTemplate<T>::Play(const LSoundSource& source) {
    Stop();
    m_result = LKeptResult();
    if (source->Status() != kSourceOk) {
        const std::string& detail = source->StatusDetail();
        m_result = LKeptResult(detail.empty()
                                   ? LFailF("The audio cannot be played (status %d)", source->Status())
                                   : LFailF("The audio cannot be played (status %d): %s", source->Status(), detail));
        return false;
    }
    m_source = source;
    if (m_source->PeakBound() > static_cast<uint32_t>(kPeakLimiterLevel16Bit))
        LPeakLimiterEffect(kPeakLimiterLevel16Bit).Apply(m_source, LSoundSource(m_source));
    if (!m_backEnd.Open(m_source, this)) {
        m_result = m_backEnd.Result();
        m_source.ResetToNull();
        return false;
    }
    m_feederEnded.Reset();
    m_dataFed.Reset();
    m_endReached.store(false);
    m_pending.store(false);
    if (LThread::Start(kFeederPriority) != 0 || !m_backEnd.Start()) {
        // Never reported as playing when nothing plays.
        m_result = m_backEnd.Result().HasText() ? m_backEnd.Result() : LKeptResult(LFailText("Cannot start playback"));
        RequestStop();
        StopAndWait();
        m_backEnd.Stop();
        m_source.ResetToNull();
        return false;
    }
    listener->OnPlayStart(cookie);
    return true;
}

template <class T> void LSoundPlayerTemplate<T>::Stop() {
    const bool wasPlaying = m_backEnd.IsPlaying();
    RequestStop();
    StopAndWait();
    m_backEnd.Stop();
    m_source.ResetToNull();
    m_endReached.store(false);
    m_pending.store(false);
    if (wasPlaying) listener->OnPlayStop(cookie);
}

template <class T> void LSoundPlayerTemplate<T>::Seek(int64_t frame) {
    if (!m_backEnd.IsPlaying()) return;
    RequestStop();
    StopAndWait();
    m_source->Seek(frame);
    m_backEnd.Seek();
    m_endReached.store(false);
    m_pending.store(false);
    const LSoundTime position = FramesToMs(m_source->GetPosition(), m_source->SampleRate());
    listener->OnPlayPosition(&position, cookie);
    LThread::Start(kFeederPriority);
}

template <class T> void LSoundPlayerTemplate<T>::Run() {
    constexpr int64_t kPiece = static_cast<int64_t>(LCARingBuffer::kChunkFrames);
    bool fed = false;
    while (!IsCancelled()) {
        m_lock.Lock();
        const int64_t n = std::min<int64_t>(m_source->GetLength() - m_source->GetPosition(), kPiece);
        if (n < 1 && m_source->IsGrowing()) {
            // A file still being written: wait for it to grow.
            if (IsCancelled()) {
                m_lock.Unlock();
                break;
            }
            RaiseFeeder();
            m_source->WaitForData(150);
            m_lock.Unlock();
            Sleep(5);
            continue;
        }
        if (n < 1) {
            if (!IsCancelled() && m_backEnd.HasBufferedFrames()) {
                // Draining: the render side posts the news; the feeder
                // wakes once the ring is empty.
                LowerFeeder();
                m_lock.Unlock();
                m_backEnd.WaitForRoom(*this, m_backEnd.Ring().FrameCapacity(), 1000);
                continue;
            }
            m_pending.store(false);
            m_endReached.store(true);
            PostNews();
            m_lock.Unlock();
            break;
        }
        if (IsCancelled()) {
            m_lock.Unlock();
            continue;
        }
        if (m_backEnd.HasRoomForChunk()) {
            m_backEnd.Fill(n);
            if (!fed) m_dataFed.Set();  // the unit's start waits for the first piece
            fed = true;
            m_lock.Unlock();
            continue;  // the next piece at once: the ring's room sets the pace
        }
        // The ring is full: the feeder has caught up.
        LowerFeeder();
        m_lock.Unlock();
        // Woken when a quarter of the ring is free (at least two pieces), it
        // fills several pieces per wake-up instead of one each time the
        // device takes one. Waking to a ring below a quarter, it was late
        // and hurries.
        const int64_t capacity = m_backEnd.Ring().FrameCapacity();
        if (m_backEnd.WaitForRoom(*this, std::max(capacity / 4, 2 * kPiece), 1000) == 0 &&
            m_backEnd.Ring().UsedFrames() < capacity / 4)
            RaiseFeeder();
    }
    LowerFeeder();
    m_feederEnded.Set();
    m_dataFed.Reset();
}

template <class T> void LSoundPlayerTemplate<T>::OnNotify() {
    // From here on, news needs a post of its own.
    m_posted.store(false);
    if (m_endReached.load()) {
        const LSoundTime end = FramesToMs(m_source->GetLength(), m_source->SampleRate());
        listener->OnPlayPosition(&end, cookie);
        if (m_endReached.load()) Stop();
        return;
    }
    if (!m_pending.load()) return;
    const LSoundTime position = FramesToMs(m_backEnd.Position(), m_backEnd.SampleRate());
    listener->OnPlayPosition(&position, cookie);
    if (!m_pending.load()) return;  // the listener stopped playback
    const LDBMultiChannel<LdB<signed char>> levels = m_backEnd.OutputLevels();
    listener->OnPlayLevels(&levels, cookie);
    m_pending.store(false);
}

template class LSoundPlayerTemplate<LSoundPlayerLLCA>;
