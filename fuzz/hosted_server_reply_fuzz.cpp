// Reads arbitrary bytes as a reply of the hosted dictation server, as the
// exchange does after receiving it, and runs every reply reader over the
// result: nothing may crash, read out of bounds or allocate without bound,
// whatever the server sends.
#include <cstddef>
#include <cstdint>

#include "foundation/task_context.h"
#include "net/hosted_server_client.h"
#include "net/hosted_server_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LStringLongTemplate<char> reply;
    reply.AppendBytes(data, size);
    reply.Terminate();

    LDelegateServerDetailsRequest request;
    // Announced files are allocated whole; keep them within the fuzzer's
    // memory limit.
    request.maxFileSize = 1 << 20;
    LDefaultTaskContext task;
    LDelegateParseReply(task, request, reply);

    LDelegateServerDetails details;
    request.Parse(details);
    LDelegateId id;
    LStringLongTemplate<char> session;
    LDelegateParseSessionId(request, session);
    LVector<LDelegateUserDetails> users;
    LDelegateParseUserDetails(request, users);
    LVector<LDelegateTranscript> transcripts;
    LDelegateParseTranscriptList(request, transcripts);
    LStringLongTemplate<char> text;
    request.FormatError("\n\n", text);

    LDelegateDictCreateRequest create;
    create.maxFileSize = 1 << 20;
    LDelegateParseReply(task, create, reply);
    create.ParseRecordingId(id);
    return 0;
}
