#include "app/main/instance_hand_off.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/formatter.h"
#include "foundation/poll_set.h"
#include "foundation/result.h"
#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"
#include "foundation/regular_file.h"

namespace {

// Only the main thread touches it.
LArgumentDispatch& Dispatch() {
    static LArgumentDispatch dispatch;
    return dispatch;
}

// The connection's way back to its sender once the command line has run:
// its own descriptor, so the connection thread may end meanwhile (without
// one, the sender hears only that the line was taken). Nothing is sent
// unless the block was acknowledged; the last holder closes, which without
// an outcome sent first tells the sender the line did not run.
class OutcomeChannel {
public:
    explicit OutcomeChannel(int fd)
        : m_fd(fd) {}
    ~OutcomeChannel() {
        if (m_fd >= 0) close(m_fd);
    }
    OutcomeChannel(const OutcomeChannel&) = delete;
    OutcomeChannel& operator=(const OutcomeChannel&) = delete;

    // Acknowledges on the connection's descriptor.
    void Acknowledge(int connection) {
        std::lock_guard<std::mutex> lock(m_lock);
        const uint8_t ack = kLArgumentBlockAck;
        m_acknowledged = LPipeClient::SendAll(connection, &ack, 1, kLArgumentBlockReadMs) == kLDone;
        // A quick line may have run before its acknowledgement was out.
        if (m_acknowledged && !m_outcome.empty()) SendOutcome();
    }
    // Main thread: what became of the line, after the acknowledgement; the
    // socket takes it at once (it is short), else it is let go.
    void Finish(const LArgumentOutcome& outcome) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (outcome.failed) {
            m_outcome.assign(1, static_cast<char>(kLArgumentBlockFailed));
            if (!outcome.ending) m_outcome += outcome.reply.substr(0, kLArgumentReplyBytes);
        } else {
            m_outcome.assign(1, static_cast<char>(kLArgumentBlockRan));
        }
        if (m_acknowledged) SendOutcome();
    }

private:
    void SendOutcome() {
        if (m_fd < 0) return;
        // A sender that only handed its line over has gone: nothing to tell.
        (void)send(m_fd, m_outcome.data(), m_outcome.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        close(m_fd);
        m_fd = -1;
    }

    std::mutex m_lock;
    int m_fd;
    bool m_acknowledged = false;
    std::string m_outcome;
};

// A command line of remote verbs ("-dictcreate" and the like): its sender
// waits to learn whether it ran. Files to open, the start's own switches
// (a scheduled launch's survey, say) and "-exit" alone (whose run ends with
// the window, after any question it asks) are only handed over. The start's
// switches and "-exit" are judged alike wherever they stand: the line's
// first argument that is none of them tells, so verbs after "-exit" are
// waited for as verbs before it are.
bool WantsOutcome(int argc, const char* const* argv) {
    int first = 1;
    while (first < argc && argv[first] && (LIsStartSwitch(argv[first]) || std::strcmp(argv[first], "-exit") == 0))
        ++first;
    return first < argc && argv[first] && argv[first][0] == '-';
}

// What a sender of verbs learns after the acknowledgement.
enum class VerbsOutcome { kRan, kFailed, kEnded, kStillWaiting };

// Reads what follows the acknowledgement within waitMs; a failure's reply
// into *reply.
VerbsOutcome ReceiveOutcome(int fd, uint32_t waitMs, std::string* reply) {
    pollfd first = {fd, POLLIN, 0};
    const int ready = LPollRetrying(&first, 1, static_cast<int>(waitMs));
    if (ready == 0) return VerbsOutcome::kStillWaiting;
    if (ready < 0) {
        LFailErrno("Cannot wait for the other instance", nullptr);
        reply->assign(LFailureText());
        return VerbsOutcome::kFailed;
    }
    uint8_t byte = 0;
    ssize_t got = -1;
    do {
        got = recv(fd, &byte, 1, 0);
    } while (got < 0 && errno == EINTR);
    // Closed (or reset) without a word: the instance ended first.
    if (got <= 0) return VerbsOutcome::kEnded;
    if (byte == kLArgumentBlockRan) return VerbsOutcome::kRan;
    if (byte != kLArgumentBlockFailed) {
        reply->assign("The other instance gave an answer this version does not know.");
        return VerbsOutcome::kFailed;
    }
    char buffer[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLArgumentBlockReadMs);
    while (reply->size() < kLArgumentReplyBytes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || LPollRetrying(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply->append(buffer, static_cast<size_t>(n));
    }
    // A failure without a reply: the instance let the line go as it ended.
    return reply->empty() ? VerbsOutcome::kEnded : VerbsOutcome::kFailed;
}

// A received block on its way to the main thread's decision. The connection
// thread and the main thread share it; whichever comes first settles who
// owns the decision: the main thread takes it, or the connection withdraws
// it (it gave up waiting), and the other side then leaves it alone.
struct Offer {
    enum : int { kOffered, kTaken, kWithdrawn };

    LArgumentBlock block;
    std::atomic<int> state{kOffered};
    std::atomic<uint8_t> answer{kLArgumentBlockNotTaken};
    LSignalObject answered;
    LArgumentDone done;  // what became of a queued line, back to its sender
};

// Main thread.
void DecideOffer(const std::shared_ptr<Offer>& offer) {
    int state = Offer::kOffered;
    if (!offer->state.compare_exchange_strong(state, Offer::kTaken, std::memory_order_acq_rel)) return;
    bool given = false;
    const LArgumentAnswer answer = [&offer, &given](uint8_t byte) {
        if (given) return;
        given = true;
        offer->answer.store(byte, std::memory_order_release);
        offer->answered.Set();
    };
    if (Dispatch()) Dispatch()(offer->block, answer, offer->done);
    answer(kLArgumentBlockNotTaken);  // no dispatch, or one that said nothing
}

// What a refusal tells the user.
const char* RefusalText(uint8_t answer) {
    switch (answer) {
    case kLArgumentBlockNotTaken:
        return "It is starting or closing and takes no command lines now; start it again in a moment.";
    case kLArgumentBlockQueueFull:
        return "Too many command lines already wait for their turn there (a window of it may be waiting for "
               "an answer); start it again once they have run.";
    case kLArgumentBlockNoAnswer: return "It did not answer in time; start it again in a moment.";
    default: return "The other instance gave an answer this version does not know.";
    }
}

}  // namespace

void LSetArgumentDispatch(LArgumentDispatch dispatch) {
    Dispatch() = std::move(dispatch);
}

LMainWindowPipeListenerThread::LMainWindowPipeListenerThread(int fd)
    : LPipeConnectionThread(fd, "LPipeConnection") {}

void LMainWindowPipeListenerThread::Run() {
    std::vector<uint8_t> bytes(kLArgumentBlockBytes);
    if (ReceiveAll(bytes.data(), bytes.size(), kLArgumentBlockReadMs) != kLDone) return;
    auto offer = std::make_shared<Offer>();
    LParseArgumentBlock(bytes.data(), bytes.size(), &offer->block);
    // What becomes of a queued line is told on a descriptor of its own, so
    // this thread may end before the line's turn comes.
    auto channel = std::make_shared<OutcomeChannel>(fcntl(Fd(), F_DUPFD_CLOEXEC, 0));
    offer->done = [channel](const LArgumentOutcome& outcome) { channel->Finish(outcome); };
    uint8_t answer = kLArgumentBlockNoAnswer;
    if (vd::eventloop::PostToMainThread([offer] { DecideOffer(offer); })) {
        const LResult waited = WaitSignal(offer->answered, kLArgumentBlockAnswerMs);
        int state = Offer::kOffered;
        if (waited == kLDone) {
            answer = offer->answer.load(std::memory_order_acquire);
        } else if (offer->state.compare_exchange_strong(state, Offer::kWithdrawn, std::memory_order_acq_rel)) {
            // The main thread will not take it now: the instance is ending,
            // or its main thread is held up.
            answer = waited == kLCancelled ? kLArgumentBlockNotTaken : kLArgumentBlockNoAnswer;
        } else if (offer->answered.Wait(static_cast<int>(kLArgumentBlockAnswerMs))) {
            // Taken just now: the answer comes before the line runs.
            answer = offer->answer.load(std::memory_order_acquire);
        } else {
            return;  // no answer at all: the sender reports that
        }
    }
    // The sender reports success only on the acknowledgement.
    if (answer == kLArgumentBlockAck)
        channel->Acknowledge(Fd());
    else
        LPipeClient::SendAll(Fd(), &answer, 1, kLArgumentBlockReadMs);
}

LResult LStartInstanceListener(LMainWindowPipeListener& listener, const char* name) {
    char path[260];
    if (!LPipeSocketPath(path, name)) return kLFailed;  // the reason recorded
    listener.StopAndWait();
    listener.SetSocketPath(path);
    if (listener.StartListening(kLThreadPriorityWorker) != kLDone) return listener.Result().Raise();
    return kLDone;
}

LHandOffResult LSingleInstanceHandOffToPath(int argc, const char* const* argv, const char* socketPath,
                                            uint32_t outcomeMs) {
    // The block is ready before the connection is made: the instance may
    // close a connection that stays silent while others wait.
    LArgumentBlock block;
    LMakeArgumentBlock(&block, argc, argv);
    std::vector<uint8_t> bytes(kLArgumentBlockBytes);
    LWriteArgumentBlock(block, bytes.data());
    const int fd = LPipeClient::ConnectPath(socketPath);
    if (fd < 0) return LHandOffResult::kNoInstance;
    // Handed over only once the instance has queued the block and said so.
    uint8_t answer = 0;
    bool taken = LPipeClient::SendAll(fd, bytes.data(), bytes.size(), kLArgumentBlockSendMs) == kLDone &&
                 LPipeClient::ReceiveAll(fd, &answer, 1, kLArgumentBlockAckMs) == kLDone;
    if (taken && answer != kLArgumentBlockAck) {
        LFailText(RefusalText(answer));
        taken = false;
    }
    if (!taken) {
        close(fd);
        LFailF("Vantrel Dictate is already running but did not take the command line.\n%s", LFailureText());
        return LHandOffResult::kFailed;
    }
    // A command line of verbs: whether it then ran.
    std::string reply;
    const VerbsOutcome outcome = WantsOutcome(argc, argv) ? ReceiveOutcome(fd, outcomeMs, &reply) : VerbsOutcome::kRan;
    close(fd);
    switch (outcome) {
    case VerbsOutcome::kRan: return LHandOffResult::kHandedOver;
    case VerbsOutcome::kFailed:
        LFailF("Vantrel Dictate could not carry out the command line.\n%s", reply);
        return LHandOffResult::kFailed;
    case VerbsOutcome::kEnded:
        LFailText("The running Vantrel Dictate ended without carrying out the command line.");
        return LHandOffResult::kFailed;
    case VerbsOutcome::kStillWaiting:
        LFailText("The command line is queued behind a window of the running Vantrel Dictate and has not run yet; "
                  "it runs once that window has closed.");
        return LHandOffResult::kNotRunYet;
    }
    return LHandOffResult::kFailed;
}

LHandOffResult LSingleInstanceHandOff(int argc, const char* const* argv, const char* name, uint32_t outcomeMs) {
    char path[260];
    if (!LPipeSocketPath(path, name)) {
        // The instance cannot listen there either: waiting for it would
        // only end in "does not answer" without the reason.
        LFailF("Vantrel Dictate is already running but did not take the command line.\n%s", LFailureText());
        return LHandOffResult::kFailed;
    }
    return LSingleInstanceHandOffToPath(argc, argv, path, outcomeMs);
}

int LTryInstanceLock(LUniqueFd* lock, const char* name) {
    char folder[260];
    char path[260];
    if (!LGetSocketFolder(folder) || LFormatToBufferN(path, sizeof path, "%s/.lock.%s", folder, name) >= sizeof path)
        return LFailText("No folder could be found for the program's instance lock.");
    LUniqueFd fd(LOpenRegularFile(path, O_RDWR | O_CREAT | O_NOFOLLOW));
    if (!fd) return LFailErrno("Cannot open the instance lock", path);
    while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return 1;
        return LFailErrno("Cannot lock the instance lock", path);
    }
    *lock = std::move(fd);
    return kLDone;
}

LStartRole LBecomeInstanceOrHandOff(int argc, const char* const* argv, const char* name, LUniqueFd* lock,
                                    uint32_t waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const int taken = LTryInstanceLock(lock, name);
        if (taken == kLDone) return LStartRole::kInstance;
        if (taken == kLFailed) return LStartRole::kFailed;
        switch (LSingleInstanceHandOff(argc, argv, name)) {
        case LHandOffResult::kHandedOver: return LStartRole::kHandedOver;
        case LHandOffResult::kFailed: return LStartRole::kFailed;
        case LHandOffResult::kNotRunYet: return LStartRole::kNotRunYet;
        case LHandOffResult::kNoInstance: break;  // the holder is still starting
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            LFailText("Vantrel Dictate is starting in another window but does not answer.");
            return LStartRole::kFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool LIsStartSwitch(const char* arg) {
    for (const char* own : kLStartSwitches)
        if (std::strcmp(arg, own) == 0) return true;
    return false;
}
