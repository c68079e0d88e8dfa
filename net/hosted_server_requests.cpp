/*
 * Builds each request the hosted server understands, reads replies into details, users,
 * transcripts and ids, and runs every named operation through LDelegateExchange after setting the
 * task's status text. Fixed word tables turn the server's priority, status and authority words
 * into indices and back. Reply readers find elements through LDelegateRequiredElement, so a
 * missing element leaves the request's description naming its path and the reader answers false.
 * The session id on the connection is cleared before a log-on, filled only when the log-on is
 * done, and cleared after every log-off.
 */
#include "net/hosted_server_requests.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

namespace {

// A word's index in its table is the value it stands for, e.g. "High" is 2 and "Manager" is 1.
const char* const kPriorityWords[] = {"Low", "Normal", "High"};
const char* const kStatusWords[] = {"Unassigned", "Assigned", "Transcribing", "Finished"};
const char* const kAuthorityWords[] = {"None", "Manager", "Administrator"};

// Matching is exact and case-sensitive: "high" or a null text gives -1, the "not known" value
// callers store as is.
template <std::size_t N> int WordIndex(const char* const (&words)[N], const char* text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text != nullptr && std::strcmp(words[i], text) == 0) return static_cast<int>(i);
    return -1;
}

// An index outside the table, such as -1 from an unknown word or 3 for priorities, gives the empty
// text.
template <std::size_t N> const char* WordAt(const char* const (&words)[N], int index) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? words[index] : "";
}

// strtol's reading of a decimal number, kept within 32 bits.
int32_t DecimalValue(const char* text) {
    errno = 0;
    // Reading stops at the first non-digit, so "12x" gives 12 and "abc" or "" gives 0.
    const long value = std::strtol(text, nullptr, 10);
    // Clamps values beyond 32 bits: "3000000000" gives INT32_MAX wherever long is wider than
    // int32_t; with a 32-bit long, strtol itself already clamps to that value.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The text of a required element, or null (the request then says which).
const char* RequiredText(LDelegateRequest& request, const LXmlElement& from, const char* path,
                         const char* shownPrefix = nullptr) {
    // The element's text may be empty. Only a missing element gives null, and the request's
    // description then names it.
    const LXmlElement* element = LDelegateRequiredElement(request, from, path, shownPrefix);
    return element ? element->GetText() : nullptr;
}

// The texts of several required elements, in order; false at the first one
// missing.
template <std::size_t N>
bool RequiredTexts(LDelegateRequest& request, const LXmlElement& from, const char* const (&paths)[N],
                   const char* (&texts)[N], const char* shownPrefix = nullptr) {
    // Stops at the first missing path, so later entries of texts stay unset and the description
    // names only that first path.
    for (std::size_t i = 0; i < N; ++i)
        if ((texts[i] = RequiredText(request, from, paths[i], shownPrefix)) == nullptr) return false;
    return true;
}

LResult RunOperation(LTaskContext& task, const char* status, LDelegateConnection& connection,
                     LDelegateRequest& request) {
    task.SetStatusText(status, 0);
    return LDelegateExchange(task, connection, request);
}

// "2026-12-24 17:30:00": the date from the start, the time from the twelfth
// character.
bool ReadDeadline(const char* text, LDateTime* deadline) {
    // The first 11 characters are the date and a space, so a text of 11 characters or fewer passes
    // an empty time.
    const char* time = std::strlen(text) > 11 ? text + 11 : "";
    return LDateTimeTextToTime(deadline, text, time);
}

}  // namespace

// ---- Words ------------------------------------------------------------------------

const char* LDelegatePriority::GetText() const {
    return WordAt(kPriorityWords, value);
}

int LDelegatePriorityFromText(const char* text) {
    return WordIndex(kPriorityWords, text);
}

const char* LTranscriptStatus::GetText() const {
    return WordAt(kStatusWords, value);
}

int LTranscriptStatusFromText(const char* text) {
    return WordIndex(kStatusWords, text);
}

void LDelegateServerDetails::Clear() {
    applicationName.Clear();
    versionMajor = versionMinor = sdkLevel = 0;
    machineName.Clear();
    machineDescription.Clear();
    // "0" is the id value the request readers use for no id.
    databaseId.Assign("0");
}

// ---- Requests ----------------------------------------------------------------------

LDelegateServerDetailsRequest::LDelegateServerDetailsRequest()
    : LDelegateRequest("/sdk-server-getdetails", 0) {}

