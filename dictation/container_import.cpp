#include "dictation/container_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dictation/dct_channel_audio.h"
#include "dictation/dct_container.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_save_audio.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

namespace {

bool Taken(const char* path) {
    struct stat st = {};
    return lstat(path, &st) == 0;
}

// title + suffix + extension within room bytes, the title shortened (never
// inside a UTF-8 character) when it must be.
bool Compose(char* out, const char* title, size_t titleLength, const char* suffix, const char* extension, size_t room) {
    const size_t fixed = std::strlen(suffix) + std::strlen(extension);
    if (fixed >= room) return false;
    size_t keep = std::min(titleLength, room - fixed);
    while (keep > 0 && (static_cast<unsigned char>(title[keep]) & 0xC0) == 0x80)
        --keep;
    if (keep == 0) return false;
    std::memcpy(out, title, keep);
    std::snprintf(out + keep, kLPathSize - keep, "%s%s", suffix, extension);
    return true;
}

}  // namespace

bool LMakeReceivedFileName(const char* folder, const char* received, size_t maxPath, char* out) {
    out[0] = 0;
    const char* base = received ? received : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    char clean[kLPathSize];
    if (!LMakeValidFileName(base, clean) || std::strcmp(clean, ".") == 0 || std::strcmp(clean, "..") == 0)
        std::snprintf(clean, sizeof clean, "%s", "Attachment");
    const size_t folderLength = std::strlen(folder);
    const size_t limit = std::min<size_t>(maxPath, kLPathSize - 1);
    if (folderLength + 2 > limit) return false;
    const size_t room = limit - folderLength - 1;

    // Leading dots are gone, so every name has a title before its extension.
    char extension[kLPathSize];
    LPathGetExtension(extension, clean);
    if (std::strlen(extension) > 32) extension[0] = 0;  // a long "extension" is part of the name
    const size_t titleLength = std::strlen(clean) - std::strlen(extension);
    char path[kLPathSize];
    for (int n = 1; n < 10000; ++n) {
        char suffix[32] = {};
        if (n > 1) std::snprintf(suffix, sizeof suffix, " (%d)", n);
        if (!Compose(out, clean, titleLength, suffix, extension, room)) return false;
        if (!LPathJoin(path, folder, out)) return false;
        if (!Taken(path)) return true;
    }
    out[0] = 0;
    return false;
}

int LLoadAudioFileAsDictation(LTaskContext& task, LLoadDictationRequest& request) {
    request.needsKey = false;
    char fileName[kLPathSize];
    LPathGetFileName(fileName, request.path);
    task.SetStatusText("Loading audio...", 0);
    task.SetStatusText(fileName, 1);
    LDictation& d = *request.dictation;

    LDctReadInfo info;
    LDctReader reader;
    LCopyToBufferN(reader.path, sizeof reader.path, request.path);
    LCopyToBufferN(reader.key, sizeof reader.key, request.key);
    reader.info = &info;
    int result = kLDone;
    {
        LSubTaskContext step(task, 0.0, 0.3);
        result = LDctLoadFile(step, reader);
    }
    if (result != kLDone) return result;
    request.userId = info.userId;
    request.fileNumber = info.fileNumber;
    if (info.requestOnly) {
        task.ReportMessageF("%s holds no dictation.", static_cast<const char*>(fileName));
        return LFailF("\"%s\" is a cancel request and holds no dictation", request.path);
    }
    if (info.keyState == kLDctKeyMissing) {
        request.needsKey = true;
        return LFailF("\"%s\" is enciphered and no key was given", request.path);
    }

    d.header.created = static_cast<uint32_t>(info.created);
    d.header.modified = static_cast<uint32_t>(info.created);
    d.SetName(info.name);  // cut to 95 bytes; saves
    d.header.priority = std::min<uint8_t>(info.priority, 100);
    if (!d.SetNotes(info.notes.c_str())) {
        task.ReportMessage(d.LastError().c_str());
        return LFailF("The notes of \"%s\" cannot be kept: %s", request.path, d.LastError().c_str());
    }

    char folder[kLPathSize];
    if (!info.attachments.IsEmpty() && !LMakeAppDataSubfolder("Current", folder)) {
        task.ReportMessage("The attachment folder could not be made.");
        return LFailErrno("Cannot make the attachment folder for", request.path);
    }
    for (const LDctAttachment& a : info.attachments) {
        char name[kLPathSize];
        char saved[kLPathSize];
        if (!LMakeReceivedFileName(folder, a.name, kLMaxAttachmentPath, name) ||
            !d.AddAttachmentData(name, a.bytes.data.get(), static_cast<size_t>(a.bytes.size), saved)) {
            task.ReportMessageF("The attachment %s could not be saved:\n\n%s", static_cast<const char*>(a.name),
                                d.LastError().c_str());
            return LFailF("The attachment \"%s\" of \"%s\" cannot be saved: %s", static_cast<const char*>(a.name),
                          request.path, d.LastError().c_str());
        }
    }

    LSoundSource source;
    {
        LSubTaskContext step(task, 0.3, 0.2);
        LDctOpenAudio(step, reader.channels, source);
    }
    LDctFreeChannels(reader.channels);
    if (source->Status() == 1) return kLCancelled;  // the reader was cancelled
    if (source->Status() != kSourceOk) {
        task.ReportMessageF("The audio of %s could not be read: %s", static_cast<const char*>(fileName),
                            source->StatusDetail().c_str());
        return LFailF("The audio of \"%s\" cannot be read: %s", request.path, source->StatusDetail().c_str());
    }
    LSubTaskContext step(task, 0.5, 0.5);
    return LLoadDictationAudio(step, d, source);
}
