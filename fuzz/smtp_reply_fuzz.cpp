// Reads arbitrary bytes as what a mail server answers, reply after reply, as
// the client reads them (ordinary replies and the answer to EHLO), with the
// first byte choosing how the bytes are split into reads: nothing may crash,
// read out of bounds or grow without bound.
#include <cstddef>
#include <cstdint>

#include "foundation/task_context.h"
#include "net/line_reader.h"
#include "net/smtp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    LMemoryReplySource source(data + 1, size - 1, data[0] + 1);
    LDefaultTaskContext task;
    for (int reply = 0; reply < 64; ++reply) {
        LReplyReader reader(source, "smtp.example.com", kLNoTimeLimit);
        int code = 0;
        bool starttls = false;
        LStringLongTemplate<char> text;
        const int result = (reply % 2 == 0) ? LSmtpReadReplyFrom(task, reader, &code, &text, nullptr)
                                            : LSmtpReadReplyFrom(task, reader, &code, nullptr, &starttls);
        if (result != 0) break;
    }
    return 0;
}
