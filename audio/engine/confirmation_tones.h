// Confirmation tones: short sounds that confirm dictation events to a user
// who is not looking at the screen (recording started, stopped, a dictation
// created or sent, an error). Each tone is a WAV file of the program's own
// in the resources folder, "wav/<number>.wav", made by LWriteConfirmationTone,
// and played on the default output by a short-sound player of its own,
// independently of the main window's player.
//
// Main thread (the player's listener calls come there). Nothing waits for a
// tone to end; a missing file plays nothing and reports nothing.
#pragma once

inline constexpr int kToneStart = 402;        // recording started, new dictation, sent
inline constexpr int kToneStartAtOnce = 403;  // recording started in record mode 2
inline constexpr int kToneStopped = 404;
inline constexpr int kToneError = 405;

// A tone's setting ("RecordTone", "NewTone", "SendTone", "StoppedTone",
// "ErrorTone", section "Settings") is on unless it is empty or begins with '0'.
bool LToneSettingOn(const char* name);

// Plays "<resources>/wav/<name>.wav"; false when the file is missing, cannot
// be read or the output did not start.
bool LPlayBundledWav(const char* name);
bool LPlayBundledWavNumber(int n);
// Stops a tone and lets the short-sound player go (program end).
void LStopBundledWav();

// Writes tone n (402 to 405) as a 22050 Hz mono 16-bit WAV file.
bool LWriteConfirmationTone(int n, const char* path);
