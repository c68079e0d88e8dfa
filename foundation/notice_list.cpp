/*
 * Keeps notice pairs in one process-wide, mutex-guarded list in registration order, and reads them
 * back newest first. Each side of a pair goes into its own output, skipping null or empty texts;
 * the separator is added only when that output already holds text, so an empty side adds nothing.
 */
#include "foundation/notice_list.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr const char* kSeparator = "\r\n\r\n===================\r\n\r\n";

struct Notices {
    std::mutex lock;
    std::vector<std::pair<const char*, const char*>> newestLast;
};

// A function-local static, so the list and its mutex are built on first use.
Notices& List() {
    static Notices notices;
    return notices;
}

void Append(LStringLongTemplate<char>& out, const char* text) {
    if (!text || !*text) return;
    if (out.Length()) out.Append(kSeparator);
    out.Append(text);
}

}  // namespace

void LRegisterNotice(const char* first, const char* second) {
    std::lock_guard<std::mutex> hold(List().lock);
    List().newestLast.emplace_back(first, second);
}

void LGetRegisteredNotices(LStringLongTemplate<char>& first, LStringLongTemplate<char>& second) {
    std::lock_guard<std::mutex> hold(List().lock);
    const auto& notices = List().newestLast;
    for (auto it = notices.rbegin(); it != notices.rend(); ++it) {
        Append(first, it->first);
        Append(second, it->second);
    }
}

void LClearRegisteredNoticesForTesting() {
    std::lock_guard<std::mutex> hold(List().lock);
    List().newestLast.clear();
}
