// The single-instance hand-off of the main window: the argument block a
// second start of the program sends over the instance socket, the listener
// whose connection threads receive it, and the sending side.
//
// A second start connects to the socket of the name "Vantrel", sends its
// command line as one fixed-size argument block, waits for the one-byte
// acknowledgement and ends. In the running instance each accepted
// connection gets a connection thread that receives one whole block within
// kLArgumentBlockReadMs, makes it safe (count within 0..128, every slot
// terminated), queues it to the main thread, where the installed argument
// dispatch runs it, and then acknowledges it. A partial block is never
// dispatched; a sender that gets no acknowledgement reports a failure, so no
// command line is lost while its sender believes it delivered.
//
// The connection then stays open until the main thread has run the command
// line. One that failed there (a verb's failure, or dropped unrun) is
// answered with kLArgumentBlockFailed and the reply text before the close; a
// close alone means it ran. A sender of remote verbs waits for that at most
// kLArgumentBlockOutcomeMs (a box the instance shows may hold the line back)
// and ends with 1 on a failure, so a script learns that "-dictcreate" made
// nothing; files to open, the survey switch and "-exit" are only handed
// over.
//
// The listener is started and stopped on the main thread; connection threads
// only receive and queue; the dispatch runs on the main thread.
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
// How long it then waits for the acknowledgement.
inline constexpr uint32_t kLArgumentBlockAckMs = 10000;
// The byte that acknowledges a queued block.
inline constexpr uint8_t kLArgumentBlockAck = 0x06;
// The byte after the acknowledgement that says the command line failed; the
// reply text follows it up to the close.
inline constexpr uint8_t kLArgumentBlockFailed = 0x15;
// The one argument that asks for the scheduled survey.
inline constexpr const char* kLSurveyScheduleSwitch = "-surveysched";
// The mark a scheduled launch puts before its own argument.
inline constexpr const char* kLScheduledLaunchSwitch = "-scheduled_launch";
// The longest reply text sent back.
inline constexpr std::size_t kLArgumentReplyBytes = 8191;
// How long a second start with arguments waits for the command line to run.
inline constexpr uint32_t kLArgumentBlockOutcomeMs = 30000;

// What became of a command line on the main thread.
struct LArgumentOutcome {
    bool failed = false;
    std::string reply;  // why, when it failed
};
// Called at most once, on the main thread, when the command line has run or
// has been dropped; dropped uncalled, the sender learns that it ran.
using LArgumentDone = std::function<void(const LArgumentOutcome&)>;

// The main window's argument dispatch, installed on the main thread; it runs
// on the main thread for every block received. Without one, blocks are
// dropped.
using LArgumentDispatch = std::function<void(const LArgumentBlock&)>;
void LSetArgumentDispatch(LArgumentDispatch dispatch);
// The same for a dispatch that says what became of each block.
using LArgumentDispatchWithOutcome = std::function<void(const LArgumentBlock&, LArgumentDone)>;
void LSetArgumentDispatchWithOutcome(LArgumentDispatchWithOutcome dispatch);

// A connection of the instance socket: receives one block and queues it to
// the main thread.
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
};

// Connects to the instance socket of the name and sends the command line. A
// failure records what the user is told: that the instance did not take it,
// and why.
LHandOffResult LSingleInstanceHandOff(int argc, const char* const* argv, const char* name);
// The same for a socket path.
LHandOffResult LSingleInstanceHandOffToPath(int argc, const char* const* argv, const char* socketPath);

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
};

// Takes the instance lock, or hands the command line to the instance that
// holds it, waiting up to waitMs for its socket to appear. Should the holder
// end meanwhile, this start tries the lock again.
LStartRole LBecomeInstanceOrHandOff(int argc, const char* const* argv, const char* name, LUniqueFd* lock,
                                    uint32_t waitMs = kLInstanceSocketWaitMs);
