#include "app/main/argument_dispatch.h"

#include <QApplication>
#include <QTimer>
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

// The command lines of second starts that wait for their turn. One runs at
// a time, from the main loop: never inside another command line's run nor
// inside a modal window, so a box that one command line opens (a file that
// cannot be loaded, say) is never stacked on by the next. Main thread only.
struct WaitingLine {
    std::vector<std::string> args;
    LArgumentDone done;  // tells the second start what became of it
};

struct DispatchQueue {
    LArgumentDispatchTarget* target = nullptr;
    std::deque<WaitingLine> waiting;
    bool running = false;
    bool retryArmed = false;
};

DispatchQueue& Queue() {
    static DispatchQueue queue;
    return queue;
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
        std::vector<const char*> argv;
        for (const std::string& arg : line.args)
            argv.push_back(arg.c_str());
        auto block = std::make_unique<LArgumentBlock>();
        LMakeArgumentBlock(block.get(), static_cast<int>(argv.size()), argv.data());
        queue.running = true;
        const LArgumentOutcome outcome = LDispatchArguments(*block, *queue.target);
        queue.running = false;
        if (line.done) line.done(outcome);
    }
}

void DropWaitingCommandLines() {
    DispatchQueue& queue = Queue();
    for (const WaitingLine& line : queue.waiting) {
        LDebugLog::Program().WriteJoined("A command line waiting for its turn was dropped as the main window ended:",
                                         line.args.size() > 1 ? line.args[1].c_str()
                                         : line.args.empty()  ? ""
                                                              : line.args[0].c_str());
        if (line.done) line.done({true, "The main window ended before the command line had its turn."});
    }
    queue.waiting.clear();
}

}  // namespace

LArgumentOutcome LDispatchArguments(const LArgumentBlock& block, LArgumentDispatchTarget& target) {
    const int count = block.count > kLArgumentBlockSlots ? kLArgumentBlockSlots : block.count;
    if (count < 1) return {};
    if (!target.TakesArguments()) {
        LDebugLog::Program().WriteJoined("A command line came while the main window was not open; it was dropped:",
                                         count > 1 ? block.args[1] : block.args[0]);
        return {true, "The main window was not open to take the command line."};
    }
    if (count == 1) {
        target.BringWindowToFront();
        return {};
    }
    const bool scheduled = count == 3 && std::strcmp(block.args[1], kLScheduledLaunchSwitch) == 0;
    if ((count == 2 || scheduled) && std::strcmp(block.args[count - 1], kLSurveyScheduleSwitch) == 0) {
        LDebugLog::Program().Write("A scheduled survey was asked for.");
        target.RunScheduledSurvey();
        return {};
    }
    std::vector<const char*> args;
    args.reserve(static_cast<std::size_t>(count - 1));
    for (int i = 1; i < count; ++i)
        args.push_back(block.args[i]);
    std::vector<char> reply(kLRemoteReplySize, 0);
    const int status = target.RunRemoteArguments(count - 1, args.data(), reply.data());
    reply.back() = 0;
    if (status == 0) return {};
    return {true, reply.data()};
}

void LInstallArgumentDispatch(LArgumentDispatchTarget* target) {
    DispatchQueue& queue = Queue();
    DropWaitingCommandLines();
    queue.target = target;
    if (!target) {
        LSetArgumentDispatch(nullptr);
        return;
    }
    LSetArgumentDispatchWithOutcome([](const LArgumentBlock& block, LArgumentDone done) {
        DispatchQueue& queue = Queue();
        const int count = block.count > kLArgumentBlockSlots ? kLArgumentBlockSlots : block.count;
        std::string text;
        for (int i = 1; i < count; ++i) {
            if (!text.empty()) text += ' ';
            text += block.args[i];
        }
        LDebugLog::Program().WriteJoined("A second start handed over its command line:", text.c_str());
        // A window that takes nothing now drops the block at once (and says
        // so) rather than keep it for a run that will not come.
        if (!queue.target || !queue.target->TakesArguments()) {
            if (queue.target && done) done(LDispatchArguments(block, *queue.target));
            return;
        }
        WaitingLine line{{}, std::move(done)};
        for (int i = 0; i < count; ++i)
            line.args.emplace_back(block.args[i]);
        queue.waiting.push_back(std::move(line));
        RunWaitingCommandLines();
    });
}
