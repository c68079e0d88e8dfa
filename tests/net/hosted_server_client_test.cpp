/*
 * Tests the hosted-server client at four levels: the request object, parsing of reply text, the
 * exchange over a socket, and whole conversations with a fixture server, both plain and over TLS.
 * Wire tests give a ScriptedPeer a list of steps (send text, expect a byte count, pause, reset),
 * let it configure an LDelegateConnection, then call LDelegateExchange. They check the return code
 * (0 done, 1 stopped, 2 failed), the request's message and the task's status lines. Python, run
 * through RunPython, supplies random files, MD5 sums and a reference URL encoding.
 */
#include "net/hosted_server_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_log.h"
#include "net/hosted_server_requests.h"
#include "tests/net/hosted_server_test_support.h"

namespace {

using vd::hostedtest::Expect;
using vd::hostedtest::Fixture;
using vd::hostedtest::kEmail;
using vd::hostedtest::kPassword;
using vd::hostedtest::Pause;
using vd::hostedtest::Reply;
using vd::hostedtest::ScriptedPeer;
using vd::hostedtest::Send;
using vd::nettest::RecordingTask;

// Writes two lowercase hex digits per byte, high nibble first: byte 0xC3 becomes "c3". Arbitrary
// bytes can then pass through Python's argv intact, and the result can be searched for in the
// fixture's raw hex log.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Keeps the first 32 characters of Python's hexdigest output, which drops the newline that print
// adds.
std::string Md5Of(const std::string& path) {
    const auto result = vd::nettest::RunPython(
        "import hashlib,sys; print(hashlib.md5(open(sys.argv[1],'rb').read()).hexdigest())", {path});
    return result.out.substr(0, 32);
}

// Random bytes from Python, written to a file.
std::string RandomFile(const std::string& dir, const std::string& name, int size) {
    // The file is created at dir/name, and that path is returned so callers can read it back or
    // attach it.
    const std::string path = dir + "/" + name;
    vd::nettest::RunPython("import os,sys; open(sys.argv[1],'wb').write(os.urandom(int(sys.argv[2])))",
                           {path, std::to_string(size)});
    return path;
}

// ---- The request object --------------------------------------------------------------

TEST(DelegateRequest, query_is_sorted_by_name_and_encoded_as_python_quotes_it) {
    // The values cover spaces, a slash, multi-byte and Latin-1 bytes, CR/LF, '=', '+', '%' and an
    // empty value, and the names mix upper and lower case. Together they exercise both the
    // encoding and the byte-wise sort.
    const std::vector<std::pair<std::string, std::string>> params = {
        {"session", "S 1/2"},
        {"email", "a b&c"},
        {"notes", "\xC3\xBC!-._~*'()"},
        {"Zed", "line\r\nbreak"},
        {"taglabel0", "x=y+z%"},
        {"attach0name", "R\xE9sum\xE9.doc"},
        {"empty", ""},
    };
    // With a second argument of 1 the exchange test below sends a POST form, and with 0 a GET, so
    // this request is a form request.
    LDelegateRequest request("/sdk-test", 1);
    // This is the reference encoding. Pairs are sorted as raw bytes, so "Zed" sorts before the
    // lower-case names, and sdkver=4 is added the same way the client adds it. With safe='!~', '/'
    // is encoded too, so "S 1/2" becomes "S%201%2F2", and "*'()" are percent-encoded while "-._~"
    // stay as they are.
    std::string code =
        "import sys,urllib.parse as u\n"
        "pairs=[(bytes.fromhex(sys.argv[i]),bytes.fromhex(sys.argv[i+1])) for i in range(1,len(sys.argv),2)]\n"
        "pairs.append((b'sdkver',b'4'))\n"
        "print('&'.join(u.quote(k,safe='!~')+'='+u.quote(v,safe='!~') for k,v in sorted(pairs)),end='')\n";
    std::vector<std::string> args;
    for (const auto& [name, value] : params) {
        request.AddParam(name.c_str(), value.c_str());
        args.push_back(Hex(name));
        args.push_back(Hex(value));
    }
    LStringLongTemplate<char> query;
    request.BuildQuery(query);
    const auto python = vd::nettest::RunPython(code, args);
    ASSERT_EQ(python.exitCode, 0) << python.err;
    EXPECT_EQ(std::string(query.c_str()), python.out);
}

// Each case lists parameters and the exact query expected. Even with no parameters the protocol
// level sdkver=4 is present.
TEST(DelegateRequest, query_cases) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> params;
        const char* query;
    } cases[] = {
        {{}, "sdkver=4"},
        {{{"email", "e"}, {"session", "s"}}, "email=e&sdkver=4&session=s"},
        {{{"notes", "a b&c"}}, "notes=a%20b%26c&sdkver=4"},
        {{{"sdkver", "5"}}, "sdkver=5"},  // a name given twice keeps one value, the last
    };
    for (const Case& c : cases) {
        LDelegateRequest request("/sdk-x", 0);
        for (const auto& [name, value] : c.params)
            request.AddParam(name, value);
        LStringLongTemplate<char> query;
        request.BuildQuery(query);
        EXPECT_STREQ(query.c_str(), c.query);
    }
}

