// Turning a received ".dct" container into a dictation: the load job reads
// the container (with the typist's key when it is enciphered), fills a
// dictation the caller made (name, times, priority, notes, attachments) and
// copies the container's audio into its segments.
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

#include "foundation/file_ops.h"  // LMakeReceivedFileName
#include "foundation/result.h"

#include <cstddef>
#include <cstdint>

class LDictation;
class LTaskContext;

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
};

LResult LLoadAudioFileAsDictation(LTaskContext& task, LLoadDictationRequest& request);
