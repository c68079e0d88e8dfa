// Hand-over to the main thread: how worker threads (and code on the main
// thread itself) reach windows and handlers that may only be touched on the
// main thread.
//
// Three paths, all ending on the main thread:
//  1. window events: an event id with two 64-bit data words for the
//     LInterWinMessageHandler attached to a window (LPostWindowEvent,
//     LSendWindowEvent; a worker waits until the main thread has handled it);
//  2. window commands: a command id with an extra detail for the window's
//     OnCommand, posted (LPostWindowCommand, no waiting) or sent at once;
//  3. notifications: LQueuedNotifyDataHandler (a code with a copied byte block
//     or an integer) and LThreadQueuedNotify (no data), safe to tear down while
//     messages are in flight: after Destroy no call reaches the owner.
//
// Windows are opaque here: the window layer's LWindow implements
// LWindowHandle and names each root view it makes with a fresh LViewId (never
// reused), so a delivery to a view that has gone is dropped, never sent to a
// window that happens to live at the same address now.
//
// The registry of live handlers, the view table, LDeliverWindowEvent and every
// handler call run on the main thread only (calls from elsewhere are refused).
// Posting functions may be called from any thread. Posted items are handled
// in the order they were posted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

using LViewId = std::uint64_t;

// A new root-view identity: never 0, never handed out twice. Any thread.
LViewId LNewViewId();

// What the hand-over needs of a window. Implemented by the window layer.
class LWindowHandle {
public:
    // Main thread: open = its root view exists, sits in its window, and the
    // window is not closing.
    virtual bool IsOpen() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void OnCommand(std::uint32_t command, std::uint32_t detail) = 0;
    virtual void UpdateControls() = 0;

    // The current root view's identity (0: none). Any thread.
    LViewId RootViewId() const { return m_rootViewId.load(std::memory_order_acquire); }

protected:
    LWindowHandle() = default;
    // Leaves the view table and the handler registry.
    virtual ~LWindowHandle();
    LWindowHandle(const LWindowHandle&) = delete;
    LWindowHandle& operator=(const LWindowHandle&) = delete;

    // Main thread: the window got a new root view (0: it has none any more);
    // the view table maps the identity to this window until it changes.
    void SetRootViewId(LViewId id);

private:
    std::atomic<LViewId> m_rootViewId{0};
};

// Main thread: the window whose current root view has this identity, or null.
LWindowHandle* LFindWindowByView(LViewId view);

// ---- Registry of live event handlers -------------------------------------

class LInterWinMessageHandler;

// One registry record. Its fields are only changed on the main thread; they
// are atomic so a worker may read them while posting. view mirrors the
// window's current root view, so a poster never has to touch the window
// object (which the main thread may be deleting).
struct LIOSEventHandlerRecord {
    std::atomic<LWindowHandle*> window{nullptr};
    std::atomic<LInterWinMessageHandler*> handler{nullptr};
    std::atomic<LViewId> view{0};
};

constexpr std::size_t kEventHandlerRegistryCapacity = 1024;

// Appends {window, no handler} when the window is not there yet and fewer than
// 1024 records are in use; false otherwise (also for a null window).
bool LEventHandlerRegistryAdd(LWindowHandle* window);
// Scans from index for the window (advancing index); adds it when missing and
// scans again. The record, or null (null window, full table).
LIOSEventHandlerRecord* LEventHandlerRegistryFindOrAdd(LWindowHandle* window, std::size_t& index);
// Removes the window's record; later records move down one place.
void LEventHandlerRegistryRemove(LWindowHandle* window);
// The record whose window's current root view is view, or null.
LIOSEventHandlerRecord* LEventHandlerRegistryFindByView(LViewId view);
// Records in use.
std::size_t LEventHandlerRegistryCount();

// Receives the window events of one window (main thread).
class LInterWinMessageHandler {
public:
    LInterWinMessageHandler() = default;
    // Detaches.
    virtual ~LInterWinMessageHandler();
    LInterWinMessageHandler(const LInterWinMessageHandler&) = delete;
    LInterWinMessageHandler& operator=(const LInterWinMessageHandler&) = delete;

    // flag >= 0: attach to the window (a later handler for the same window
    // replaces this one). false when the registry is full.
    bool Attach(LWindowHandle* window, int flag = 0);
    void Detach();
    LWindowHandle* Window() const { return m_window; }

    virtual void OnEvent(std::uint32_t eventId, std::uint64_t data1, std::uint64_t data2) = 0;

private:
    friend class LWindowHandle;  // a dying window makes its handler forget it
    LWindowHandle* m_window = nullptr;
};

