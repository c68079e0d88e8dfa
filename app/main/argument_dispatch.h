// The argument dispatch of the running instance: what a command line does
// once it reaches the main thread, whether a second start handed it over or
// it is the process's own (queued by the frame set-up of the main window).
//
// One argument (the program path alone) brings the main window to the front.
// Otherwise the start's own switches (kLStartSwitches: "-installer",
// "-surveysched", the scheduler's "-scheduled_launch") are taken out of the
// line wherever they stand, but as a verb's value; what remains goes to the
// main window's remote commands, and then "-surveysched" asks for the
// survey. A block that arrives while the main window is missing, closed or
// closing is dropped.
//
// Main thread only.
#pragma once

#include <cstddef>

#include "app/main/instance_hand_off.h"
#include "app/main/main_dialog/remote_verbs.h"
#include "foundation/argument_block.h"

// kLRemoteReplySize, the reply buffer a remote command may fill, is the
// verbs' (remote_verbs.h).

// What the dispatch asks of the main window.
class LArgumentDispatchTarget {
public:
    virtual ~LArgumentDispatchTarget() = default;
    // The main window exists, is open and is not closing.
    virtual bool TakesArguments() = 0;
    virtual void BringWindowToFront() = 0;
    // count arguments after the program path; reply holds kLRemoteReplySize
    // bytes. The remote command's status: 0 done, else failed (reply says
    // why).
    virtual int RunRemoteArguments(int count, const char* const* args, char* reply) = 0;
    // The survey a scheduled launch asked for: now, or later when a modal
    // window is up.
    virtual void RunScheduledSurvey() {}
};

// The survey's switches (kLSurveyScheduleSwitch, kLScheduledLaunchSwitch)
// are the hand-off's (instance_hand_off.h): its sender waits for verbs only.

// Runs one block against the target; what became of it (a block the target
// takes no arguments for, as its window is closing, is let go unrun as one
// the instance drops as it ends).
LArgumentOutcome LDispatchArguments(const LArgumentBlock& block, LArgumentDispatchTarget& target);

// How many command lines of second starts may wait for their turn, and how
// many bytes they may hold together (each argument's text and terminator
// and kLWaitingArgumentOverhead); past either the next one is refused.
inline constexpr std::size_t kLWaitingCommandLinesMax = 2048;
inline constexpr std::size_t kLWaitingCommandLineBytesMax = 16u << 20;
inline constexpr std::size_t kLWaitingArgumentOverhead = 32;

// Installs the dispatch of the instance socket (LSetArgumentDispatch) with
// the target; null removes it, so later blocks are refused. The target must
// outlive its installation.
//
// Blocks run one at a time in the order they came, from the main loop:
// while one runs (a box it opened waits for the user, say) or any modal
// window is up, later blocks wait in a queue and run one after the other
// once it has gone; they never run nested inside it. Each block is answered
// before anything of it runs: acknowledged when it joins the queue, refused
// when the target takes no arguments, when the queue is full, or while a
// line that asks to quit ("-exit") waits or runs (its sender could otherwise
// be told yes by a window about to close). Blocks still waiting when the
// dispatch is removed are dropped (named in the debug log). A second start
// of remote verbs hears whether its line ran or failed; of one dropped as
// the window closes, that the instance ended without running it.
void LInstallArgumentDispatch(LArgumentDispatchTarget* target);
