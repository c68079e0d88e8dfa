// The sound player: plays a sound source on the play device.
//
// Its own thread, the feeder, moves the source into the playback unit's
// ring in pieces of a thirtieth of a second; a second thread, the relay,
// waits for the render side's level signal, wakes the feeder and posts
// position and level updates to the main thread. The two trade the
// time-critical priority between them according to who is behind (without
// the right to real-time scheduling both simply run at normal priority).
// A source that is still growing (a file being recorded) plays on while it
// grows. Play, Stop and Seek run on the main thread, as do the listener
// calls (through LThreadQueuedNotify).
//
// A playback that never started is reported as failed, with Message().
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/core/sound_source.h"
#include "audio/engine/playback_unit.h"
#include "audio/engine/sound_levels.h"
#include "foundation/lock_object.h"
#include "foundation/main_thread_handoff.h"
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

template <class T> class LSoundPlayerTemplate;

// Waits for the render side and hands its news on (lives for one feeder run).
class LSoundPlayerRelayThread : public LThread {
public:
    explicit LSoundPlayerRelayThread(LSoundPlayerTemplate<LSoundPlayerLLCA>& player)
        : LThread("LSoundPlayerRel"),
          m_player(player) {}
    ~LSoundPlayerRelayThread() override { StopAndWait(); }

protected:
    void Run() override;

private:
    LSoundPlayerTemplate<LSoundPlayerLLCA>& m_player;
};

template <class T> class LSoundPlayerTemplate : public LThread, public LThreadQueuedNotify {
public:
    LSoundPlayerTemplate();
    ~LSoundPlayerTemplate() override;

    // Main thread. false with Message() when the source is not usable, the
    // device cannot be opened or playback did not start.
    bool Play(const LSoundSource& source);
    void Stop();
    void Seek(int64_t frame);

    void OnNotify() override;

    T& BackEnd() { return m_backEnd; }
    const std::string& Message() const { return m_message; }
    bool IsPlaying() const { return m_backEnd.IsPlaying(); }

    LSoundPlayerNotify* listener;
    int64_t cookie = 0;

protected:
    void Run() override;  // the feeder

private:
    friend class LSoundPlayerRelayThread;
    void RaiseFeeder(LThread& relay);
    void RaiseRelay(LThread& relay);
    // Posts OnNotify unless one is already queued: the queued one reads the
    // latest position and levels when it runs, so news never piles up.
    void PostNews();

    LSignalObject m_feederWake;
    LSignalObject m_dataFed;
    LSignalObject m_feederEnded;
    T m_backEnd;
    LSoundPlayerNotify m_quietListener;
    LSoundSource m_source;
    std::atomic<bool> m_feederRaised{false};
    std::atomic<bool> m_relayRaised{false};
    std::atomic<uint32_t> m_renderWakes{0};
    std::atomic<bool> m_endReached{false};
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_posted{false};  // an OnNotify is queued and has not begun
    // The feeder waits on the feeder-wake signal (the source has run out and
    // the ring drains); only then does the relay set it.
    std::atomic<bool> m_feederDraining{false};
    LLockObject m_lock;
    LSoundPlayerRelayThread* m_relay = nullptr;  // feeder thread
    std::string m_message;
};

extern template class LSoundPlayerTemplate<LSoundPlayerLLCA>;
using LSoundPlayer = LSoundPlayerTemplate<LSoundPlayerLLCA>;
