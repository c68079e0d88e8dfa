#include "app/main/instance_hand_off.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <cstring>
#include <vector>

#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"

namespace {

// Only the main thread touches it.
LArgumentDispatch& Dispatch() {
    static LArgumentDispatch dispatch;
    return dispatch;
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
    if (Dispatch()) Dispatch()(offer->block, answer);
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
    LPipeClient::SendAll(Fd(), &answer, 1, kLArgumentBlockReadMs);
}

LResult LStartInstanceListener(LMainWindowPipeListener& listener, const char* name) {
    char path[260];
    if (!LPipeSocketPath(path, name)) return LFailText("No folder could be found for the program's instance socket.");
    listener.StopAndWait();
    listener.SetSocketPath(path);
    if (listener.StartListening(kLThreadPriorityWorker) != kLDone) return listener.Result().Raise();
    return kLDone;
}

LHandOffResult LSingleInstanceHandOffToPath(int argc, const char* const* argv, const char* socketPath) {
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
    close(fd);
    if (taken && answer != kLArgumentBlockAck) {
        LFailText(RefusalText(answer));
        taken = false;
    }
    if (!taken) {
        LFailF("Vantrel Dictate is already running but did not take the command line.\n%s", LFailureText());
        return LHandOffResult::kFailed;
    }
    return LHandOffResult::kHandedOver;
}

LHandOffResult LSingleInstanceHandOff(int argc, const char* const* argv, const char* name) {
    char path[260];
    if (!LPipeSocketPath(path, name)) return LHandOffResult::kNoInstance;
    return LSingleInstanceHandOffToPath(argc, argv, path);
}

int LTryInstanceLock(LUniqueFd* lock, const char* name) {
    char folder[260];
    char path[260];
    if (!LGetSocketFolder(folder) || LFormatToBufferN(path, sizeof path, "%s/.lock.%s", folder, name) >= sizeof path)
        return LFailText("No folder could be found for the program's instance lock.");
    LUniqueFd fd(open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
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
        case LHandOffResult::kNoInstance: break;  // the holder is still starting
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            LFailText("Vantrel Dictate is starting in another window but does not answer.");
            return LStartRole::kFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
