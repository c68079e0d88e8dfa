#include "ui/window/open_edits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QVariant>
#include <QWidget>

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
    // What waits runs now on a way out (LRunWaitingWork).
    bool wayOut = false;
};

// How often what waits looks again whether a modal window or a menu the
// modal depth does not count is still up: nothing tells when one goes.
constexpr int kLookAgainMs = 100;

Waiting& WaitingState() {
    static Waiting waiting;
    return waiting;
}

// A modal dialog (the Preferences, a prompt, a question) or a menu is up:
// keys typed now are meant for it, and a window coming up over it would
// take them or close it. A modal window that says notices may come over it
// (the archive, a window to work in rather than a question) lets them.
bool PersonIsInADialog() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QApplication::activePopupWidget()) return true;
        if (QWidget* modal = QApplication::activeModalWidget()) return !modal->property(kLNoticesMayComeOver).toBool();
    }
    return WaitingState().modal;
}

void QueueRunWaiting(int afterMs = 0);

void RunWaiting() {
    Waiting& waiting = WaitingState();
    waiting.queued = false;
    if (waiting.running) return;
    // Not over a dialog either (a question the person's own keys brought
    // up): looked at again until it has gone.
    if (PersonIsInADialog()) {
        QueueRunWaiting(kLookAgainMs);
        return;
    }
    waiting.running = true;
    while (OpenEdits().empty() && !waiting.work.empty()) {
        WaitingWork next = std::move(waiting.work.front());
        waiting.work.pop_front();
        if (next.run) next.run();
    }
    waiting.running = false;
}

// The edit that has just ended reports first.
void QueueRunWaiting(int afterMs) {
    Waiting& waiting = WaitingState();
    if (waiting.queued || waiting.work.empty() || !QCoreApplication::instance()) return;
    waiting.queued = true;
    if (afterMs > 0) {
        QTimer::singleShot(afterMs, QCoreApplication::instance(), [] { RunWaiting(); });
        return;
    }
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
    if (OpenEdits().empty() && waiting.work.empty() && !waiting.running && !PersonIsInADialog()) {
        run();
        return;
    }
    waiting.work.push_back({std::move(run), std::move(told)});
    if (OpenEdits().empty()) QueueRunWaiting();
}

bool LWaitingWorkRunsOnWayOut() {
    return WaitingState().wayOut;
}

bool LWorkWaitsForOpenEdits() {
    return !WaitingState().work.empty();
}

void LRunWaitingWork(bool withBoxes) {
    if (!LIsMainThread()) return;
    Waiting& waiting = WaitingState();
    // A box shown here turns the loop: a queued run finds this one under way.
    const bool wasRunning = std::exchange(waiting.running, true);
    const bool wasWayOut = std::exchange(waiting.wayOut, true);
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
    waiting.wayOut = wasWayOut;
    waiting.running = wasRunning;
}
