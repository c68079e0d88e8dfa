/*
 * Builds and edits the in-memory list of one folder's dictations. LoadFolder rebuilds the list
 * from the folder's "*.ddf" records and keeps the existing object for each record path still on
 * disk. It numbers the entries from 0 in search order. Add gives a new entry the first free list
 * id at or after nextListId and refuses a second entry for the same record path. Two folder-wide
 * jobs work outside any list: one saves durations recomputed from the audio, the other deletes old
 * records in the Send folder.
 */
#include "dictation/dictation_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/formats/audio_file_io.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_files.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "dictation/dictation_settings.h"
#include "foundation/string_tree.h"
#include "foundation/task_context.h"

namespace {

// Appends to a list through a kept tail, so filling a list stays linear.
class TailAppender {
public:
    // Walks to the current last entry once, so appends also land after entries already in the
    // list.
    explicit TailAppender(LList<LDictation>& list)
        : m_list(list) {
        for (LDictation* d = list.Head(); d; d = d->next)
            m_tail = d;
    }
    void Append(LPtr<LDictation> d) {
        // Ownership passes to the list by hand. An empty list takes the entry through PushFront,
        // after which it is the only entry.
        LDictation* p = d.release();
        p->next = nullptr;
        if (m_tail)
            m_tail->next = p;
        else
            m_list.PushFront(LPtr<LDictation>(p));
        m_tail = p;
    }

private:
    LList<LDictation>& m_list;
    LDictation* m_tail = nullptr;
};

void LogSkipped(const LDictation& d, const char* path) {
    LDebugLog::Program().WriteJoined("Skipped a dictation record that cannot be read (kept on disk): %s",
                                     d.Result().HasText() ? d.Result().Text() : path);
}

// A listed entry named like a record that is no record file: a folder, a
// FIFO, a link the program does not follow, a name in capitals.
void LogNoRecord(const LFindFile& find) {
    char path[kLPathSize];
    if (LPathJoin(path, find.Folder(), find.Name()))
        LDebugLog::Program().WriteJoined("Skipped an entry named like a dictation record that is no record file "
                                         "(kept): %s",
                                         path);
}

// True, with its path, when a segment file the dictation's cuts name is not
// on disk.
bool MissingSegmentFile(const LDictation& d, char* path) {
    char folder[kLPathSize], title[kLPathSize];
    d.GetFolder(folder);
    d.GetFileTitle(title);
    for (const LDictationAudioCut& cut : d.cuts) {
        struct stat st = {};
        // A segment path that cannot be built also counts as missing. A dictation with no cuts has
        // nothing missing.
        if (!LDictationAudioCut::SegmentPath(path, folder, title, cut.segmentId) || stat(path, &st) != 0) return true;
    }
    return false;
}

}  // namespace

void LDictationList::LoadFolder(const char* folder) {
    // The old records by path, so a record still on disk keeps its object.
    std::vector<LPtr<LDictation>> old;
    // Every current entry is taken off the list. Entries not found again are destroyed when old
    // goes out of scope, so pointers to them held elsewhere become invalid.
    while (LPtr<LDictation> d = dictations.PopFront())
        old.push_back(std::move(d));
    std::unordered_map<std::string, size_t> oldByPath;
    oldByPath.reserve(old.size());
    for (size_t i = 0; i < old.size(); ++i)
        oldByPath.emplace(old[i]->recordPath, i);
    // List ids restart at 0 on every load, so an id from before the load may now name a different
    // dictation.
    nextListId = 0;

    TailAppender appender(dictations);
    LFindFile find;
    if (folder) {
        for (bool more = find.FindFirst(folder, "*.ddf"); more; more = find.FindNext()) {
            char path[kLPathSize];
            if (!LDictationListedRecord(find, path)) {
                LogNoRecord(find);
                continue;
            }
            auto loaded = std::make_unique<LDictation>(path);
            if (loaded->IsEmpty()) {
                LogSkipped(*loaded, path);
                continue;
            }
            LPtr<LDictation> entry;
            auto it = oldByPath.find(loaded->recordPath);
            // The null check gives a second entry with the same record path the freshly loaded
            // object, because the first entry already took the old one.
            if (it != oldByPath.end() && old[it->second]) {
                entry = std::move(old[it->second]);
                // The file may hold news from a send in another process.
                const bool changed = entry->header.sentTime != loaded->header.sentTime ||
                                     std::strcmp(entry->header.statusText, loaded->header.statusText) != 0;
                // Only the sent time and status text come from disk. The kept object's other
                // fields stay as they were in memory.
                entry->header.sentTime = loaded->header.sentTime;
                std::memcpy(entry->header.statusText, loaded->header.statusText, sizeof entry->header.statusText);
                if (changed) entry->Save();
            } else {
                entry = std::move(loaded);
            }
            entry->listId = nextListId++;
            appender.Append(std::move(entry));
        }
    }
    // What is left of the old list lost its files.
}

