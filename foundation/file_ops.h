// File-system routines of the foundation library: copying files and folder
// trees, deleting trees, the shared data subfolders, a whole-file writer that
// replaces a file in one step, and chunked reads, writes and copies that report
// to a task context. The path texts and file-name checks (file_paths.h) and the
// descriptor helpers (descriptor_io.h) lie beneath these routines and the
// standard folders, and so do the functions every reader and writer opens a
// file in place with (regular_file.h); they come with this header.
//
// Any thread may call these; none keeps shared state. Paths are UTF-8; both
// '/' and '\' separate components in every path text routine, and a path
// result is cut at 259 bytes. Where a path names a file to write, move or
// delete, a path longer than 259 bytes is refused (errno ENAMETOOLONG), never
// cut into the name of a different file.
//
// Routines that answer true or false show no message; errno tells why. Every
// folder and file they create is private to the user (no group or other bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/descriptor_io.h"
#include "foundation/file_paths.h"
#include "foundation/regular_file.h"
#include "foundation/result.h"

class LTaskContext;
struct stat;

// ---- Copy and delete -------------------------------------------------------

// Copies one file with its data, permissions (never group or other bits),
// times and extended attributes; a symbolic link is copied as a link. The copy
// goes to a temporary name beside the destination and is renamed into place,
// so a failure leaves an existing destination as it was. A copy of a file
// onto itself (the same path, or another name of the same file) is refused.
bool LFileCopy(const char* source, const char* destination);

// Makes the renames, creations and removals in the folder durable (fsync of
// the folder); false with errno when it cannot.
bool LSyncFolder(const char* folder);

// Copies a folder tree into destFolder (made with its parents when missing).
// Folders are made and descended into, everything else goes through
// LFileCopy; symbolic links are copied as links, never followed. Entries whose
// path would pass 259 bytes are skipped. False when the source is not a
// folder, the destination cannot be made, or an entry could not be copied.
bool LCopyFolderTree(const char* sourceFolder, const char* destFolder);

// Gives the user read, write and search rights on the path and, for a folder,
// on everything below it (folders 0700, files 0600 plus the user's execute
// bit). Symbolic links are not followed. False when something failed.
bool LChmodTree(const char* path);

// Deletes every entry below the folder (folders recursively, others
// unlinked), then the folder; the answer is whether the final rmdir worked.
// A symbolic link is removed as a link, never followed, so nothing outside
// the tree is touched. False for an empty or too long path.
bool LDeleteFolderTree(const char* folder);

// The same; kept for callers that also cleared file flags on other systems.
bool LDeleteFolderTreeForce(const char* folder);

// Unlinks the entries that are not folders, then rmdir; false while
// subfolders remain.
bool LDeleteFolderFiles(const char* folder);

// outPath = the shared data folder joined with name; made when missing.
bool LMakeSharedSubfolder(const char* name, char* outPath);

// ---- Whole-file replacement -------------------------------------------------

// Writes a file's new contents under a temporary name in the same folder and
// renames it over the file at Commit, so readers and a crash only ever see the
// old or the new contents. While it works it holds an exclusive flock on the
// existing file (waited for up to lockTimeoutMs; the write goes on without
// it). A symbolic link at the path is written through to its target only
// when the link is the user's own and its folder is writable by the user
// alone (a user's linked settings file keeps working), and then only to a
// regular file, or to nothing yet there, in a folder that is the user's and
// writable by no one else; any other link, such as one another user planted
// in a shared folder, is replaced by the new file itself, or the write fails
// with a message naming the link. Nothing but a regular file is ever
// replaced: a FIFO, a socket, a device or a folder at the path or where the
// user's link leads is refused at Begin (and again at Commit) and left as it
// is, named in the debug log (regular_file.h's refused-file hook). A writer whose
// file no link of the user's may stand in for (a file only the program
// itself reads back) asks for LLinkRule::kReplace: any link at the path is
// then replaced by the file. The new file keeps the user's bits of the old
// one's permissions (a new file gets 0600).
// The temporary file is flocked while it lives, so LRemoveStaleTemporaries
// leaves a live one alone.
enum class LLinkRule : uint8_t {
    kFollowOwn,  // the user's own link in a private folder is written through
    kReplace,    // every link is replaced by the file
};
class LAtomicFileWriter {
public:
    LAtomicFileWriter() = default;
    ~LAtomicFileWriter();  // abandons an uncommitted temporary file
    LAtomicFileWriter(const LAtomicFileWriter&) = delete;
    LAtomicFileWriter& operator=(const LAtomicFileWriter&) = delete;

