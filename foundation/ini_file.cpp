#include "foundation/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/standard_folders.h"

namespace {

constexpr uint32_t kReadLockMs = 2000;
constexpr uint32_t kWriteLockMs = 1000;
constexpr uint32_t kIdleMs = 600000;
constexpr size_t kMaxLine = 551;
constexpr size_t kMaxText = 259;

struct IniKey {
    std::string name;
    std::string value;
};

// The case-blind (ASCII) form of a name, under which the indexes below file it.
std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Items in the order written, with a hash index from the folded name to the
// position, so loading a file of n keys costs n look-ups and not n^2/2
// comparisons. Names are unique case-blind: callers look a name up before
// they add it. Pointers to items last until the next Add or Erase.
template <class Item> class NamedList {
public:
    const std::vector<Item>& Items() const { return m_items; }

    Item* Find(std::string_view name) {
        const auto it = m_index.find(Folded(name));
        return it == m_index.end() ? nullptr : &m_items[it->second];
    }

    Item& Add(Item item) {
        m_index.emplace(Folded(item.name), m_items.size());
        m_items.push_back(std::move(item));
        return m_items.back();
    }

    void Erase(const Item* item) {
        const size_t at = static_cast<size_t>(item - m_items.data());
        m_index.erase(Folded(item->name));
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(at));
        for (auto& entry : m_index)
            if (entry.second > at) --entry.second;
    }

private:
    std::vector<Item> m_items;
    std::unordered_map<std::string, size_t> m_index;
};

struct IniSection {
    std::string name;
    NamedList<IniKey> keys;
};

// What identifies the file's contents as last seen: a change of any of these
// means another process wrote it.
struct FileStamp {
    uint64_t size = 0;
    int64_t modifiedSec = 0;
    long modifiedNsec = 0;
    uint64_t inode = 0;

    bool operator==(const FileStamp&) const = default;
};

struct IniFile {
    std::string path;
    uint32_t lastAccess = 0;
    bool dirty = false;
    // The file is there but its last read was refused: it is not written
    // over, so what it holds and this record lacks is not lost.
    bool unreadable = false;
    std::string readFailure;  // why, naming the file
    FileStamp stamp;
    NamedList<IniSection> sections;
};

struct Cache {
    std::recursive_mutex mutex;
    std::list<IniFile> files;  // newest first
};

std::atomic<uint32_t (*)()> g_clock{nullptr};
std::atomic<LIniCreateCheck> g_createCheck{nullptr};

uint32_t SystemClockMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

uint32_t NowMs() {
    auto clock = g_clock.load();
    return clock ? clock() : SystemClockMs();
}

Cache& TheCache() {
    // Never destroyed: code running at exit may still ask for values. The
    // records are written and freed by LIniCacheDestroy at exit.
    static Cache* cache = [] {
        auto* made = new Cache;
        // The exit write may log (a creation check that refuses a file):
        // the log is made first, so it is destroyed after that write.
        (void)LDebugLog::Program();
        std::atexit(LIniCacheDestroy);
        return made;
    }();
    return *cache;
}

std::string Cut(const char* text) {
    std::string s(text ? text : "");
    if (s.size() > kMaxText) s.resize(kMaxText);
    return s;
}

FileStamp StampOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
            static_cast<uint64_t>(st.st_ino)};
}

IniFile& FindRecord(Cache& cache, const char* path) {
    for (auto it = cache.files.begin(); it != cache.files.end(); ++it)
        if (it->path == path) return *it;
    cache.files.emplace_front();
    cache.files.front().path = path;
    return cache.files.front();
}

// The file is not on disk and the creation check will not have it made.
bool CreationRefused(const IniFile& file) {
    const LIniCreateCheck check = g_createCheck.load();
    struct stat st = {};
    if (!check || lstat(file.path.c_str(), &st) == 0 || errno != ENOENT) return false;
    return !check(file.path.c_str());
}

