#include "foundation/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "foundation/file_ops.h"
#include "foundation/standard_folders.h"

namespace {

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

constexpr off_t kRollOverSize = 2 * 1024 * 1024;

std::string DefaultPath() {
    char folder[kLPathSize];
    LGetCachesFolder(folder);
    char path[kLPathSize];
    LPathJoin(path, folder, "vantrel-dictate-debug.log");
    return path;
}

}  // namespace

LDebugLog& LDebugLog::Program() {
    static LDebugLog log;
    return log;
}

std::string LDebugLog::Path() {
    std::lock_guard<std::mutex> lock(LogMutex());
    if (m_path.empty()) m_path = DefaultPath();
    return m_path;
}

void LDebugLog::SetPath(const char* path) {
    std::lock_guard<std::mutex> lock(LogMutex());
    m_path = path ? path : "";
}

void LDebugLog::WriteJoined(const char* text, const char* detail, bool toStandardError) {
    std::string line;
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    struct tm local = {};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    line = stamp;
    const std::string body = text ? text : "";
    const size_t mark = body.find("%s");
    if (detail && mark != std::string::npos) {
        line += body.substr(0, mark);
        line += detail;
        line += body.substr(mark + 2);
    } else {
        line += body;
        if (detail && detail[0]) {
            line += ' ';
            line += detail;
        }
    }
    for (size_t i = std::strlen(stamp); i < line.size(); ++i)
        if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
    line += '\n';

    std::lock_guard<std::mutex> lock(LogMutex());
    if (m_path.empty()) m_path = DefaultPath();
    struct stat st = {};
    if (stat(m_path.c_str(), &st) == 0 && st.st_size > kRollOverSize) {
        const std::string old = m_path + ".old";
        (void)rename(m_path.c_str(), old.c_str());
    }
    const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)LWriteAll(fd, line.data(), line.size());
        close(fd);
    }
    if (toStandardError) (void)LWriteAll(STDERR_FILENO, line.data(), line.size());
}
