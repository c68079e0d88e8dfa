#include "foundation/main_thread_handoff.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"
#include "platform/eventloop/run_loop.h"

namespace {

constexpr std::uint32_t kNoEvent = 0xFFFFFFFFu;

// ---- view table: root-view identity -> window (main thread only) ----------

std::unordered_map<LViewId, LWindowHandle*>& ViewTable() {
    static auto* table = new std::unordered_map<LViewId, LWindowHandle*>;
    return *table;
}

// ---- registry: contiguous records, ended by the first with no window -------

LIOSEventHandlerRecord g_records[kEventHandlerRegistryCapacity + 1];

std::size_t CountLocked() {
    std::size_t n = 0;
    while (n < kEventHandlerRegistryCapacity && g_records[n].window.load(std::memory_order_relaxed))
        ++n;
    return n;
}

LIOSEventHandlerRecord* Find(LWindowHandle* window, std::size_t& index) {
    for (; index < kEventHandlerRegistryCapacity; ++index) {
        LWindowHandle* here = g_records[index].window.load(std::memory_order_relaxed);
        if (!here) return nullptr;
        if (here == window) return &g_records[index];
    }
    return nullptr;
}

// Runs fn on the main thread (at once there) and waits; false when it could not run.
template <class Fn> bool OnMainThreadWaiting(Fn fn) {
    return vd::eventloop::RunOnMainThreadAndWait(std::move(fn));
}

}  // namespace