// A 1500000-byte file checks that the size is written in decimal and that the whole content is
// held in memory in fileParts.
TEST(DelegateRequest, file_part_adds_name_size_and_md5_of_the_file) {
    const std::string dir = vd::test::MakeTempDir("parts");
    const std::string path = RandomFile(dir, "dictation.dct", 1500000);
    LDelegateRequest request("/sdk-dict-create", 1);
    // The part named "file" fills filename, filesize and filemd5hash. A part with another name,
    // such as "attach0", records its display name as "<part>name".
    ASSERT_TRUE(request.AddFilePart("file", path.c_str(), ""));
    ASSERT_TRUE(request.AddFilePart("attach0", path.c_str(), "Letter to Smith.dct"));
    // Passing an empty display name makes filename come from the path's last component.
    EXPECT_STREQ(request.params.Get("filename", "?"), "dictation.dct");
    EXPECT_STREQ(request.params.Get("filesize", "?"), "1500000");
    EXPECT_EQ(std::string(request.params.Get("filemd5hash", "?")), Md5Of(path));
    EXPECT_STREQ(request.params.Get("attach0name", "?"), "Letter to Smith.dct");
    ASSERT_EQ(request.fileParts.GetCount(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.fileParts[0].data.get()), 1500000),
              vd::test::ReadFileBytes(path));
}

// The backslash here is part of a POSIX file name, yet the client still splits on it, so "a\b.wav"
// gives "b.wav".
TEST(DelegateRequest, file_part_name_is_the_last_component_after_either_separator) {
    const std::string dir = vd::test::MakeTempDir("parts");
    const std::string path = dir + "/a\\b.wav";
    vd::test::WriteFileBytes(path, "x");
    LDelegateRequest request("/sdk-dict-create", 1);
    ASSERT_TRUE(request.AddFilePart("file", path.c_str(), nullptr));
    EXPECT_STREQ(request.params.Get("filename", "?"), "b.wav");
    // The expected value is the hash of the one-byte file written above.
    EXPECT_STREQ(request.params.Get("filemd5hash", "?"), "9dd4e461268c8034f5c8564e155c67a6");
}

// Both a missing path and a directory must be refused without leaving a partial entry.
TEST(DelegateRequest, unreadable_file_part_adds_nothing) {
    const std::string dir = vd::test::MakeTempDir("parts");
    LDelegateRequest request("/sdk-dict-create", 1);
    EXPECT_FALSE(request.AddFilePart("file", (dir + "/missing.dct").c_str(), ""));
    EXPECT_FALSE(request.AddFilePart("file", dir.c_str(), ""));  // a folder
    EXPECT_EQ(request.fileParts.GetCount(), 0u);
    // Only the protocol-level parameter remains, so failed parts add no filename, size or hash.
    EXPECT_EQ(request.params.GetCount(), 1u);  // sdkver
}

