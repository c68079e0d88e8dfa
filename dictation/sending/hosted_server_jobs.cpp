/*
 * Carries out the jobs a hosted-server recipient needs: uploading a dictation as a container,
 * deleting or recalling its recording, settling recalls owed after a recovery, refreshing statuses
 * from the server's transcript list and downloading a finished transcript. Each job opens a
 * DelegateSession, logs on, runs its requests through Run and logs off. Run keeps the first
 * failure and skips the requests after it, and the session's result then decides what is reported
 * and saved. Per-dictation server state lives in the dictation's key/value file: "Delegate" holds
 * RecordingID, Sending and TranscriptStatus, and "Recover"/"Server" holds the id of a recall still
 * owed.
 */
#include "dictation/sending/hosted_server_jobs.h"

#include <unistd.h>

#include <cstring>
#include <ctime>

#include "dictation/data_folders.h"
#include "dictation/dct_channel_audio.h"
#include "dictation/sending/delivery_mark.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "dictation/main_window_notify.h"
#include "dictation/sending/sendable_file_builder.h"
#include "dictation/dictation_record_file.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/ini_file.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "foundation/xml_document.h"
#include "net/hosted_server_setup.h"

namespace {

// One server session: log on, the job's requests, log off. The first failed
// step's text is kept; later requests are skipped once a step failed, but the
// log-off is still tried after a log-on that worked.
class DelegateSession {
public:
    // The log-on request is built from the recipient's settings when the session is made, so LogOn
    // only has to send it.
    explicit DelegateSession(const char* recipientKey) {
        LDelegateLogonRequestFromSettings(m_logon, connection, recipientKey);
    }

    LResult LogOn(LTaskContext& task, double start, double span) {
        task.SetStatusText("Logging on", 1);
        LSubTaskContext step(task, start, span);
        // m_loggedOn is set only when the log-on itself succeeded, so LogOff does not contact the
        // server after a failed log-on. The value returned is the kept result, which is this
        // step's own result on a first failure.
        m_loggedOn = Keep(LDelegateLogOn(step, connection, m_logon), m_logon) == kLDone;
        return m_result.Code();
    }

    template <class Operation>
    LResult Run(LTaskContext& task, const char* status, LDelegateRequest& request, Operation operation, double start,
                double span) {
        // Once any step has failed or been cancelled, later operations are not sent and the kept
        // result is returned. Callers can therefore chain Run calls without checking each one.
        if (m_result.Code() != kLDone) return m_result.Code();
        task.SetStatusText(status, 1);
        LSubTaskContext step(task, start, span);
        return Keep(operation(step, connection, request), request);
    }

    // The session's result: the first failure, else done.
    LResult LogOff(LTaskContext& task, double start, double span) {
        // Without a successful log-on nothing is sent, and the kept result stands as the session's
        // result.
        if (!m_loggedOn) return m_result.Code();
        task.SetStatusText("Logging off", 1);
        LSubTaskContext step(task, start, span);
        LDelegateLogoffRequest logoff;
        // A failed log-off is kept only when no earlier step failed, so the earlier error's text
        // wins.
        Keep(LDelegateLogOff(step, connection, logoff), logoff);
        m_loggedOn = false;
        return m_result.Code();
    }

    // The first failed step's result, with the server's text.
    const LKeptResult& Result() const { return m_result; }
    // A reply that worked but could not be read fails the session.
    void Fail(const std::string& text) {
        // Like Keep, only the first failure is kept; a later one is dropped.
        if (m_result.Code() != kLDone) return;
        m_result = LKeptResult(kLFailed, text);
    }

    LDelegateConnection connection;

private:
    LResult Keep(LResult result, const LDelegateRequest& request) {
        // A cancelled step is kept with empty text, and only a failed one takes the request's
        // formatted error text.
        if (result != kLDone && m_result.Code() == kLDone) {
            LStringLongTemplate<char> text;
            if (result == kLFailed) request.FormatError("\n\n", text);
            m_result = LKeptResult(result, text.c_str());
        }
        return result;
    }

