/*
 * Looks up the six vImage names with dlsym on the running program's own handle. Each address is
 * cached in an atomic slot with the same index as kNames. A mutex serialises resolving, while the
 * query functions read the slots with acquire loads and take no lock.
 */
#include "ui/controls/painting/vimage_functions.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr const char* kNames[] = {
    "vImageCreateCGImageFromBuffer",  "vImageBuffer_InitWithCGImage",   "vImageConvert_RGB888toRGBA8888",
    "vImageConvert_RGB888toBGRA8888", "vImageConvert_RGBA8888toRGB888", "vImageConvert_BGRA8888toRGB888",
};
// Derived from kNames, so a name added there gets its own slot.
constexpr int kCount = sizeof kNames / sizeof kNames[0];

std::atomic<void*> g_functions[kCount];
std::mutex g_resolving;

}  // namespace

void LResolveVImageFunctions() {
    std::lock_guard<std::mutex> lock(g_resolving);
    void* program = nullptr;
    for (int i = 0; i < kCount; ++i) {
        // A found function is skipped, and the program is opened only when something is missing.
        if (g_functions[i].load(std::memory_order_acquire)) continue;
        if (!program) program = dlopen(nullptr, RTLD_LAZY | RTLD_LOCAL);
        // When dlopen fails, every function still missing stays null.
        if (!program) return;
        // dlsym may store null here; a later call tries that name again.
        g_functions[i].store(dlsym(program, kNames[i]), std::memory_order_release);
    }
    // The main program's handle stays valid for the process: closing it
    // only drops the reference dlopen added.
    if (program) dlclose(program);
}

bool LHaveVImageFunctions() {
    for (const auto& function : g_functions)
        if (!function.load(std::memory_order_acquire)) return false;
    return true;
}

void* LVImageFunction(const char* name) {
    if (!name) return nullptr;
    // Linear strcmp over the six names; an unknown name gives null.
    for (int i = 0; i < kCount; ++i)
        if (std::strcmp(kNames[i], name) == 0) return g_functions[i].load(std::memory_order_acquire);
    return nullptr;
}
