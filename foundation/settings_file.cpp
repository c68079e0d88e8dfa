/*
 * Stores each settings domain as one text file and caches the parsed values in its LSettingsDomain
 * object. Reads go through RefreshLocked, which compares the file's device, inode, size and times
 * with those of the last load and reparses only when something differs. A change goes through
 * Modify: it makes the folder, takes the flock on the file beside it, forces a reload, lets the
 * caller edit a copy, writes the copy through an atomic writer and then adopts it as the cache.
 * LSettingsFormatFile and LSettingsParseFile are inverses: they handle escaped keys and values and
 * carry unreadable lines through each rewrite.
 */
#include "foundation/settings_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"

namespace {

constexpr char kMainDomain[] = "com.korvanesoftware.vantreldictate";
// Shared by every domain and thread; atomic because LSettingsSetLockTimeout may store it while
// Modify loads it on another thread.
std::atomic<uint32_t> g_lockTimeoutMs{10000};
// A settings file is small; anything this big is not one of ours.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;

const char* ErrorText(int err) {
    return std::strerror(err);
}

// Folds a timespec into one count so that FileIdentity compares times to the nanosecond; for
// example {2 s, 5 ns} gives 2000000005.
long long Nanoseconds(const struct timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Monotonic milliseconds, so a change to the wall clock can neither stretch nor cut the lock
// deadline.
long long LockClockMs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The order of the tests matters. Backslash, LF and CR get their short escapes before the general
// control-character branch. '=' and a leading '#' are escaped only in keys, because the first
// unescaped '=' splits a line and only a line's first byte marks a comment. '#' becomes "\x23"
// because Unescape has no "\#" form. A key "#a=b" is written as "\x23a\=b" and a tab as "\x09".
// Bytes of 128 and above pass through unchanged.
void AppendEscaped(std::string& out, const std::string& text, bool isKey) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 32 || c == 127) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (isKey && c == '=') {
            out += "\\=";
        } else if (isKey && i == 0 && c == '#') {
            out += "\\x23";
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Value of one hex digit of either case, or -1 for any other character.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes AppendEscaped on [begin, end); an escape it does not know stays as
// it is. For a key, stops at the first unescaped '=' and returns its place.
size_t Unescape(const std::string& line, size_t begin, size_t end, bool isKey, std::string& out) {
    size_t i = begin;
    while (i < end) {
        const char c = line[i];
        // An escaped '=' is consumed two characters at a time below, so any '=' seen here is
        // unescaped and ends the key.
        if (isKey && c == '=') return i;
        // A backslash that is the last character of the range is kept as a literal.
        if (c != '\\' || i + 1 >= end) {
            out += c;
            ++i;
            continue;
        }
        const char e = line[i + 1];
        if (e == '\\' || e == '=') {
            out += e;
            i += 2;
        } else if (e == 'n') {
            out += '\n';
            i += 2;
        } else if (e == 'r') {
            out += '\r';
            i += 2;
        } else if (e == 'x' && i + 3 < end && HexValue(line[i + 2]) >= 0 && HexValue(line[i + 3]) >= 0 &&
                   (line[i + 2] != '0' || line[i + 3] != '0')) {
            // The condition above refuses "\x00", so this branch never produces a NUL. For
            // example, "\x41" gives 'A'.
            out += static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3]));
            i += 4;
        } else {
            // An unknown or refused escape, such as "\q" or "\x00", keeps its backslash; the
            // characters after it are read as plain text on the following passes.
            out += c;
            ++i;
        }
    }
    // For a key, reaching end means the line had no '='; the parser keeps such a line unread.
    return end;
}

// The size only reserves memory. Reading continues until EOF, so a file that grew after the fstat
// is still read whole, up to kMaxFileSize.
bool ReadAll(int fd, std::string& out, off_t size) {
    out.clear();
    out.reserve(static_cast<size_t>(size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        out.append(buffer, static_cast<size_t>(got));
        // The file grew past the limit during the read; EFBIG gives the caller a reason to report.
        if (out.size() > static_cast<size_t>(kMaxFileSize)) {
            errno = EFBIG;
            return false;
        }
    }
}

// The name becomes a file name inside the configuration folder. A '/' or '\' could reach another
// folder, a leading '.' could make a hidden name or "..", and control bytes are refused. Names are
// capped at 200 bytes.
bool DomainNameIsSafe(const std::string& domain) {
    if (domain.empty() || domain.size() > 200 || domain[0] == '.') return false;
    for (char c : domain) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
    }
    return true;
}

}  // namespace

