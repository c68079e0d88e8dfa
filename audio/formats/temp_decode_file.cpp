#include "audio/formats/temp_decode_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/core/sound_effect.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"

namespace {

// Far more simultaneous opens than anyone makes; past this a folder is
// taken to be unusable rather than searched for ever.
constexpr int kMaxTempNumber = 10000;

// Reads through the reader of the temporary file, and deletes the file after
// that reader has let go of it.
class LTempOwnedSource : public LSoundSourceFilter {
public:
    LTempOwnedSource(const LSoundSource& inner, LTempDecodeFile file)
        : LSoundSourceFilter(inner),
          m_file(std::move(file)) {}
    ~LTempOwnedSource() override {
        m_inner.ResetToNull();
        m_file.Discard();
    }
    void Read(int32_t* samples, int64_t frames) override { m_inner->Read(samples, frames); }

private:
    LTempDecodeFile m_file;
};

}  // namespace

LTempDecodeFile::LTempDecodeFile() = default;

LTempDecodeFile::~LTempDecodeFile() {
    Discard();
}

LTempDecodeFile::LTempDecodeFile(LTempDecodeFile&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_lock(std::move(other.m_lock)) {
    other.m_path.clear();
}

LTempDecodeFile& LTempDecodeFile::operator=(LTempDecodeFile&& other) noexcept {
    if (this != &other) {
        Discard();
        m_path = std::move(other.m_path);
        m_lock = std::move(other.m_lock);
        other.m_path.clear();
    }
    return *this;
}

std::string LTempDecodeFile::Folder() const {
    char folder[kLPathSize];
    LPathGetFolder(folder, m_path.c_str());
    return folder;
}

void LTempDecodeFile::Discard() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
    }
    // The lock goes last, so nobody can reserve the name while the file is
    // still there.
    if (m_lock) m_lock->Release();
    m_lock.reset();
}

bool LTempDecodeFile::Reserve(const char* folder) {
    Discard();
    char base[kLPathSize];
    if (folder && *folder && LFolderExists(folder))
        std::snprintf(base, sizeof base, "%s", folder);
    else
        LGetCachesFolder(base);

    auto lock = std::make_unique<LLockFile>();
    for (int n = 1; n <= kMaxTempNumber; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Temp%d", n);
        char path[kLPathSize];
        if (!LPathJoin(path, base, name, ".wav")) {
            LFailF("The temporary folder's path is too long: %s", static_cast<const char*>(base));
            return false;
        }
        if (lock->Acquire(path) != 1) {
            if (lock->HeldByOther()) continue;
            lock->Result().Raise();
            return false;
        }
        // Whoever decoded into this name held its lock; nobody does now, so
        // a file still there is left over from a program that died.
        if (LFileExists(path) && ::unlink(path) != 0) {
            lock->Release();
            continue;
        }
        m_path = path;
        m_lock = std::move(lock);
        return true;
    }
    LFailF("No free temporary file name in %s", static_cast<const char*>(base));
    return false;
}

bool LTempDecodeFile::Adopt(const std::string& path) {
    Discard();
    auto lock = std::make_unique<LLockFile>();
    if (lock->Acquire(path.c_str()) != 1) {
        lock->Result().Raise();
        return false;
    }
    m_path = path;
    m_lock = std::move(lock);
    return true;
}

LSoundSource LMakeTempFileSource(const LSoundSource& inner, LTempDecodeFile& file) {
    if (inner->Status() != kSourceOk) return LMakeNullSource(inner->Status(), inner->StatusDetail());
    return LSoundSource(new LTempOwnedSource(inner, std::move(file)));
}

bool LMakeCachesTempFile(const char* extension, std::string* path) {
    char caches[kLPathSize];
    LGetCachesFolder(caches);
    std::string name = std::string(caches) + "/0XXXXXX" + extension;
    if (name.size() >= kLPathSize) {
        LFailF("The caches folder's path is too long for a temporary file: %s", static_cast<const char*>(caches));
        return false;
    }
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    const int fd = ::mkostemps(buffer.data(), static_cast<int>(std::strlen(extension)), O_CLOEXEC);
    if (fd < 0) {
        LFailErrno("Cannot create a temporary file in", caches);
        return false;
    }
    ::close(fd);
    *path = buffer.data();
    return true;
}
