// FTP upload wall time: the program's client and curl sending the same
// 200 MB file to the same pyftpdlib on 127.0.0.1, in turns. Each side logs
// on, stores the file and ends; "ratio" is ours over curl. The server is the
// one the FTP tests use, started here with a free port and a fresh folder.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/task_context.h"
#include "net/ftp_client.h"
#include "net/ftp_transfer.h"

namespace {

// The same credentials go to the server script on its command line and to both clients, so a
// change here reaches all three.
constexpr const char* kUser = "typist";
constexpr const char* kPassword = "bench-pass";
// 200 MiB, 209,715,200 bytes. World writes it in whole 1 MiB blocks (200 of them), so it must stay
// a multiple of the block size. Stored compares the uploaded size with this value exactly.
constexpr int64_t kFileBytes = 200LL * 1024 * 1024;
using Clock = std::chrono::steady_clock;

// Holds the temporary folder, the test file and the running server for one benchmark run. A
// non-empty error means setup stopped at that step and the benchmark skips. The destructor stops
// the server and removes everything it made.
struct World {
    std::string dir, root, file;
    LChildProcess server;
    int port = 0;
    std::string error;

    World() {
        char templ[] = "/tmp/vd-ftp-bench.XXXXXX";
        if (!mkdtemp(templ)) {
            error = "no temporary folder";
            return;
        }
        dir = templ;
        root = dir + "/root";
        file = dir + "/take.dct";
        // Both uploads land in this server root under fixed names, so the destructor can remove
        // them by name.
        mkdir(root.c_str(), 0700);
        // Dictation-like content that does not compress to nothing.
        std::vector<char> block(1 << 20);
        uint32_t seed = 5;
        std::ofstream out(file, std::ios::binary);
        for (int64_t done = 0; done < kFileBytes; done += static_cast<int64_t>(block.size())) {
            for (char& c : block) {
                // A linear congruential step with a fixed seed, keeping the top byte of each
                // state, so the file is the same on every run.
                seed = seed * 1664525u + 1013904223u;
                c = static_cast<char>(seed >> 24);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        out.close();
        // The source tree's resources folder is known at build time.
        const std::string script = std::string(VD_SOURCE_RESOURCES) + "/../tests/net/data/ftp_server.py";
        LChildOptions options;
        // Standard output is piped so the constructor can read the port the server announces.
        options.out = LChildStream::kPipe;
        options.err = LChildStream::kNull;
        // Debian's Python, which has the python3-pyftpdlib package.
        const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        // The server gets its root folder, the credentials and a path for its command log, in that
        // order.
        if (!server.Start({python, script, root, kUser, kPassword, dir + "/commands.log"}, options)) {
            error = server.Result().Text();
            return;
        }
        std::string seen;
        // Waits at most 30 s for the port. Each poll waits up to 200 ms, so the deadline is
        // checked at least five times a second.
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (port == 0 && Clock::now() < end) {
            pollfd entry{server.OutputFd(), POLLIN, 0};
            if (poll(&entry, 1, 200) <= 0) continue;
            char text[256];
            const ssize_t got = read(server.OutputFd(), text, sizeof text);
            // End of file or a read error means the server's output closed, so waiting longer
            // cannot help and port stays 0.
            if (got <= 0) break;
            seen.append(text, static_cast<size_t>(got));
            // The line may arrive in pieces, so text is collected and parsed only once a newline
            // follows the marker. The offset 9 is the length of "FTP PORT "; for example "FTP PORT
            // 40123\n" gives 40123.
            const size_t at = seen.find("FTP PORT ");
            if (at != std::string::npos && seen.find('\n', at) != std::string::npos)
                port = std::atoi(seen.c_str() + at + 9);
        }
        // Reached both when the output closed and when the 30 s passed.
        if (port == 0) error = "pyftpdlib did not start (python3-pyftpdlib installed?)";
    }
    ~World() {
        // Signals only a server that started and is still running, then gives it a bounded wait to
        // exit.
        if (server.Pid() > 0 && !server.HasEnded()) {
            kill(server.Pid(), SIGTERM);
            server.Wait(nullptr, 5000);
        }
        // Files go first because rmdir removes only empty folders. Unlinking a file that was never
        // made simply fails.
        unlink(file.c_str());
        unlink((root + "/ours.dct").c_str());
        unlink((root + "/curl.dct").c_str());
        unlink((dir + "/commands.log").c_str());
        rmdir(root.c_str());
        rmdir(dir.c_str());
    }
    // The stored file has the whole size.
    bool Stored(const char* name) const {
        struct stat info = {};
        // Only a file of the exact full size counts, so a cut-off upload fails the run.
        return stat((root + "/" + name).c_str(), &info) == 0 && info.st_size == kFileBytes;
    }
};

// The timed span covers log-on, the store and closing the socket. It succeeds only if the call
// returns 0 and the server holds the whole file.
bool OursUpload(World& world) {
    LDefaultTaskContext task;
    LFtpConnection connection;
    const std::string host = "127.0.0.1:" + std::to_string(world.port);
    if (LFtpLogOn(task, connection, host.c_str(), kUser, kPassword, false, false) != 0) return false;
    char error[kLTextBufferSize];
    const int result = LFtpUploadFile(task, connection, "ours.dct", world.file.c_str(), error, false);
    // The socket is closed on success and on failure alike, before the size check.
    connection.socket.Close();
    return result == 0 && world.Stored("ours.dct");
}

bool CurlUpload(World& world) {
    LChildProcess curl;
    const std::string url = "ftp://127.0.0.1:" + std::to_string(world.port) + "/curl.dct";
    if (!curl.Start({"curl", "-s", "-S", "--user", std::string(kUser) + ":" + kPassword, "-T", world.file, url}))
        return false;
    // Fails if the wait does not return 0 within its limit, if curl exits non-zero, or if the
    // stored size is wrong.
    return curl.Wait(nullptr, 600000) == 0 && curl.ExitCode() == 0 && world.Stored("curl.dct");
}

void BM_FtpUpload200MB(benchmark::State& state) {
    World world;
    if (!world.error.empty()) {
        state.SkipWithError(world.error.c_str());
        return;
    }
    double ours = 0, curl = 0;
    // Each round runs curl first, then ours, with mid between them. Times are added only after
    // both succeed, and any failure ends the benchmark.
    for (auto _ : state) {
        auto t = Clock::now();
        if (!CurlUpload(world)) {
            state.SkipWithError("curl's upload failed");
            return;
        }
        const auto mid = Clock::now();
        if (!OursUpload(world)) {
            state.SkipWithError("our upload failed");
            return;
        }
        curl += std::chrono::duration<double>(mid - t).count();
        ours += std::chrono::duration<double>(Clock::now() - mid).count();
    }
    // n is 5 when every round succeeds, because registration fixes the iteration count.
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["curl_s"] = curl / n;
    // A ratio of the totals equals the ratio of the means. For example, 10 s ours against 8 s curl
    // gives 1.25, and above 1 means ours is slower. The guard avoids dividing by zero.
    state.counters["ratio"] = curl > 0 ? ours / curl : 0;
}

}  // namespace

// Real time is used because the work happens in curl and the server, outside this thread's CPU
// time.
BENCHMARK(BM_FtpUpload200MB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
