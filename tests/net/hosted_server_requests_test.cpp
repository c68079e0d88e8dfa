/*
 * Checks the delegate-server request classes at three levels: how each request builds its path,
 * POST flag and encoded query, how canned XML replies read through LDelegateParseReply are parsed
 * into server details, recording ids, user lists and transcript lists, and how whole exchanges
 * behave against the Python fixture server started for each test. The fixture serves each
 * connection and also writes a JSON log entry for it. The server-backed tests therefore also check
 * what the server saw: parameters, per-part MD5 checks, the stored bytes and whether a password
 * was sent. Receive must run before any Parse call, because parsing reads the reply the request
 * holds.
 */
#include "net/hosted_server_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/net/hosted_server_test_support.h"

namespace {

using vd::hostedtest::Fixture;
using vd::hostedtest::kEmail;
using vd::hostedtest::kPassword;
using vd::hostedtest::Reply;
using vd::nettest::RecordingTask;

std::string Query(const LDelegateRequest& request) {
    LStringLongTemplate<char> query;
    request.BuildQuery(query);
    return query.c_str();
}

// Reads a reply text into the request as the exchange would.
void Receive(LDelegateRequest& request, const std::string& text) {
    LDefaultTaskContext task;
    LStringLongTemplate<char> reply(text.c_str());
    // LDelegateParseReply returns 0 when the reply was read. On failure the request keeps the
    // reason, and GetMessage shows it in the assertion output.
    ASSERT_EQ(LDelegateParseReply(task, request, reply), 0) << request.GetMessage();
}

// Fills path with size random bytes from a Python one-liner and returns the path. The content
// differs on every run, so the byte comparisons after an upload cannot pass by chance.
std::string WriteRandom(const std::string& path, int size) {
    vd::nettest::RunPython("import os,sys; open(sys.argv[1],'wb').write(os.urandom(int(sys.argv[2])))",
                           {path, std::to_string(size)});
    return path;
}

// ---- Building requests ------------------------------------------------------------------

TEST(DelegateRequests, each_request_has_its_path_method_and_parameters) {
    // A finished status, used below to check that a query request writes status=Finished.
    LTranscriptStatus finished;
    finished.SetFinished();
    // Each case pairs a request with its expected path, isPost flag (1 for POST, 0 for GET) and
    // exact query text. The unique_ptr lets requests of different types share one array.
    struct Case {
        std::unique_ptr<LDelegateRequest> request;
        const char* path;
        uint32_t isPost;
        const char* query;
    };
    Case cases[] = {
        {std::make_unique<LDelegateServerDetailsRequest>(), "/sdk-server-getdetails", 0, "sdkver=4"},
        {std::make_unique<LDelegateLogonRequest>("a@b.c", "p w"), "/sdk-logon", 1,
         "email=a%40b.c&password=p%20w&sdkver=4"},
        {std::make_unique<LDelegateLogoffRequest>(), "/sdk-logoff", 1, "sdkver=4"},
        {std::make_unique<LDelegateUserDetailsRequest>("a@b.c"), "/sdk-user-getdetails", 0, "email=a%40b.c&sdkver=4"},
        {std::make_unique<LDelegateDictCreateRequest>(), "/sdk-dict-create", 1, "priority=Normal&sdkver=4"},
        {std::make_unique<LDelegateDictDeleteRequest>("R"), "/sdk-dict-delete", 1, "record=R&sdkver=4"},
        {std::make_unique<LDelegateScriptListRequest>(true, false), "/sdk-script-getdetails", 0,
         "sdkver=4&typist=0&uploader=1"},
        {std::make_unique<LDelegateScriptQueryRequest>("R", finished), "/sdk-script-getdetails", 0,
         "recording=R&sdkver=4&status=Finished&typist=1&uploader=1"},
        {std::make_unique<LDelegateScriptDownloadRequest>("T"), "/sdk-script-download", 0, "id=T&sdkver=4"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.request->path.c_str(), c.path);
        // The path is streamed as context so a failing case names its request.
        EXPECT_EQ(c.request->isPost, c.isPost) << c.path;
        EXPECT_EQ(Query(*c.request), c.query) << c.path;
    }
}

// A refused attachment leaves no gap. The missing file is rejected and the readable one still
// becomes attach0, so attachmentCounter counts only accepted files.
TEST(DelegateRequests, tags_are_numbered_from_zero_and_unreadable_attachments_take_no_number) {
    const std::string dir = vd::test::MakeTempDir("create");
    const std::string readable = WriteRandom(dir + "/notes.txt", 10);
    LDelegateDictCreateRequest request;
    LDelegatePriority priority;
    priority.SetHigh();
    request.SetPriority(priority);
    // Labels and values are kept unencoded in params, as the Get checks below show; "&" survives
    // as is.
    request.AddTag("Client", "Smith & Co");
    request.AddTag("Matter", "42");
    // An absent file makes AddAttachment return false, and it takes no index.
    EXPECT_FALSE(request.AddAttachment((dir + "/missing.pdf").c_str(), ""));
    EXPECT_TRUE(request.AddAttachment(readable.c_str(), ""));
    EXPECT_STREQ(request.params.Get("priority", "?"), "High");
    EXPECT_STREQ(request.params.Get("taglabel0", "?"), "Client");
    EXPECT_STREQ(request.params.Get("tagvalue0", "?"), "Smith & Co");
    EXPECT_STREQ(request.params.Get("taglabel1", "?"), "Matter");
    EXPECT_STREQ(request.params.Get("tagvalue1", "?"), "42");
    // Only the base name of the attached path is stored as attach0name, not the directory.
    EXPECT_STREQ(request.params.Get("attach0name", "?"), "notes.txt");
    EXPECT_FALSE(request.params.Contains("attach1name"));
    EXPECT_EQ(request.attachmentCounter, 1u);
}

// Status words map to 0..3 in the order Unassigned, Assigned, Transcribing, Finished, and priority
// words map Low, Normal, High to 0..2. Matching is exact and case-sensitive, and any other word
// gives -1.
TEST(DelegateRequests, words_of_priorities_and_statuses) {
    const char* const statuses[] = {"Unassigned", "Assigned", "Transcribing", "Finished"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(LTranscriptStatusFromText(statuses[i]), i);
        LTranscriptStatus status;
        status.value = i;
        EXPECT_STREQ(status.GetText(), statuses[i]);
        // Only the last status, Finished (3), counts as finished.
        EXPECT_EQ(status.IsFinished(), i == 3);
    }
    EXPECT_EQ(LTranscriptStatusFromText("Done"), -1);
    EXPECT_EQ(LTranscriptStatusFromText("finished"), -1);
    EXPECT_EQ(LDelegatePriorityFromText("Low"), 0);
    EXPECT_EQ(LDelegatePriorityFromText("Normal"), 1);
    EXPECT_EQ(LDelegatePriorityFromText("High"), 2);
    EXPECT_EQ(LDelegatePriorityFromText("Urgent"), -1);
    // A default-constructed priority is Normal (1). This matches the priority=Normal an unchanged
    // create request sends.
    EXPECT_EQ(LDelegatePriority().value, 1);
}

// ---- Reading replies ---------------------------------------------------------------------

TEST(DelegateReplies, server_details) {
    LDelegateServerDetailsRequest request;
    // Reply wraps the inner XML in the delegate envelope with a result block and an HTTP head, so
    // the parser sees a complete server reply.
    Receive(request, Reply("<server><application><name>Delegate</name><version><major>4</major><minor>12</minor>"
                           "</version><sdk>3</sdk></application><machine><name>m1</name><description>Rack "
                           "2</description></machine><database><id>DATABASE00000001</id></database></server>"));
    LDelegateServerDetails details;
    ASSERT_TRUE(request.Parse(details));
    EXPECT_STREQ(details.applicationName.c_str(), "Delegate");
    EXPECT_EQ(details.versionMajor, 4);
    EXPECT_EQ(details.versionMinor, 12);
    EXPECT_EQ(details.sdkLevel, 3);
    EXPECT_STREQ(details.machineName.c_str(), "m1");
    EXPECT_STREQ(details.machineDescription.c_str(), "Rack 2");
    EXPECT_STREQ(details.databaseId.GetText(), "DATABASE00000001");

    // This reply lacks machine/description and has a non-numeric sdk. Parse fails, and the message
    // gives the missing element as its path under delegate/.
    LDelegateServerDetailsRequest partial;
    Receive(partial, Reply("<server><application><name>D</name><version><major>4</major><minor>1</minor></version>"
                           "<sdk>x</sdk></application><machine><name>m</name></machine></server>"));
    EXPECT_FALSE(partial.Parse(details));
    EXPECT_STREQ(partial.GetMessage(),
                 "Element not found in response from server:\ndelegate/server/machine/description");
}

// The id parses as present, but 15 characters is not accepted as an id, so the default text "0"
// remains. Every id accepted in these tests has 16 characters.
TEST(DelegateReplies, a_recording_id_of_fifteen_characters_is_no_id) {
    LDelegateDictCreateRequest request;
    Receive(request, Reply("<recording><id>REC000000000001</id></recording>"));
    LDelegateId id;
    EXPECT_TRUE(request.ParseRecordingId(id));
    EXPECT_STREQ(id.GetText(), "0");

    LDelegateDictCreateRequest missing;
    Receive(missing, Reply(""));
    // Preloading a valid 16-character id shows that a failed parse resets the id to "0" instead of
    // keeping the old value.
    id.Assign("REC0000000000001");
    EXPECT_FALSE(missing.ParseRecordingId(id));
    EXPECT_STREQ(id.GetText(), "0");
    EXPECT_STREQ(missing.GetMessage(), "Element not found in response from server:\ndelegate/recording");
}

TEST(DelegateReplies, user_list_in_reply_order) {
    LDelegateUserDetailsRequest request("a@b.c");
    Receive(request, Reply("<userlist>"
                           "<user><email>a@b.c</email><name>A</name><authority>Administrator</authority>"
                           "<roles><role>typist</role></roles><comment>c1</comment></user>"
                           "<user><email>d@e.f</email><name>D</name><authority>Boss</authority>"
                           "<roles><r>speaker</r><r>typist</r></roles><comment/></user>"
                           "</userlist>"));
    LVector<LDelegateUserDetails> users;
    // The stale entry checks that parsing replaces the vector's contents rather than appending to
    // them.
    users.Add(LDelegateUserDetails());  // an old list is replaced
    ASSERT_TRUE(LDelegateParseUserDetails(request, users));
    ASSERT_EQ(users.GetCount(), 2u);
    EXPECT_STREQ(users[0].email.c_str(), "a@b.c");
    // Administrator reads as authority 2. An unknown word such as Boss reads as -1 instead of
    // failing the parse.
    EXPECT_EQ(users[0].authority, 2);
    EXPECT_FALSE(users[0].speakerRole);
    EXPECT_TRUE(users[0].typistRole);
    EXPECT_STREQ(users[0].comment.c_str(), "c1");
    EXPECT_EQ(users[1].authority, -1);
    // Roles are taken from the text of any child of roles, so r elements count as well as role
    // elements.
    EXPECT_TRUE(users[1].speakerRole);
    EXPECT_TRUE(users[1].typistRole);

    // Every user needs a comment element, though an empty one passes as above. Here it is absent,
    // so parsing fails and names delegate/userlist/user/comment.
    LDelegateUserDetailsRequest broken("a@b.c");
    Receive(broken, Reply("<userlist><user><email>a</email><name>A</name><authority>None</authority>"
                          "<roles/></user></userlist>"));
    EXPECT_FALSE(LDelegateParseUserDetails(broken, users));
    EXPECT_STREQ(broken.GetMessage(), "Element not found in response from server:\ndelegate/userlist/user/comment");
}

TEST(DelegateReplies, transcript_list_with_unknown_words_and_local_deadlines) {
    // Both constructor flags are set, matching the typist=1 and uploader=1 seen in the query of
    // the first test.
    LDelegateScriptListRequest request(true, true);
    Receive(request, Reply("<transcriptlist>"
                           "<transcript><id>TRANSCRIPT000001</id><recording>RECORDING0000001</recording>"
                           "<status>Finished</status><priority>High</priority>"
                           "<deadline>2026-12-24 17:30:05</deadline></transcript>"
                           "<transcript><id>short</id><recording>RECORDING0000002</recording>"
                           "<status>Done</status><priority>Urgent</priority></transcript>"
                           "</transcriptlist>"));
    LVector<LDelegateTranscript> list;
    ASSERT_TRUE(LDelegateParseTranscriptList(request, list));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_STREQ(list[0].transcriptId.GetText(), "TRANSCRIPT000001");
    EXPECT_STREQ(list[0].recordingId.GetText(), "RECORDING0000001");
    EXPECT_TRUE(list[0].status.IsFinished());
    EXPECT_EQ(list[0].priority, 2);
    ASSERT_TRUE(list[0].hasDeadline);
    // The deadline text is read as local time. The expected epoch seconds come from the date tool
    // interpreting the same text in the test's time zone.
    const auto date = vd::test::RunTool({"date", "-d", "2026-12-24 17:30:05", "+%s"});
    ASSERT_EQ(date.exitCode, 0);
    EXPECT_EQ(list[0].deadline, std::stoll(date.out));
    // A short id reads as "0" and unknown status and priority words read as -1, while the entry is
    // kept. A missing deadline only clears hasDeadline.
    EXPECT_STREQ(list[1].transcriptId.GetText(), "0");
    EXPECT_EQ(list[1].status.value, -1);
    EXPECT_EQ(list[1].priority, -1);
    EXPECT_FALSE(list[1].hasDeadline);

    // Priority, unlike deadline, is required. Its absence fails the parse, names the element, and
    // leaves the list empty.
    LDelegateScriptListRequest broken(true, true);
    Receive(broken, Reply("<transcriptlist><transcript><id>x</id><recording>y</recording><status>Assigned</status>"
                          "</transcript></transcriptlist>"));
    EXPECT_FALSE(LDelegateParseTranscriptList(broken, list));
    EXPECT_STREQ(broken.GetMessage(),
                 "Element not found in response from server:\ndelegate/transcriptlist/transcript/priority");
    EXPECT_EQ(list.GetCount(), 0u);
}

// ---- Against the stand-in server -------------------------------------------------------------

class DelegateServerTest : public ::testing::Test {
protected:
    // Each test gets its own temp dir and a freshly started fixture. The connection is pointed at
    // the fixture with shortened time-outs before the test body runs.
    void SetUp() override {
        dir = vd::test::MakeTempDir("requests");
        ASSERT_TRUE(fixture.Start());
        fixture.Configure(connection);
    }