// ---- File form -----------------------------------------------------------------

std::string LSettingsFormatFile(const LSettingsValues& values, const std::vector<std::string>& unreadLines) {
    // The parser drops every line that starts with the first 26 characters of this header, so the
    // header is not collected again as an unread line on each rewrite.
    std::string text = "# Vantrel Dictate settings: one key=value per line. Written by the program.\n";
    // Kept lines go first, without escaping, exactly as the parser stored them.
    for (const std::string& line : unreadLines) {
        text += line;
        text += '\n';
    }
    // The map yields keys in byte order, so the same values always format to the same text.
    for (const auto& [key, value] : values) {
        AppendEscaped(text, key, true);
        text += '=';
        AppendEscaped(text, value, false);
        text += '\n';
    }
    return text;
}

void LSettingsParseFile(const std::string& text, LSettingsValues& values, std::vector<std::string>& unreadLines) {
    // Both outputs are cleared first, so a parse replaces the cache rather than merging into it.
    values.clear();
    unreadLines.clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // next is taken before the CRs are trimmed, so the scan resumes just after the '\n'. When
        // the text has no final '\n', next is one past the size, which ends the loop.
        const size_t next = end + 1;
        while (end > at && text[end - 1] == '\r')
            --end;  // a file edited elsewhere may end its lines with CR LF
        // Empty lines are dropped, so they are not kept on the next rewrite.
        if (end == at) {
            at = next;
            continue;
        }
        bool kept = false;
        if (text[at] == '#') {
            // Comments stay, except the header the program writes itself.
            kept = text.compare(at, 26, "# Vantrel Dictate settings") != 0;
        } else if (std::memchr(text.data() + at, 0, end - at) != nullptr) {
            kept = true;  // a NUL cannot be part of a key or value
        } else {
            std::string key;
            const size_t equals = Unescape(text, at, end, true, key);
            if (equals < end) {
                std::string value;
                Unescape(text, equals + 1, end, false, value);
                // For a duplicated key, the later line wins.
                values[key] = value;
            } else {
                // A line without an unescaped '=' cannot be a value, so it is kept as it was.
                kept = true;
            }
        }
        // A kept line is stored without its trailing CRs and gets a plain '\n' when it is
        // formatted again.
        if (kept) unreadLines.push_back(text.substr(at, end - at));
        at = next;
    }
}

// ---- Folders and locks ---------------------------------------------------------

std::string LSettingsConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, and the search falls through to HOME.
    if (config && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && home[0] == '/') {
        base = home;
    } else {
        // The password database is used when HOME is unset or relative, and /tmp is the last
        // resort. HOME=/home/x gives "/home/x/.config".
        struct passwd entry {};
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            base = found->pw_dir;
        else
            base = "/tmp";
    }
    return base + "/.config";
}

void LSettingsSetLockTimeout(uint32_t ms) {
    g_lockTimeoutMs = ms;
}

uint32_t LSettingsLockTimeout() {
    return g_lockTimeoutMs;
}

int LSettingsLockBeside(const std::string& path, uint32_t timeoutMs) {
    const std::string lockPath = path + ".lock";
    // O_CREAT makes the lock file on first use; nothing here removes it.
    const int fd = LOpenFileForWriting(lockPath.c_str(), O_RDWR | O_CREAT);
    if (fd < 0) {
        LFailF("Cannot open the lock file %s: %s", lockPath.c_str(), ErrorText(errno));
        return -1;
    }
    // Short rounds of the usual back-off, so a lock held for a moment (one
    // write by another process) costs milliseconds, not a long first wait.
    const long long deadline = LockClockMs() + timeoutMs;
    for (;;) {
        // Each round waits at most 64 ms. EWOULDBLOCK or EINTR means the lock is not yet free; any
        // other errno is a real failure. A 10000 ms timeout allows about 156 rounds.
        if (LFlockWithTimeout(fd, LOCK_EX, 64)) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            LFailF("Cannot lock %s: %s", lockPath.c_str(), ErrorText(errno));
            break;
        }
        if (LockClockMs() >= deadline) {
            LFailF("Another program keeps %s locked; the change was not saved.", path.c_str());
            break;
        }
    }
    // On failure the descriptor is closed here. On success the caller closes it, which releases
    // the flock.
    close(fd);
    return -1;
}

