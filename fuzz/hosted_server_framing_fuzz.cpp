// Reads arbitrary bytes as the hosted dictation server's side of an
// exchange, through the client's framing: the reply is read to its closing
// element, parsed, and when it announces a file the announced bytes are read
// from what follows. The first byte chooses how the bytes are split into
// reads. Nothing may crash, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "foundation/result.h"
#include "foundation/task_context.h"
#include "net/hosted_server_client.h"
#include "net/line_reader.h"
#include "net/wait_deadline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    LMemoryReplySource source(data + 1, size - 1, data[0] + 1);
    LDefaultTaskContext task;
    LDelegateConnection connection;
    LDelegateRequest request("/sdk-fuzz", 0);
    // Announced files are allocated whole; keep them within the fuzzer's
    // memory limit.
    request.maxFileSize = 1 << 20;
    const LWaitDeadline deadline(kLNoTimeLimit);
    LStringLongTemplate<char> reply;
    if (LDelegateReceiveReplyText(task, source, "delegate.example.com", connection, deadline, request, reply) != kLDone)
        return 0;
    if (LDelegateParseReply(task, request, reply) != kLDone) return 0;
    if (request.downloadedFile.size > 0)
        LDelegateReceiveFileData(task, source, "delegate.example.com", connection, request.downloadedFile);
    return 0;
}
