#include "app/main/argument_dispatch.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "app/main/instance_hand_off.h"
#include "foundation/debug_log.h"
#include "ui/window/menus.h"

namespace {

// How often waiting command lines look again whether the modal window that
// holds them back has gone.
constexpr int kModalRetryMs = 100;

// A command line of a second start waiting for its turn.
struct WaitingLine {
    std::vector<std::string> args;
    std::size_t bytes = 0;
    bool quits = false;  // it asks the window to quit
    LArgumentDone done;  // tells the second start what became of it
};

// The command lines of second starts that wait for their turn. One runs at
// a time, from the main loop: never inside another command line's run nor
// inside a modal window, so a box that one command line opens (a file that
// cannot be loaded, say) is never stacked on by the next. Main thread only.
struct DispatchQueue {
    LArgumentDispatchTarget* target = nullptr;
    std::deque<WaitingLine> waiting;
    std::size_t waitingBytes = 0;
    int waitingQuits = 0;
    bool running = false;
    bool runningQuits = false;
    bool retryArmed = false;
};

DispatchQueue& Queue() {
    static DispatchQueue queue;
    return queue;
}

// The argument that makes the remote verbs quit the window.
constexpr const char* kQuitVerb = "-exit";

bool LineAsksToQuit(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == kQuitVerb) return true;
    return false;
}

std::size_t LineBytes(const std::vector<std::string>& args) {
    std::size_t bytes = 0;
    for (const std::string& arg : args)
        bytes += arg.size() + 1 + kLWaitingArgumentOverhead;
    return bytes;
}

// The line's verb (or its program alone) for the debug log.
const char* LineForLog(const std::vector<std::string>& args) {
    return args.size() > 1 ? args[1].c_str() : args.empty() ? "" : args[0].c_str();
}

bool ModalWindowUp() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    return QApplication::activeModalWidget() != nullptr || LModalDepth() > 0;
}

void RunWaitingCommandLines();

void RetryWhenTheModalWindowHasGone() {
    DispatchQueue& queue = Queue();
    if (queue.retryArmed) return;
    queue.retryArmed = true;
    QTimer::singleShot(kModalRetryMs, QCoreApplication::instance(), [] {
        Queue().retryArmed = false;
        RunWaitingCommandLines();
    });
}

void RunWaitingCommandLines() {
    DispatchQueue& queue = Queue();
    if (queue.running) return;  // the run under way takes the rest when it ends
    while (queue.target && !queue.waiting.empty()) {
        if (ModalWindowUp()) {
            RetryWhenTheModalWindowHasGone();
            return;
        }
        const WaitingLine line = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        queue.waitingBytes -= line.bytes;
        if (line.quits) --queue.waitingQuits;
        std::vector<const char*> argv;
        for (const std::string& arg : line.args)
            argv.push_back(arg.c_str());
        auto block = std::make_unique<LArgumentBlock>();
        LMakeArgumentBlock(block.get(), static_cast<int>(argv.size()), argv.data());
        queue.running = true;
        queue.runningQuits = line.quits;
        const LArgumentOutcome outcome = LDispatchArguments(*block, *queue.target);
        queue.running = false;
        queue.runningQuits = false;
        if (line.done) line.done(outcome);
    }
}

// A line let go unrun because the window ends: its sender hears what it
// hears of an instance that vanished.
LArgumentOutcome LetGoAsTheWindowEnds() {
    LArgumentOutcome outcome;
    outcome.failed = true;
    outcome.ending = true;
    return outcome;
}

void DropWaitingCommandLines() {
    DispatchQueue& queue = Queue();
    for (const WaitingLine& line : queue.waiting) {
        LDebugLog::Program().WriteJoined("A command line waiting for its turn was dropped as the main window ended:",
                                         LineForLog(line.args));
        if (line.done) line.done(LetGoAsTheWindowEnds());
    }
    queue.waiting.clear();
    queue.waitingBytes = 0;
    queue.waitingQuits = 0;
}

