// Drives a worker process's task context with arbitrary reports (texts of any
// bytes and length, progress values of any bits, status lines in and out of
// range, results, heartbeats, a clock that jumps) and reads the record stream
// it writes back as a parent would: every record must be whole and say
// exactly what was reported, in order; progress and heartbeats may only be
// left out where their spacing allows.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/worker_process.h"

namespace {

class ClockedContext : public LWorkerProcessTaskContext {
public:
    ClockedContext(int out, int in)
        : LWorkerProcessTaskContext(out, in) {}
    uint32_t now = 0;

protected:
    uint32_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
};

// What a record must be: its type byte and the bytes after it.
struct Expected {
    std::uint8_t type;
    std::string body;
    bool optional;  // a progress below 1.0 or a heartbeat that spacing may drop
};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : m_p(data),
          m_end(data + size) {}
    bool More() const { return m_p < m_end; }
    std::uint8_t Byte() { return m_p < m_end ? *m_p++ : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::string Bytes(std::size_t n) {
        const std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(m_end - m_p));
        std::string s(reinterpret_cast<const char*>(m_p), k);
        m_p += k;
        return s;
    }

private:
    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
};

std::string Le16(std::size_t n) {
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int out = memfd_create("records", MFD_CLOEXEC);
    int input[2];
    if (out < 0 || pipe(input) != 0) std::abort();
    std::vector<Expected> expected;
    {
        ClockedContext context(out, input[0]);
        Input in(data, size);
        while (in.More()) {
            const std::uint8_t op = in.Byte();
            switch (op % 10) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // A text of up to 2 x 65535 bytes: the input's bytes repeated.
                const std::size_t length = static_cast<std::size_t>(in.U16()) * (op & 0x80 ? 2 : 1);
                std::string piece = in.Bytes(64);
                if (piece.empty()) piece = "x";
                std::string text;
                while (text.size() < length)
                    text += piece;
                text.resize(length);
                const int line = static_cast<int>(op % 10) - 1 + (op & 0x40 ? 3 : 0);  // -1 the message
                if (line < 0)
                    context.ReportMessage(text.c_str());
                else
                    context.SetStatusText(text.c_str(), line);
                const std::string kept = std::string(text.c_str()).substr(0, 65535);
                if (line < 0)
                    expected.push_back({kLWorkerRecordMessage, Le16(kept.size()) + kept, false});
                else if (line <= 2)
                    expected.push_back(
                        {static_cast<std::uint8_t>(kLWorkerRecordStatusLine0 + line), Le16(kept.size()) + kept, false});
                break;
            }
            case 4: {
                const std::string bits = in.Bytes(8) + std::string(8, '\0');
                double fraction;
                std::memcpy(&fraction, bits.data(), sizeof fraction);
                context.SetProgress(fraction);
                std::string body(8, '\0');
                std::uint64_t raw;
                std::memcpy(&raw, &fraction, sizeof raw);
                for (int i = 0; i < 8; ++i)
                    body[i] = static_cast<char>(raw >> (8 * i));
                expected.push_back({kLWorkerRecordProgress, body, !(fraction >= 1.0)});
                break;
            }
            case 5:
                context.NotifyCode4();
                expected.push_back({kLWorkerRecordNotify4, "", false});
                break;
            case 6:
                context.NotifyCode5();
                expected.push_back({kLWorkerRecordNotify5, "", false});
                break;
            case 7:
                if (context.IsCancelled()) std::abort();  // nothing was sent on its input
                expected.push_back({kLWorkerRecordHeartbeat, "", true});
                break;
            case 8: context.now += in.U16(); break;
            case 9: {
                // A result ends the stream: its length is not written.
                const int kind = in.Byte() % 3;
                const std::string bytes = in.Bytes(in.U16());
                context.WriteResult(kind, bytes.data(), bytes.size());
                std::uint8_t type = kLWorkerRecordOtherResult;
                if (kind == 0) type = kLWorkerRecordResult;
                if (kind == 1) type = kLWorkerRecordResultFlag;
                expected.push_back({type, kind == 1 ? "" : bytes, false});
                while (in.More())
                    in.Byte();
                break;
            }
            }
        }
        if (!context.OutputOk()) std::abort();
    }
    struct stat info = {};
    if (fstat(out, &info) != 0) std::abort();
    std::string stream(static_cast<std::size_t>(info.st_size), '\0');
    if (pread(out, stream.data(), stream.size(), 0) != static_cast<ssize_t>(stream.size())) std::abort();
    close(out);
    close(input[0]);
    close(input[1]);

    // The parent's reading: each record whole, in order.
    std::size_t at = 0;
    bool firstHeartbeat = true;
    for (const Expected& e : expected) {
        const bool present = at < stream.size() && static_cast<std::uint8_t>(stream[at]) == e.type &&
                             stream.compare(at + 1, e.body.size(), e.body) == 0;
        // The first heartbeat always goes out.
        if (e.type == kLWorkerRecordHeartbeat && firstHeartbeat && !present) std::abort();
        if (e.type == kLWorkerRecordHeartbeat) firstHeartbeat = false;
        if (!present) {
            if (!e.optional) std::abort();
            continue;
        }
        at += 1 + e.body.size();
    }
    if (at != stream.size()) std::abort();
    return 0;
}