    LDelegateLogonRequest m_logon;
    bool m_loggedOn = false;
    LKeptResult m_result;
};

void SetDelegateValue(LDictation& d, const char* name, const char* value) {
    // Without a key/value file path nothing is written. Each write is flushed at once.
    if (!d.datPath[0]) return;
    LIniSetString(d.datPath, "Delegate", name, value);
    LIniFlushFile(d.datPath);
}

std::string DelegateValue(const LDictation& d, const char* name, const char* fallback) {
    char value[kLTextBufferSize] = {};
    // A missing file path or a failed read both yield the fallback.
    if (!d.datPath[0] || !LIniGetString(d.datPath, "Delegate", name, fallback, value)) return fallback;
    return value;
}

void SetPriority(LDelegateDictCreateRequest& request, uint8_t priority) {
    LDelegatePriority value;
    // Maps the 0–255 priority to three levels: below 25 low, 25 to 75 normal, 76 and above high.
    // For example, 50 is normal and 80 is high.
    if (priority < 25)
        value.SetLow();
    else if (priority < 76)
        value.SetNormal();
    else
        value.SetHigh();
    request.SetPriority(value);
}

// The notes' leading XML elements become tags (name = text); the notes sent
// are what follows the last one's closing tag, line breaks skipped. Notes
// that are not XML, or hold no element, go as they are.
std::string AddNoteTags(LDelegateDictCreateRequest& request, const char* notes) {
    LXmlElement root;
    if (!notes[0] || !LXmlDocument::Parse(notes, root)) return notes;
    const LXmlElement* last = nullptr;
    // Text nodes between elements are skipped. Every element adds a tag, even when it repeats an
    // earlier element's name.
    for (const LXmlElement* e = root.children; e != nullptr; e = e->next) {
        if (e->IsText()) continue;
        request.AddTag(e->Name(), e->GetText());
        last = e;
    }
    if (last == nullptr) return notes;
    const std::string text = notes;
    const std::string closing = std::string("</") + last->Name() + ">";
    // The search runs from the end of the notes. For example, "<client>A</client>\r\nDictated
    // text" gives the tag client = A and sends the notes "Dictated text".
    std::size_t at = text.rfind(closing);
    if (at == std::string::npos) return {};  // the last element closed itself
    at += closing.size();
    while (at < text.size() && (text[at] == '\r' || text[at] == '\n'))
        ++at;
    return text.substr(at);
}

// Writes the mirror copy of an uploaded container; the upload stands either
// way.
void WriteBackup(LTaskContext& task, const LDictation& d, const char* recipientKey, const char* containerPath) {
    char folder[kLTextBufferSize], name[kLTextBufferSize], fileName[kLTextBufferSize];
    kLRecipientBackupFolder.At(recipientKey).Read(folder);
    // A name that cannot be made a valid file name, or that comes out empty, becomes "Untitled".
    if (!LMakeValidFileName(d.header.name, name) || !name[0]) LCopyToBuffer260(name, "Untitled");
    LCopyFileRequest copy;
    LCopyToBuffer260(copy.source, containerPath);
    LFormatToBuffer(fileName, "%s.dct", static_cast<const char*>(name));
    // The copy takes the last tenth of the task's progress.
    LSubTaskContext step(task, 0.9, 0.1);
    // An empty backup folder or a destination path that does not fit is reported the same way as a
    // failed copy.
    if (!folder[0] || !LPathJoin(copy.destination, folder, fileName) || LCopyFileWithProgress(&step, &copy) != kLDone)
        task.ReportMessage("Mirroring of dictation to backup folder failed.");
}

// A recovered dictation's recording that the server has not yet been told
// to delete: its id, from before the dictation's move until the server
// deletes it.
constexpr const char* kOwedSection = "Recover";
constexpr const char* kOwedRecallKey = "Server";

// Empty when the dictation has no file path or owes no recall.
std::string OwedRecall(const char* datPath) {
    char id[kLTextBufferSize] = {};
    if (!datPath[0] || !LIniGetString(datPath, kOwedSection, kOwedRecallKey, "", id)) return {};
    return id;
}

// The server delete of recall and delete: log on, delete the recording (the
// dictation's, or the one given), log off; "0" is stored as the recording id
// once it is gone, and a recall owed for it is no longer owed.
LResult DeleteRecording(LTaskContext& task, LDictation& d, const char* status, const char* recording = nullptr) {
    task.SetStatusText(status, 0);
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, d.header.recipient);
    DelegateSession session(key);
    // A failed log-on makes Run skip the delete; the log-off result below still carries that
    // failure.
    session.LogOn(task, 0.0, 0.1);
    // The stored id is read once. RecordingID is reset only when the deleted id is the dictation's
    // own, and the owed recall is forgotten only when it names the deleted id. Deleting an owed
    // recording by its given id therefore leaves a different current RecordingID alone.
    const std::string current = DelegateValue(d, "RecordingID", "0");
    const std::string id = recording ? recording : current;
    LDelegateDictDeleteRequest request(id.c_str());
    if (session.Run(task, "Deleting dictation", request, LDelegateDeleteDictation, 0.1, 0.8) == kLDone) {
        if (id == current) d.SetRecordingId("0");
        if (OwedRecall(d.datPath) == id) LForgetServerRecall(d.datPath);
    }
    const LResult result = session.LogOff(task, 0.9, 0.1);
    task.SetStatusText("Done", 1);
    // A failure is returned with the session's first error text; a cancel is returned as it is.
    if (result == kLFailed) return LFailText(session.Result().Text());
    return result;
}

}  // namespace

