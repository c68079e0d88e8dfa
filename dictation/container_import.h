// Turning a received ".dct" container into a dictation, in two steps: the
// container is read whole (with the typist's key when it is enciphered) and
// its audio opened before the caller makes a dictation for it, so a
// container that does not load leaves none behind; then the dictation the
// caller made is filled (name, times, priority, notes, attachments) and the
// container's audio copied into its segments.
//
// Attachment names come from outside: each becomes a file name only after
// sanitising (base name only, no separators or control characters, not "."
// or "..", short enough for the dictation record) and a name already taken
// in the attachment folder gets " (2)", " (3)", ... so a received file never
// lands outside that folder nor replaces another file.
//
// Runs as the body of the load task on its thread; 0 done, 1 cancelled, 2
// failed (reported through the task context).
#pragma once

#include "audio/formats/sound_source.h"
#include "foundation/file_ops.h"  // LMakeReceivedFileName
#include "foundation/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class LDictation;
class LTaskContext;
struct LDctReadInfo;

struct LLoadDictationRequest {
    LDictation* dictation = nullptr;
    char path[260] = {};
    uint32_t userId = 0;      // from the container, set on return
    uint32_t fileNumber = 0;  // from the container, set on return
    char key[260] = {};       // empty: none
    // Set when the container is enciphered and no key was given: the result
    // is then 2 without a message and the dictation is untouched; the caller
    // asks for the key (the sender is userId) and loads again.
    bool needsKey = false;
    // What the first step read and opened, for the second.
    std::shared_ptr<LDctReadInfo> read;
    LSoundSource audio;
};

// The first step: reads the container at path and opens its audio (which
// the caller may judge, its channel count say); no dictation is touched.
LResult LReadContainerForDictation(LTaskContext& task, LLoadDictationRequest& request);
// The second step: fills request.dictation with what the first one read.
LResult LFillDictationFromContainer(LTaskContext& task, LLoadDictationRequest& request);
// Both steps, into request.dictation.
LResult LLoadAudioFileAsDictation(LTaskContext& task, LLoadDictationRequest& request);
