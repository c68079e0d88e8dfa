// The sound player: plays a sound source on the play device.
//
// Its own thread, the feeder, moves the source into the playback unit's
// ring in pieces of up to 8192 frames until the ring is full, then sleeps
// until the render side has emptied a quarter of it. The render thread
// posts position and level updates to the main thread, ten times a second
// (at each level publication where these come less often);
// a post still queued takes the news of later ones. A feeder that finds the
// ring low when it wakes takes the time-critical priority until it has
// filled it (without the right to real-time scheduling it simply runs at
// normal priority). A source that is still growing (a file being recorded)
// plays on while it grows. Play, Stop and Seek run on the main thread, as do
// the listener calls (through LThreadQueuedNotify).
//
// A playback that never started is reported as failed, with Result().
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/core/sound_source.h"
#include "audio/engine/playback_unit.h"
#include "audio/engine/sound_levels.h"
#include "foundation/lock_object.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/result.h"
#include "foundation/thread.h"

// The listener; every call comes on the main thread with the owner's cookie.
class LSoundPlayerNotify {
public:
    virtual ~LSoundPlayerNotify() = default;
    virtual void OnPlayStart(int64_t cookie) { (void)cookie; }
    virtual void OnPlayStop(int64_t cookie) { (void)cookie; }
    virtual void Reserved3(int64_t cookie) { (void)cookie; }
    virtual void Reserved4(int64_t cookie) { (void)cookie; }
    virtual void OnPlayPosition(const LSoundTime* position, int64_t cookie) { (void)position, (void)cookie; }
    virtual void OnPlayLevels(const LDBMultiChannel<LdB<signed char>>* levels, int64_t cookie) {
        (void)levels, (void)cookie;
    }
};

template <class T>
class LSoundPlayerTemplate : public LThread, public LThreadQueuedNotify, private LPlaybackNewsListener {
public:
    LSoundPlayerTemplate();
    ~LSoundPlayerTemplate() override;

    // Main thread. false with Result() when the source is not usable, the
    // device cannot be opened or playback did not start.
    bool Play(const LSoundSource& source);
    void Stop();
    void Seek(int64_t frame);

    void OnNotify() override;

    T& BackEnd() { return m_backEnd; }
    const LKeptResult& Result() const { return m_result; }
    bool IsPlaying() const { return m_backEnd.IsPlaying(); }

    LSoundPlayerNotify* listener;
    int64_t cookie = 0;

protected:
    void Run() override;  // the feeder

private:
    // Render thread.
    void OnRenderNews() override;
    // Feeder: the time-critical priority while it catches up, and back.
    void RaiseFeeder();
    void LowerFeeder();
    // Posts OnNotify unless one is already queued: the queued one reads the
    // latest position and levels when it runs, so news never piles up.
    void PostNews();

    LSignalObject m_dataFed;
    LSignalObject m_feederEnded;
    T m_backEnd;
    LSoundPlayerNotify m_quietListener;
    LSoundSource m_source;
    bool m_feederRaised = false;  // feeder thread
    std::atomic<bool> m_endReached{false};
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_posted{false};  // an OnNotify is queued and has not begun
    LLockObject m_lock;
    LKeptResult m_result;  // main thread
};

extern template class LSoundPlayerTemplate<LSoundPlayerLLCA>;
using LSoundPlayer = LSoundPlayerTemplate<LSoundPlayerLLCA>;
