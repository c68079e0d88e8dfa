#include "dictation/move_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "audio/formats/audio_file_io.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_files.h"
#include "dictation/sending/outbox.h"
#include "foundation/debug_log.h"
#include "foundation/descriptor_io.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/standard_folders.h"
#include "foundation/unique_fd.h"

namespace {

constexpr char kJournalMagic[] = "Vantrel Dictate move 1";
// Far above the largest dictation's journal (65,536 segment names).
constexpr std::size_t kMaxJournalSize = 4 << 20;

std::atomic<void (*)(std::size_t)> g_stop{nullptr};

void StopPoint(std::size_t step) {
    if (void (*stop)(std::size_t) = g_stop.load()) stop(step);
}

bool JournalPathOf(const LDictationMovePlan& plan, char* out) {
    char record[kLPathSize];
    if (!LPathJoin(record, plan.sourceFolder.c_str(), plan.recordName.c_str())) return false;
    LPathReplaceExtension(out, record, kLMoveJournalExtension);
    return std::strlen(out) + 1 < kLPathSize;
}

std::string SerializeJournal(const LDictationMovePlan& plan) {
    std::string bytes;
    auto field = [&](const std::string& text) {
        bytes += text;
        bytes += '\0';
    };
    field(kJournalMagic);
    field(plan.sourceFolder);
    field(plan.targetFolder);
    field(plan.recordName);
    for (const std::string& name : plan.names)
        field(name);
    bytes += '\0';
    return bytes;
}

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// False for anything but a whole journal with names that stay in their
// folders.
bool ParseJournal(const std::string& bytes, LDictationMovePlan& plan) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) return false;  // cut short
        if (end == at) break;                        // the closing NUL
        fields.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    if (at + 1 != bytes.size() || fields.size() < 5 || fields[0] != kJournalMagic) return false;
    plan.sourceFolder = fields[1];
    plan.targetFolder = fields[2];
    plan.recordName = fields[3];
    plan.names.assign(fields.begin() + 4, fields.end());
    bool hasRecord = false;
    for (const std::string& name : plan.names) {
        if (!IsPlainFileName(name)) return false;
        hasRecord = hasRecord || name == plan.recordName;
    }
    return hasRecord && plan.sourceFolder[0] == '/' && plan.targetFolder[0] == '/' &&
           LPathFits(plan.sourceFolder.c_str()) && LPathFits(plan.targetFolder.c_str());
}

// Makes the renames in (or out of) the folder durable.
void SyncFolder(const std::string& folder) {
    if (!LSyncFolder(folder.c_str()))
        LDebugLog::Program().WriteF("Cannot flush the folder \"%s\" to disk: %s", folder.c_str(), std::strerror(errno));
}

// Once every file is where it stays: the renames reach the disk before the
// journal's removal does, so a power cut cannot keep the removal and lose a
// rename.
void RemoveJournal(const char* journal, const LDictationMovePlan& plan) {
    SyncFolder(plan.targetFolder);
    SyncFolder(plan.sourceFolder);
    if (unlink(journal) != 0 && errno != ENOENT) {
        // Harmless when it stays: a later start finds every file beside the
        // record already.
        LDebugLog::Program().WriteF("Cannot remove the move journal \"%s\": %s", journal, std::strerror(errno));
        return;
    }
    SyncFolder(plan.sourceFolder);
}

bool FilePathIn(char* out, const std::string& folder, const std::string& name) {
    return LPathJoin(out, folder.c_str(), name.c_str());
}

// True when both are regular files (no links) holding the same bytes; false
// when they differ or either cannot be read to its end.
bool SameFileBytes(const char* a, const char* b) {
    LUniqueFd fa(LOpenSharedFileForReading(a)), fb(LOpenSharedFileForReading(b));
    struct stat sa = {}, sb = {};
    if (!fa || !fb || fstat(fa.Get(), &sa) != 0 || fstat(fb.Get(), &sb) != 0 || sa.st_size != sb.st_size) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (off_t left = sa.st_size; left > 0;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(ba.size())));
        if (LAudioReadFull(fa.Get(), ba.data(), want) != want || LAudioReadFull(fb.Get(), bb.data(), want) != want ||
            std::memcmp(ba.data(), bb.data(), want) != 0)
            return false;
        left -= static_cast<off_t>(want);
    }
    return true;
}

// One of the files a dictation of the title has: its record, its key/value
// file or a segment. The Send folder's outbox has the name the key/value file
// of a dictation "sending" would have (one set aside, of "sending-failed");
// they are never one.
bool IsFileOfTitle(const std::string& name, const std::string& title) {
    uint16_t id = 0;
    if (LOutboxIsOwnFileName(name.c_str())) return false;
    return name == title + ".ddf" || name == title + ".dat" ||
           LDictationSegmentIdOfName(name.c_str(), title.c_str(), &id);
}

