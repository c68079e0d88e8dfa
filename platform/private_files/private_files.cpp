#include "platform/private_files/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vd::files {

bool MakePrivateFolders(const std::string& folder, std::string& error) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "Cannot create the folder \"" + part + "\": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool WritePrivateFile(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Cannot write \"" + temporary + "\": " + std::strerror(errno);
        return false;
    }
    // An older temporary file keeps its mode through O_CREAT.
    bool ok = fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        ok = wrote > 0;
        if (ok) done += static_cast<std::size_t>(wrote);
    }
    ok = ok && fsync(fd) == 0;
    const int writeError = errno;
    close(fd);
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    error = "Cannot write \"" + path + "\": " + std::strerror(ok ? errno : writeError);
    unlink(temporary.c_str());
    return false;
}

bool HasControlCharacter(const std::string& text) {
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

}  // namespace vd::files