// Delivers at once (main thread): nothing when the record has no window, the
// window is not open, the id is 0xFFFFFFFF or no handler is attached.
void LDeliverWindowEvent(LIOSEventHandlerRecord* record, std::uint32_t eventId, std::uint64_t data1,
                         std::uint64_t data2);

// On the main thread without forceAsync: delivered at once. Otherwise handed to
// the main thread, which finds the record again by the window's root view at
// posting time (dropped when the window has gone); with wait the caller
// blocks until it was handled (on the main thread with wait: at once). false
// when nothing could be handed over (no record window, no event loop).
bool LPostWindowEvent(LIOSEventHandlerRecord* record, std::uint32_t eventId, std::uint64_t data1, std::uint64_t data2,
                      bool wait, bool forceAsync);
// The same event, delivered about 1 ms later by a main-thread timer; dropped
// when the window has left the registry by then. Main thread.
void LPostWindowEventDelayed(LIOSEventHandlerRecord* record, std::uint32_t eventId, std::uint64_t data1,
                             std::uint64_t data2);

// The window layer's event post, by root view. Event id 0xFFFFFFFF sends the
// command low32(data1) with detail low32(data2) to the view's window (true when
// the view belongs to a window). Any other id: the handler registered for the
// view's window gets the event and the caller waits until it was handled;
// false when no handler is registered for the view. Any thread (the look-up
// happens on the main thread).
bool LSendWindowEvent(LViewId view, std::uint32_t eventId, std::uint64_t data1, std::uint64_t data2);

// ---- Window commands -------------------------------------------------------

// Main thread, at once: when the window is open, OnCommand, then (when it is
// still open and visible) UpdateControls.
void LSendWindowCommand(LWindowHandle* window, std::uint32_t command, std::uint32_t detail);
// Any thread, no waiting: the same on the main thread later, for the window
// whose root view this is then; dropped when that view has gone or its window
// is closed by then. false when the view is 0.
bool LPostWindowCommand(LViewId view, std::uint32_t command, std::uint32_t detail);

// ---- Notifications ---------------------------------------------------------

struct LNotifyChannel;

// A code with a copied byte block or an integer, handed to OnNotifyData on the
// main thread. Posting never runs the handler at once, also on the main thread.
class LQueuedNotifyDataHandler {
public:
    LQueuedNotifyDataHandler();
    // Tears down (Destroy) first.
    virtual ~LQueuedNotifyDataHandler();
    LQueuedNotifyDataHandler(const LQueuedNotifyDataHandler&) = delete;
    LQueuedNotifyDataHandler& operator=(const LQueuedNotifyDataHandler&) = delete;

    // bytes non-null and lengthOrInt > 0: a copy of lengthOrInt bytes travels
    // (the caller may reuse its buffer at once); otherwise lengthOrInt travels
    // as a plain integer with no bytes. Any thread.
    void PostData(std::uint32_t code, const void* bytes, std::uint64_t lengthOrInt);
    void PostCode(std::uint32_t code) { PostData(code, nullptr, 0); }
    void PostCodeInt(std::uint32_t code, std::uint64_t n) { PostData(code, nullptr, n); }
    void PostCodeBytes(std::uint32_t code, const void* bytes, std::uint64_t n);

    // After it returns no call reaches this object: queued posts are dropped,
    // later posts ignored. A derived class calls it first in its destructor.
    void Destroy();

    // Main thread. bytes is null when the post carried none (then
    // lengthOrInt is the posted integer).
    virtual void OnNotifyData(std::uint32_t code, const void* bytes, std::uint64_t lengthOrInt) = 0;

private:
    std::shared_ptr<LNotifyChannel> m_channel;
};

// A bare notification: OnNotify on the main thread.
class LThreadQueuedNotify {
public:
    LThreadQueuedNotify();
    LThreadQueuedNotify(const LThreadQueuedNotify&) = delete;
    LThreadQueuedNotify& operator=(const LThreadQueuedNotify&) = delete;

    // On the main thread: OnNotify at once. Elsewhere queued for the main
    // thread without a lock or an allocation (so the render and capture
    // threads may post): each post gets its own OnNotify, posts that wait
    // together run one after the other at the place of the first.
    void Post();
    // As LQueuedNotifyDataHandler::Destroy.
    void Destroy();

    virtual void OnNotify() = 0;

protected:
    // Never deleted through this base; derived classes call Destroy in their
    // own destructors before their parts go.
    virtual ~LThreadQueuedNotify();

private:
    std::shared_ptr<LNotifyChannel> m_channel;
};