// A journal is acted on only when it is what LDictationMoveFiles writes for
// its dictation's move between the Current and Send folders: it lies in the
// folder it moves from, it moves to the other one, its record is
// "<title>.ddf" of its own name and every name is a file of that title.
// Anything else may have been planted by whatever can write one file into
// the data folder (a synced or shared folder, a restored backup), and acting
// on it could move or delete any file the user has. On success the plan's
// folders are the program's own paths, not the journal's spelling of them.
LResult TrustJournal(const char* journalPath, LDictationMovePlan& plan) {
    char folder[kLPathSize], title[kLPathSize];
    LPathGetFolder(folder, journalPath);
    LPathGetTitle(title, journalPath);
    const char* own = LGetCurrentFolder();
    const char* other = LGetSendFolder();
    if (!LDictationSameFolder(folder, own)) std::swap(own, other);
    auto refuse = [&](const std::string& why) {
        return LFailF("The move journal %s is not one this program wrote for its dictation; nothing is moved and it "
                      "is left as it is: %s",
                      journalPath, why.c_str());
    };
    if (!own[0] || !other[0] || !LDictationSameFolder(folder, own))
        return refuse("it lies in neither the Current nor the Send folder");
    // Through a link the two may be one folder, where every file would be
    // "in both" and seem a finished copy to remove.
    if (LDictationSameFolder(own, other)) return refuse(std::string(own) + " and " + other + " are one folder");
    if (!LDictationSameFolder(plan.sourceFolder.c_str(), own))
        return refuse("it moves from " + plan.sourceFolder + ", not from the folder it lies in");
    if (!LDictationSameFolder(plan.targetFolder.c_str(), other))
        return refuse("it moves to " + plan.targetFolder + ", not to " + other);
    if (plan.recordName != std::string(title) + ".ddf")
        return refuse("its record " + plan.recordName + " is not " + title + ".ddf");
    std::set<std::string> seen;
    for (const std::string& name : plan.names) {
        if (!IsFileOfTitle(name, title)) return refuse(name + " is not a file of the dictation " + title);
        if (!seen.insert(name).second) return refuse(name + " is named twice");
    }
    plan.sourceFolder = own;
    plan.targetFolder = other;
    return kLDone;
}

}  // namespace

LResult LDictationMoveFiles(const LDictationMovePlan& plan) {
    char journal[kLPathSize];
    if (!JournalPathOf(plan, journal)) return LFailF("The path is too long: %s", plan.sourceFolder.c_str());
    if (LDictationPathTaken(journal) && LFinishInterruptedMove(journal) != kLDone) {
        const std::string why = LFailureText();
        return LFailF("An earlier move of the dictation is not finished: %s", why.c_str());
    }

    // The journal is on disk before the first rename, and its lock (the
    // temporary file's, kept by a second descriptor) lives until the end.
    LUniqueFd hold;
    {
        const std::string bytes = SerializeJournal(plan);
        LAtomicFileWriter writer;
        if (!writer.Begin(journal, 0) || !writer.WriteAll(bytes.data(), bytes.size())) {
            writer.Abort();
            return writer.Result().Raise();
        }
        hold = LUniqueFd(fcntl(writer.Fd(), F_DUPFD_CLOEXEC, 0));
        if (!hold) {
            const int err = errno;
            writer.Abort();
            return LFail("Cannot write", journal, err);
        }
        if (!writer.Commit()) return writer.Result().Raise();
    }

    for (std::size_t i = 0; i < plan.names.size(); ++i) {
        StopPoint(i);
        char from[kLPathSize], to[kLPathSize];
        if (FilePathIn(from, plan.sourceFolder, plan.names[i]) && FilePathIn(to, plan.targetFolder, plan.names[i]) &&
            LDictationMoveFile(from, to))
            continue;
        const int err = errno;
        const std::string failedFrom = plan.sourceFolder + "/" + plan.names[i];
        const std::string failedTo = plan.targetFolder + "/" + plan.names[i];
        // Back to the source, so the dictation stays whole in one folder.
        bool whole = true;
        while (i-- > 0) {
            if (FilePathIn(from, plan.sourceFolder, plan.names[i]) &&
                FilePathIn(to, plan.targetFolder, plan.names[i]) && LDictationMoveFile(to, from))
                continue;
            whole = false;
            LDebugLog::Program().WriteF("Cannot move \"%s\" back to \"%s\": %s; the next start tries again",
                                        plan.names[i].c_str(), plan.sourceFolder.c_str(), std::strerror(errno));
        }
        if (whole) RemoveJournal(journal, plan);
        return LFailF("Cannot move %s to %s: %s", failedFrom.c_str(), failedTo.c_str(), std::strerror(err));
    }
    StopPoint(plan.names.size());
    RemoveJournal(journal, plan);
    return kLDone;
}