// An id keeps its text only at exactly 16 characters. Shorter text, longer text and null all reset
// it to "0", which is also the initial text.
TEST(DelegateRequest, ids_are_kept_only_with_sixteen_characters) {
    LDelegateId id;
    EXPECT_STREQ(id.GetText(), "0");
    id.Assign("ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(id.GetText(), "ABCDEFGHIJKLMNOP");
    EXPECT_TRUE(id.IsValid());
    id.Assign("ABCDEFGHIJKLMNO");
    EXPECT_STREQ(id.GetText(), "0");
    id.Assign("ABCDEFGHIJKLMNOPQ");
    EXPECT_STREQ(id.GetText(), "0");
    id.Assign(nullptr);
    EXPECT_STREQ(id.GetText(), "0");
}

// A new request reports "Success". FormatError writes the display name, then "[command]" once a
// command is set, then the separator, then the formatted error.
TEST(DelegateRequest, error_text_has_the_display_name_in_front) {
    LDelegateRequest request("/sdk-logon", 1);
    EXPECT_STREQ(request.GetMessage(), "Success");
    LStringLongTemplate<char> text;
    request.SetError("Could not %s", "connect");
    request.FormatError("\n\n", text);
    EXPECT_STREQ(text.c_str(), "Vantrel Delegate\n\nCould not connect");
    std::strcpy(request.command, "logon");
    request.FormatError(": ", text);
    EXPECT_STREQ(text.c_str(), "Vantrel Delegate [logon]: Could not connect");
}

// ---- Replies read from text ------------------------------------------------------------

int ParseText(LDelegateRequest& request, const std::string& text) {
    // A default task context is enough, because parsing text reports no progress that a test needs
    // to check.
    LDefaultTaskContext task;
    LStringLongTemplate<char> reply(text.c_str());
    return LDelegateParseReply(task, request, reply);
}

// The reply text's status line and headers are skipped, the description's entity is decoded, and a
// reply with no file element leaves the downloaded size at 0.
TEST(DelegateReply, status_line_and_headers_before_the_document_are_passed_over) {
    LDelegateRequest request("/sdk-logon", 1);
    ASSERT_EQ(ParseText(request, Reply("<session><id>S1</id></session>", true, "Logged &amp; on", "logon")), 0);
    EXPECT_STREQ(request.command, "logon");
    EXPECT_STREQ(request.GetMessage(), "Logged & on");
    EXPECT_EQ(request.GetDownloadedFile().size, 0u);
}

TEST(DelegateReply, hostile_replies_fail_with_a_clear_text) {
    // A 2000-character command overflows the 260-byte command field. It is used in the last case,
    // which must still succeed.
    const std::string deep = std::string(2000, 'x');
    std::string nested;
    // 1000 levels of nesting inside <delegate> must end in the generic parse failure.
    for (int i = 0; i < 1000; ++i)
        nested += "<a>";
    for (int i = 0; i < 1000; ++i)
        nested += "</a>";
    const auto file = [](const std::string& inner) { return Reply("<file>" + inner + "</file>"); };
    // This text has a name and a hash but no bytecount, so cases can add one bytecount to test
    // size checks alone.
    const std::string okFile = "<name>t.rtf</name><md5hash>d41d8cd98f00b204e9800998ecf8427e</md5hash>";
    // A null message marks the one case expected to succeed.
    struct Case {
        std::string reply;
        const char* message;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n<delegate><result><command>x</command></delegate>",
         "Could not parse response from server"},
        {"<delegate>" + nested + "<result/></delegate>", "Could not parse response from server"},
        {"<other/>", "Element not found in response from server:\ndelegate"},
        {"<delegate></delegate>", "Element not found in response from server:\ndelegate/result"},
        {"<delegate><result><success>true</success><description>d</description></result></delegate>",
         "Element not found in response from server:\ndelegate/result/command"},
        {"<delegate><result><command>c</command><description>d</description></result></delegate>",
         "Element not found in response from server:\ndelegate/result/success"},
        {"<delegate><result><command>c</command><success>true</success></result></delegate>",
         "Element not found in response from server:\ndelegate/result/description"},
        {Reply("", false, "Account locked"), "Account locked"},
        {Reply("", false, ""), "The server did not accept the request."},
        {file("<name>t.rtf</name><bytecount>5</bytecount>"),
         "Element not found in response from server:\ndelegate/file/md5hash"},
        {file("<bytecount>5</bytecount>"), "Element not found in response from server:\ndelegate/file/name"},
        {file(okFile), "Element not found in response from server:\ndelegate/file/bytecount"},
        {file(okFile + "<bytecount>3221225472</bytecount>"),
         "The server announced a file of 3221225472 bytes; files above 2147483648 bytes are not accepted."},
        {file(okFile + "<bytecount>2147483649</bytecount>"),
         "The server announced a file of 2147483649 bytes; files above 2147483648 bytes are not accepted."},
        {file(okFile + "<bytecount>99999999999999999999999</bytecount>"),
         "The server announced a file without a valid size."},
        {file(okFile + "<bytecount>-5</bytecount>"), "The server announced a file without a valid size."},
        {file(okFile + "<bytecount>12abc</bytecount>"), "The server announced a file without a valid size."},
        {file(okFile + "<bytecount></bytecount>"), "The server announced a file without a valid size."},
        {std::string("<delegate>\0<result/></delegate>", 31), "Could not parse response from server"},
        {"<delegate><result><command>" + deep + "</command><success>true</success><description>" + deep +
             "</description></result></delegate>",
         nullptr},
    };
    for (const Case& c : cases) {
        LDelegateRequest request("/sdk-script-download", 0);
        LStringLongTemplate<char> reply;
        // Bytes are appended with an explicit length so the case with an embedded NUL keeps its 31
        // bytes instead of stopping at the NUL.
        reply.AppendBytes(c.reply.data(), c.reply.size());
        reply.Terminate();
        LDefaultTaskContext task;
        const int result = LDelegateParseReply(task, request, reply);
        if (c.message == nullptr) {
            EXPECT_EQ(result, 0) << c.reply.substr(0, 80);
            EXPECT_EQ(std::strlen(request.command), 259u);  // cut to the 260-byte field
            continue;
        }
        // Every refused reply returns 2, the message matches exactly, and no download buffer is
        // left behind.
        EXPECT_EQ(result, 2) << c.reply.substr(0, 80);
        EXPECT_STREQ(request.GetMessage(), c.message) << c.reply.substr(0, 80);
        EXPECT_FALSE(request.GetDownloadedFile().data);
    }
}

