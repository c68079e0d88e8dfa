#include "ui/window/open_edits.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/signal_object.h"

namespace {

std::vector<LOpenEdit*>& OpenEdits() {
    static std::vector<LOpenEdit*> edits;
    return edits;
}

struct WaitingWork {
    std::function<void()> run;
    std::function<std::string()> told;
};

struct Waiting {
    std::deque<WaitingWork> work;
    // A run of the waiting work is queued, or under way (a box it shows
    // turns the loop: work that comes meanwhile goes behind it).
    bool queued = false;
    bool running = false;
    // A modal window is up (the modal depth says so).
    bool modal = false;
};

Waiting& WaitingState() {
    static Waiting waiting;
    return waiting;
}

void RunWaiting() {
    Waiting& waiting = WaitingState();
    waiting.queued = false;
    // Not over a modal window either (a question the person's own keys
    // brought up): its end queues the run again.
    if (waiting.running || waiting.modal) return;
    waiting.running = true;
    while (OpenEdits().empty() && !waiting.work.empty()) {
        WaitingWork next = std::move(waiting.work.front());
        waiting.work.pop_front();
        if (next.run) next.run();
    }
    waiting.running = false;
}

// The edit that has just ended reports first.
void QueueRunWaiting() {
    Waiting& waiting = WaitingState();
    if (waiting.queued || waiting.work.empty() || !QCoreApplication::instance()) return;
    waiting.queued = true;
    // From the second turn: an edit's report may hand the edit back from
    // the next one (a refused name, to be corrected), and then it waits on.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [] { QTimer::singleShot(0, QCoreApplication::instance(), [] { RunWaiting(); }); });
}

}  // namespace

void LSetModalWindowUp(bool up) {
    WaitingState().modal = up;
    if (!up) QueueRunWaiting();
}

void LAddOpenEdit(LOpenEdit* edit) {
    if (!edit || !LIsMainThread() || LHasOpenEdit(edit)) return;
    OpenEdits().push_back(edit);
}

void LRemoveOpenEdit(LOpenEdit* edit) {
    std::vector<LOpenEdit*>& edits = OpenEdits();
    const std::size_t before = edits.size();
    edits.erase(std::remove(edits.begin(), edits.end(), edit), edits.end());
    if (before != 0 && edits.empty()) QueueRunWaiting();
}

bool LHasOpenEdit(const LOpenEdit* edit) {
    const std::vector<LOpenEdit*>& edits = OpenEdits();
    return std::find(edits.begin(), edits.end(), edit) != edits.end();
}

void LFinishOpenEdits() {
    if (!LIsMainThread()) return;
    // Each is taken off before it reports: a report may begin a box of its
    // own, which finds nothing left to end.
    const std::vector<LOpenEdit*> now = OpenEdits();
    for (LOpenEdit* edit : now) {
        if (!LHasOpenEdit(edit)) continue;
        LRemoveOpenEdit(edit);
        edit->FinishOpenEdit();
    }
}

void LRunAfterOpenEdits(std::function<void()> run, std::function<std::string()> told) {
    if (!run || !LIsMainThread()) return;
    Waiting& waiting = WaitingState();
    if (OpenEdits().empty() && waiting.work.empty() && !waiting.running) {
        run();
        return;
    }
    waiting.work.push_back({std::move(run), std::move(told)});
    if (OpenEdits().empty()) QueueRunWaiting();
}

bool LWorkWaitsForOpenEdits() {
    return !WaitingState().work.empty();
}

void LRunWaitingWork(bool withBoxes) {
    if (!LIsMainThread()) return;
    Waiting& waiting = WaitingState();
    // A box shown here turns the loop: a queued run finds this one under way.
    const bool wasRunning = std::exchange(waiting.running, true);
    while (!waiting.work.empty()) {
        WaitingWork next = std::move(waiting.work.front());
        waiting.work.pop_front();
        if (!withBoxes && next.told) {
            const std::string text = next.told();
            LDebugLog::Program().WriteJoined("Not shown, as the program ended:", text.c_str());
        } else if (next.run) {
            next.run();
        }
    }
    waiting.running = wasRunning;
}
