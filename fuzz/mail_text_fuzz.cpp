// The mail and web texts built from outside input, on arbitrary bytes: the
// MX answer reader, URL splitting and resolving, recipient lists, header
// words and body lines. Checks that no header text carries a line break,
// encoded words stay whole and short, body lines end CR LF and stay within
// 700 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/task_context.h"
#include "net/email_address.h"
#include "net/http_client.h"
#include "net/mime_message.h"
#include "platform/resolver/mx_lookup.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    char exchange[260];
    // The MX reader gets the raw bytes, zeros included; its result is not checked, only that it
    // neither crashes nor writes past the 260 bytes it is given.
    LPlatformParseMxAnswer(data, static_cast<int>(size), exchange, sizeof exchange);

    const std::string text(reinterpret_cast<const char*>(data), size);
    // Everything from the first zero byte on is dropped, so the C-string readers below see exactly
    // the bytes in line.
    const std::string line = text.substr(0, text.find('\0'));
    const char* c = line.c_str();

    char host[260];
    char path[1024];
    LHttpSplitUrl(c, host, path, sizeof path);
    // The host is held to its own 260-byte buffer, though the split is given only the path's size.
    Require(std::strlen(host) < 260 && std::strlen(path) < sizeof path);
    // The line's halves act as base URL and redirect target: a 9-byte line gives 4 bytes of base
    // and 5 of target.
    const std::size_t half = line.size() / 2;
    const std::string current = line.substr(0, half);
    const std::string location = line.substr(half);
    LStringLongTemplate<char> resolved;
    LUrlResolveRelative(resolved, current.c_str(), location.c_str());
    char stripped[260];
    LUrlStripLastComponent(stripped, c);

    LEmailListState list;
    for (bool more = LEmailListFirst(list, c); more; more = LEmailListNext(list)) {
        for (const char* p = list.address; *p; ++p)
            Require(static_cast<unsigned char>(*p) > 32 && *p != ',');
    }
    LIsValidEmailAddress(c);
    LIsValidEmailList(c);

    const std::string header = LMimeHeaderText(c);
    Require(header.find_first_of("\r\n") == std::string::npos);
    char encoded[780];
    LMimeEncodeHeaderWord(encoded, header.c_str(), sizeof encoded);
    const std::string words = encoded;
    Require(words.find_first_of("\r\n") == std::string::npos);
    bool ascii = true;
    for (unsigned char b : header)
        ascii = ascii && b < 128;
    // Only a header with a byte of 128 or more is looked at as encoded words: each space-separated
    // word may be at most 75 bytes and must end "?=".
    if (!ascii && !words.empty()) {
        std::size_t start = 0;
        while (start < words.size()) {
            std::size_t end = words.find(' ', start);
            if (end == std::string::npos) end = words.size();
            Require(end - start <= 75);
            Require(words.compare(end - 2, 2, "?=") == 0);
            start = end + 1;
        }
    }

    LDefaultTaskContext task;
    LMimeStringSink sink;
    LMimeWriteBodyLines(task, sink, c, "\r\n", 1000);
    const std::string& out = sink.text;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Every CR must be followed by LF and every LF preceded by CR, so lone breaks fail.
        if (out[i] == '\r') Require(i + 1 < out.size() && out[i + 1] == '\n');
        if (out[i] == '\n') {
            Require(i > 0 && out[i - 1] == '\r');
            // The length excludes the CR LF: a line from 0 with CR at 700 and LF at 701 gives 701
            // - 1 - 0 = 700, the most allowed.
            Require(i - 1 - lineStart <= 700);
            lineStart = i + 1;
        }
    }
    return 0;
}
