/*
 * Computes a file's SHA-256 with OpenSSL's EVP interface and returns it as lower-case hexadecimal.
 * The file is read in 64 KiB chunks until end of file.
 */
#include "platform/digest/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool LSha256OfFile(const char* path, std::string* hex, std::string* message) {
    // Cleared first, so a failure leaves *hex empty.
    hex->clear();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *message = std::string("Cannot open \"") + path + "\": " + std::strerror(errno);
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    // ok carries any failure of context creation, init or update to the single check before
    // finalising.
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    unsigned char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *message = std::string("Cannot read \"") + path + "\": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        ok = EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        *message = "The SHA-256 digest could not be computed.";
        return false;
    }
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xA7 becomes "a7".
        hex->push_back(kDigits[digest[i] >> 4]);
        hex->push_back(kDigits[digest[i] & 15]);
    }
    return true;
}