const char* LTranscriptStatusText(int32_t code) {
    LTranscriptStatus status;
    status.value = code;
    const char* text = status.GetText();
    // A code the status type has no text for reads as "Invalid status".
    return text[0] ? text : "Invalid status";
}

LResult LUploadDictation(LTaskContext& task, LDictation& d, const char* recipientKey) {
    task.SetStatusText("Uploading dictation", 0);
    task.SetStatusText(d.header.name, 1);
    // The container goes to a temporary file first, and that file is removed at the end on every
    // path once it exists.
    const std::string temp = LDctMakeTempFile();
    if (temp.empty()) {
        task.ReportMessageF("The dictation \"%s\" could not be uploaded: no temporary file could be made.",
                            d.header.name);
        return LFailErrno("Cannot create the upload file for", d.header.name);
    }
    LResult result;
    {
        LDctSaveRequest save;
        save.dictation = &d;
        LCopyToBuffer260(save.outputPath, temp.c_str());
        LSubTaskContext step(task, 0.0, 0.2);
        // The save takes the first fifth of the progress, and the session's steps fill 0.2 to 0.9.
        result = LSaveDictationAsDct(step, save);
    }
    std::string error;
    bool accepted = false;
    if (result == kLDone) {
        DelegateSession session(recipientKey);
        session.LogOn(task, 0.2, 0.05);
        LDelegateServerDetailsRequest detailsRequest;
        LDelegateServerDetails details;
        // Version 4 is assumed when the details reply cannot be parsed, so attachments are still
        // sent. A server that reports a lower major version gets the dictation without them.
        int version = 4;
        if (session.Run(task, "Getting server details", detailsRequest, LDelegateGetServerDetails, 0.25, 0.05) ==
                kLDone &&
            detailsRequest.Parse(details))
            version = details.versionMajor;

        LDelegateDictCreateRequest create;
        char displayName[kLTextBufferSize];
        LFormatToBuffer(displayName, "%s.dct", static_cast<const char*>(d.header.name));
        // filesOk accumulates over the container and every attachment, so one unreadable file
        // fails the whole upload.
        bool filesOk = create.SetFile(temp.c_str(), displayName);
        SetPriority(create, d.header.priority);
        create.SetNotes(AddNoteTags(create, d.notes.c_str()).c_str());
        if (version >= 4) {
            for (const LNamedAttachment& a : LNamedAttachments(d))
                filesOk = create.AddAttachment(a.path, a.name.c_str()) && filesOk;
        }
        if (!filesOk) {
            // A file part that cannot be read would upload a dictation without it.
            error = LFailureText();
        } else if (session.Run(task, "Creating dictation", create, LDelegateCreateDictation, 0.3, 0.5) == kLDone) {
            LDelegateId id;
            // A reply without a valid id is not taken as acceptance: no id or mark is stored, and
            // the error fails the upload after the log-off.
            if (create.ParseRecordingId(id) && id.IsValid()) {
                d.SetRecordingId(id.GetText());
                // The server has the dictation: from here on neither a kill
                // nor a failed log-off may upload it a second time.
                LSendMarkDelivered(d, "Uploaded");
                accepted = true;
            } else {
                error = "The server's reply holds no recording id.";
            }
        }
        result = session.LogOff(task, 0.8, 0.1);
        if (error.empty()) error = session.Result().Text();
        // Once the server has the dictation, a failed or cancelled log-off is only logged. For
        // example, an accepted upload with a log-off error ends as done with an empty error.
        if (accepted && result != kLDone) {
            LDebugLog::Program().WriteF("Logging off after uploading \"%s\" did not finish: %s", d.header.name,
                                        error.empty() ? "cancelled" : error.c_str());
            result = kLDone;
            error.clear();
        }
        // A clean log-off after a file or id error still fails the upload with that error's text.
        if (result == kLDone && !error.empty()) result = LFailF("Upload of \"%s\": %s", d.header.name, error.c_str());
    }

    // On failure the dictation moves back to the current folder and the main window is told. A
    // cancel leaves it where it is.
    if (result == kLFailed) {
        if (!error.empty()) task.ReportMessage(error.c_str());
        if (d.MoveToFolder(LGetCurrentFolder())) LPostDictationReturned(d.recordPath);
    } else if (result == kLDone) {
        // The sent time, the cleared Sending flag and the save come before the backup copy, so a
        // failed copy does not undo the send.
        d.header.sentTime = static_cast<uint32_t>(std::time(nullptr));
        SetDelegateValue(d, "Sending", "false");
        d.Save();
        if (kLRecipientBackup.At(recipientKey).On()) WriteBackup(task, d, recipientKey, temp.c_str());
    }
    ::unlink(temp.c_str());
    task.SetStatusText("Done", 1);
    return result;
}