// Spaces around the bytecount are accepted. A non-zero count allocates a buffer before any data
// arrives, while a count of 0 leaves data empty.
TEST(DelegateReply, announced_file_is_allocated_and_a_zero_count_needs_no_data) {
    LDelegateRequest request("/sdk-script-download", 0);
    ASSERT_EQ(ParseText(request, Reply("<file><name>t.rtf</name><bytecount> 1000 </bytecount>"
                                       "<md5hash>abc</md5hash></file>")),
              0);
    EXPECT_STREQ(request.GetDownloadedFile().name.c_str(), "t.rtf");
    EXPECT_STREQ(request.GetDownloadedFile().md5.c_str(), "abc");
    EXPECT_EQ(request.GetDownloadedFile().size, 1000u);
    EXPECT_TRUE(request.GetDownloadedFile().data);

    // Reusing the request shows that a later reply replaces the earlier file entry, including its
    // buffer.
    ASSERT_EQ(ParseText(request, Reply("<file><name>e</name><bytecount>0</bytecount><md5hash>x</md5hash></file>")), 0);
    EXPECT_EQ(request.GetDownloadedFile().size, 0u);
    EXPECT_FALSE(request.GetDownloadedFile().data);
}

// ---- The exchange on the wire --------------------------------------------------------------

