// Reads arbitrary bytes as the head of an HTTP reply (status line, then the
// header lines, read once as for a redirect and once as for a download), as
// the download client reads it; the first byte chooses how the bytes are
// split into reads. Nothing may crash, read out of bounds or grow without
// bound.
#include <cstddef>
#include <cstdint>

#include "foundation/result.h"
#include "foundation/task_context.h"
#include "net/http_client.h"
#include "net/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    LDefaultTaskContext task;
    for (bool redirect : {true, false}) {
        LMemoryReplySource source(data + 1, size - 1, data[0] + 1);
        LReplyReader reader(source, "www.example.com", kLNoTimeLimit);
        LStringLongTemplate<char> status;
        int code = 0;
        if (LHttpReadStatusLine(task, reader, status, &code) != kLDone) return 0;
        LHttpHeaders headers;
        LHttpReadHeaders(task, reader, kLNoTimeLimit, redirect, headers);
        if (headers.hasLocation) {
            LStringLongTemplate<char> target;
            LUrlResolveRelative(target, "http://www.example.com/a/b/file.bin", headers.location.c_str());
        }
    }
    return 0;
}
