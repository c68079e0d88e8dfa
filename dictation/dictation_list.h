// LDictationList: the dictations of one folder as the main window lists them
// (one list for the Current folder, one for the Send folder), each with a
// list id unique within its list. Also the removal of old sent dictations.
//
// Loading a folder keeps the very same in-memory record for every file that
// is still there (with its undo history), so a refresh never loses an undo
// step. A record file that cannot be read is skipped, left on disk and named
// in the debug log.
//
// Main thread, or a progress task the main thread waits for.
#pragma once

#include <cstdint>

#include "dictation/dictation_files.h"  // LScanUsedFileNumbers
#include "dictation/dictation_record.h"
#include "foundation/containers.h"
#include "foundation/result.h"

class LStringTree;
class LTaskContext;

class LDictationList {
public:
    LList<LDictation> dictations;
    int32_t nextListId = 0;

    // Fills the list from the "*.ddf" files of the folder. Nothing is listed
    // when the folder does not exist.
    void LoadFolder(const char* folder);

    // Appends the dictation with the smallest free list id from nextListId
    // up. True: the list owns it now (dictation is null). False, with
    // dictation left to the caller, for a null or empty dictation or when one
    // with the same record path is already listed.
    bool Add(LPtr<LDictation>& dictation);
    // A new dictation in the Current folder, named when name is not empty,
    // and listed; null when it could not be made or listed.
    LDictation* AddNew(const char* name);
    // Deletes the files of the dictation with that id, then unlists and
    // destroys it; false when there is none or its files could not be deleted.
    bool DeleteById(int32_t id);
    // Unlists and destroys the dictation; its files stay.
    void Remove(LDictation* dictation);
    // Destroys the dictation a slot points to and empties the slot.
    static void ClearHead(LDictation*& slot);

    LDictation* FindById(int32_t id) const;
    LDictation* FindByPath(const char* recordPath) const;
    size_t GetCount() const { return dictations.GetCount(); }
};

// Start-up: a recording cut short by a kill leaves its audio on disk but the
// record's duration as it stood before. Every dictation of the folder gets
// its duration from its audio again; a changed one is saved. One whose cuts
// name a segment file that is not there keeps the duration it has. Returns
// how many changed.
int LUpdateDurationsFromAudio(const char* folder);

// "Delete old files": deletes the dictations of the Send folder whose record
// is older than "Settings"/"AutoDeleteDays" days (default 30; below 1 nothing
// is deleted). A record whose time cannot be read, or that cannot be loaded,
// is never deleted. 0 done, 1 cancelled.
LResult LAutoDeleteOldDictations(LTaskContext& task);