LResult LFinishInterruptedMove(const char* journalPath) {
    LUniqueFd fd(LOpenSharedFileForReading(journalPath));
    if (!fd) return LFailErrno("Cannot open the move journal", journalPath);
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return LFailF("A move under way holds its journal %s", journalPath);
        return LFailErrno("Cannot lock the move journal", journalPath);
    }
    struct stat st = {};
    if (fstat(fd.Get(), &st) != 0) return LFailErrno("Cannot examine the move journal", journalPath);
    if (st.st_nlink == 0) return kLDone;  // its move ended while this waited for the lock
    std::string bytes;
    if (!LReadAll(fd.Get(), bytes, kMaxJournalSize)) {
        if (errno == EFBIG) return LFailF("%s is too large for a move journal", journalPath);
        return LFailErrno("Cannot read the move journal", journalPath);
    }
    LDictationMovePlan plan;
    if (!ParseJournal(bytes, plan)) return LFailF("%s is not a whole move journal", journalPath);
    if (TrustJournal(journalPath, plan) != kLDone) return kLFailed;

    char sourceRecord[kLPathSize], targetRecord[kLPathSize];
    if (!FilePathIn(sourceRecord, plan.sourceFolder, plan.recordName) ||
        !FilePathIn(targetRecord, plan.targetFolder, plan.recordName))
        return LFailF("The paths of the move journal %s are too long", journalPath);
    const bool atSource = LDictationPathTaken(sourceRecord);
    if (!atSource && !LDictationPathTaken(targetRecord)) {
        // Nothing to bring the files to: they stay where they are.
        LDebugLog::Program().WriteF("The record \"%s\" of the move journal \"%s\" is in neither folder; its files "
                                    "stay where they are",
                                    plan.recordName.c_str(), journalPath);
        RemoveJournal(journalPath, plan);
        return kLDone;
    }
    // Until the record has moved, the move had not happened: it is undone.
    // Once it has, the move is finished.
    const std::string& into = atSource ? plan.sourceFolder : plan.targetFolder;
    const std::string& other = atSource ? plan.targetFolder : plan.sourceFolder;
    bool whole = true;
    for (const std::string& name : plan.names) {
        char here[kLPathSize], there[kLPathSize];
        if (!FilePathIn(here, into, name) || !FilePathIn(there, other, name)) {
            whole = false;
            continue;
        }
        if (!LDictationPathTaken(there)) continue;
        if (LDictationPathTaken(here)) {
            // A copy across file systems that had not yet removed its source
            // (a copy appears under its name only when complete): the same
            // bytes in both. Anything else is not a copy, and both stay.
            if (SameFileBytes(here, there) && unlink(there) == 0) continue;
            LDebugLog::Program().WriteF("\"%s\" is in both \"%s\" and \"%s\" and they differ; both are kept",
                                        name.c_str(), into.c_str(), other.c_str());
            whole = false;
            continue;
        }
        if (!LDictationMoveFile(there, here)) {
            LDebugLog::Program().WriteF("Cannot move \"%s\" to \"%s\": %s", static_cast<const char*>(there),
                                        into.c_str(), std::strerror(errno));
            whole = false;
        }
    }
    if (!whole) return LFailF("The files of %s could not all be brought into %s", journalPath, into.c_str());
    RemoveJournal(journalPath, plan);
    LDebugLog::Program().WriteF("A move of \"%s\" cut short was %s: the dictation is whole in \"%s\"",
                                plan.recordName.c_str(), atSource ? "undone" : "finished", into.c_str());
    return kLDone;
}

int LFinishInterruptedMoves() {
    int finished = 0;
    const char* current = LGetCurrentFolder();
    const char* send = LGetSendFolder();
    const std::string pattern = std::string("*") + kLMoveJournalExtension;
    for (const char* folder : {current, send}) {
        if (!folder[0]) continue;
        // Send as a link to Current: its journals are Current's, seen once.
        if (folder == send && LDictationSameFolder(send, current)) continue;
        // The names first: finishing a move changes the folders.
        std::vector<std::string> journals;
        LFindFile find;
        for (bool more = find.FindFirst(folder, pattern.c_str()); more; more = find.FindNext()) {
            char path[kLPathSize];
            if (find.RegularFilePath(path, kLMoveJournalExtension))
                journals.emplace_back(path);
            else if (LPathJoin(path, folder, find.Name()))
                // A move writes its journal as a file of that name: a link,
                // folder or FIFO is none of its.
                LDebugLog::Program().WriteF("A move cut short is not mended: \"%s\" is no regular \"%s\" file",
                                            static_cast<const char*>(path), kLMoveJournalExtension);
        }
        for (const std::string& journal : journals) {
            if (LFinishInterruptedMove(journal.c_str()) == kLDone)
                ++finished;
            else
                LDebugLog::Program().WriteF("A move cut short is not mended: %s", LFailureText());
        }
    }
    return finished;
}

void LSetDictationMoveStopForTesting(void (*stop)(std::size_t step)) {
    g_stop.store(stop);
}
