// The sendable-file builder: before a dictation leaves the machine it
// becomes one file in its recipient's format: a ".dct" container (sender
// details, notes, attachments, audio; enciphered with the recipient's key
// when one is set), a ".wav" in the recipient's saved audio format, or an
// ".mp3" through the system's MP3 encoder. LMakeSendFile picks the format
// and names the file in the Send folder; the others build one kind each and
// also serve the save tasks of the main window.
//
// Run inside a progress task on its thread; results 0 done, 1 cancelled, 2
// failed (already reported through the task context). A failed or cancelled
// build leaves no output file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dictation/dct_container.h"
#include "foundation/result.h"

class LDictation;
class LTaskContext;
struct LCodecFormat;

inline constexpr unsigned kLMaxAttachmentNames = 255;

// What the send job hands the builder, and what the builder hands back.
struct LSendFileRequest {
    char recipientKey[260] = {};  // "SendTo%d"
    char baseName[260] = {};
    LDictation* dictation = nullptr;
    uint32_t partIndex = 0;
    uint32_t partCount = 0;
    char outputPath[260] = {};    // set by LMakeSendFile
    char partName[260] = {};      // set by LMakeSendFile
    uint32_t fileNumberUsed = 0;  // set for a split container part
};

struct LDctSaveRequest {
    LDictation* dictation = nullptr;
    char outputPath[260] = {};
    uint32_t partIndex = 0;
    uint32_t partCount = 0;
    uint32_t fileNumberUsed = 0;  // written back
};

struct LAudioSaveRequest {
    LDictation* dictation = nullptr;
    char outputPath[260] = {};
    char codecKey[260] = "Codec";  // the codec file's name stem
    uint32_t partIndex = 0;
    uint32_t partCount = 0;
};

LResult LMakeSendFile(LTaskContext& task, LSendFileRequest& request);
LResult LSaveDictationAsDct(LTaskContext& task, LDctSaveRequest& request);
LResult LSaveDictationInRecipientFormat(LTaskContext& task, const LAudioSaveRequest& request);
LResult LSaveDictationAsMp3(LTaskContext& task, const LAudioSaveRequest& request);

// The format an audio save uses: 16-bit PCM at the dictation's rate and
// channels without a recipient; with one, the recipient's codec file
// "<codecKey> <n>.wff" (else GSM 06.10, mono, 22050 Hz).
LCodecFormat LGetRecipientWaveFormat(const LDictation& dictation, const char* codecKey);

// Fills the record from a dictation: ids, name, time, priority, notes, the
// sender details from the settings and, when withAttachments, every
// attachment file (named by its file name). False when an attachment could
// not be loaded.
bool LDictationGetSenderInfo(const LDictation& dictation, LDctInfo& info, bool withAttachments = true);

// Attachment names: the file-name part of each path (at most 255), made
// unique ("notes.txt", "notes (1).txt", "notes (2).txt", ...; the first keeps
// its name).
size_t LCopyAttachmentPaths(const LDictation& dictation, char (*names)[260], size_t maxNames);
void LMakeAttachmentNamesUnique(char (*names)[260], size_t count);
// Each attachment's path with its unique name, in list order.
struct LNamedAttachment {
    const char* path;
    std::string name;
};
std::vector<LNamedAttachment> LNamedAttachments(const LDictation& dictation);
// The next free "<title> (<n>)<extension>" for names[i], counting *counter up.
void LMakeUniqueAttachmentName(char* name /* 260 */, const char* original, int* counter);

// Install-on-demand components: on this system they are programs installed
// from the system's packages and found on PATH ("lame" for "mp3el4"), so the
// default look-up searches PATH and installs nothing. The installation layer
// may put its own routine in place (its install with progress over a
// window); a null installer restores the default.
using LComponentInstaller = bool (*)(const char* component, char* outPath /* 260 */, void* parentWindow);
void LSetComponentInstaller(LComponentInstaller installer);
// True when the component is installed; outPath gets its program's path.
bool LIsComponentInstalled(const char* component, char* outPath /* 260 */);
