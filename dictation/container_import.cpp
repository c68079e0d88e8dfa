/*
 * Loads a received container in two stages that share one request. The first stage reads the
 * container and opens its audio, and keeps both in the request only when everything succeeded. The
 * second stage copies the header fields, notes and attachments into the caller's dictation, and
 * then its audio. The combined call gives each stage half of the progress range.
 */
#include "dictation/container_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dictation/dct_channel_audio.h"
#include "dictation/dct_container.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_save_audio.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"

LResult LReadContainerForDictation(LTaskContext& task, LLoadDictationRequest& request) {
    // Cleared first so that a failure below leaves no key flag, read result or audio from an
    // earlier call.
    request.needsKey = false;
    request.read.reset();
    request.audio = LSoundSource();
    char fileName[kLPathSize];
    LPathGetFileName(fileName, request.path);
    task.SetStatusText("Loading audio...", 0);
    task.SetStatusText(fileName, 1);

    // The reader only points into the shared info. The info outlives the reader and is handed over
    // in request.read on success.
    auto info = std::make_shared<LDctReadInfo>();
    LDctReader reader;
    LCopyToBufferN(reader.path, sizeof reader.path, request.path);
    LCopyToBufferN(reader.key, sizeof reader.key, request.key);
    reader.info = info.get();
    LResult result = kLDone;
    {
        // Reading the container takes the first 60% of this step's progress, and opening its audio
        // takes the remaining 40%.
        LSubTaskContext step(task, 0.0, 0.6);
        result = LDctLoadFile(step, reader);
    }
    if (result != kLDone) return result;
    request.userId = info->userId;
    request.fileNumber = info->fileNumber;
    // A request-only container and one missing its key stop before the audio is opened. The ids
    // above are set in either case, so the caller knows the sender.
    if (info->requestOnly) {
        task.ReportMessageF("%s holds no dictation.", static_cast<const char*>(fileName));
        return LFailF("\"%s\" is a cancel request and holds no dictation", request.path);
    }
    if (info->keyState == kLDctKeyMissing) {
        request.needsKey = true;
        return LFailF("\"%s\" is enciphered and no key was given", request.path);
    }

    // The audio is opened here too: a container whose audio cannot be read
    // is refused before any dictation is made for it.
    LSoundSource source;
    {
        LSubTaskContext step(task, 0.6, 0.4);
        LDctOpenAudio(step, reader.channels, source);
    }
    // The channel blobs are freed whether or not the audio opened; from here on the reader's
    // temporary files hold the audio.
    LDctFreeChannels(reader.channels);
    if (source->Status() == 1) return kLCancelled;  // the reader was cancelled
    if (source->Status() != kSourceOk) {
        task.ReportMessageF("The audio of %s could not be read: %s", static_cast<const char*>(fileName),
                            source->StatusDetail().c_str());
        return LFailF("The audio of \"%s\" cannot be read: %s", request.path, source->StatusDetail().c_str());
    }
    // Handed over only on success, so LFillDictationFromContainer refuses a request whose read
    // failed.
    request.read = std::move(info);
    request.audio = source;
    return kLDone;
}

LResult LFillDictationFromContainer(LTaskContext& task, LLoadDictationRequest& request) {
    if (!request.read || !request.dictation) return LFailF("\"%s\" has not been read", request.path);
    const LDctReadInfo& info = *request.read;
    char fileName[kLPathSize];
    LPathGetFileName(fileName, request.path);
    task.SetStatusText("Loading audio...", 0);
    task.SetStatusText(fileName, 1);
    LDictation& d = *request.dictation;

    // Both times take the container's creation time, cut to 32 bits.
    d.header.created = static_cast<uint32_t>(info.created);
    d.header.modified = static_cast<uint32_t>(info.created);
    // The name was received: it becomes the dictation's name only as a valid
    // file name, and an empty one keeps the default name.
    char validName[kLPathSize];
    if (LMakeValidFileName(info.name, validName)) d.SetName(validName);  // cut to 95 bytes; saves
    // Priorities above 100 are clamped: a received 250 becomes 100.
    d.header.priority = std::min<uint8_t>(info.priority, 100);
    if (!d.SetNotes(info.notes.c_str())) {
        task.ReportMessage(d.Result().Text());
        return LFailF("The notes of \"%s\" cannot be kept: %s", request.path, d.Result().Text());
    }

    char folder[kLPathSize];
    // The attachment folder is made only when there are attachments, so folder is read only inside
    // the loop below.
    if (!info.attachments.IsEmpty() && !LMakeAppDataSubfolder("Current", folder)) {
        task.ReportMessage("The attachment folder could not be made.");
        return LFailErrno("Cannot make the attachment folder for", request.path);
    }
    for (const LDctAttachment& a : info.attachments) {
        char name[kLPathSize];
        char saved[kLPathSize];
        // Each name is made valid and unique in the Current folder, at most kLMaxAttachmentPath
        // long. The first attachment that fails stops the fill, and the attachments already saved
        // stay in the dictation.
        if (!LMakeReceivedFileName(folder, a.name, kLMaxAttachmentPath, name) ||
            !d.AddAttachmentData(name, a.bytes.data.get(), static_cast<size_t>(a.bytes.size), saved)) {
            task.ReportMessageF("The attachment %s could not be saved:\n\n%s", static_cast<const char*>(a.name),
                                d.Result().Text());
            return LFailF("The attachment \"%s\" of \"%s\" cannot be saved: %s", static_cast<const char*>(a.name),
                          request.path, d.Result().Text());
        }
    }
    // The audio opened by the first step is copied last, after every attachment is saved.
    return LLoadDictationAudio(task, d, request.audio);
}

LResult LLoadAudioFileAsDictation(LTaskContext& task, LLoadDictationRequest& request) {
    LResult result = kLDone;
    {
        LSubTaskContext step(task, 0.0, 0.5);
        result = LReadContainerForDictation(step, request);
    }
    if (result != kLDone) return result;
    LSubTaskContext step(task, 0.5, 0.5);
    return LFillDictationFromContainer(step, request);
}
