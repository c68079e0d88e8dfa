// Temporary files that decoders write for the program's readers: reserving a
// unique name under a lock, and the source that owns such a file.
//
// A name is reserved as "Temp<n>.wav" in a folder (the caller's temporary
// folder, else the user's caches folder) by taking the lock file "Temp<n>.lck"
// beside it; a decoded file found under a name whose lock nobody holds is a
// leftover of a program that died, and is deleted and reused. The
// reservation keeps its lock for as long as it (or the source that took it
// over) lives, so no other open, in this process or another, can pick the
// same name or delete the file; when it goes, the file is deleted and the
// lock file with it. Releasing one reservation never touches another's file.
//
// Any thread. One reservation or source belongs to one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "audio/formats/sound_source.h"

class LLockFile;

class LTempDecodeFile {
public:
    LTempDecodeFile();
    ~LTempDecodeFile();  // Discard()
    LTempDecodeFile(LTempDecodeFile&& other) noexcept;
    LTempDecodeFile& operator=(LTempDecodeFile&& other) noexcept;

    // Reserves "Temp<n>.wav" for the smallest n free in the folder (empty or
    // missing: the caches folder). False, with the failure recorded
    // (foundation/result.h), when no name could be had (the folder cannot be
    // written, or every name up to a sane bound is taken).
    bool Reserve(const char* folder);
    // Takes a name that is already unique (a file made with a random name) by
    // locking it the same way. False (recorded) when the lock cannot be had.
    bool Adopt(const std::string& path);

    bool IsHeld() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // The folder of the reserved name.
    std::string Folder() const;

    // Deletes the file (when present) and releases the lock.
    void Discard();

private:
    std::string m_path;
    std::unique_ptr<LLockFile> m_lock;
};

// A source reading the reserved file: the file stays locked and present while
// the source is open and is deleted when the source is released. A source
// that is not usable gives a null source with its status and detail, and the
// reservation is left with the caller (whose file may still be examined).
LSoundSource LMakeTempFileSource(const LSoundSource& inner, LTempDecodeFile& file);

// Makes a new empty file "0XXXXXX" + extension (the X's random) in the
// caches folder, private to the user. False with the reason recorded.
bool LMakeCachesTempFile(const char* extension, std::string* path);
