// LExtractAudioTask: extracts the audio of chosen dictations for a backup
// behind a progress dialog titled "Back Up Audio" (dictation/
// audio_extraction.h). When dictations share a file name the user is asked,
// in a message box over the request's parent window (a QWidget, the window's
// root view), whether to number them; when the backup folder already holds
// a file of an output's name, whether to overwrite it.
//
// Main thread only, as the progress dialog.
#pragma once

#include "app/tasks/dictation_task.h"
#include "dictation/audio_extraction.h"

// The question in a message box: "Apply" (true) or "Cancel".
bool LAskToNumberDuplicateNames(void* parentWindow);

// "Overwrite File?" with "Do this for all": 1 "Overwrite", 2 "Skip",
// 3 "Cancel".
int LAskToOverwriteBackup(void* parentWindow, const char* path, bool* forAll);

class LExtractAudioTask : public LDictationTask<LExtractAudioRequest, LExtractDictationAudio> {
public:
    // Puts the message boxes in as the request's questions unless it has
    // its own.
    explicit LExtractAudioTask(LExtractAudioRequest& request);
};