LResult LRecallDictation(LTaskContext& task, LDictation& d) {
    return DeleteRecording(task, d, "Recalling dictation");
}

LResult LDeleteDictationOnServer(LTaskContext& task, LDictation& d) {
    return DeleteRecording(task, d, "Deleting dictation");
}

// Stores the current recording id as owed. Returns true without writing when there is no valid id,
// and false when the file path is missing or the write fails.
bool LOweServerRecall(LDictation& d) {
    const std::string id = DelegateValue(d, "RecordingID", "0");
    if (!LDelegateIsValidId(id.c_str())) return true;  // nothing on the server to delete
    return d.datPath[0] && LIniSetString(d.datPath, kOwedSection, kOwedRecallKey, id.c_str()) &&
           LIniFlushFile(d.datPath);
}

bool LOwesServerRecall(const char* datPath) {
    return LDelegateIsValidId(OwedRecall(datPath).c_str());
}

void LForgetServerRecall(const char* datPath) {
    // Nothing is written when no recall is owed.
    if (OwedRecall(datPath).empty()) return;
    // Emptied rather than removed: another process's cache still answers a
    // removed key.
    if (!LIniSetString(datPath, kOwedSection, kOwedRecallKey, "") || !LIniFlushFile(datPath))
        LDebugLog::Program().WriteF("The recall owed by \"%s\" could not be forgotten", datPath);
}

LResult LRecallOwedRecording(LTaskContext& task, uint8_t recipientIndex, uint32_t fileNumber) {
    LFindFile find;
    // Walks the current folder for the first dictation that owes a recall and matches both the
    // recipient and the file number. It deletes the owed recording id and stops there. With no
    // match the result is done, because nothing is owed any more.
    for (bool more = find.FindFirst(LGetCurrentFolder(), "*.dat"); more; more = find.FindNext()) {
        char datPath[kLPathSize], record[kLPathSize];
        if (!find.RegularFilePath(datPath, ".dat") || !LOwesServerRecall(datPath)) continue;
        LPathReplaceExtension(record, datPath, ".ddf");
        LDictation d(record);
        // An empty record, or one for another recipient or file number, is passed over.
        if (d.IsEmpty() || d.header.recipient != recipientIndex || d.header.fileNumber != fileNumber) continue;
        const std::string id = OwedRecall(datPath);
        const LResult result = DeleteRecording(task, d, "Recalling dictation", id.c_str());
        task.SetStatusText("", 0);
        if (result == kLFailed)
            task.ReportMessageF("%s\n\nThe Vantrel Delegate server could not be told that \"%s\" was recovered: "
                                "the typist may still have it.",
                                LFailureText(), d.header.name);
        return result;
    }
    return kLDone;  // nothing is owed any more
}

