// The single-instance hand-off of the main window: the argument block a
// second start of the program sends over the instance socket, the listener
// whose connection threads receive it, and the sending side.
//
// A second start connects to the socket of the name "Vantrel", sends its
// command line as one fixed-size argument block, waits for the one-byte
// answer and ends. In the running instance each accepted connection gets a
// connection thread that receives one whole block within
// kLArgumentBlockReadMs, makes it safe (count within 0..128, every slot
// terminated) and offers it to the main thread, where the installed argument
// dispatch decides: it queues the block to be run and answers
// kLArgumentBlockAck, or refuses it (the window is starting or closing, too
// many command lines wait) with a refusal byte. The decision is taken on the
// main thread before anything there runs the line, so an acknowledged line is
// one the window has queued, never one it will drop. The connection thread
// sends the answer on; when the main thread has not decided within
// kLArgumentBlockAnswerMs, or the instance stops meanwhile, the offer is
// withdrawn (the main thread will not take it later) and the sender is told.
// A partial block is never offered; a sender that gets no acknowledgement
// reports a failure, so no command line is lost while its sender believes it
// delivered. Older senders take any byte but the acknowledgement as a
// failure.
//
// The connection then stays open until the main thread has run the command
// line. One that ran is answered with kLArgumentBlockRan before the close;
// one that failed there (a verb's failure) with kLArgumentBlockFailed and the
// reply text. One the instance lets go unrun because it is ending gets
// kLArgumentBlockFailed without a reply, and its sender tells the user what
// a close without either means: the instance ended without running it. A
// sender of remote verbs waits for that at most kLArgumentBlockOutcomeMs (a
// box the instance shows may hold the line back) and ends with 0 only on
// kLArgumentBlockRan: with 1 on a failure or a bare close, and with
// kLHandOffNotRunYetStatus when the line still waits at the end of the
// wait. So a script learns that "-dictcreate" made nothing, or has not made
// it yet. Files to open, the survey switch and "-exit" are only handed over.
// Older senders, which waited for a failure byte or the close, take
// kLArgumentBlockRan (as any byte but the failure's) for a line that ran,
// and a line let go as the instance ends for a failure; an older instance
// closes without kLArgumentBlockRan, so this sender reports its verbs as not
// carried out.
//
// The listener is started and stopped on the main thread; connection threads
// only receive and offer; the dispatch runs on the main thread.
//
// Which start is the instance is decided by an exclusive lock on the file
// ".lock.<name>" in the per-user socket folder, taken before the socket is
// opened and held for the life of the instance: of two starts at the same
// moment only one gets it, and the other waits for its socket and hands off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/argument_block.h"
#include "foundation/instance_socket.h"
#include "foundation/result.h"
#include "foundation/unique_fd.h"

// The name of the program's own instance socket.
inline constexpr const char* kLInstanceSocketName = "Vantrel";
// How long a connection may take to deliver its block.
inline constexpr uint32_t kLArgumentBlockReadMs = 10000;
// How long a second start tries to send its block.
inline constexpr uint32_t kLArgumentBlockSendMs = 10000;
// How long it then waits for the answer.
inline constexpr uint32_t kLArgumentBlockAckMs = 10000;
// How long a connection waits for the main thread's decision: well inside
// the sender's wait, so the sender hears why.
inline constexpr uint32_t kLArgumentBlockAnswerMs = 8000;
// The byte after the acknowledgement that says the command line failed; the
// reply text follows it up to the close (none: the instance is ending).
inline constexpr uint8_t kLArgumentBlockFailed = 0x18;
// The byte after the acknowledgement that says the command line ran; the
// close follows it.
inline constexpr uint8_t kLArgumentBlockRan = 0x04;
// The switch that asks for the install bookkeeping whether or not it is due
// (the start's own: it names no file and runs no verb).
inline constexpr const char* kLInstallerSwitch = "-installer";
// The one argument that asks for the scheduled survey.
inline constexpr const char* kLSurveyScheduleSwitch = "-surveysched";
// The mark a scheduled launch puts before its own argument.
inline constexpr const char* kLScheduledLaunchSwitch = "-scheduled_launch";
// The switches the instance takes for itself: wherever they stand on a line
// (but as a verb's value) they are neither verbs nor files to load, for a
// second start and the instance alike.
inline constexpr const char* kLStartSwitches[] = {kLInstallerSwitch, kLSurveyScheduleSwitch, kLScheduledLaunchSwitch};
bool LIsStartSwitch(const char* arg);
// The longest reply text sent back.
inline constexpr std::size_t kLArgumentReplyBytes = 8191;
// How long a second start with arguments waits for the command line to run.
inline constexpr uint32_t kLArgumentBlockOutcomeMs = 30000;
// What a second start whose verbs still wait at the end of that wait ends
// with: distinct from 1 (not taken, failed, or the instance ended first).
inline constexpr int kLHandOffNotRunYetStatus = 3;

