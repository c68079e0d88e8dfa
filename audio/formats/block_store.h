// The audio block store: decoded or imported audio kept as numbered block
// files in the store's own folder (a subfolder of the user's caches folder).
//
// A block is written once, from a whole source, through an LAudioStoreSink;
// afterwards segment lists (segment_list.h) read it, each segment holding one
// reference on its block. When the last reference goes, the block's files
// ("N.aud" samples, "N.grf" overview peaks, "N.audinfo" side record) are
// deleted. There is one store per process (LAudioStore::Get); the first call
// makes its folder, so the program calls it once at start-up.
//
// Any thread may use the store: counts and flags change under the store's
// recursive mutex, and an id is found and marked in one step. The store's
// clean-up only ever deletes files named like its own blocks, in its own
// folder. It lives beside the format readers (not in the engine) because the
// project import of this library stores its blocks here.
//
// Results: 0 done, 1 cancelled, 2 failed; a failure's text goes to the
// caller's message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/formats/sound_sink.h"
#include "audio/formats/sound_source.h"
#include "foundation/lock_object.h"
#include "foundation/result.h"

class LTaskContext;
class LSignalObject;

// Block ids 0..65533 name blocks; these two are special.
inline constexpr uint16_t kAudioBlockNone = 65534;     // no id was free
inline constexpr uint16_t kAudioBlockSilence = 65535;  // no files; reads zeros

// Reserve kept free on the store's volume beyond the block itself.
inline constexpr int64_t kAudioStoreReserveBytes = 104857600;

// Free bytes on the volume of a folder, or -1 when it cannot be measured.
using LFreeSpaceProbe = int64_t (*)(const char* folder);

class LAudioStore {
public:
    // The process-wide store. Its first use sets its folder to
    // "<caches>/vantrel-audio-store" and makes that folder (mode 0700).
    static LAudioStore& Get();

    LAudioStore();
    ~LAudioStore();
    LAudioStore(const LAudioStore&) = delete;
    LAudioStore& operator=(const LAudioStore&) = delete;

    // Points the store at a folder (made when missing) and asks for a new scan
    // before the next allocation. False when the folder cannot be made.
    bool SetFolder(const char* folder);
    std::string Folder();

    // A fresh id with count 1 and its in-use flag set, or kAudioBlockNone.
    uint16_t AllocateId();
    void AddRef(uint32_t id);
    // The last release deletes the block's files (unless a valid source-file
    // record in its ".audinfo" says they still describe an unchanged file).
    void Release(uint32_t id);

    // folder/N + extension (".aud", ".grf", ".audinfo") in a 260-byte buffer;
    // "" for silence and for ids outside the store.
    void GetBlockPath(uint32_t id, const char* extension, char* path);

    // Writes the whole source into block id (allocated by the caller) and sets
    // *frames to the frames written. 2 with the reason recorded (the user's
    // sentence when the volume lacks room) when it cannot be stored; 1 when
    // cancelled.
    LResult StoreSource(LTaskContext& task, const LSoundSource& source, uint16_t id, int64_t* frames,
                        const char* title = "Process Audio");

    // Deletes incomplete blocks and blocks nobody references (run when ids
    // run out). Only names the store makes ("N.aud", "N.grf", "N.audinfo")
    // are touched.
    void CleanUp();

    // Free bytes on the folder's volume ("/" when the folder does not exist).
    int64_t FreeSpace();
    // Replaces the volume measurement (tests); null restores statvfs.
    void SetFreeSpaceProbe(LFreeSpaceProbe probe);

    // Inspection for tests and diagnostics.
    uint16_t RefCount(uint32_t id);
    bool IsInUse(uint32_t id);

private:
    friend class LAudioStoreSink;
    uint16_t FindFreeId();
    void ScanFolder();
    void DeleteBlockFiles(uint16_t id);
    void ClearInUse(uint16_t id);
    bool IsSourceFileUnchanged(uint16_t id);

    LLockObject m_mutex;
    char m_folder[260] = {};
    std::vector<uint16_t> m_counts;
    std::vector<uint8_t> m_inUse;
    bool m_needsScan = true;
    LFreeSpaceProbe m_probe = nullptr;
};

// The sink that writes one block: samples to "N.aud", overview peaks to
// "N.grf", and at close the "N.audinfo" record (rate and channels). Holds one
// reference on the id for its lifetime; a block file that cannot be made or
// written sets the failed flag. *frameCountOut receives the frames written
// when the sink closes (its last handle goes).
class LAudioStoreSink : public LSoundSinkBase {
public:
    LAudioStoreSink(LAudioStore& store, uint32_t sampleRate, uint8_t channels, uint16_t id, int64_t* frameCountOut);
    ~LAudioStoreSink() override;

    void Write(const int32_t* samples, int64_t frames) override;

private:
    void FlushGroup();

    LAudioStore& m_store;
    int m_audFd = -1;
    int m_grfFd = -1;
    int64_t m_groupFrames = 0;
    std::vector<int32_t> m_max;
    std::vector<int32_t> m_min;
    uint16_t m_id;
    int64_t* m_frameCountOut;
};

// Listeners told of store events: each is a signal and an event mask;
// signalling event E sets every listener's signal whose mask shares a bit
// with E. Event 1: a block was stored. Any thread.
class LAudioStoreMonitor {
public:
    static constexpr uint32_t kEventBlockStored = 1;

    static LAudioStoreMonitor& Get();

    void AddListener(LSignalObject* signal, uint32_t mask);
    void RemoveListener(LSignalObject* signal);
    void Signal(uint32_t event);

private:
    struct Listener {
        LSignalObject* signal;
        uint32_t mask;
    };
    LLockObject m_mutex;
    std::vector<Listener> m_listeners;
};