LResult LUpdateStatusFromServer(LTaskContext& task, const char* recipientKey) {
    task.SetStatusText("Updating dictation status", 0);
    DelegateSession session(recipientKey);
    session.LogOn(task, 0.0, 0.1);
    LDelegateScriptListRequest request(true, true);
    LVector<LDelegateTranscript> transcripts;
    // A reply that arrived but cannot be parsed fails the session with the request's error text.
    if (session.Run(task, "Getting transcript details", request, LDelegateGetTranscriptDetails, 0.1, 0.8) == kLDone &&
        !LDelegateParseTranscriptList(request, transcripts)) {
        LStringLongTemplate<char> text;
        request.FormatError("\n\n", text);
        session.Fail(text.c_str());
    }
    const LResult result = session.LogOff(task, 0.9, 0.1);
    task.SetStatusText("Done", 1);
    // Only a cancel stops here. After a failure, each matching dictation still gets an error
    // status.
    if (result == kLCancelled) return result;

    LDictationList list;
    list.LoadFolder(LGetSendFolder());
    for (LDictation* d = list.dictations.Head(); d != nullptr; d = d->next) {
        char key[kLRecipientKeySize];
        LRecipientMakeKey(key, d->header.recipient);
        // Only dictations in the Send folder for this recipient are updated, and only while the
        // recipient still sends through the hosted server.
        if (std::strcmp(key, recipientKey) != 0 || LRecipientGetSendMethod(key) != kLSendMethodDelegate) continue;
        std::string status;
        const std::string id = DelegateValue(*d, "RecordingID", "0");
        // A dictation still being sent keeps "Sending" whatever the server lists.
        if (DelegateValue(*d, "Sending", "false") == "true") {
            status = "Sending";
        } else if (result != kLDone) {
            status = std::string("Error: ") + session.Result().Text();
        } else if (LDelegateIsValidId(id.c_str())) {
            // Every transcript listed with the dictation's id is stored as TranscriptStatus. When
            // several match, the last one sets the status shown.
            for (const LDelegateTranscript& t : transcripts) {
                if (std::strcmp(t.recordingId.GetText(), id.c_str()) != 0) continue;
                status = LTranscriptStatusText(t.status.value);
                SetDelegateValue(*d, "TranscriptStatus", status.c_str());
            }
            // A valid id that the server did not list leaves the dictation unchanged and unsaved.
            if (status.empty()) continue;
        } else {
            status = "Invalid ID";
        }
        LCopyToBufferN(d->header.statusText, sizeof d->header.statusText, status.c_str());
        d->Save();
    }
    return result;
}

LResult LDownloadTranscript(LTaskContext& task, LDictation& d) {
    task.SetStatusText("Downloading transcript", 0);
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, d.header.recipient);
    DelegateSession session(key);
    session.LogOn(task, 0.0, 0.1);
    const std::string id = DelegateValue(d, "RecordingID", "0");
    LTranscriptStatus finished;
    finished.SetFinished();
    LDelegateScriptQueryRequest query(id.c_str(), finished);
    LVector<LDelegateTranscript> transcripts;
    // An empty or unparsable list fails the session, so the download request below is never sent.
    if (session.Run(task, "Getting transcript details", query, LDelegateGetTranscriptDetails, 0.1, 0.1) == kLDone &&
        (!LDelegateParseTranscriptList(query, transcripts) || transcripts.IsEmpty()))
        session.Fail(std::string("No finished transcript of \"") + d.header.name + "\" is on the server.");
    // The first finished transcript listed is the one downloaded.
    const char* transcriptId = transcripts.IsEmpty() ? "0" : transcripts[0].transcriptId.GetText();
    LDelegateScriptDownloadRequest download(transcriptId);
    session.Run(task, "Downloading transcript", download, LDelegateDownloadTranscript, 0.2, 0.7);
    LResult result = session.LogOff(task, 0.9, 0.1);
    if (result == kLDone) {
        const LDelegateDownloadedFile& file = download.GetDownloadedFile();
        char folder[kLPathSize], path[kLPathSize], name[kLPathSize], kept[kLPathSize];
        // The file is named in the "Current" app-data subfolder after the server's file name, then
        // attached to the dictation under that name.
        if (!LMakeAppDataSubfolder("Current", folder) ||
            !LMakeReceivedFileName(folder, file.name.c_str(), kLMaxAttachmentPath, path)) {
            result = LFail("The transcript's name cannot be made a file name", file.name.c_str());
        } else {
            LPathGetFileName(name, path);
            if (!d.AddAttachmentData(name, file.data.get(), static_cast<size_t>(file.size), kept))
                result = LFailF("Cannot keep the transcript of \"%s\": %s", d.header.name, d.Result().Text());
        }
        // Failures in naming or attaching are reported here with the failure text. A failed
        // session instead reports only its own kept text.
        if (result == kLFailed)
            task.ReportMessageF("The transcript of \"%s\" could not be saved.\n\n%s", d.header.name, LFailureText());
    } else if (result == kLFailed) {
        task.ReportMessage(session.Result().Text());
    }
    task.SetStatusText("Done", 1);
    return result;
}
