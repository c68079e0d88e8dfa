// Audio extraction: the audio of chosen dictations written out as WAV files
// and handed to the audio backup (backup_audio.h), which compresses them
// into the backup folder or onto a disc. The body of the "extract audio"
// progress task.
//
// Each dictation becomes "<its name as a file name>.wav" (control bytes, ':',
// '\' and '/' and leading dots dropped; "Untitled" when nothing is left) in
// the dictation's own rate and channels as 16-bit PCM, or in its recipient's
// saved codec format. When two dictations give the same file name, the user
// is asked once whether to number the later ones ("N (2).wav", "N (3).wav",
// ...); refusing stops the job. The files are made in a private temporary
// folder in the caches folder, which is deleted with everything in it
// however the job ends.
//
// Runs behind a progress dialog on the main thread (the question is a
// message box the task layer shows): 0 done, 1 stopped by the user, 2
// failed (reported through the task context).
#pragma once

#include "dictation/backup_audio.h"
#include "foundation/containers.h"
#include "foundation/result.h"

class LDictation;
class LTaskContext;

// The question asked when dictations share a file name.
inline constexpr char kLDuplicateFileNamesTitle[] = "Duplicate File Names";
inline constexpr char kLDuplicateFileNamesQuestion[] =
    "There are multiple dictations with the same file name. Apply a numerical suffix to duplicate file names?";
inline constexpr char kLDuplicateFileNamesApply[] = "Apply";
inline constexpr char kLDuplicateFileNamesCancel[] = "Cancel";

// Asks the question over the parent window: true for "Apply".
using LDuplicateNamesQuestion = bool (*)(void* parentWindow);

struct LExtractAudioRequest {
    void* parentWindow = nullptr;                     // the window the questions go over
    LVector<LDictation*> dictations;                  // in order; not owned
    LDuplicateNamesQuestion askToNumber = nullptr;    // null: numbered without asking
    LBackupOverwriteQuestion askOverwrite = nullptr;  // null: existing backups are kept
};

LResult LExtractDictationAudio(LTaskContext& task, LExtractAudioRequest& request);

// The dictation's name made valid for a file name, "Untitled" when nothing
// is left (260-byte out, no extension).
void LDictationNameAsFileName(const LDictation& dictation, char* out);
