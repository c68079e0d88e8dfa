// Backup of dictation audio: files the audio extraction wrote are converted
// to a compressed format and copied into a folder, or collected with an HTML
// index page and handed to the disc-burning program "Vantrel Burn".
//
// Settings of section "Backup": "Compression" (0 GSM, 1 MP3 at 8 kb/s, 2 MP3
// at 16 kb/s, 3 GSM 6.10 WAV at 8000 Hz; default 3), "CompressCD" (burn a
// disc), "CompressFolder" (the destination folder). The work folders "Temp"
// and "TempCopy" lie in the user's private program data folder; each run
// works in fresh folders of its own inside them and removes only what it
// made. An output replaces an existing file only when the user says so, and
// only once it is complete (it is written under a temporary name first), so
// a failed conversion never costs an earlier backup.
//
// The body of the backup progress task, on the task's thread; questions go
// through the caller's hook (the window layer shows them on the main
// thread). Results 0 done, 1 cancelled, 2 failed, with one message through
// the task context.
#pragma once

#include <string>
#include <vector>

#include "foundation/result.h"

class LTaskContext;

// The compression texts, by index.
inline constexpr const char* kLBackupCompressionTexts[] = {
    "GSM",
    "MP3: Constant BitRate 8kb/sec",
    "MP3: Constant BitRate 16kb/sec",
    "WAV: (GSM 6.10) 4kb/sec",
};
inline constexpr int kLBackupDefaultCompression = 3;

// The answer to "Overwrite File?": 1 "Overwrite", 2 "Skip", 3 "Cancel";
// *forAll is the state of "Do this for all".
using LBackupOverwriteQuestion = int (*)(void* parentWindow, const char* path, bool* forAll);

inline constexpr char kLBackupOverwriteTitle[] = "Overwrite File?";
inline constexpr char kLBackupOverwriteQuestion[] =
    "The destination folder contains an existing file with the same name:\n\n    %s\n\nOverwrite this file?";

struct LBackupAudioRequest {
    std::vector<std::string> paths;
    // -1: from the settings ("Compression", "CompressCD").
    int compression = -1;
    int toDisc = -1;
    std::string folder;  // empty: "CompressFolder", else the "Temp" folder
    void* parentWindow = nullptr;
    LBackupOverwriteQuestion askOverwrite = nullptr;  // null: existing files are kept
};

LResult LCompressAndCopyFiles(LTaskContext& task, LBackupAudioRequest& request);

// True when the MP3 choices can run: the MP3 encoder's program is on the
// system. Otherwise false with the message that names the package to
// install recorded.
bool LBackupMp3EncoderFound();

// Writes the disc's index page: one row per file, linked by its
// percent-encoded name and titled by its HTML-escaped name without the
// extension. False with the reason recorded when the page cannot be written.
bool LWriteBackupIndexHtml(const char* pagePath, const std::vector<std::string>& files);

// How the backup finds, installs and runs the disc-burning program; the
// installation library puts them in place at start-up. Without them the disc
// backup fails.
struct LRelatedProgramServices {
    bool (*find)(const char* key, char* outPath /* 260 */) = nullptr;
    LResult (*install)(LTaskContext& task, const char* key) = nullptr;
    LResult (*runAndWait)(LTaskContext& task, const char* key, const char* arguments) = nullptr;
};
void LSetRelatedProgramServices(const LRelatedProgramServices& services);