bool LDelegateServerDetailsRequest::Parse(LDelegateServerDetails& details) {
    static const char* const kPaths[] = {
        "delegate/server/application/name",
        "delegate/server/application/version/major",
        "delegate/server/application/version/minor",
        "delegate/server/application/sdk",
        "delegate/server/machine/name",
        "delegate/server/machine/description",
        "delegate/server/database/id",
    };
    const char* texts[std::size(kPaths)];
    // All seven paths must be present before details is touched, so a failed parse leaves details
    // as it was.
    if (!RequiredTexts(*this, reply, kPaths, texts)) return false;
    details.applicationName.Assign(texts[0]);
    // Version parts and the sdk level go through DecimalValue, so a non-numeric text becomes 0.
    details.versionMajor = DecimalValue(texts[1]);
    details.versionMinor = DecimalValue(texts[2]);
    details.sdkLevel = DecimalValue(texts[3]);
    details.machineName.Assign(texts[4]);
    details.machineDescription.Assign(texts[5]);
    details.databaseId.Assign(texts[6]);
    return true;
}

LDelegateLogonRequest::LDelegateLogonRequest()
    : LDelegateRequest("/sdk-logon", 1) {}

// AddParam replaces an existing name, so each of these parameters appears once in the form.
LDelegateLogonRequest::LDelegateLogonRequest(const char* email, const char* password)
    : LDelegateLogonRequest() {
    AddParam("email", email);
    AddParam("password", password);
}

LDelegateLogoffRequest::LDelegateLogoffRequest()
    : LDelegateRequest("/sdk-logoff", 1) {}

LDelegateUserDetailsRequest::LDelegateUserDetailsRequest(const char* email)
    : LDelegateRequest("/sdk-user-getdetails", 0) {
    AddParam("email", email);
}

LDelegateDictCreateRequest::LDelegateDictCreateRequest()
    : LDelegateRequest("/sdk-dict-create", 1) {
    // Every dictation starts with the priority of a default LDelegatePriority, and a later
    // SetPriority replaces it.
    SetPriority(LDelegatePriority());
}

void LDelegateDictCreateRequest::SetPriority(LDelegatePriority priority) {
    AddParam("priority", priority.GetText());
}

void LDelegateDictCreateRequest::AddTag(const char* label, const char* value) {
    char name[64];
    // Tag pairs are numbered by the request's tagCounter from 0: the first call adds taglabel0 and
    // tagvalue0, the second taglabel1 and tagvalue1.
    LFormatToBufferN(name, sizeof name, "taglabel%u", tagCounter);
    AddParam(name, label);
    LFormatToBufferN(name, sizeof name, "tagvalue%u", tagCounter);
    AddParam(name, value);
    ++tagCounter;
}

void LDelegateDictCreateRequest::SetNotes(const char* notes) {
    AddParam("notes", notes);
}

bool LDelegateDictCreateRequest::SetFile(const char* filePath, const char* displayName) {
    // With the prefix "file" the form gets "filename", "filesize" and "filemd5hash".
    return AddFilePart("file", filePath, displayName);
}

bool LDelegateDictCreateRequest::AddAttachment(const char* filePath, const char* displayName) {
    char prefix[64];
    // The counter advances only when the file was added, so a failed attachment leaves no gap:
    // after attach0, a failure and a success, the success is attach1.
    LFormatToBufferN(prefix, sizeof prefix, "attach%u", attachmentCounter);
    if (!AddFilePart(prefix, filePath, displayName)) return false;
    ++attachmentCounter;
    return true;
}

bool LDelegateDictCreateRequest::ParseRecordingId(LDelegateId& recordingId) {
    // Reset first so a reply without the element leaves no id behind.
    recordingId.Assign("0");
    const char* id = RequiredText(*this, reply, "delegate/recording/id");
    if (!id) return false;
    recordingId.Assign(id);
    return true;
}

LDelegateDictDeleteRequest::LDelegateDictDeleteRequest(const char* recordingId)
    : LDelegateRequest("/sdk-dict-delete", 1) {
    // The server takes the recording's id under the name "record".
    AddParam("record", recordingId);
}

LDelegateScriptListRequest::LDelegateScriptListRequest(bool uploader, bool typist)
    : LDelegateRequest("/sdk-script-getdetails", 0) {
    // The list and the query share one path; only their parameters differ.
    AddParam("uploader", uploader ? "1" : "0");
    AddParam("typist", typist ? "1" : "0");
}

LDelegateScriptQueryRequest::LDelegateScriptQueryRequest(const char* recordingId, LTranscriptStatus status)
    : LDelegateRequest("/sdk-script-getdetails", 0) {
    AddParam("recording", recordingId);
    // A status outside the word table sends an empty "status" value.
    AddParam("status", status.GetText());
    AddParam("uploader", "1");
    AddParam("typist", "1");
}

LDelegateScriptDownloadRequest::LDelegateScriptDownloadRequest(const char* transcriptId)
    : LDelegateRequest("/sdk-script-download", 0) {
    AddParam("id", transcriptId);
}

// ---- Reply readers -------------------------------------------------------------------

bool LDelegateParseSessionId(LDelegateRequest& request, LStringLongTemplate<char>& sessionId) {
    // sessionId changes only when the reply has the element.
    const char* id = RequiredText(request, request.reply, "delegate/session/id");
    if (!id) return false;
    sessionId.Assign(id);
    return true;
}