TEST(DelegateExchange, get_without_parameters_still_carries_the_protocol_level) {
    // The peer sends back one success reply, and Configure points the connection at the peer's
    // port.
    ScriptedPeer peer({Send(Reply("", true, "Success", "server-getdetails"))});
    LDelegateConnection connection;
    peer.Configure(connection);
    LDelegateRequest request("/sdk-server-getdetails", 0);
    RecordingTask task;
    ASSERT_EQ(LDelegateExchange(task, connection, request), 0) << request.GetMessage();
    // A GET puts the parameters in the query string, so sdkver=4 appears even with nothing else.
    // It uses HTTP/1.0 with Host and User-Agent headers only.
    EXPECT_EQ(peer.Received(), "GET /sdk-server-getdetails?sdkver=4 HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                               "User-Agent: Vantrel-Dictate/8.02\r\n\r\n");
    EXPECT_STREQ(request.command, "server-getdetails");
    // 260 matches the command field's size, so the display name with "[command]" fits.
    char name[260];
    LDelegateDisplayName(request, name);
    EXPECT_STREQ(name, "Vantrel Delegate [server-getdetails]");
}

TEST(DelegateExchange, post_sends_the_form_with_its_length_and_the_session) {
    ScriptedPeer peer({Send(Reply(""))});
    LDelegateConnection connection;
    const std::string address = "127.0.0.1:" + std::to_string(peer.Port());
    connection.SetServer(address.c_str(), 1, false);  // the port in the address wins
    connection.sessionId.Assign("S000000000000001");
    LDelegateRequest request("/sdk-dict-delete", 1);
    request.AddParam("record", "REC0000000000001");
    RecordingTask task;
    ASSERT_EQ(LDelegateExchange(task, connection, request), 0) << request.GetMessage();
    // The session id is sent as a parameter and sorted with the others, after sdkver.
    const std::string form = "record=REC0000000000001&sdkver=4&session=S000000000000001";
    EXPECT_EQ(peer.Received(),
              "POST /sdk-dict-delete HTTP/1.0\r\nHost: " + address +
                  "\r\nUser-Agent: Vantrel-Dictate/8.02\r\nContent-Length: " + std::to_string(form.size()) +
                  "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + form);
}

// Status lines are reported at level 1, below the caller's own line. Progress never decreases,
// passes through 0.05, 0.1, 0.15 and 0.2 during the early steps, and ends at exactly 1.0.
TEST(DelegateExchange, reports_each_step_one_line_down_in_its_progress_slice) {
    ScriptedPeer peer({Send(Reply(""))});
    LDelegateConnection connection;
    peer.Configure(connection);
    LDelegateRequest request("/sdk-server-getdetails", 0);
    RecordingTask task;
    ASSERT_EQ(LDelegateExchange(task, connection, request), 0);
    EXPECT_EQ(task.statusLines,
              (std::vector<std::string>{"1:Connecting", "1:Sending request", "1:Waiting for response",
                                        "1:Receiving response", "1:Parsing response", "1:Disconnecting"}));
    ASSERT_FALSE(task.progress.empty());
    for (size_t i = 1; i < task.progress.size(); ++i)
        EXPECT_GE(task.progress[i], task.progress[i - 1]);
    // The values are compared with a 1e-9 tolerance because they are computed in floating point.
    for (double expected : {0.05, 0.1, 0.15, 0.2}) {
        bool seen = false;
        for (double p : task.progress)
            seen = seen || std::fabs(p - expected) < 1e-9;
        EXPECT_TRUE(seen) << expected;
    }
    EXPECT_EQ(task.progress.back(), 1.0);
}

TEST(DelegateExchange, uploads_the_file_parts_after_the_first_reply_and_reads_the_second) {
    const std::string dir = vd::test::MakeTempDir("upload");
    const std::string a = RandomFile(dir, "a.dct", 5000);
    const std::string b = RandomFile(dir, "b.pdf", 3000);
    // Expect(8000) waits for the 5000 + 3000 bytes of both files. These are sent only after the
    // first reply and are followed by a second reply, whose description becomes the request's
    // message.
    ScriptedPeer peer({Send(Reply("", true, "Send the files")), Expect(8000),
                       Send(Reply("<recording><id>REC0000000000042</id></recording>", true, "Created"))});
    LDelegateConnection connection;
    peer.Configure(connection);
    LDelegateRequest request("/sdk-dict-create", 1);
    ASSERT_TRUE(request.AddFilePart("file", a.c_str(), ""));
    ASSERT_TRUE(request.AddFilePart("attach0", b.c_str(), ""));
    RecordingTask task;
    ASSERT_EQ(LDelegateExchange(task, connection, request), 0) << request.GetMessage();
    EXPECT_STREQ(request.GetMessage(), "Created");
    const std::string received = peer.Received();
    ASSERT_GE(received.size(), 8000u);
    // The raw file bytes form the tail of the stream, in the order the parts were added, with
    // nothing after them.
    EXPECT_EQ(received.substr(received.size() - 8000), vd::test::ReadFileBytes(a) + vd::test::ReadFileBytes(b));
    EXPECT_NE(std::find(task.statusLines.begin(), task.statusLines.end(), "1:Uploading"), task.statusLines.end());
}

struct WireCase {
    const char* name;
    std::vector<vd::hostedtest::PeerStep> steps;
    const char* message;
};

// Each case breaks the conversation at a different point. The message names that step, and every
// case still ends with the Disconnecting status line.
TEST(DelegateExchange, broken_conversations_give_the_step_texts) {
    // The announced 100 bytes never match the hash "0". The client answers the announcement with 3
    // bytes, which the Expect(3) steps consume.
    const std::string announce = Reply("<file><name>t.rtf</name><bytecount>100</bytecount><md5hash>0</md5hash></file>");
    const WireCase cases[] = {
        {"closes without a reply", {}, "Could not receive response from server"},
        {"line break after the document", {Send(Reply("") + "\r\n")}, "Could not receive response from server"},
        {"document cut short", {Send(Reply("").substr(0, 60))}, "Could not receive response from server"},
        {"silence", {Pause(20000)}, "Time-out waiting for response"},
        {"announced file never comes", {Send(announce), Expect(3), Pause(20000)}, "Time-out waiting for file data"},
        {"stops half-way", {Send(announce), Expect(3), Send(std::string(40, 'x'))}, "Download interrupted"},
        {"wrong checksum",
         {Send(announce), Expect(3), Send(std::string(100, 'x'))},
         "Downloaded data checksum verification failed"},
    };
    for (const WireCase& c : cases) {
        ScriptedPeer peer(c.steps);
        LDelegateConnection connection;
        peer.Configure(connection);
        // A 600 reply wait ends the silent cases well before the peer's Pause(20000) does.
        connection.timeouts.replyWait = 600;
        LDelegateRequest request("/sdk-script-download", 0);
        RecordingTask task;
        EXPECT_EQ(LDelegateExchange(task, connection, request), 2) << c.name;
        EXPECT_STREQ(request.GetMessage(), c.message) << c.name;
        EXPECT_FALSE(request.GetDownloadedFile().data) << c.name;
        EXPECT_EQ(task.statusLines.back(), "1:Disconnecting") << c.name;
    }
}

// The peer sends 4096 bytes more than kLDelegateMaxReplySize with no closing tag, so the client
// has to stop on size, not on the end of the document.
TEST(DelegateExchange, a_reply_without_its_end_stops_at_the_size_cap) {
    std::string endless = "HTTP/1.0 200 OK\r\n\r\n<delegate>";
    endless.append(kLDelegateMaxReplySize + 4096, 'x');
    ScriptedPeer peer({Send(endless)});
    LDelegateConnection connection;
    peer.Configure(connection);
    LDelegateRequest request("/sdk-server-getdetails", 0);
    RecordingTask task;
    EXPECT_EQ(LDelegateExchange(task, connection, request), 2);
    EXPECT_STREQ(request.GetMessage(),
                 "The response from the server passed 32 MB without its end; it is not a reply of a Vantrel "
                 "Delegate server.");
}

// A server that trickles a byte every half second keeps every single read
// alive: the reply still ends at the reply time-out, and a file announced at
// 2 GiB ends by the rule that the data must keep coming piece by piece.
TEST(DelegateExchange, a_trickling_server_ends_within_its_time_outs) {
    // prefix is sent at once, body is then trickled, and after is what the client must send before
    // the trickle continues.
    struct Case {
        const char* name;
        std::string prefix;
        std::string body;
        std::string after;
        const char* message;
    } cases[] = {
        {"reply trickled", "", Reply(""), "", "The server 127.0.0.1 did not finish its reply within 2 seconds."},
        {"2 GiB file trickled after the go-ahead",
         Reply("<file><name>t.rtf</name><bytecount>2147483648</bytecount><md5hash>0</md5hash></file>"), "x",
         std::string("OK\0", 3),
         "The transfer from the server 127.0.0.1 stalled: less than 1024 bytes came within 2 seconds."},
    };
    for (const Case& c : cases) {
        // The 500 sets the half-second gap between trickled bytes described above.
        vd::nettest::EndlessPeer peer(c.prefix, c.body, 500, c.after);
        LDelegateConnection connection;
        connection.SetServer("127.0.0.1", static_cast<uint16_t>(peer.Port()), false);
        // replyWait bounds the whole reply and receive bounds each chunk of file data. Both at
        // 2000 give the "2 seconds" in the expected messages.
        connection.timeouts.replyWait = 2000;
        connection.timeouts.receive = 2000;
        LDelegateRequest request("/sdk-script-download", 0);
        RecordingTask task;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LDelegateExchange(task, connection, request), 2) << c.name;
        // Taking and giving back 2 GiB costs seconds under the sanitizers,
        // and a minute on a busy machine; a trickle that held the exchange
        // would take years.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300)) << c.name;
        EXPECT_STREQ(request.GetMessage(), c.message) << c.name;
        EXPECT_FALSE(request.GetDownloadedFile().data) << c.name;
    }
}

TEST(DelegateExchange, a_peer_that_drops_the_upload_gives_the_upload_text) {
    const std::string dir = vd::test::MakeTempDir("upload");
    // 16 << 20 is 16 MiB, large enough that the client is still sending when the peer resets.
    const std::string big = RandomFile(dir, "big.dct", 16 << 20);
    // The peer answers the form, takes the first bytes of the file and
    // resets the connection while the client is still sending.
    ScriptedPeer peer({Send(Reply("", true, "Send the files")), Expect(1), vd::hostedtest::Reset()});
    LDelegateConnection connection;
    peer.Configure(connection);
    LDelegateRequest request("/sdk-dict-create", 1);
    ASSERT_TRUE(request.AddFilePart("file", big.c_str(), ""));
    RecordingTask task;
    EXPECT_EQ(LDelegateExchange(task, connection, request), 2);
    EXPECT_STREQ(request.GetMessage(), "Could not upload file to server");
}

TEST(DelegateExchange, nothing_listening_gives_the_connect_text) {
    // Binding to port 0 lets the system choose a free loopback port, and getsockname reads that
    // port back.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    close(probe);  // the port is free and nothing listens on it

    LDelegateConnection connection;
    connection.SetServer("127.0.0.1", ntohs(address.sin_port), false);
    LDelegateRequest request("/sdk-server-getdetails", 0);
    RecordingTask task;
    EXPECT_EQ(LDelegateExchange(task, connection, request), 2);
    EXPECT_STREQ(request.GetMessage(),
                 "Could not connect to server. Please check that Vantrel Delegate server details have been "
                 "correctly configured.");

    // An empty server name and a port that is not a number both fail with 2 before any connection
    // is tried.
    connection.SetServer("", 99, false);
    EXPECT_EQ(LDelegateExchange(task, connection, request), 2);
    connection.SetServer("127.0.0.1:notaport", 99, false);
    EXPECT_EQ(LDelegateExchange(task, connection, request), 2);
}

// A thread sets the cancelled flag after 300 ms while the peer stays silent. The exchange must
// return 1 with "Stopped" long before the peer's pause ends.
TEST(DelegateExchange, cancel_while_waiting_gives_stopped) {
    ScriptedPeer peer({Pause(20000)});
    LDelegateConnection connection;
    peer.Configure(connection);
    LDelegateRequest request("/sdk-server-getdetails", 0);
    RecordingTask task;
    std::thread canceller([&] {
        usleep(300000);
        task.cancelled.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LDelegateExchange(task, connection, request), 1);
    canceller.join();
    EXPECT_STREQ(request.GetMessage(), "Stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // The flag is still set, so a new exchange on the same task stops at once.
    LDelegateRequest again("/sdk-server-getdetails", 0);
    EXPECT_EQ(LDelegateExchange(task, connection, again), 1);  // cancelled before connecting
    EXPECT_STREQ(again.GetMessage(), "Stopped");
}

// ---- Against the stand-in server ----------------------------------------------------------------

class DelegateFixtureTest : public ::testing::Test {
protected:
    // StartFixture must run before LogOn or any request, because it starts the fixture and sets
    // the connection's server. Its 70000-byte random transcript is what download tests compare
    // against.
    void StartFixture(std::vector<std::string> extra) {
        dir = vd::test::MakeTempDir("transcript");
        transcriptPath = RandomFile(dir, "transcript.rtf", 70000);
        extra.push_back("--transcript");
        extra.push_back(transcriptPath);
        ASSERT_TRUE(fixture.Start(extra));
        fixture.Configure(connection);
    }
    // A successful logon stores the session id on the connection, and later requests send it.
    void LogOn() {
        LDelegateLogonRequest logon(kEmail, kPassword);
        ASSERT_EQ(LDelegateLogOn(task, connection, logon), 0) << logon.GetMessage();
        ASSERT_FALSE(connection.sessionId.IsEmpty());
    }

    Fixture fixture;
    std::string dir;
    std::string transcriptPath;
    LDelegateConnection connection;
    RecordingTask task;
};

// The fixture logs one entry per request, so Log(2) returns the logon and the download. The second
// entry records the go-ahead bytes the client sent before the data, and Errors(2) must report
// nothing.
TEST_F(DelegateFixtureTest, download_waits_for_the_go_ahead_and_checks_the_data) {
    StartFixture({});
    LogOn();
    LDelegateScriptDownloadRequest request("TRANSCRIPT000001");
    ASSERT_EQ(LDelegateDownloadTranscript(task, connection, request), 0) << request.GetMessage();
    const LDelegateDownloadedFile& file = request.GetDownloadedFile();
    EXPECT_STREQ(file.name.c_str(), "transcript.rtf");
    EXPECT_EQ(file.md5.c_str(), Md5Of(transcriptPath));
    ASSERT_EQ(file.size, 70000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data.get()), file.size),
              vd::test::ReadFileBytes(transcriptPath));
    const auto log = fixture.Log(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].value("go_ahead").toString(), "4f4b00");
    EXPECT_EQ(fixture.Errors(2), "");
}