// Drops the record: what it holds is never written.
void DropRecord(Cache& cache, const IniFile& file) {
    cache.files.remove_if([&file](const IniFile& cached) { return &cached == &file; });
    errno = ENOENT;
}

IniSection* FindSection(IniFile& file, const std::string& name) {
    return file.sections.Find(name);
}

IniKey* FindKey(IniSection& section, const std::string& name) {
    return section.keys.Find(name);
}

void SetKey(IniSection& section, const std::string& name, const std::string& value) {
    if (IniKey* key = FindKey(section, name))
        key->value = value;
    else
        section.keys.Add({name, value});
}

// Merges the file's text into the record. Lines end at CR, LF, CR LF or
// LF CR; a longer line than 551 bytes keeps its first 551.
void ParseInto(IniFile& file, const std::string& text) {
    IniSection* section = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        std::string line = text.substr(pos, std::min(end - pos, kMaxLine));
        pos = end;
        if (pos < text.size()) {
            char first = text[pos++];
            if (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n') && text[pos] != first) ++pos;
        }
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find(']');
            std::string name = Cut(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str());
            section = FindSection(file, name);
            if (!section) section = &file.sections.Add({name, {}});
            continue;
        }
        size_t equals = line.find('=');
        if (!section || equals == std::string::npos) continue;
        SetKey(*section, Cut(line.substr(0, equals).c_str()), Cut(line.substr(equals + 1).c_str()));
    }
}

void ReloadIfChanged(IniFile& file) {
    if (!LFileExists(file.path.c_str())) {
        file.unreadable = false;
        return;
    }
    struct stat st = {};
    if (stat(file.path.c_str(), &st) != 0 || StampOf(st) == file.stamp) return;
    int fd = LOpenRegularFileForReading(file.path.c_str());
    file.unreadable = fd < 0;
    if (fd < 0) {
        file.readFailure = LFailureText();
        return;
    }
    LFlockWithTimeout(fd, LOCK_SH, kReadLockMs);
    std::string text;
    bool ok = LReadAll(fd, text);
    if (ok && fstat(fd, &st) == 0) {
        ParseInto(file, text);
        file.stamp = StampOf(st);
        file.dirty = false;
    }
    file.unreadable = !ok;
    if (!ok) file.readFailure = "Cannot read \"" + file.path + "\": " + std::strerror(errno);
    close(fd);
}

bool WriteRecord(IniFile& file) {
    std::string text;
    for (const IniSection& section : file.sections.Items()) {
        text += "[" + section.name + "]\r\n";
        for (const IniKey& key : section.keys.Items())
            text += key.name + "=" + key.value + "\r\n";
        text += "\r\n";
    }
    if (file.unreadable) {
        // Written over, what the file holds and the record lacks would be lost.
        LFailText(file.readFailure.c_str());
        errno = EIO;
        return false;
    }
    LAtomicFileWriter out;
    if (!out.Begin(file.path.c_str(), kWriteLockMs) || !out.WriteAll(text.data(), text.size()) || !out.Commit())
        return false;
    struct stat st = {};
    file.stamp = stat(file.path.c_str(), &st) == 0 ? StampOf(st) : FileStamp{};
    file.dirty = false;
    return true;
}

bool HasLineBreak(const char* text) {
    return text && std::strpbrk(text, "\r\n") != nullptr;
}

// Names and values the line format cannot carry back unchanged.
bool Storable(const char* section, const char* key, const char* value) {
    if (!section || HasLineBreak(section) || std::strchr(section, ']')) return false;
    if (key && (HasLineBreak(key) || std::strchr(key, '=') || key[0] == '[')) return false;
    return !HasLineBreak(value);
}

}  // namespace