LViewId LNewViewId() {
    static std::atomic<LViewId> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// ---- LWindowHandle ----------------------------------------------------------

LWindowHandle::~LWindowHandle() {
    if (!LIsMainThread()) return;  // windows live and die on the main thread; nothing was registered elsewhere
    SetRootViewId(0);
    std::size_t index = 0;
    if (LIOSEventHandlerRecord* record = Find(this, index)) {
        // The handler outlives its window: it must not name it any more.
        if (LInterWinMessageHandler* handler = record->handler.load(std::memory_order_relaxed))
            handler->m_window = nullptr;
        LEventHandlerRegistryRemove(this);
    }
}

void LWindowHandle::SetRootViewId(LViewId id) {
    if (!LIsMainThread()) return;
    LViewId old = m_rootViewId.load(std::memory_order_relaxed);
    if (old == id) return;
    auto& table = ViewTable();
    if (old != 0) {
        auto it = table.find(old);
        if (it != table.end() && it->second == this) table.erase(it);
    }
    if (id != 0) table[id] = this;
    m_rootViewId.store(id, std::memory_order_release);
    std::size_t index = 0;
    if (LIOSEventHandlerRecord* record = Find(this, index)) record->view.store(id, std::memory_order_release);
}

LWindowHandle* LFindWindowByView(LViewId view) {
    if (view == 0 || !LIsMainThread()) return nullptr;
    auto& table = ViewTable();
    auto it = table.find(view);
    return it == table.end() ? nullptr : it->second;
}

// ---- registry ------------------------------------------------------------------

bool LEventHandlerRegistryAdd(LWindowHandle* window) {
    if (!window || !LIsMainThread()) return false;
    std::size_t index = 0;
    if (Find(window, index)) return false;
    std::size_t used = CountLocked();
    if (used >= kEventHandlerRegistryCapacity) return false;
    g_records[used].handler.store(nullptr, std::memory_order_relaxed);
    g_records[used].view.store(window->RootViewId(), std::memory_order_relaxed);
    g_records[used].window.store(window, std::memory_order_release);
    return true;
}

LIOSEventHandlerRecord* LEventHandlerRegistryFindOrAdd(LWindowHandle* window, std::size_t& index) {
    if (!window || !LIsMainThread()) return nullptr;
    if (LIOSEventHandlerRecord* record = Find(window, index)) return record;
    if (!LEventHandlerRegistryAdd(window)) return nullptr;
    return Find(window, index);
}

void LEventHandlerRegistryRemove(LWindowHandle* window) {
    if (!window || !LIsMainThread()) return;
    std::size_t index = 0;
    if (!Find(window, index)) return;
    // Move every later record down one place, the terminating one included.
    for (std::size_t i = index; i < kEventHandlerRegistryCapacity; ++i) {
        LWindowHandle* nextWindow = g_records[i + 1].window.load(std::memory_order_relaxed);
        g_records[i].handler.store(g_records[i + 1].handler.load(std::memory_order_relaxed), std::memory_order_relaxed);
        g_records[i].view.store(g_records[i + 1].view.load(std::memory_order_relaxed), std::memory_order_relaxed);
        g_records[i].window.store(nextWindow, std::memory_order_release);
        if (!nextWindow) break;
    }
}

LIOSEventHandlerRecord* LEventHandlerRegistryFindByView(LViewId view) {
    if (view == 0 || !LIsMainThread()) return nullptr;
    for (std::size_t i = 0; i < kEventHandlerRegistryCapacity; ++i) {
        if (!g_records[i].window.load(std::memory_order_relaxed)) return nullptr;
        if (g_records[i].view.load(std::memory_order_relaxed) == view) return &g_records[i];
    }
    return nullptr;
}

std::size_t LEventHandlerRegistryCount() {
    return LIsMainThread() ? CountLocked() : 0;
}

// ---- LInterWinMessageHandler ---------------------------------------------------

LInterWinMessageHandler::~LInterWinMessageHandler() {
    Detach();
}

bool LInterWinMessageHandler::Attach(LWindowHandle* window, int flag) {
    if (flag < 0) return false;
    if (!window || !LIsMainThread()) return false;
    // Attached elsewhere before: leave that window first (removing its record
    // moves the later ones), or its record would keep naming this handler
    // after it is gone.
    if (m_window && m_window != window) Detach();
    std::size_t index = 0;
    LIOSEventHandlerRecord* record = LEventHandlerRegistryFindOrAdd(window, index);
    if (!record) return false;  // a full table: this handler gets no events
    m_window = window;
    record->handler.store(this, std::memory_order_release);
    return true;
}

void LInterWinMessageHandler::Detach() {
    if (!m_window || !LIsMainThread()) return;
    // A handler that another one replaced leaves the record to its successor.
    std::size_t index = 0;
    LIOSEventHandlerRecord* record = Find(m_window, index);
    if (record && record->handler.load(std::memory_order_relaxed) == this) LEventHandlerRegistryRemove(m_window);
    m_window = nullptr;
}

// ---- window events -------------------------------------------------------------

void LDeliverWindowEvent(LIOSEventHandlerRecord* record, std::uint32_t eventId, std::uint64_t data1,
                         std::uint64_t data2) {
    if (!record || eventId == kNoEvent || !LIsMainThread()) return;
    LWindowHandle* window = record->window.load(std::memory_order_acquire);
    if (!window || window->RootViewId() == 0 || !window->IsOpen()) return;
    LInterWinMessageHandler* handler = record->handler.load(std::memory_order_acquire);
    if (!handler) return;
    handler->OnEvent(eventId, data1, data2);
}

namespace {

// Delivery on the main thread by the root view the poster saw.
void DeliverToView(LViewId view, std::uint32_t eventId, std::uint64_t data1, std::uint64_t data2) {
    if (LIOSEventHandlerRecord* record = LEventHandlerRegistryFindByView(view))
        LDeliverWindowEvent(record, eventId, data1, data2);
}

}  // namespace

bool LPostWindowEvent(LIOSEventHandlerRecord* record, std::uint32_t eventId, std::uint64_t data1, std::uint64_t data2,
                      bool wait, bool forceAsync) {
    if (!record) return false;
    if (LIsMainThread() && !forceAsync) {
        LDeliverWindowEvent(record, eventId, data1, data2);
        return true;
    }
    LViewId view = record->view.load(std::memory_order_acquire);
    if (view == 0) return false;
    auto task = [view, eventId, data1, data2] { DeliverToView(view, eventId, data1, data2); };
    if (wait) return OnMainThreadWaiting(task);
    return vd::eventloop::PostToMainThread(task);
}

void LPostWindowEventDelayed(LIOSEventHandlerRecord* record, std::uint32_t eventId, std::uint64_t data1,
                             std::uint64_t data2) {
    if (!record || !LIsMainThread()) return;
    LViewId view = record->view.load(std::memory_order_acquire);
    vd::eventloop::RunOnMainThreadAfter(1,
                                        [view, eventId, data1, data2] { DeliverToView(view, eventId, data1, data2); });
}

bool LSendWindowEvent(LViewId view, std::uint32_t eventId, std::uint64_t data1, std::uint64_t data2) {
    bool found = false;
    auto task = [&found, view, eventId, data1, data2] {
        if (eventId == kNoEvent) {
            if (LWindowHandle* window = LFindWindowByView(view)) {
                found = true;
                LSendWindowCommand(window, static_cast<std::uint32_t>(data1), static_cast<std::uint32_t>(data2));
            }
            return;
        }
        if (LIOSEventHandlerRecord* record = LEventHandlerRegistryFindByView(view)) {
            found = true;
            LDeliverWindowEvent(record, eventId, data1, data2);
        }
    };
    if (!OnMainThreadWaiting(task)) return false;
    return found;
}

// ---- window commands ----------------------------------------------------------

void LSendWindowCommand(LWindowHandle* window, std::uint32_t command, std::uint32_t detail) {
    if (!window || !LIsMainThread() || !window->IsOpen()) return;
    LViewId view = window->RootViewId();
    window->OnCommand(command, detail);
    // The command may have closed or even deleted the window: look it up again.
    LWindowHandle* still = LFindWindowByView(view);
    if (still == window && window->IsOpen() && window->IsVisible()) window->UpdateControls();
}

bool LPostWindowCommand(LViewId view, std::uint32_t command, std::uint32_t detail) {
    if (view == 0) return false;
    return vd::eventloop::PostToMainThread([view, command, detail] {
        if (LWindowHandle* window = LFindWindowByView(view)) LSendWindowCommand(window, command, detail);
    });
}

// ---- notifications ------------------------------------------------------------

// Shared by an owner and every message in flight for it. The owner pointer is
// cleared by Destroy; a message that arrives later finds nobody. The
// recursive mutex makes a Destroy on another thread wait for a delivery in
// progress, and lets a handler tear itself down from inside its own call; only
// the main thread takes it.
//
// A bare notification from another thread (the render and capture threads
// post ten times a second) takes no lock and allocates nothing: it counts
// itself in pending and raises the channel, which is its own entry in the main
// thread's queue; the main thread then calls OnNotify once per post counted.
struct LNotifyChannel : vd::eventloop::MainSignal {
    std::recursive_mutex mutex;
    std::atomic<bool> open{true};
    std::atomic<std::uint32_t> pending{0};
    LQueuedNotifyDataHandler* dataOwner = nullptr;
    LThreadQueuedNotify* plainOwner = nullptr;

    void Fire() override {
        std::uint32_t posts = pending.exchange(0, std::memory_order_acq_rel);
        if (posts == 0) return;
        std::lock_guard<std::recursive_mutex> hold(mutex);
        for (; posts > 0; --posts) {
            LThreadQueuedNotify* owner = plainOwner;
            if (!owner) return;
            owner->OnNotify();
        }
    }

    void Close() {
        open.store(false, std::memory_order_release);
        std::lock_guard<std::recursive_mutex> hold(mutex);
        dataOwner = nullptr;
        plainOwner = nullptr;
    }
};

namespace {

std::shared_ptr<LNotifyChannel> MakeChannel() {
    return std::shared_ptr<LNotifyChannel>(new (std::nothrow) LNotifyChannel);
}

}  // namespace

LQueuedNotifyDataHandler::LQueuedNotifyDataHandler()
    : m_channel(MakeChannel()) {
    if (m_channel) m_channel->dataOwner = this;
}

LQueuedNotifyDataHandler::~LQueuedNotifyDataHandler() {
    Destroy();
}

void LQueuedNotifyDataHandler::Destroy() {
    if (m_channel) m_channel->Close();
}

void LQueuedNotifyDataHandler::PostCodeBytes(std::uint32_t code, const void* bytes, std::uint64_t n) {
    // A block of no bytes reaches the handler as no bytes and 0.
    PostData(code, n ? bytes : nullptr, n);
}

void LQueuedNotifyDataHandler::PostData(std::uint32_t code, const void* bytes, std::uint64_t lengthOrInt) {
    if (!m_channel || !m_channel->open.load(std::memory_order_acquire)) return;
    std::shared_ptr<unsigned char[]> copy;
    std::uint64_t length = lengthOrInt;
    if (bytes && lengthOrInt > 0) {
        copy.reset(new (std::nothrow) unsigned char[lengthOrInt]);
        if (!copy) return;
        std::memcpy(copy.get(), bytes, lengthOrInt);
    }
    std::shared_ptr<LNotifyChannel> channel = m_channel;
    vd::eventloop::PostToMainThread([channel, code, copy, length] {
        std::lock_guard<std::recursive_mutex> hold(channel->mutex);
        if (LQueuedNotifyDataHandler* owner = channel->dataOwner) owner->OnNotifyData(code, copy.get(), length);
    });
}

LThreadQueuedNotify::LThreadQueuedNotify()
    : m_channel(MakeChannel()) {
    if (m_channel) m_channel->plainOwner = this;
}

LThreadQueuedNotify::~LThreadQueuedNotify() {
    Destroy();
}

void LThreadQueuedNotify::Destroy() {
    if (m_channel) m_channel->Close();
}

void LThreadQueuedNotify::Post() {
    if (!m_channel || !m_channel->open.load(std::memory_order_acquire)) return;
    if (LIsMainThread()) {
        std::lock_guard<std::recursive_mutex> hold(m_channel->mutex);
        if (m_channel->plainOwner) OnNotify();
        return;
    }
    m_channel->pending.fetch_add(1, std::memory_order_acq_rel);
    vd::eventloop::RaiseOnMainThread(m_channel);
}