// A checksum written in upper case, and a server that stops half-way.
class DelegateFaultyDownloadTest : public DelegateFixtureTest,
                                   public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// Each parameter pairs a --fault name with the message it must produce. On failure both the buffer
// and the size are cleared.
TEST_P(DelegateFaultyDownloadTest, fails_with_its_text_and_keeps_no_data) {
    StartFixture({"--fault", GetParam().first});
    LogOn();
    LDelegateScriptDownloadRequest request("TRANSCRIPT000001");
    EXPECT_EQ(LDelegateDownloadTranscript(task, connection, request), 2);
    EXPECT_STREQ(request.GetMessage(), GetParam().second);
    EXPECT_FALSE(request.GetDownloadedFile().data);
    EXPECT_EQ(request.GetDownloadedFile().size, 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, DelegateFaultyDownloadTest,
                         ::testing::Values(std::make_pair("bad-md5", "Downloaded data checksum verification failed"),
                                           std::make_pair("stop-half", "Download interrupted")));

// With a bytecount of 0 the client sends no go-ahead and reads no data, so the fixture sees
// nothing after the reply.
TEST_F(DelegateFixtureTest, an_empty_announced_file_skips_the_go_ahead) {
    StartFixture({"--fault", "zero-file"});
    LogOn();
    LDelegateScriptDownloadRequest request("TRANSCRIPT000001");
    ASSERT_EQ(LDelegateDownloadTranscript(task, connection, request), 0) << request.GetMessage();
    EXPECT_EQ(request.GetDownloadedFile().size, 0u);
    const auto log = fixture.Log(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].value("after").toString(), "");  // the client closed without sending anything
}