bool LDelegateParseUserDetails(LDelegateRequest& request, LVector<LDelegateUserDetails>& users) {
    // Cleared first; a user missing a child stops the loop with false and keeps the users read
    // before it. An empty user list answers true with no users.
    users.Clear();
    const LXmlElement* list = LDelegateRequiredElement(request, request.reply, "delegate/userlist");
    if (!list) return false;
    // Shown in front of a missing child's name, e.g. "delegate/userlist/user/email".
    constexpr const char* kShown = "delegate/userlist/user";
    static const char* const kChildren[] = {"email", "name", "authority", "roles", "comment"};
    for (LXmlElementIter it(*list, "user"); it.current; it.Next()) {
        const char* texts[std::size(kChildren)];
        if (!RequiredTexts(request, *it.current, kChildren, texts, kShown)) return false;
        LDelegateUserDetails details;
        details.email.Assign(texts[0]);
        details.name.Assign(texts[1]);
        // An authority word outside the table is stored as -1.
        details.authority = WordIndex(kAuthorityWords, texts[2]);
        const LXmlElement* roles = it.current->FindChildElement("roles");
        // Roles are read from the text of each child element of "roles", skipping text nodes.
        // Texts other than "speaker" and "typist" set no flag, and several children can set both.
        for (const LXmlElement* role = roles->children; role; role = role->next) {
            if (role->IsText()) continue;
            if (std::strcmp(role->GetText(), "speaker") == 0) details.speakerRole = true;
            if (std::strcmp(role->GetText(), "typist") == 0) details.typistRole = true;
        }
        details.comment.Assign(texts[4]);
        users.Add(std::move(details));
    }
    return true;
}

// Same rules as the user list: cleared first, false at the first transcript missing a child,
// earlier transcripts kept.
bool LDelegateParseTranscriptList(LDelegateRequest& request, LVector<LDelegateTranscript>& transcripts) {
    transcripts.Clear();
    const LXmlElement* list = LDelegateRequiredElement(request, request.reply, "delegate/transcriptlist");
    if (!list) return false;
    constexpr const char* kShown = "delegate/transcriptlist/transcript";
    static const char* const kChildren[] = {"id", "recording", "status", "priority"};
    for (LXmlElementIter it(*list, "transcript"); it.current; it.Next()) {
        const char* texts[std::size(kChildren)];
        if (!RequiredTexts(request, *it.current, kChildren, texts, kShown)) return false;
        LDelegateTranscript transcript;
        transcript.transcriptId.Assign(texts[0]);
        transcript.recordingId.Assign(texts[1]);
        // Unknown status or priority words become -1.
        transcript.status.value = LTranscriptStatusFromText(texts[2]);
        transcript.priority = LDelegatePriorityFromText(texts[3]);
        // "deadline" is optional; without it hasDeadline keeps the transcript's default, and with
        // it hasDeadline is whether the text could be read.
        if (const LXmlElement* deadline = it.current->FindChildElement("deadline"))
            transcript.hasDeadline = ReadDeadline(deadline->GetText(), &transcript.deadline);
        transcripts.Add(std::move(transcript));
    }
    return true;
}

// ---- Operations ------------------------------------------------------------------------

LResult LDelegateGetServerDetails(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request) {
    return RunOperation(task, "Getting server details", connection, request);
}

LResult LDelegateLogOn(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request) {
    // Cleared first, so a failed or cancelled log-on leaves no session on the connection.
    connection.sessionId.Clear();
    const LResult result = RunOperation(task, "Logging on", connection, request);
    if (result == kLDone) {
        // A reply without a session id leaves the session empty; the
        // description keeps the server's text.
        const LXmlElement* delegate = request.reply.FindChildElement("delegate");
        const LXmlElement* session = delegate ? delegate->FindChildElement("session") : nullptr;
        const LXmlElement* id = session ? session->FindChildElement("id") : nullptr;
        connection.sessionId.Assign(id ? id->GetText() : "");
    }
    return result;
}

LResult LDelegateLogOff(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request) {
    const LResult result = RunOperation(task, "Logging off", connection, request);
    // Cleared whatever the result, so even a failed or cancelled log-off leaves the connection
    // without a session.
    connection.sessionId.Clear();
    return result;
}

// Like the other operations, this sets only the status text; the request decides path, method and
// parameters.
LResult LDelegateGetUserDetails(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request) {
    return RunOperation(task, "Getting user details", connection, request);
}

LResult LDelegateCreateDictation(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request) {
    return RunOperation(task, "Creating dictation", connection, request);
}

LResult LDelegateDeleteDictation(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request) {
    return RunOperation(task, "Deleting dictation", connection, request);
}

LResult LDelegateGetTranscriptDetails(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request) {
    return RunOperation(task, "Getting transcript details", connection, request);
}

// The transcript's bytes, if the reply announced a file, stay in the request's downloaded file for
// the job to store.
LResult LDelegateDownloadTranscript(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request) {
    return RunOperation(task, "Downloading transcript", connection, request);
}
