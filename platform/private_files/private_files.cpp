#include "platform/private_files/private_files.h"

#include "platform/private_files/file_opening.h"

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
    // The file's own rules: a link there is followed only to a regular file
    // (or to nothing yet) in a folder only the user writes, and nothing but
    // a regular file is ever replaced.
    const WritePlace place = PlaceToWrite(path.c_str(), true);
    if (place.how == WritePlace::kRefused) {
        error = place.refusal;
        return false;
    }
    const std::string temporary = place.target + ".new";
    // Never through a link, never held up by what stands there.
    mode_t refused = 0;
    const int fd = OpenRegular(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, &refused);
    if (fd < 0) {
        error =
            "Cannot write \"" + temporary + "\": " +
            (refused != 0 && !S_ISDIR(refused) ? std::string("it is ") + KindOfFile(refused) + ", not a regular file"
                                               : std::string(std::strerror(errno)));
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
    // What the rename replaces is asked again: a FIFO put there meanwhile stays.
    struct stat st = {};
    if (ok && lstat(place.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        error = PlaceToWrite(place.target.c_str(), false).refusal;
        unlink(temporary.c_str());
        return false;
    }
    if (ok && rename(temporary.c_str(), place.target.c_str()) == 0) return true;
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
