#include "platform/text/platform_string.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf16 = "UTF-16BE";
#endif

// One conversion with its own descriptor (iconv_t is not shared between threads).
class Converter {
public:
    Converter(const char* to, const char* from)
        : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all n input bytes into out (room bytes); returns the bytes
    // written, or -1 on invalid input, no room or an unusable descriptor.
    long Run(const char* in, std::size_t n, char* out, std::size_t room) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) return -1;
        char* src = const_cast<char*>(in);
        std::size_t srcLeft = n;
        char* dst = out;
        std::size_t dstLeft = room;
        if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return -1;
        if (srcLeft != 0) return -1;
        // Flush any shift state (none for these encodings, but it is the protocol).
        if (iconv(m_cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return -1;
        return static_cast<long>(room - dstLeft);
    }

private:
    iconv_t m_cd;
};

}  // namespace

std::unique_ptr<LPlatformString> LPlatformString::CreateWithBytes(const void* bytes, std::size_t n) {
    if (n == 0) return std::unique_ptr<LPlatformString>(new LPlatformString(std::u16string()));
    if (bytes == nullptr) return nullptr;
    // UTF-8 never needs more UTF-16 units than bytes.
    std::u16string units(n, u'\0');
    Converter utf8ToUtf16(kUtf16, "UTF-8");
    const long written = utf8ToUtf16.Run(static_cast<const char*>(bytes), n, reinterpret_cast<char*>(units.data()),
                                         units.size() * sizeof(char16_t));
    if (written < 0) return nullptr;
    units.resize(static_cast<std::size_t>(written) / sizeof(char16_t));
    return std::unique_ptr<LPlatformString>(new LPlatformString(std::move(units)));
}

std::unique_ptr<LPlatformString> LPlatformString::CreateWithCString(const char* text) {
    if (text == nullptr) return nullptr;
    return CreateWithBytes(text, std::strlen(text));
}

std::unique_ptr<LPlatformString> LPlatformString::CreateWithCharacters(const char16_t* units, std::size_t n) {
    if (units == nullptr) n = 0;
    return std::unique_ptr<LPlatformString>(new LPlatformString(std::u16string(units ? units : u"", n)));
}

bool LPlatformString::GetCString(char* buffer, std::size_t size) const {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = 0;
    if (m_units.empty()) return true;
    Converter utf16ToUtf8("UTF-8", kUtf16);
    const long written = utf16ToUtf8.Run(reinterpret_cast<const char*>(m_units.data()),
                                         m_units.size() * sizeof(char16_t), buffer, size - 1);
    if (written < 0) {
        buffer[0] = 0;
        return false;
    }
    buffer[written] = 0;
    return true;
}