bool LIniGetString(const char* path, const char* section, const char* key, const char* defaultValue, char* out) {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    std::string value = Cut(defaultValue);
    bool found = false;
    if (LPathFits(path) && section && key) {
        IniFile& file = FindRecord(cache, path);
        file.lastAccess = NowMs();
        ReloadIfChanged(file);
        if (IniSection* s = FindSection(file, Cut(section))) {
            if (IniKey* k = FindKey(*s, Cut(key))) {
                value = k->value;
                found = true;
            }
        }
    }
    std::memcpy(out, value.c_str(), value.size() + 1);
    return found;
}

bool LIniSetString(const char* path, const char* section, const char* key, const char* value) {
    if (!LPathFits(path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (!Storable(section, key, value)) {
        errno = EINVAL;
        return false;
    }
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    IniFile& file = FindRecord(cache, path);
    if (CreationRefused(file)) {
        DropRecord(cache, file);
        return false;
    }
    file.lastAccess = NowMs();
    file.dirty = true;
    ReloadIfChanged(file);
    file.dirty = true;
    // Names are kept to 259 bytes, so they are looked up that way too.
    const std::string sectionName = Cut(section);
    IniSection* s = FindSection(file, sectionName);
    if (s) {
        if (!key) {
            // Removed from the cache only; the file follows at the next flush.
            file.sections.Erase(s);
            return true;
        }
        if (value) {
            SetKey(*s, Cut(key), Cut(value));
        } else if (IniKey* k = FindKey(*s, Cut(key))) {
            s->keys.Erase(k);
        }
        return WriteRecord(file);
    }
    if (!key) return true;
    IniSection& added = file.sections.Add({sectionName, {}});
    if (value) added.keys.Add({Cut(key), Cut(value)});
    return WriteRecord(file);
}

int LIniGetInt(const char* path, const char* section, const char* key, int defaultValue) {
    char value[kLPathSize];
    if (!LIniGetString(path, section, key, "", value) || !value[0]) return defaultValue;
    return static_cast<int>(std::strtol(value, nullptr, 10));
}

bool LIniSetInt(const char* path, const char* section, const char* key, int value) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    return LIniSetString(path, section, key, text);
}

bool LIniGetBool(const char* path, const char* section, const char* key, bool defaultValue) {
    char value[kLPathSize];
    LIniGetString(path, section, key, defaultValue ? "true" : "", value);
    return value[0] == 't';
}

int LIniGetCount(const char* path, const char* section, const char* name) {
    std::string key = std::string(name ? name : "") + "count";
    return LIniGetInt(path, section, key.c_str(), 0);
}

bool LIniSetCount(const char* path, const char* section, const char* name, int count) {
    std::string key = std::string(name ? name : "") + "count";
    return LIniSetInt(path, section, key.c_str(), count);
}

bool LIniFlushFile(const char* path) {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    for (IniFile& file : cache.files) {
        if (file.path != (path ? path : "")) continue;
        if (!file.dirty) return true;
        if (!CreationRefused(file)) return WriteRecord(file);
        DropRecord(cache, file);
        return false;
    }
    return true;
}

void LIniFlushIdle() {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    const uint32_t now = NowMs();
    for (auto it = cache.files.begin(); it != cache.files.end();) {
        if (it->dirty && CreationRefused(*it)) {
            it = cache.files.erase(it);
            continue;
        }
        // A record whose changes cannot be written stays, so they are not lost.
        const bool written = !it->dirty || WriteRecord(*it);
        // Unsigned 32-bit difference: right across the wrap of the counter.
        if (written && static_cast<uint32_t>(now - it->lastAccess) >= kIdleMs)
            it = cache.files.erase(it);
        else
            ++it;
    }
}

void LIniCacheDestroy() {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    for (IniFile& file : cache.files)
        if (file.dirty && !CreationRefused(file)) WriteRecord(file);
    cache.files.clear();
}

void LIniSetCreateCheck(LIniCreateCheck check) {
    g_createCheck.store(check);
}

void LIniSetClockForTesting(uint32_t (*clock)()) {
    g_clock.store(clock);
}