// ---- Domain --------------------------------------------------------------------

LSettingsDomain& LSettingsDomain::Main() {
    // Built from the main domain name on the first call; later calls return the same object.
    static LSettingsDomain* domain = Named(kMainDomain);
    return *domain;
}

LSettingsDomain* LSettingsDomain::Named(const std::string& domain) {
    if (!DomainNameIsSafe(domain)) {
        LFailF("\"%s\" cannot name a settings file.", domain.c_str());
        return nullptr;
    }
    static std::mutex registryMutex;
    // One object per name for the life of the process, so all callers of a name share one cache
    // and one mutex. unique_ptr keeps the returned pointers stable as the map grows.
    static std::map<std::string, std::unique_ptr<LSettingsDomain>> registry;
    std::lock_guard<std::mutex> guard(registryMutex);
    auto& slot = registry[domain];
    // The folder is resolved only when the domain is first made, so later environment changes do
    // not move an existing domain.
    if (!slot) slot = std::make_unique<LSettingsDomain>(LSettingsConfigFolder() + "/" + domain);
    return slot.get();
}

LSettingsDomain::LSettingsDomain(std::string filePath)
    : m_path(std::move(filePath)) {}

LSettingsDomain::~LSettingsDomain() {
    if (m_heldFd >= 0) close(m_heldFd);
}

// ctime is included because it moves on any change to the inode, even when the size and mtime come
// out the same.
LSettingsDomain::FileIdentity LSettingsDomain::IdentityOf(const struct stat& info) {
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

bool LSettingsDomain::RefreshLocked(bool force, bool recordFailure) {
    // A read passes recordFailure false, so a failure only returns false and leaves the thread's
    // failure record alone.
    const auto fail = [&](const char* what, int err) {
        if (recordFailure) LFailF("Cannot %s the settings file %s: %s", what, m_path.c_str(), ErrorText(err));
        return false;
    };
    struct stat info {};
    if (stat(m_path.c_str(), &info) != 0) {
        // A missing file is not a failure: the cache becomes an empty domain, and the held
        // descriptor of any earlier file is released.
        if (errno != ENOENT) return fail("read", errno);
        // No file yet: no values.
        m_values.clear();
        m_unreadLines.clear();
        if (m_heldFd >= 0) close(m_heldFd);
        m_heldFd = -1;
        m_identity = FileIdentity{};
        m_loaded = true;
        return true;
    }
    const FileIdentity seen = IdentityOf(info);
    // The reload is skipped only when it is not forced, the cache is loaded, a descriptor is held,
    // and the path still shows the same inode, size and times. Modify forces the reload, so it
    // always rereads under the lock.
    if (!force && m_loaded && m_heldFd >= 0 && seen == m_identity) return true;

    // A quiet read leaves the thread's failure record (and the debug log) alone.
    const int fd =
        recordFailure ? LOpenRegularFileForReading(m_path.c_str()) : LOpenRegularFileQuietly(m_path.c_str(), O_RDONLY);
    if (fd < 0) return fail("open", errno);
    struct stat opened {};
    std::string text;
    // The identity comes from fstat on the opened descriptor rather than the earlier stat, so it
    // describes the bytes actually read even if the file was replaced in between.
    if (fstat(fd, &opened) != 0 || opened.st_size > kMaxFileSize || !ReadAll(fd, text, opened.st_size)) {
        // EFBIG when the size check failed, otherwise the errno left by fstat or ReadAll.
        const int err = opened.st_size > kMaxFileSize ? EFBIG : errno;
        close(fd);
        return fail("read", err);
    }
    // Parsing happens only after a complete read, so a failure leaves the cached copy as it was.
    LSettingsParseFile(text, m_values, m_unreadLines);
    if (m_heldFd >= 0) close(m_heldFd);
    m_heldFd = fd;
    m_identity = IdentityOf(opened);
    m_loaded = true;
    return true;
}

bool LSettingsDomain::Get(const std::string& key, std::string& value) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // The result is ignored: a failed refresh serves the last cached values.
    RefreshLocked(false, false);
    const auto it = m_values.find(key);
    if (it == m_values.end()) return false;
    value = it->second;
    return true;
}

