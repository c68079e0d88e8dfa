/*
 * One mutex-guarded table maps names to numbers; registration assigns the counter's next value
 * only on a name's first sight, and lookup by number scans the whole table.
 */
#include "ui/window/pasteboard_types.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, uint32_t> ids;
    uint32_t next = 1;
};

Registry& Names() {
    static Registry registry;
    return registry;
}

}  // namespace

uint32_t LRegisterPasteboardTypeName(const char* name) {
    Registry& r = Names();
    std::lock_guard<std::mutex> hold(r.lock);
    // operator[] inserts an unseen name with 0, which marks it new; a null name is filed as the
    // empty name.
    uint32_t& id = r.ids[name ? name : ""];
    if (id == 0) id = r.next++;
    return id;
}

std::string LGetPasteboardTypeName(uint32_t id) {
    if (id == 0) return {};
    Registry& r = Names();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const auto& [name, known] : r.ids)
        if (known == id) return name;
    return {};
}

void LResetPasteboardTypeNames() {
    Registry& r = Names();
    std::lock_guard<std::mutex> hold(r.lock);
    r.ids.clear();
    r.next = 1;
}
