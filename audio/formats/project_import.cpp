/*
 * Imports a project file by walking its XML from wavetrack to waveclip, sequence, waveblock and
 * simpleblockfile. Each block file is opened as an AU source, down-mixed to mono, stored as a
 * segment list and inserted into the track at its start frame, rounded down to a whole
 * millisecond. Import carries the task, the data folder and the first failure. ReadTrack returns
 * false on cancellation or a storage failure, and LImportAudacityProject turns that into a null
 * source. Each finished track becomes a segment-list source, and every later track is joined to
 * the result and adapted back to mono at the earlier result's rate.
 */
#include "audio/formats/project_import.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/core/channel_converter.h"
#include "audio/formats/au_reader.h"
#include "audio/formats/segment_list.h"
#include "audio/formats/segment_source.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "foundation/xml_document.h"

namespace {

// Whole milliseconds at the rate, and back into frames (the import places
// blocks on millisecond boundaries).
int64_t StartFrame(int64_t start, int64_t rate) {
    // Splitting into quotient and remainder keeps start * 1000 from overflowing. Example at 44100
    // Hz: start 44150 gives 1001 ms, which maps back to frame 44144.
    if (rate <= 0) return 0;
    const int64_t ms = start / rate * 1000 + (start % rate) * 1000 / rate;
    return ms / 1000 * rate + (ms % 1000) * rate / 1000;
}

struct Import {
    LTaskContext& task;
    char dataFolder[260] = {};
    std::string message;
    // Also stays 0 on success, where message is unused.
    uint8_t failure = 0;  // status to return when non-zero

    explicit Import(LTaskContext& t)
        : task(t) {}

    // Adds one block file to the track's list; false ends the import.
    bool AddBlock(LAudioSegmentList& track, const LXmlElement& block, int64_t position) {
        const char* fileName = block.GetAttribute("filename", "");
        if (!LIsPlainFileName(fileName)) {
            failure = kSourceCorrupt;
            message = std::string("The project names a block file outside its folder: \"") + fileName + "\"";
            return false;
        }
        unsigned first = 0, second = 0;
        // The first two hex pairs after 'e' choose the subfolder; a name that does not match
        // leaves them 0, giving "e00/d00".
        std::sscanf(fileName, "e%2x%2x", &first, &second);
        char subfolder[260], path[260];
        LFormatToBuffer(subfolder, "e%02x/d%02x", static_cast<unsigned>(first & 0xFF),
                        static_cast<unsigned>(second & 0xFF));
        char folder[260];
        // A path too long to build skips the block instead of ending the import.
        if (!LPathJoin(folder, dataFolder, subfolder) || !LPathJoin(path, folder, fileName)) return true;
        LSoundSource source;
        LOpenAuSource(source, path);
        if (source->Status() != kSourceOk) return true;  // a block that does not open is skipped
        // The down-mix reads from a second handle to the same source and writes the mono result
        // back into source.
        if (source->Channels() > 1) LChannelConverterEffect(1).Apply(source, LSoundSource(source));
        if (source->Channels() != 1) return true;  // more channels than a down-mix takes: skipped like a bad block
        LAudioSegmentList blockList;
        const LResult result = LAudioSegmentList::SetFromSource(task, blockList, source, "Creating Clip");
        if (result != kLDone) {
            // Cancellation gives the empty status with no text; a storage failure gives
            // kSourceInputNotUsable with the system's failure text.
            failure = result == kLCancelled ? kSourceEmpty : kSourceInputNotUsable;
            message = result == kLCancelled ? "" : LFailureText();
            return false;
        }
        track.InsertAt(position, blockList);
        return true;
    }

    // Fills the track's list; false ends the import.
    bool ReadTrack(const LXmlElement& wavetrack, LAudioSegmentList& track) {
        // A missing, non-positive or out-of-range rate stores 44100 for the track, while
        // StartFrame below receives the parsed value.
        const int64_t rate = LParseInt64(wavetrack.GetAttribute("rate", "44100"));
        track.sampleRate = rate > 0 && rate <= INT32_MAX ? static_cast<int32_t>(rate) : 44100;
        track.channels = 1;
        for (LXmlElementIter clip(wavetrack, "waveclip"); clip.current; clip.Next())
            for (LXmlElementIter sequence(*clip.current, "sequence"); sequence.current; sequence.Next())
                for (LXmlElementIter block(*sequence.current, "waveblock"); block.current; block.Next()) {
                    const int64_t start = LParseInt64(block.current->GetAttribute("start", "0"));
                    for (LXmlElementIter file(*block.current, "simpleblockfile"); file.current; file.Next()) {
                        // Every block file under one waveblock is placed at the same start.
                        const int64_t position = StartFrame(start, rate);
                        // Cancellation is checked before each block file, so a long project stops
                        // between blocks.
                        if (task.IsCancelled()) {
                            failure = kSourceEmpty;
                            return false;
                        }
                        if (!AddBlock(track, *file.current, position)) return false;
                    }
                }
        return true;
    }
};

}  // namespace

bool LIsPlainFileName(const char* name) {
    if (!name || !name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

// The output is null before any check, so each early return below that sets no other source leaves
// it null.
void LImportAudacityProject(LSoundSource& out, LTaskContext& task, const char* path) {
    out.ResetToNull();
    LXmlElement root;
    char error[260] = {};
    if (LXmlDocument::LoadFile(root, &task, path, error) != 0) return;
    const LXmlElement* project = root.FindChildElement("project");
    if (!project) return;
    const char* projname = project->GetAttribute("projname", "");
    // The data folder name is checked before it is joined to the project's folder.
    if (!LIsPlainFileName(projname)) {
        out = LMakeNullSource(kSourceCorrupt,
                              std::string("The project names a data folder outside its folder: \"") + projname + "\"");
        return;
    }
    Import import(task);
    char projectFolder[260];
    LPathGetFolder(projectFolder, path);
    if (!LPathJoin(import.dataFolder, projectFolder, projname)) {
        out = LMakeNullSource(kSourceCorrupt, "The project's data folder name is too long");
        return;
    }
    // Every path after this call reaches NotifyCode5 before returning.
    task.NotifyCode4();
    LSoundSource result;
    bool first = true;
    for (LXmlElementIter wavetrack(*project, "wavetrack"); wavetrack.current; wavetrack.Next()) {
        LAudioSegmentList track;
        if (!import.ReadTrack(*wavetrack.current, track)) {
            task.NotifyCode5();
            out = LMakeNullSource(import.failure, import.message);
            return;  // the lists made so far go, and their blocks with them
        }
        LSoundSource trackSource = LCreateSegmentListSource(track);
        // The first track is taken as it is; a project with no wavetrack leaves result
        // default-constructed.
        if (first) {
            result = trackSource;
            first = false;
        } else {
            // The rate is read before the join so the mix is adapted back to the earlier result's
            // rate.
            const int32_t rate = result->SampleRate();
            LSoundSource joined(new LStereoJoinSource(result, trackSource));
            LAdaptSoundSource(rate, 1, joined);
            result = joined;
        }
    }
    task.NotifyCode5();
    out = result;
}