// What became of a command line on the main thread.
struct LArgumentOutcome {
    bool failed = false;
    std::string reply;    // why, when it failed
    bool ending = false;  // with failed: let go unrun, as the instance is ending
};
// Called at most once, on the main thread, when the command line has run or
// has been dropped; dropped uncalled, the sender learns that it did not run.
using LArgumentDone = std::function<void(const LArgumentOutcome&)>;

// The answers, one byte after the block: queued (it will run), or refused.
inline constexpr uint8_t kLArgumentBlockAck = 0x06;
// The window is not taking command lines: still starting, or closing.
inline constexpr uint8_t kLArgumentBlockNotTaken = 0x15;
// Too many command lines already wait for their turn.
inline constexpr uint8_t kLArgumentBlockQueueFull = 0x13;
// The main thread did not decide in time.
inline constexpr uint8_t kLArgumentBlockNoAnswer = 0x16;

// How a dispatch answers a block: once, before it runs anything of it.
using LArgumentAnswer = std::function<void(uint8_t answer)>;
// The main window's argument dispatch, installed on the main thread; it runs
// on the main thread for every block received and answers it, and for a
// block it queued calls done once the line has run or been dropped. Without
// one, blocks are refused (kLArgumentBlockNotTaken), as is a block its
// dispatch leaves unanswered.
using LArgumentDispatch = std::function<void(const LArgumentBlock&, const LArgumentAnswer&, LArgumentDone done)>;
void LSetArgumentDispatch(LArgumentDispatch dispatch);

// A connection of the instance socket: receives one block, offers it to the
// main thread and sends its answer back.
class LMainWindowPipeListenerThread : public LPipeConnectionThread {
public:
    explicit LMainWindowPipeListenerThread(int fd);

protected:
    void Run() override;
};

using LMainWindowPipeListener = LPipeListenerWithThreads<LMainWindowPipeListenerThread>;

// Starts the listener on the instance socket of the name: 0 listening, 2
// failed (the reason recorded).
LResult LStartInstanceListener(LMainWindowPipeListener& listener, const char* name);

// What a second start learns.
enum class LHandOffResult {
    kNoInstance,  // nothing listens: this process is the instance
    kHandedOver,  // the running instance has the command line
    kFailed,      // an instance runs but did not acknowledge the block (recorded)
    kNotRunYet,   // the instance has its verbs queued, not yet run when the wait ended (recorded)
};

// Connects to the instance socket of the name and sends the command line;
// for remote verbs, waits up to outcomeMs for them to run. A failure records
// what the user is told: that the instance did not take it, and why (a
// refusal's reason among them, or a socket path that a socket address cannot
// hold), or what became of the verbs.
LHandOffResult LSingleInstanceHandOff(int argc, const char* const* argv, const char* name,
                                      uint32_t outcomeMs = kLArgumentBlockOutcomeMs);
// The same for a socket path.
LHandOffResult LSingleInstanceHandOffToPath(int argc, const char* const* argv, const char* socketPath,
                                            uint32_t outcomeMs = kLArgumentBlockOutcomeMs);

// How long a start that did not get the instance lock waits for the holder's
// socket (the holder may still be starting) before giving up.
inline constexpr uint32_t kLInstanceSocketWaitMs = 10000;

// Takes the instance lock of the name without waiting: 0 taken (*lock holds
// it, close-on-exec), 1 another process holds it, 2 failed (the reason
// recorded).
int LTryInstanceLock(LUniqueFd* lock, const char* name);

// What a start of the program is.
enum class LStartRole {
    kInstance,    // this process holds the instance lock (*lock)
    kHandedOver,  // the running instance has the command line: end
    kFailed,      // neither (what the user is told recorded)
    kNotRunYet,   // its verbs wait in the instance, not yet run (what the user is told recorded)
};

// Takes the instance lock, or hands the command line to the instance that
// holds it, waiting up to waitMs for its socket to appear. Should the holder
// end meanwhile, this start tries the lock again.
LStartRole LBecomeInstanceOrHandOff(int argc, const char* const* argv, const char* name, LUniqueFd* lock,
                                    uint32_t waitMs = kLInstanceSocketWaitMs);
