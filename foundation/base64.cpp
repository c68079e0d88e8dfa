/*
 * Encodes bytes as Base64 three at a time, with a CR LF after every 19 groups and '=' padding
 * unless the flags turn them off, and decodes by gathering four alphabet characters at a time
 * while skipping everything else. The length helpers size the buffers that the ToBuffer functions
 * fill; the string and array forms reserve that room and then call them.
 */
#include "foundation/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint64_t kGroupsPerLine = 19;  // 76 characters

// The 6-bit value of an alphabet character, -1 for anything else.
int SextetOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

uint64_t LBase64EncodedLength(uint64_t n, uint32_t flags) {
    // For n = 5: 20 / 3 = 6, plus 5 % 3 = 2 gives 8, already a multiple of 4; with line breaks, 2
    // more give 10, while 8 characters are written.
    uint64_t chars = 4 * n / 3;
    if (!(flags & kLBase64NoPadding)) chars += n % 3;
    chars = (chars + 3) / 4 * 4;
    if (!(flags & kLBase64NoLineBreaks)) chars += 2 * (chars / 76) + 2;
    return chars;
}

uint64_t LBase64EncodeToBuffer(const void* data, uint64_t n, char* out, uint32_t flags) {
    const auto* in = static_cast<const unsigned char*>(data);
    char* p = out;
    // Null data encodes nothing, so only the terminator is written.
    const uint64_t groups = in ? n / 3 : 0;
    for (uint64_t g = 0; g < groups; ++g, in += 3) {
        const uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
        if ((g + 1) % kGroupsPerLine == 0 && !(flags & kLBase64NoLineBreaks)) {
            *p++ = '\r';
            *p++ = '\n';
        }
    }
    const uint64_t rest = in ? n % 3 : 0;
    if (rest > 0) {
        // A tail of 1 or 2 bytes is padded with zero bits: 1 byte gives two characters, 2 bytes
        // give three.
        const uint32_t v = uint32_t(in[0]) << 16 | (rest == 2 ? uint32_t(in[1]) << 8 : 0);
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        if (rest == 2) *p++ = kAlphabet[(v >> 6) & 63];
        if (!(flags & kLBase64NoPadding)) {
            *p++ = '=';
            if (rest == 1) *p++ = '=';
        }
    }
    *p = 0;
    return static_cast<uint64_t>(p - out);
}

uint64_t LBase64DecodedCapacity(uint64_t length) {
    // Length 10 gives (2 + 1) * 3 = 9 bytes of room.
    return (length / 4 + (length % 4 != 0)) * 3;
}

uint64_t LBase64DecodeToBuffer(const char* text, uint64_t length, void* out) {
    if (!text) return 0;
    auto* o = static_cast<unsigned char*>(out);
    uint64_t at = 0;
    uint64_t written = 0;
    while (at < length && text[at] != 0) {
        uint32_t v = 0;
        int count = 0;
        // Characters outside the alphabet, NUL among them, are skipped here without counting.
        while (count < 4 && at < length) {
            const int s = SextetOf(static_cast<unsigned char>(text[at++]));
            if (s >= 0) {
                v = v << 6 | uint32_t(s);
                ++count;
            }
        }
        // Fewer than two sextets hold no whole byte, so a lone trailing character is dropped and
        // decoding ends.
        if (count < 2) break;
        // Left-aligns a short group: with count 3, the 18 bits move up 6 to fill 24, and the top
        // two bytes are written.
        v <<= 6 * (4 - count);
        o[written++] = static_cast<unsigned char>(v >> 16);
        if (count >= 3) o[written++] = static_cast<unsigned char>(v >> 8);
        if (count == 4) o[written++] = static_cast<unsigned char>(v);
    }
    return written;
}

void LBase64Encode(const void* data, uint64_t n, LStringLongTemplate<char>& out, uint32_t flags) {
    out.Clear();
    if (!data || n == 0) return;
    const uint64_t room = LBase64EncodedLength(n, flags) + 1;
    out.Reserve(room < 260 ? 260 : room);
    out.SetLength(LBase64EncodeToBuffer(data, n, out.Data(), flags));
}

void LBase64Decode(const char* text, uint64_t length, LArray<char>& out, uint64_t& count) {
    count = 0;
    if (!text || length == 0) return;
    char* block = out.Allocate(LBase64DecodedCapacity(length));
    if (!block) return;
    count = LBase64DecodeToBuffer(text, length, block);
}
