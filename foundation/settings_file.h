// The file behind the settings store: one preferences domain
// ("com.korvanesoftware.vantreldictate") kept as one file in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), named after the
// domain. It stands in for the platform preferences service, so keys and
// values are kept exactly as given (any byte but NUL, case kept).
//
// The file is UTF-8 text, one "key=value" line per value in byte order of the
// keys; '\' escapes a backslash ("\\"), a line break ("\n", "\r"), another
// control character ("\xHH"), a '=' inside a key ("\=") and a key's leading
// '#' (lines beginning with '#' are comments). Lines the program cannot read
// are kept as they are when it rewrites the file.
//
// Any thread may call any operation; a process-wide mutex guards the cached
// copy. Reads see what another process wrote as soon as its write is done:
// each read checks whether the file was replaced or changed and reloads it.
// Every change is one read-modify-write under an exclusive flock on the lock
// file beside it ("<file>.lock", never deleted), written to a temporary file,
// synced and renamed over the old one, so no reader sees half a file and two
// processes writing at once lose nothing. A lock that cannot be had within
// 10 seconds, or a file that exists but cannot be read, fails the change and
// leaves the file as it was; the calling thread's failure record
// (LFailureText()) says why. The file and its lock file are private to the
// user (mode 0600).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// What a change sees: the keys and values, in byte order of the keys.
using LSettingsValues = std::map<std::string, std::string>;

class LSettingsDomain {
public:
    // The program's own domain.
    static LSettingsDomain& Main();
    // The domain of that name (made on first use; lives for the process).
    // Null, with the failure recorded, for a name that cannot be a file name.
    static LSettingsDomain* Named(const std::string& domain);

    explicit LSettingsDomain(std::string filePath);
    ~LSettingsDomain();
    LSettingsDomain(const LSettingsDomain&) = delete;
    LSettingsDomain& operator=(const LSettingsDomain&) = delete;

    // The value of the key; false when the key has none.
    bool Get(const std::string& key, std::string& value);
    bool Contains(const std::string& key);
    // Every key of the domain.
    std::vector<std::string> Keys();

    // Reads the file afresh under the lock, lets change edit the values (it
    // answers whether it changed anything) and writes the file when it did.
    // True when the change is on disk (or there was nothing to write); false
    // with the failure recorded otherwise, and then the file is untouched.
    bool Modify(const std::function<bool(LSettingsValues&)>& change);
    // Modify for one key; a null value removes the key.
    bool Set(const std::string& key, const char* value);

    const std::string& FilePath() const { return m_path; }

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        long long mtimeNs = 0;
        long long ctimeNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    static FileIdentity IdentityOf(const struct stat& info);
    // Brings the cached copy up to date; false when the file exists but
    // could not be read (the cached copy is then left as it was). A change
    // records why; a read, which never fails loudly, leaves the thread's
    // failure record alone.
    bool RefreshLocked(bool force, bool recordFailure);
    bool LockFile(int& fd);
    bool WriteLocked(const LSettingsValues& values);
    void AdoptWrittenLocked(const LSettingsValues& values);

    std::string m_path;
    std::mutex m_mutex;
    LSettingsValues m_values;
    std::vector<std::string> m_unreadLines;  // kept as they are on rewrite
    int m_heldFd = -1;                       // the loaded file, held open so its inode is not reused
    FileIdentity m_identity;
    bool m_loaded = false;
};

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config.
std::string LSettingsConfigFolder();

// Serialises values (and kept lines) in the file's form; parses that form.
std::string LSettingsFormatFile(const LSettingsValues& values, const std::vector<std::string>& unreadLines);
void LSettingsParseFile(const std::string& text, LSettingsValues& values, std::vector<std::string>& unreadLines);

// How long a change waits for the lock another process holds before it is
// given up and reported: 10000 ms unless set (tests shorten it).
void LSettingsSetLockTimeout(uint32_t ms);
uint32_t LSettingsLockTimeout();

// Takes an exclusive flock on the lock file beside path (made when missing),
// retrying for up to timeoutMs. The descriptor to close when done, or -1
// with the failure recorded.
int LSettingsLockBeside(const std::string& path, uint32_t timeoutMs);
