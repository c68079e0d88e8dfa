// LExtractAudioTask: extracts the audio of chosen dictations for a backup
// behind a progress dialog titled "Back Up Audio" (dictation/
// audio_extraction.h). When dictations share a file name the user is asked,
// in a message box over the request's parent window (a QWidget, the window's
// root view), whether to number them.
//
// Main thread only, as the progress dialog.
#pragma once

#include "app/tasks/dictation_task.h"
#include "dictation/audio_extraction.h"

// The question in a message box: "Apply" (true) or "Cancel".
bool LAskToNumberDuplicateNames(void* parentWindow);

class LExtractAudioTask : public LDictationTask<LExtractAudioRequest, LExtractDictationAudio> {
public:
    // Puts the message box in as the request's question unless it has one.
    explicit LExtractAudioTask(LExtractAudioRequest& request);
};
