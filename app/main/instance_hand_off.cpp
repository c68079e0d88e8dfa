#include "app/main/instance_hand_off.h"

#include <unistd.h>

#include <cstring>

#include "foundation/formatter.h"
#include "platform/eventloop/main_queue.h"

namespace {

// Only the main thread touches it.
LArgumentDispatch& Dispatch()
{
    static LArgumentDispatch dispatch;
    return dispatch;
}

}  // namespace

void LMakeArgumentBlock(LArgumentBlock* block, int argc, const char* const* argv)
{
    *block = LArgumentBlock{};
    const int count = argc < 0 ? 0 : (argc > kLArgumentBlockSlots ? kLArgumentBlockSlots : argc);
    block->count = count;
    for (int i = 0; i < count; ++i) LCopyToBufferN(block->args[i], kLArgumentSlotSize, argv[i] ? argv[i] : "");
}

void LSanitizeArgumentBlock(LArgumentBlock* block)
{
    if (block->count < 0) block->count = 0;
    if (block->count > kLArgumentBlockSlots) block->count = kLArgumentBlockSlots;
    for (auto& slot : block->args) slot[kLArgumentSlotSize - 1] = 0;
}

void LSetArgumentDispatch(LArgumentDispatch dispatch)
{
    Dispatch() = std::move(dispatch);
}

LMainWindowPipeListenerThread::LMainWindowPipeListenerThread(int fd) : LPipeConnectionThread(fd, "LPipeConnection") {}

void LMainWindowPipeListenerThread::Run()
{
    auto block = std::make_shared<LArgumentBlock>();
    if (ReceiveAll(block.get(), sizeof *block, kLArgumentBlockReadMs) != 0) return;
    LSanitizeArgumentBlock(block.get());
    vd::eventloop::PostToMainThread([block] {
        if (Dispatch()) Dispatch()(*block);
    });
}

int LStartInstanceListener(LMainWindowPipeListener& listener, const char* name, std::string* message)
{
    char path[260];
    if (!LPipeSocketPath(path, name)) {
        if (message) *message = "No folder could be found for the program's instance socket.";
        return 2;
    }
    listener.StopAndWait();
    listener.SetSocketPath(path);
    if (listener.StartListening(kLThreadPriorityWorker) != 0) {
        if (message) *message = listener.Message();
        return 2;
    }
    return 0;
}

LHandOffResult LSingleInstanceHandOffToPath(int argc, const char* const* argv, const char* socketPath,
                                            std::string* message)
{
    const int fd = LPipeClient::ConnectPath(socketPath);
    if (fd < 0) return LHandOffResult::kNoInstance;
    LArgumentBlock block;
    LMakeArgumentBlock(&block, argc, argv);
    const int sent = LPipeClient::SendAll(fd, &block, sizeof block, kLArgumentBlockSendMs);
    close(fd);
    if (sent != 0) {
        if (message) *message = "Vantrel Dictate is already running but did not take the command line.";
        return LHandOffResult::kFailed;
    }
    return LHandOffResult::kHandedOver;
}

LHandOffResult LSingleInstanceHandOff(int argc, const char* const* argv, const char* name, std::string* message)
{
    char path[260];
    if (!LPipeSocketPath(path, name)) return LHandOffResult::kNoInstance;
    return LSingleInstanceHandOffToPath(argc, argv, path, message);
}
