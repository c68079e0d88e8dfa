#include "ui/window/window_timers.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"

using Clock = std::chrono::steady_clock;

// Shared by the owner and every arming or firing in flight for it.
class LTimerOwnerState {
public:
    struct Node {
        std::uint64_t serial = 0;       // the latest SetTimer of this id
        std::uint64_t armedSerial = 0;  // the SetTimer the Qt timer runs for
        bool armed = false;
        Clock::time_point due;
        QTimer* timer = nullptr;  // main thread only
    };

    std::recursive_mutex mutex;
    std::map<int, Node> nodes;
    std::uint64_t nextSerial = 0;
    LTimerOwner* owner = nullptr;
};

namespace {

using StatePtr = std::shared_ptr<LTimerOwnerState>;
using WeakState = std::weak_ptr<LTimerOwnerState>;

// Main thread: a Qt timer may be the one whose signal is running now.
void Discard(QTimer* timer) {
    timer->stop();
    timer->deleteLater();
}

void DiscardOnMainThread(std::vector<QTimer*> timers) {
    if (timers.empty()) return;
    if (LIsMainThread()) {
        for (QTimer* timer : timers)
            Discard(timer);
        return;
    }
    vd::eventloop::PostToMainThread([timers] {
        for (QTimer* timer : timers)
            Discard(timer);
    });
}

void Dispatch(const WeakState& weak, int id, QTimer* timer) {
    StatePtr state = weak.lock();
    if (!state) return;
    LTimerOwner* owner = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(state->mutex);
        auto it = state->nodes.find(id);
        if (it == state->nodes.end()) return;
        LTimerOwnerState::Node& node = it->second;
        // A later SetTimer whose arming is still on its way wins.
        if (node.timer != timer || !node.armed || node.serial != node.armedSerial) return;
        node.armed = false;
        owner = state->owner;
    }
    if (owner && id != -1) owner->OnTimer(id);
}

// Main thread: starts (or restarts) the id's Qt timer for the arming serial.
void Arm(const WeakState& weak, int id, std::uint64_t serial) {
    StatePtr state = weak.lock();
    if (!state) return;
    std::lock_guard<std::recursive_mutex> hold(state->mutex);
    auto it = state->nodes.find(id);
    if (it == state->nodes.end() || it->second.serial != serial) return;  // killed or set again meanwhile
    LTimerOwnerState::Node& node = it->second;
    if (!node.timer) {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [weak, id, timer] { Dispatch(weak, id, timer); });
        node.timer = timer;
    }
    // Rounded up: a timer never fires before its time.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(node.due - Clock::now()).count();
    node.armedSerial = serial;
    node.timer->start(static_cast<int>(left > 0 ? left : 0));
}

}  // namespace

LTimerOwner::LTimerOwner()
    : m_state(std::make_shared<LTimerOwnerState>()) {
    m_state->owner = this;
}

LTimerOwner::~LTimerOwner() {
    KillAllTimers();
    std::lock_guard<std::recursive_mutex> hold(m_state->mutex);
    m_state->owner = nullptr;
}

void LTimerOwner::SetTimer(int id, int milliseconds) {
    if (id < 0) return;
    std::uint64_t serial;
    {
        std::lock_guard<std::recursive_mutex> hold(m_state->mutex);
        LTimerOwnerState::Node& node = m_state->nodes[id];
        serial = node.serial = ++m_state->nextSerial;
        node.armed = true;
        node.due = Clock::now() + std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
    }
    WeakState weak = m_state;
    if (LIsMainThread())
        Arm(weak, id, serial);
    else
        vd::eventloop::PostToMainThread([weak, id, serial] { Arm(weak, id, serial); });
}

void LTimerOwner::KillTimer(int id) {
    if (id < 0) return;
    std::vector<QTimer*> timers;
    {
        std::lock_guard<std::recursive_mutex> hold(m_state->mutex);
        auto it = m_state->nodes.find(id);
        if (it == m_state->nodes.end()) return;
        if (it->second.timer) timers.push_back(it->second.timer);
        m_state->nodes.erase(it);
    }
    DiscardOnMainThread(std::move(timers));
}

void LTimerOwner::KillAllTimers() {
    std::vector<QTimer*> timers;
    {
        std::lock_guard<std::recursive_mutex> hold(m_state->mutex);
        for (auto& [id, node] : m_state->nodes)
            if (node.timer) timers.push_back(node.timer);
        m_state->nodes.clear();
    }
    DiscardOnMainThread(std::move(timers));
}