    bool Begin(const char* path, uint32_t lockTimeoutMs, LLinkRule links = LLinkRule::kFollowOwn);
    int Fd() const { return tempFd; }
    bool WriteAll(const void* data, size_t n);  // loops over short writes
    bool Commit();                              // fsync, rename, release the lock
    void Abort();                               // removes the temporary file
    // Why the last call failed, naming the file.
    const LKeptResult& Result() const { return result; }
    const std::string& TargetPath() const { return target; }

private:
    void Fail(const char* what, const std::string& name, int err);

    std::string target;
    std::string tempPath;
    int tempFd = -1;
    int lockFd = -1;
    bool replacesLink = false;
    bool linkIsForeign = false;
    LKeptResult result;
};

// A whole-file download: an LAtomicFileWriter that refuses to pass the
// caller's byte cap or to fill the disk (it stops while less than
// kLDownloadFreeSpaceReserve bytes would stay free). Nothing appears at the
// path until Commit; a failed or abandoned download leaves no partial file.
// Result() says why a call failed, naming the file.
inline constexpr uint64_t kLDownloadFreeSpaceReserve = 64ull << 20;
class LDownloadFile {
public:
    // expectedSize, when the peer announced one (else UINT64_MAX), is checked
    // against the cap and the free space at once.
    bool Begin(const char* path, uint64_t maxBytes, uint64_t expectedSize = UINT64_MAX);
    bool Write(const void* data, size_t n);
    bool Commit() { return Check(writer.Commit()); }
    void Abort() { writer.Abort(); }
    uint64_t Written() const { return written; }
    const LKeptResult& Result() const { return result; }

private:
    bool Check(bool ok);
    bool RoomFor(uint64_t bytes);

    LAtomicFileWriter writer;
    LKeptResult result;
    uint64_t cap = 0;
    uint64_t written = 0;
    uint64_t checkedUpTo = 0;  // written bytes the last free-space check allowed for
};

// ---- Left-over temporary files ------------------------------------------------

// The program's own temporary names that LRemoveStaleTemporaries looks for.
enum LTemporaryNames : unsigned {
    kLReplacementTemporaries = 1,  // LAtomicFileWriter's, beside the files it replaces
    kLCachesTemporaries = 2,       // "0XXXXXX" (+ an extension) and "voice-XXXXXX" of the caches folders
    kLWorkFolders = 4,             // "0XXXXXX" and "dcanXXXXXX" folders (mkdtemp's), with all they hold
};

// Removes what a killed process of the program left in the folder: regular
// files with one of the given temporary names, owned by the user, unchanged
// for more than a minute and not locked by a live writer, and with
// kLWorkFolders the work folders unchanged for more than a minute (only for
// a folder whose users hold a lock the caller holds now: a folder has no
// writer's lock of its own). Nothing else is touched, and other subfolders
// are not entered. Start-up calls it for each folder the program writes.
// Returns how many files and work folders went.
int LRemoveStaleTemporaries(const char* folder, unsigned names = kLReplacementTemporaries);

// ---- Chunked transfers with a task context (0 done, 1 cancelled, 2 failed) ----

// Reads n bytes in pieces of at most 10240, asking the task whether it is
// cancelled before each piece and reporting bytes done / n after it. A short
// read fails. n == 0 gives 0 at once.
LResult LReadWithProgress(LTaskContext* task, int fd, void* buffer, uint64_t n);
LResult LWriteWithProgress(LTaskContext* task, int fd, const void* buffer, uint64_t n);

struct LCopyFileRequest {
    char source[kLPathSize] = {};
    char destination[kLPathSize] = {};
};

// The "Copy File" task: status line 0 "Copy File", line 1 the destination's
// name, progress in steps of at least 1%. The copy goes to a temporary file
// beside the destination and is renamed into place at the end with the
// source's times, so a cancelled or failed copy leaves no new destination and
// an existing one untouched. Refuses a copy of a file onto itself. A failed
// copy records why (foundation/result.h).
LResult LCopyFileWithProgress(LTaskContext* task, LCopyFileRequest* request);
