/*
 * Deletes the selected dictations one at a time, walking a copy of the selection so that taking
 * ids off the request's selection does not disturb the loop. A dictation whose data file names a
 * 16-character recording id is deleted on the hosted server first. If that fails, the request's
 * question, or an answer remembered from it, decides whether to delete the local copy, keep it, or
 * stop. The dictation's files are then deleted and it is removed from the list. Attachments in the
 * program's own Current folder that no other dictation lists are unlinked.
 */
#include "dictation/delete_job.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/hosted_server_jobs.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/ini_file.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "net/hosted_server_client.h"

namespace {

bool Lists(const LDictation& d, const char* path) {
    for (const LDictationAttachment& a : d.attachments)
        if (std::strcmp(a.path, path) == 0) return true;
    return false;
}

// Whether a dictation other than the one at recordPath, in the list or in a
// working folder, still lists the attachment.
bool ListedElsewhere(const LDictationList& list, const char* recordPath, const char* path) {
    // The in-memory list is searched first, then a fresh load of the Current and Send folders.
    // Every call reads those folders from disk again.
    for (const LDictation& d : list.dictations)
        if (std::strcmp(d.recordPath, recordPath) != 0 && Lists(d, path)) return true;
    for (const char* folder : {LGetCurrentFolder(), LGetSendFolder()}) {
        LDictationList stored;
        stored.LoadFolder(folder);
        for (const LDictation& d : stored.dictations)
            if (std::strcmp(d.recordPath, recordPath) != 0 && Lists(d, path)) return true;
    }
    return false;
}

// Deletes the attachments kept in the program's own attachment folder that
// no other dictation lists.
void DeleteOwnAttachments(const LDictationList& list, const char* recordPath, const std::vector<std::string>& paths) {
    char own[kLPathSize];
    if (!LMakeAppDataSubfolder("Current", own)) return;
    const std::string prefix = std::string(own) + "/";
    for (const std::string& path : paths) {
        // Only a file directly inside the own folder qualifies; a path outside it, or in a
        // subfolder of it, is left alone.
        if (path.compare(0, prefix.size(), prefix) != 0 || path.find('/', prefix.size()) != std::string::npos) continue;
        if (!ListedElsewhere(list, recordPath, path.c_str())) ::unlink(path.c_str());
    }
}

}  // namespace

LResult LDeleteDictations(LTaskContext& task, LDeleteDictationsRequest& request) {
    LDictationList& list = *request.list;
    bool remembered = false;
    LDeleteAnswer rememberedAnswer = kLDeleteLocalCopy;
    LResult result = kLDone;
    const std::vector<int32_t> order = request.selection;
    for (const int32_t id : order) {
        LDictation* d = list.FindById(id);
        if (d == nullptr) continue;
        char recordingId[kLTextBufferSize] = {};
        // The key is read only when the dictation has a data file. The default "0" has length 1,
        // so a dictation never uploaded skips the server step.
        if (d->datPath[0]) LIniGetString(d->datPath, "Delegate", "RecordingID", "0", recordingId);
        if (std::strlen(recordingId) == 16) {
            const LResult server = LDeleteDictationOnServer(task, *d);
            // Stops at once: dictations deleted before this one stay deleted and off the
            // selection.
            if (server == kLCancelled) return kLCancelled;
            if (server == kLFailed) {
                LDeleteAnswer answer = rememberedAnswer;
                if (!remembered) {
                    char text[2048];
                    LFormatToBufferN(text, sizeof text,
                                     "The following dictation could not be deleted from the Vantrel Delegate "
                                     "server:\n\n    %s\n\nDue to the following error:\n\n    %s\n\nDelete the local "
                                     "copy anyway?",
                                     static_cast<const char*>(d->header.name), LFailureText());
                    bool forAll = false;
                    answer = request.ask ? request.ask(text, forAll) : kLKeepLocalCopy;
                    // A cancel is never remembered. A remembered answer is used for every later
                    // failed server delete without asking again.
                    if (forAll && answer != kLCancelDeleting) {
                        remembered = true;
                        rememberedAnswer = answer;
                    }
                }
                if (answer == kLCancelDeleting) return kLCancelled;
                // A kept dictation stays in the selection.
                if (answer == kLKeepLocalCopy) continue;
            }
        }
        std::vector<std::string> attachments;
        for (const LDictationAttachment& a : d->attachments)
            attachments.emplace_back(a.path);
        // These are copied before the delete because Remove destroys d, and the attachment cleanup
        // still needs both.
        const std::string recordPath = d->recordPath;
        if (!d->DeleteFiles()) {
            task.ReportMessageF("Unable to delete file \"%s\".", d->header.name);
            // The loop goes on to the next dictation. A later success does not reset the result,
            // and this dictation stays listed and selected.
            result = LFailF("Cannot delete the dictation \"%s\": %s", d->header.name, d->Result().Text());
            continue;
        }
        list.Remove(d);
        DeleteOwnAttachments(list, recordPath.c_str(), attachments);
        request.selection.erase(std::remove(request.selection.begin(), request.selection.end(), id),
                                request.selection.end());
    }
    return result;
}
