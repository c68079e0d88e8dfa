// Reads arbitrary bytes as what an FTP server answers on its control
// connection, reply after reply, and reads each reply as the client would
// for PASV (227), PWD (257), SIZE (213) and FEAT; the first byte chooses how
// the bytes are split into reads. Nothing may crash, read out of bounds or
// grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/result.h"
#include "foundation/task_context.h"
#include "net/ftp_control.h"
#include "net/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    LMemoryReplySource source(data + 1, size - 1, data[0] + 1);
    LDefaultTaskContext task;
    for (int reply = 0; reply < 64; ++reply) {
        LReplyReader reader(source, "ftp.example.com", kLNoTimeLimit);
        int code = 0;
        std::string text;
        LStringListTemplate<char> lines;
        if (LFtpReadReplyFrom(task, reader, &code, &text, &lines) != kLDone) break;
        char address[kLTextBufferSize];
        LFtpParsePassiveReply(text, address);
        char folder[kLTextBufferSize];
        LFtpParseQuotedFolder(text.c_str(), folder);
        uint64_t remoteSize = 0;
        LFtpParseSizeReply(text.c_str(), &remoteSize);
        LFtpFeatureBits(lines);
    }
    return 0;
}