int LUpdateDurationsFromAudio(const char* folder) {
    LDictationList list;
    list.LoadFolder(folder);
    int changed = 0;
    for (LDictation* d = list.dictations.Head(); d != nullptr; d = d->next) {
        if (d->header.sampleRate == 0) continue;
        char missing[kLPathSize];
        if (MissingSegmentFile(*d, missing)) {
            // Its audio is elsewhere (or gone): a length of the audio there
            // is would put 0 over the good one.
            LDebugLog::Program().WriteF("\"%s\" keeps its duration: its audio file \"%s\" is missing", d->recordPath,
                                        static_cast<const char*>(missing));
            continue;
        }
        const uint32_t stored = d->header.duration;
        d->UpdateDuration();
        // Only a changed duration is saved. The count covers successful saves only; a failed save
        // is logged and not counted.
        if (d->header.duration == stored) continue;
        if (d->Save())
            ++changed;
        else
            LDebugLog::Program().WriteF("The duration of \"%s\" could not be saved: %s", d->recordPath,
                                        d->Result().Text());
    }
    return changed;
}

bool LDictationList::Add(LPtr<LDictation>& dictation) {
    if (!dictation || dictation->IsEmpty()) return false;
    bool idTaken = true;
    int32_t id = nextListId;
    // Each pass scans the whole list. It returns false on a record path already listed; otherwise
    // it moves id past every taken one. Example: nextListId 3 with ids 3 and 4 in use gives id 5
    // and sets nextListId to 6.
    while (idTaken) {
        idTaken = false;
        for (const LDictation& d : dictations) {
            if (d.recordPath[0] && std::strcmp(d.recordPath, dictation->recordPath) == 0) return false;
            idTaken = idTaken || d.listId == id;
        }
        if (idTaken) ++id;
    }
    dictation->listId = id;
    nextListId = id + 1;
    // On false the caller still owns the dictation; on success its pointer has been moved from.
    dictations.Append(std::move(dictation));
    return true;
}

LDictation* LDictationList::AddNew(const char* name) {
    auto fresh = std::make_unique<LDictation>();
    if (fresh->IsEmpty()) {
        LDebugLog::Program().WriteJoined("Cannot make a new dictation: %s", fresh->Result().Text());
        // The caller tells the user why.
        fresh->Result().Raise();
        return nullptr;
    }
    if (name && name[0]) fresh->SetName(name);
    // The raw pointer is taken first because Add moves fresh. When Add refuses, fresh is still
    // owned here and is destroyed on return.
    LDictation* p = fresh.get();
    return Add(fresh) ? p : nullptr;
}

bool LDictationList::DeleteById(int32_t id) {
    LDictation* d = FindById(id);
    // If the files cannot be deleted, the entry stays listed.
    if (!d || !d->DeleteFiles()) return false;
    dictations.Unlink(d).reset();
    return true;
}

void LDictationList::Remove(LDictation* dictation) {
    dictations.Unlink(dictation).reset();
}

void LDictationList::ClearHead(LDictation*& slot) {
    delete slot;
    slot = nullptr;
}

LDictation* LDictationList::FindById(int32_t id) const {
    for (LDictation* d = dictations.Head(); d; d = d->next)
        if (d->listId == id) return d;
    return nullptr;
}

LDictation* LDictationList::FindByPath(const char* recordPath) const {
    for (LDictation* d = dictations.Head(); d; d = d->next)
        if (recordPath && std::strcmp(d->recordPath, recordPath) == 0) return d;
    return nullptr;
}

LResult LAutoDeleteOldDictations(LTaskContext& task) {
    task.SetStatusText("Delete old files", 0);
    task.SetStatusText("Please Wait", 1);
    const int32_t days = kLAutoDeleteDays.Read();
    // A setting below 1 turns automatic deletion off.
    if (days < 1) return kLDone;
    // Example: 30 days puts the limit 2592000 seconds before now; a record last modified earlier
    // than that is deleted.
    const int64_t limit = static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(days) * 86400;
    const char* folder = LGetSendFolder();

    // Paths are collected before anything is deleted, so the deletions do not change the folder
    // while it is being searched.
    std::vector<std::string> old;
    LFindFile find;
    for (bool more = find.FindFirst(folder, "*.ddf"); more; more = find.FindNext()) {
        char path[kLPathSize];
        // Only a regular record is deleted: a link, folder or FIFO of a
        // record's name stays.
        if (!find.RegularFilePath(path, ".ddf")) {
            LogNoRecord(find);
            continue;
        }
        struct stat st = {};
        if (stat(path, &st) != 0) {
            // Without its time nobody can say the dictation is old.
            LDebugLog::Program().WriteJoined("Not deleted, its time cannot be read: %s", path);
            continue;
        }
        if (static_cast<int64_t>(st.st_mtime) < limit) old.push_back(path);
    }
    for (const std::string& path : old) {
        // Cancelling between dictations leaves those already deleted deleted. A failed delete is
        // only logged, and the result is still done.
        if (task.IsCancelled()) return kLCancelled;
        LDictation dictation(path.c_str());
        if (dictation.IsEmpty()) {
            LogSkipped(dictation, path.c_str());
            continue;
        }
        if (!dictation.DeleteFiles())
            LDebugLog::Program().WriteJoined("Cannot delete an old dictation: %s", dictation.Result().Text());
    }
    return kLDone;
}