// Without a logon, the details request alone shows that a closed connection gives the receive
// text.
TEST_F(DelegateFixtureTest, a_server_that_closes_without_reply_fails_the_details_request) {
    StartFixture({"--fault", "close-on-details"});
    LDelegateServerDetailsRequest request;
    EXPECT_EQ(LDelegateGetServerDetails(task, connection, request), 2);
    EXPECT_STREQ(request.GetMessage(), "Could not receive response from server");
}

TEST_F(DelegateFixtureTest, tls_asked_of_a_plain_server_sends_no_password) {
    // The debug log path is set before the fixture starts so the failed TLS attempt is written to
    // it. It is cleared at the end so later tests do not write there.
    const std::string logPath = vd::test::MakeTempDir("log") + "/debug.log";
    LDebugLog::Program().SetPath(logPath.c_str());
    StartFixture({});
    connection.useTls = true;
    LDelegateLogonRequest logon(kEmail, kPassword);
    EXPECT_EQ(LDelegateLogOn(task, connection, logon), 2);
    EXPECT_STREQ(logon.GetMessage(), "Connection is not secure");
    EXPECT_TRUE(connection.sessionId.IsEmpty());
    // The fixture's raw bytes are stored in hex, so the password and the word "password" are
    // searched for in hex form. The debug log and the task's messages are checked in plain form.
    const auto log = fixture.Log(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value("kind").toString(), "not-http");  // a TLS client hello, nothing else
    EXPECT_FALSE(log[0].contains("path"));
    const std::string raw = log[0].value("raw").toString().toStdString();
    EXPECT_EQ(raw.find(Hex(kPassword)), std::string::npos);
    EXPECT_EQ(raw.find(Hex("password")), std::string::npos);
    const std::string debug = vd::test::ReadFileBytes(logPath);
    EXPECT_NE(debug.find("no secure connection"), std::string::npos) << debug;
    EXPECT_EQ(debug.find(kPassword), std::string::npos);
    EXPECT_EQ(task.AllMessages().find(kPassword), std::string::npos);
    LDebugLog::Program().SetPath("");
}