// Main thread: queues a second start's line, or says why not, before
// anything of it runs.
void TakeHandedOverLine(const LArgumentBlock& block, const LArgumentAnswer& answer, LArgumentDone done) {
    DispatchQueue& queue = Queue();
    const int count = block.count > kLArgumentBlockSlots ? kLArgumentBlockSlots : block.count;
    WaitingLine line;
    line.done = std::move(done);
    std::string text;
    for (int i = 0; i < count; ++i) {
        line.args.emplace_back(block.args[i]);
        if (i == 0) continue;
        if (!text.empty()) text += ' ';
        text += block.args[i];
    }
    LDebugLog::Program().WriteJoined("A second start handed over its command line:", text.c_str());
    line.bytes = LineBytes(line.args);
    line.quits = LineAsksToQuit(line.args);
    // A window that takes nothing now, or will close before the line's
    // turn, refuses it rather than keep it for a run that will not come.
    if (!queue.target || !queue.target->TakesArguments() || queue.runningQuits || queue.waitingQuits > 0) {
        LDebugLog::Program().WriteJoined("A command line came while the main window was not taking any; it was "
                                         "refused:",
                                         LineForLog(line.args));
        answer(kLArgumentBlockNotTaken);
        return;
    }
    if (queue.waiting.size() >= kLWaitingCommandLinesMax ||
        queue.waitingBytes + line.bytes > kLWaitingCommandLineBytesMax) {
        LDebugLog::Program().WriteJoined("Too many command lines wait for their turn; one more was refused:",
                                         LineForLog(line.args));
        answer(kLArgumentBlockQueueFull);
        return;
    }
    queue.waitingBytes += line.bytes;
    if (line.quits) ++queue.waitingQuits;
    queue.waiting.push_back(std::move(line));
    answer(kLArgumentBlockAck);
    // The line runs from the main loop, not from inside this decision: a
    // box it opens would otherwise hold the main queue, and every later
    // second start would wait there for its answer until the box closed.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { RunWaitingCommandLines(); });
}

}  // namespace

LArgumentOutcome LDispatchArguments(const LArgumentBlock& block, LArgumentDispatchTarget& target) {
    const int count = block.count > kLArgumentBlockSlots ? kLArgumentBlockSlots : block.count;
    if (count < 1) return {};
    // A line is queued only while the window takes arguments: one that
    // stops taking them is closing, and the instance ends with it.
    if (!target.TakesArguments()) {
        LDebugLog::Program().WriteJoined("A command line's turn came while the main window was closing; it was "
                                         "dropped:",
                                         count > 1 ? block.args[1] : block.args[0]);
        return LetGoAsTheWindowEnds();
    }
    if (count == 1) {
        target.BringWindowToFront();
        return {};
    }
    // The start's own switches are no verbs nor files, wherever they stand:
    // a file's box would hold every later line. Of them only the survey's
    // asks the window for anything.
    std::vector<const char*> line;
    for (int i = 1; i < count; ++i)
        line.push_back(block.args[i]);
    std::vector<const char*> leftOut;
    const std::vector<const char*> args =
        VDRemoteVerbs::VerbLine(static_cast<int>(line.size()), line.data(), kLStartSwitches, &leftOut);
    const bool survey = std::any_of(leftOut.begin(), leftOut.end(),
                                    [](const char* arg) { return std::strcmp(arg, kLSurveyScheduleSwitch) == 0; });
    LArgumentOutcome outcome;
    if (!args.empty()) {
        std::vector<char> reply(kLRemoteReplySize, 0);
        const int status = target.RunRemoteArguments(static_cast<int>(args.size()), args.data(), reply.data());
        reply.back() = 0;
        if (status != 0) outcome = {true, reply.data()};
    }
    if (survey) {
        LDebugLog::Program().Write("A scheduled survey was asked for.");
        target.RunScheduledSurvey();
    }
    return outcome;
}

void LInstallArgumentDispatch(LArgumentDispatchTarget* target) {
    DispatchQueue& queue = Queue();
    DropWaitingCommandLines();
    queue.target = target;
    LSetArgumentDispatch(target ? LArgumentDispatch(TakeHandedOverLine) : nullptr);
}