bool LSettingsDomain::Contains(const std::string& key) {
    std::lock_guard<std::mutex> guard(m_mutex);
    RefreshLocked(false, false);
    return m_values.count(key) != 0;
}

std::vector<std::string> LSettingsDomain::Keys() {
    std::lock_guard<std::mutex> guard(m_mutex);
    RefreshLocked(false, false);
    std::vector<std::string> keys;
    keys.reserve(m_values.size());
    for (const auto& entry : m_values)
        keys.push_back(entry.first);
    return keys;
}

bool LSettingsDomain::WriteLocked(const LSettingsValues& values) {
    // m_unreadLines come from the forced refresh in Modify, so lines kept from the current file
    // are written back.
    const std::string text = LSettingsFormatFile(values, m_unreadLines);
    LAtomicFileWriter writer;
    // The lock file serialises writers; the writer needs no lock of its own.
    if (!writer.Begin(m_path.c_str(), 0) || fchmod(writer.Fd(), 0600) != 0 ||
        !writer.WriteAll(text.data(), text.size()) || !writer.Commit()) {
        // The writer's own failure text is preferred; fchmod leaves none, so errno is reported
        // then.
        if (writer.Result().HasText())
            writer.Result().Raise();
        else
            LFailF("Cannot write the settings file %s: %s", m_path.c_str(), ErrorText(errno));
        return false;
    }
    return true;
}

void LSettingsDomain::AdoptWrittenLocked(const LSettingsValues& values) {
    // The lock is still held, so the file is the one just written: keep its
    // values without reading them back.
    const int fd = LOpenRegularFileForReading(m_path.c_str());
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0) close(fd);
        // Without a held descriptor the fast path in RefreshLocked cannot apply, so the next call
        // reads the file again.
        m_loaded = false;  // read afresh next time
        return;
    }
    m_values = values;
    if (m_heldFd >= 0) close(m_heldFd);
    m_heldFd = fd;
    m_identity = IdentityOf(info);
    m_loaded = true;
}

bool LSettingsDomain::Modify(const std::function<bool(LSettingsValues&)>& change) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // The lock file lives beside the settings file, so the folder comes first.
    const std::string folder = m_path.substr(0, m_path.rfind('/'));
    // A missing folder is created before the lock, because the lock file must be made in it.
    if (!folder.empty() && !LFolderExists(folder.c_str())) LCreateDirectoryPath(folder.c_str());
    const int lockFd = LSettingsLockBeside(m_path, LSettingsLockTimeout());
    if (lockFd < 0) return false;
    bool ok = false;
    // Under the lock the file is read afresh, so a change made by another
    // process a moment ago is never written over.
    if (RefreshLocked(true, true)) {
        LSettingsValues values = m_values;
        // A change that reports nothing changed counts as success and writes nothing.
        if (!change(values)) {
            ok = true;
        } else if (WriteLocked(values)) {
            ok = true;
            // The cache is adopted only after a successful write, still under the lock.
            AdoptWrittenLocked(values);
        }
    }
    // The flock is released only after the cache matches the file.
    close(lockFd);
    return ok;
}

bool LSettingsDomain::Set(const std::string& key, const char* value) {
    return Modify([&](LSettingsValues& values) {
        // Removing a key that is absent, or setting the value it already has, reports no change,
        // so Modify writes nothing.
        if (!value) return values.erase(key) != 0;
        auto it = values.find(key);
        if (it != values.end() && it->second == value) return false;
        values[key] = value;
        return true;
    });
}