class DelegateTlsTest : public DelegateFixtureTest {
protected:
    // The test is skipped without the openssl tool. The fixture is started with a test CA's
    // certificate and key so that verification can succeed.
    void SetUp() override {
        VD_REQUIRE_TOOLS("openssl");
        const auto& ca = vd::nettest::MakeTestCa();
        ASSERT_TRUE(ca.ok);
        StartFixture({"--tls", ca.certFile, ca.keyFile});
    }
};

TEST_F(DelegateTlsTest, logs_on_over_a_verified_connection) {
    connection.SetServer("localhost", static_cast<uint16_t>(fixture.Port()), true);
    LogOn();
    LDelegateScriptDownloadRequest request("TRANSCRIPT000001");
    ASSERT_EQ(LDelegateDownloadTranscript(task, connection, request), 0) << request.GetMessage();
    EXPECT_EQ(request.GetDownloadedFile().size, 70000u);

    // The uploaded container must be stored by the fixture as "<recording id>.0", byte for byte.
    // Errors(3) covers logon, download and create.
    const std::string container = RandomFile(dir, "c.dct", 200000);
    LDelegateDictCreateRequest create;
    ASSERT_TRUE(create.SetFile(container.c_str(), ""));
    ASSERT_EQ(LDelegateCreateDictation(task, connection, create), 0) << create.GetMessage();
    LDelegateId recording;
    EXPECT_TRUE(create.ParseRecordingId(recording));
    EXPECT_EQ(vd::test::ReadFileBytes(fixture.store + "/" + recording.GetText() + ".0"),
              vd::test::ReadFileBytes(container));
    EXPECT_EQ(fixture.Errors(3), "");
}

// By address the certificate check fails. The fixture sees a failed handshake and no request, and
// the client reports the not-secure text.
TEST_F(DelegateTlsTest, a_certificate_for_another_name_is_not_secure) {
    connection.SetServer("127.0.0.1", static_cast<uint16_t>(fixture.Port()), true);
    LDelegateLogonRequest logon(kEmail, kPassword);
    EXPECT_EQ(LDelegateLogOn(task, connection, logon), 2);
    EXPECT_STREQ(logon.GetMessage(), "Connection is not secure");
    const auto log = fixture.Log(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value("kind").toString(), "tls-failed");
}

}  // namespace