    Fixture fixture;
    std::string dir;
    LDelegateConnection connection;
    // RecordingTask keeps the status lines and messages reported during each exchange.
    RecordingTask task;
};

// Seven requests run in this order: log on, details, create, query, delete, repeated delete, log
// off. The log checks below depend on that order, with the create entry at index 2.
TEST_F(DelegateServerTest, log_on_create_query_delete_and_log_off) {
    const std::string container = WriteRandom(dir + "/0ab12", 300000);
    // A non-ASCII UTF-8 file name, checked below to arrive intact as attach0name.
    const std::string attachment = WriteRandom(dir + "/Brief an M\xC3\xBCller.pdf", 45000);

    LDelegateLogonRequest logon(kEmail, kPassword);
    ASSERT_EQ(LDelegateLogOn(task, connection, logon), 0) << logon.GetMessage();
    // The number before the colon is the depth of the step. It is 0 here because the log-on is not
    // nested inside another operation.
    EXPECT_EQ(task.statusLines.front(), "0:Logging on");
    // A successful log-on stores the session id in the connection, and later requests reuse it.
    ASSERT_FALSE(connection.sessionId.IsEmpty());

    LDelegateServerDetailsRequest details;
    ASSERT_EQ(LDelegateGetServerDetails(task, connection, details), 0) << details.GetMessage();
    LDelegateServerDetails server;
    ASSERT_TRUE(details.Parse(server));
    EXPECT_EQ(server.versionMajor, 4);
    // The fixture reports SDK level 4 unless it is started with --sdk.
    EXPECT_EQ(server.sdkLevel, 4);

    LDelegateDictCreateRequest create;
    LDelegatePriority priority;
    priority.SetLow();
    create.SetPriority(priority);
    create.AddTag("Client", "Smith & Co");
    create.AddTag("Matter", "42/7");
    create.SetNotes("Please type by Friday.\r\nThanks!");
    // SetFile attaches the container under the given display name, which the server receives as
    // the filename parameter.
    ASSERT_TRUE(create.SetFile(container.c_str(), "Letter 7.dct"));
    ASSERT_TRUE(create.AddAttachment(attachment.c_str(), ""));
    ASSERT_EQ(LDelegateCreateDictation(task, connection, create), 0) << create.GetMessage();
    LDelegateId recording;
    ASSERT_TRUE(create.ParseRecordingId(recording));
    // IsValid confirms that the server returned a full-length id rather than the "0" default.
    ASSERT_TRUE(recording.IsValid()) << recording.GetText();

    // A default-constructed status is Unassigned (0), the state a just-created recording is in, so
    // the query finds it.
    LTranscriptStatus unassigned;
    LDelegateScriptQueryRequest query(recording.GetText(), unassigned);
    ASSERT_EQ(LDelegateGetTranscriptDetails(task, connection, query), 0) << query.GetMessage();
    LVector<LDelegateTranscript> transcripts;
    ASSERT_TRUE(LDelegateParseTranscriptList(query, transcripts));
    ASSERT_EQ(transcripts.GetCount(), 1u);
    EXPECT_STREQ(transcripts[0].recordingId.GetText(), recording.GetText());
    EXPECT_EQ(transcripts[0].status.value, 0);

    LDelegateDictDeleteRequest remove(recording.GetText());
    ASSERT_EQ(LDelegateDeleteDictation(task, connection, remove), 0) << remove.GetMessage();
    LDelegateDictDeleteRequest again(recording.GetText());
    // A failed exchange returns 2. Here the message is the server's own description of why the
    // second delete failed.
    EXPECT_EQ(LDelegateDeleteDictation(task, connection, again), 2);
    EXPECT_STREQ(again.GetMessage(), "Recording not found");

    LDelegateLogoffRequest logoff;
    ASSERT_EQ(LDelegateLogOff(task, connection, logoff), 0) << logoff.GetMessage();
    EXPECT_TRUE(connection.sessionId.IsEmpty());

    // The server checked every request strictly, and every MD5 against the
    // bytes it received.
    EXPECT_EQ(fixture.Errors(7), "");
    // Log waits until seven entries exist, one per connection, and sorts them by the order in
    // which the connections began.
    const auto log = fixture.Log(7);
    ASSERT_EQ(log.size(), 7u);
    const QJsonObject& created = log[2];
    EXPECT_EQ(created.value("path").toString(), "/sdk-dict-create");
    const QJsonObject params = created.value("params").toObject();
    EXPECT_EQ(params.value("priority").toString(), "Low");
    EXPECT_EQ(params.value("tagvalue0").toString(), "Smith & Co");
    EXPECT_EQ(params.value("tagvalue1").toString(), "42/7");
    EXPECT_EQ(params.value("notes").toString(), "Please type by Friday.\r\nThanks!");
    EXPECT_EQ(params.value("filename").toString(), "Letter 7.dct");
    EXPECT_EQ(params.value("attach0name").toString(), QString::fromUtf8("Brief an M\xC3\xBCller.pdf"));
    // The create sends two parts, the container and the attachment. The fixture compared each
    // part's announced MD5 with the bytes it received.
    const QJsonArray parts = created.value("parts").toArray();
    ASSERT_EQ(parts.size(), 2);
    for (const auto& part : parts)
        EXPECT_TRUE(part.toObject().value("md5ok").toBool());
    // The fixture stores part n as the recording id plus ".n", so ".0" holds the container and
    // ".1" the attachment.
    const std::string stored = fixture.store + "/" + recording.GetText();
    EXPECT_EQ(vd::test::ReadFileBytes(stored + ".0"), vd::test::ReadFileBytes(container));
    EXPECT_EQ(vd::test::ReadFileBytes(stored + ".1"), vd::test::ReadFileBytes(attachment));
    // The password may travel only in the log-on request. Each other entry is checked for not
    // having sent it.
    for (const QJsonObject& entry : log) {
        if (entry.value("path").toString() == "/sdk-logon")
            EXPECT_TRUE(entry.value("password_ok").toBool());
        else
            EXPECT_FALSE(entry.value("password_sent").toBool());
    }
}

TEST_F(DelegateServerTest, the_server_refuses_a_part_whose_checksum_does_not_match) {
    const std::string container = WriteRandom(dir + "/c.dct", 20000);
    LDelegateLogonRequest logon(kEmail, kPassword);
    ASSERT_EQ(LDelegateLogOn(task, connection, logon), 0) << logon.GetMessage();
    LDelegateDictCreateRequest create;
    ASSERT_TRUE(create.SetFile(container.c_str(), ""));
    // Replacing the hash parameter with one that cannot match the file makes the server refuse the
    // part, and the call returns 2.
    create.AddParam("filemd5hash", "00000000000000000000000000000000");
    EXPECT_EQ(LDelegateCreateDictation(task, connection, create), 2);
    EXPECT_STREQ(create.GetMessage(), "Checksum mismatch for c.dct");
    LStringLongTemplate<char> text;
    // FormatError joins a heading with the command name in brackets, the given separator, and the
    // message.
    create.FormatError("\n\n", text);
    EXPECT_STREQ(text.c_str(), "Vantrel Delegate [dict-create]\n\nChecksum mismatch for c.dct");
}

TEST_F(DelegateServerTest, a_wrong_password_leaves_no_session) {
    LDelegateLogonRequest logon(kEmail, "wrong");
    EXPECT_EQ(LDelegateLogOn(task, connection, logon), 2);
    EXPECT_STREQ(logon.GetMessage(), "Invalid login details");
    // A rejected log-on stores no session id.
    EXPECT_TRUE(connection.sessionId.IsEmpty());
}

// Log-off empties sessionId whatever the outcome, so an unknown session does not linger after a
// failed log-off.
TEST_F(DelegateServerTest, log_off_clears_the_session_even_when_it_fails) {
    connection.sessionId.Assign("S000000000000099");  // not a session the server knows
    LDelegateLogoffRequest logoff;
    EXPECT_EQ(LDelegateLogOff(task, connection, logoff), 2);
    EXPECT_TRUE(connection.sessionId.IsEmpty());
}

// The fixture holds one transcript with a deadline. Errors(2) covers both connections: log-on and
// list.
TEST_F(DelegateServerTest, transcript_list_names_every_recording) {
    LDelegateLogonRequest logon(kEmail, kPassword);
    ASSERT_EQ(LDelegateLogOn(task, connection, logon), 0) << logon.GetMessage();
    LDelegateScriptListRequest list(true, true);
    ASSERT_EQ(LDelegateGetTranscriptDetails(task, connection, list), 0) << list.GetMessage();
    LVector<LDelegateTranscript> transcripts;
    ASSERT_TRUE(LDelegateParseTranscriptList(list, transcripts));
    ASSERT_EQ(transcripts.GetCount(), 1u);
    EXPECT_STREQ(transcripts[0].transcriptId.GetText(), "TRANSCRIPT000001");
    EXPECT_TRUE(transcripts[0].hasDeadline);
    EXPECT_EQ(fixture.Errors(2), "");
}

}  // namespace
