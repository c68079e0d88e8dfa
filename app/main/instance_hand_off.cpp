#include "app/main/instance_hand_off.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <cstring>
#include <vector>

#include "foundation/formatter.h"
#include "foundation/result.h"
#include "platform/eventloop/main_queue.h"

namespace {

// Only the main thread touches it.
LArgumentDispatch& Dispatch() {
    static LArgumentDispatch dispatch;
    return dispatch;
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
    auto block = std::make_shared<LArgumentBlock>();
    LParseArgumentBlock(bytes.data(), bytes.size(), block.get());
    const bool queued = vd::eventloop::PostToMainThread([block] {
        if (Dispatch()) Dispatch()(*block);
    });
    // The sender reports success only on this byte; a block that could not
    // be queued gets none, and its sender says so.
    if (!queued) return;
    const uint8_t ack = kLArgumentBlockAck;
    LPipeClient::SendAll(Fd(), &ack, 1, kLArgumentBlockReadMs);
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
    const int fd = LPipeClient::ConnectPath(socketPath);
    if (fd < 0) return LHandOffResult::kNoInstance;
    LArgumentBlock block;
    LMakeArgumentBlock(&block, argc, argv);
    std::vector<uint8_t> bytes(kLArgumentBlockBytes);
    LWriteArgumentBlock(block, bytes.data());
    // Handed over only once the instance has queued the block and said so.
    uint8_t answer = 0;
    bool taken = LPipeClient::SendAll(fd, bytes.data(), bytes.size(), kLArgumentBlockSendMs) == kLDone &&
                 LPipeClient::ReceiveAll(fd, &answer, 1, kLArgumentBlockAckMs) == kLDone;
    close(fd);
    if (taken && answer != kLArgumentBlockAck) {
        LFailText("The other instance gave an answer this version does not know.");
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
