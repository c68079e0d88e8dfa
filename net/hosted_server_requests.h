// The requests the program sends to the hosted dictation server, the records
// their replies fill, and the operations that run them.
//
// Every request is an LDelegateRequest run through LDelegateExchange
// (net/hosted_server_client.h); each operation below sets its status text on
// line 0 of the task context and then runs one exchange. The jobs of the
// dictation library (upload, recall, delete, status) and the connection test
// (net/hosted_server_setup.h) use them, on the job's thread.
//
// Reply readers answer true when every element they need was there; a
// missing one leaves "Element not found in response from server:\n" and its
// path as the request's description. Ids are kept only when exactly 16
// characters long ("0" otherwise); numbers are decimal.
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/date_time.h"
#include "foundation/growable_string.h"
#include "net/hosted_server_client.h"

class LTaskContext;

// 0 Low, 1 Normal, 2 High; -1 for a word the program does not know.
class LDelegatePriority {
public:
    void SetLow() { value = 0; }
    void SetNormal() { value = 1; }
    void SetHigh() { value = 2; }
    // "Low", "Normal", "High"; "" for any other value.
    const char* GetText() const;

    int value = 1;
};
int LDelegatePriorityFromText(const char* text);

// 0 Unassigned, 1 Assigned, 2 Transcribing, 3 Finished; -1 for a word the
// program does not know.
class LTranscriptStatus {
public:
    void SetUnassigned() { value = 0; }
    void SetAssigned() { value = 1; }
    void SetTranscribing() { value = 2; }
    void SetFinished() { value = 3; }
    bool IsFinished() const { return value == 3; }
    // "Unassigned", "Assigned", "Transcribing", "Finished"; "" otherwise.
    const char* GetText() const;

    int value = 0;
};
int LTranscriptStatusFromText(const char* text);

struct LDelegateServerDetails {
    LStringLongTemplate<char> applicationName;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    int32_t sdkLevel = 0;
    LStringLongTemplate<char> machineName;
    LStringLongTemplate<char> machineDescription;
    LDelegateId databaseId;

    void Clear();
};

// Authority: 0 "None", 1 "Manager", 2 "Administrator", -1 other.
struct LDelegateUserDetails {
    LStringLongTemplate<char> email;
    LStringLongTemplate<char> name;
    int32_t authority = 0;
    bool speakerRole = false;
    bool typistRole = false;
    LStringLongTemplate<char> comment;
};

struct LDelegateTranscript {
    LDelegateId transcriptId;
    LDelegateId recordingId;
    LTranscriptStatus status;
    int32_t priority = -1;  // LDelegatePriority value, -1 other
    bool hasDeadline = false;
    LDateTime deadline = 0;  // local time
};

// ---- Requests ------------------------------------------------------------------

class LDelegateServerDetailsRequest : public LDelegateRequest {
public:
    LDelegateServerDetailsRequest();
    // Fills the details from the reply.
    bool Parse(LDelegateServerDetails& details);
};

class LDelegateLogonRequest : public LDelegateRequest {
public:
    LDelegateLogonRequest();  // without "email" and "password" (see LDelegateLogonRequestFromSettings)
    LDelegateLogonRequest(const char* email, const char* password);
};

class LDelegateLogoffRequest : public LDelegateRequest {
public:
    LDelegateLogoffRequest();
};

class LDelegateUserDetailsRequest : public LDelegateRequest {
public:
    explicit LDelegateUserDetailsRequest(const char* email);
};

// Creates a dictation on the server: the dictation container as file part
// "file" (set it before any attachment: the server takes the parts in the
// order they were added), then the attachments "attach0", "attach1", ...
class LDelegateDictCreateRequest : public LDelegateRequest {
public:
    LDelegateDictCreateRequest();  // priority Normal

    void SetPriority(LDelegatePriority priority);
    // Tags are numbered from 0: "taglabel%d", "tagvalue%d".
    void AddTag(const char* label, const char* value);
    void SetNotes(const char* notes);
    bool SetFile(const char* path, const char* displayName);
    // False when the file cannot be read; the number is then not used.
    bool AddAttachment(const char* path, const char* displayName);

    // "delegate" / "recording" / "id"; recordingId is "0" until found.
    bool ParseRecordingId(LDelegateId& recordingId);
};

class LDelegateDictDeleteRequest : public LDelegateRequest {
public:
    explicit LDelegateDictDeleteRequest(const char* recordingId);
};

class LDelegateScriptListRequest : public LDelegateRequest {
public:
    LDelegateScriptListRequest(bool uploader, bool typist);
};

class LDelegateScriptQueryRequest : public LDelegateRequest {
public:
    LDelegateScriptQueryRequest(const char* recordingId, LTranscriptStatus status);
};

class LDelegateScriptDownloadRequest : public LDelegateRequest {
public:
    explicit LDelegateScriptDownloadRequest(const char* transcriptId);
};

// ---- Reply readers ---------------------------------------------------------------

// "delegate" / "session" / "id".
bool LDelegateParseSessionId(LDelegateRequest& request, LStringLongTemplate<char>& sessionId);
// Every "delegate" / "userlist" / "user", in reply order; the list is
// emptied first.
bool LDelegateParseUserDetails(LDelegateRequest& request, LVector<LDelegateUserDetails>& users);
// Every "delegate" / "transcriptlist" / "transcript", in reply order; the
// list is emptied first.
bool LDelegateParseTranscriptList(LDelegateRequest& request, LVector<LDelegateTranscript>& transcripts);

// ---- Operations (0 done, 1 cancelled, 2 failed: the request's description) -----------

LResult LDelegateGetServerDetails(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request);
// Clears the session first; on success the session id is the reply's (empty
// when it has none).
LResult LDelegateLogOn(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request);
// Clears the session id whatever the result.
LResult LDelegateLogOff(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request);
LResult LDelegateGetUserDetails(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request);
LResult LDelegateCreateDictation(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request);
LResult LDelegateDeleteDictation(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request);
LResult LDelegateGetTranscriptDetails(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request);
// The transcript is the request's downloaded file.
LResult LDelegateDownloadTranscript(LTaskContext& task, LDelegateConnection& connection, LDelegateRequest& request);
