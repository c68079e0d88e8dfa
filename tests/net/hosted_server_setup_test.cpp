/*
 * Tests how delegate-server settings are read from a settings section and removed from it, and how
 * LDelegateTestConnection runs log-on, server details, user details and log-off against a fixture
 * started with fault flags. RunConnectionTest starts a fresh fixture for each run. It collects the
 * result code, the request paths in connection order, messages, status lines and server-side
 * errors. It also asserts that the password appears in no message or status line. Across these
 * cases, 0 means passed, 1 cancelled and 2 failed.
 */
#include "net/hosted_server_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/settings_store.h"
#include "tests/net/hosted_server_test_support.h"

namespace {

using vd::hostedtest::Fixture;
using vd::hostedtest::kEmail;
using vd::hostedtest::kPassword;
using vd::nettest::RecordingTask;

// All tests share this section, so each test first rewrites the values it depends on.
constexpr const char* kSection = "SendTo3";

// The password goes only through the obscured writer. The first settings test shows it ends up
// under a "__" prefixed name, not under the plain name.
void WriteServerSettings(const char* address, const char* port, const char* tls) {
    ASSERT_TRUE(LSettingsWrite(kSection, "DelegateServerAddress", address));
    ASSERT_TRUE(LSettingsWrite(kSection, "DelegateServerPort", port));
    ASSERT_TRUE(LSettingsWrite(kSection, "DelegateServerSSLEnabled", tls));
    ASSERT_TRUE(LSettingsWrite(kSection, "DelegateLoginEmail", kEmail));
    ASSERT_TRUE(LSettingsWriteObscured(kSection, "DelegateLoginPassword", kPassword));
}

// ---- Settings ---------------------------------------------------------------------------

TEST(DelegateSettings, log_on_is_built_from_the_recipient_settings) {
    WriteServerSettings("delegate.example.com", "8099", "1");
    LDelegateConnection connection;
    // A session id already held by the connection survives reading the settings.
    connection.sessionId.Assign("S000000000000007");
    LDelegateLogonRequest request;
    LDelegateLogonRequestFromSettings(request, connection, kSection);
    EXPECT_STREQ(connection.serverAddress, "delegate.example.com");
    EXPECT_EQ(connection.port, 8099);
    EXPECT_TRUE(connection.useTls);
    EXPECT_STREQ(connection.sessionId.c_str(), "S000000000000007");
    EXPECT_STREQ(request.path.c_str(), "/sdk-logon");
    EXPECT_STREQ(request.params.Get("email", "?"), kEmail);
    // The request carries the password in plain text, read back from its obscured store.
    EXPECT_STREQ(request.params.Get("password", "?"), kPassword);
    // The password is kept only in its obscured form.
    char stored[kLSettingsTextSize];
    // Nothing is stored under the plain name, and the prefixed entry does not contain the password
    // text.
    EXPECT_FALSE(LSettingsRead(kSection, "DelegateLoginPassword", "", stored));
    ASSERT_TRUE(LSettingsRead(kSection, "__DelegateLoginPassword", "", stored));
    EXPECT_EQ(std::strstr(stored, kPassword), nullptr);
}

// An absent or empty port gives 99. A port out of range, negative or non-numeric gives 0. TLS is
// on for any value except empty or "0", so both "01" and "yes" switch it on.
TEST(DelegateSettings, port_and_tls_switch_readings) {
    struct Case {
        const char* port;  // null: not stored
        const char* tls;
        uint16_t wantPort;
        bool wantTls;
    } cases[] = {
        {nullptr, "", 99, false}, {"", "0", 99, false}, {"443", "01", 443, true}, {"99", "yes", 99, true},
        {"70000", "1", 0, true},  {"-5", "1", 0, true}, {"x", "1", 0, true},
    };
    for (const Case& c : cases) {
        // Port "1" is written first and then replaced or deleted, so the absent case really finds
        // no port.
        WriteServerSettings("h", "1", c.tls);
        if (c.port == nullptr)
            ASSERT_TRUE(LSettingsDelete(kSection, "DelegateServerPort"));
        else
            ASSERT_TRUE(LSettingsWrite(kSection, "DelegateServerPort", c.port));
        LDelegateConnection connection;
        LDelegateLogonRequest request;
        LDelegateLogonRequestFromSettings(request, connection, kSection);
        EXPECT_EQ(connection.port, c.wantPort) << (c.port ? c.port : "(none)");
        EXPECT_EQ(connection.useTls, c.wantTls) << c.tls;
    }
}

TEST(DelegateSettings, a_long_address_is_cut_to_its_field) {
    // A 300-character address ends up as 259 characters in serverAddress.
    const std::string address(300, 'a');
    WriteServerSettings(address.c_str(), "99", "");
    LDelegateConnection connection;
    LDelegateLogonRequest request;
    LDelegateLogonRequestFromSettings(request, connection, kSection);
    EXPECT_EQ(std::strlen(connection.serverAddress), 259u);
}

TEST(DelegateSettings, remove_deletes_all_five_and_the_obscured_password) {
    WriteServerSettings("h", "99", "1");
    // An unrelated value in the same section must survive the removal.
    ASSERT_TRUE(LSettingsWrite(kSection, "EmailTo", "keep@example.com"));
    LDelegateRemoveSettings(kSection);
    for (const char* name : {"DelegateServerAddress", "DelegateServerPort", "DelegateServerSSLEnabled",
                             "DelegateLoginEmail", "DelegateLoginPassword", "__DelegateLoginPassword"})
        EXPECT_FALSE(LSettingsExists(kSection, name)) << name;
    EXPECT_TRUE(LSettingsExists(kSection, "EmailTo"));
}

// ---- The connection test ------------------------------------------------------------------

std::vector<std::string> Paths(const Fixture& fixture, size_t count) {
    std::vector<std::string> paths;
    for (const QJsonObject& entry : fixture.Log(count))
        paths.push_back(entry.value("path").toString().toStdString());
    return paths;
}

// Everything one connection test leaves behind. result stays -1 when the fixture fails to start.
struct TestRun {
    int result = -1;
    std::vector<std::string> paths;
    std::string messages;
    std::vector<std::string> statusLines;
    std::string errors;
};

TestRun RunConnectionTest(const std::vector<std::string>& faults, const char* password, size_t requests) {
    TestRun run;
    Fixture fixture;
    std::vector<std::string> extra;
    for (const auto& fault : faults) {
        // A fault beginning with "sdk" becomes --sdk with the rest as its level, e.g. "sdk2" gives
        // --sdk 2. Any other name is passed as --fault name.
        if (fault.rfind("sdk", 0) == 0) {
            extra.push_back("--sdk");
            extra.push_back(fault.substr(3));
        } else {
            extra.push_back("--fault");
            extra.push_back(fault);
        }
    }
    if (!fixture.Start(extra)) return run;
    LDelegateConnectionTest test;
    fixture.Configure(test.connection);
    std::strcpy(test.loginEmail, kEmail);
    std::strcpy(test.password, password);
    RecordingTask task;
    run.result = LDelegateTestConnection(task, test);
    // Waiting for requests entries makes paths and errors cover every connection the run made.
    run.paths = Paths(fixture, requests);
    run.messages = task.AllMessages();
    run.statusLines = task.statusLines;
    run.errors = fixture.Errors(requests);
    const std::string everything = [&] {
        std::string all = run.messages;
        for (const auto& line : task.statusLines)
            all += line + "\n";
        return all;
    }();
    // Checked on every run, passing or failing: neither messages nor status lines may contain the
    // password.
    EXPECT_EQ(everything.find(kPassword), std::string::npos);
    return run;
}

const std::string kLogon = "/sdk-logon";
const std::string kDetails = "/sdk-server-getdetails";
const std::string kUser = "/sdk-user-getdetails";
const std::string kLogoff = "/sdk-logoff";

TEST(DelegateConnectionTest, passes_with_a_speaker_and_logs_off) {
    const TestRun run = RunConnectionTest({}, kPassword, 4);
    EXPECT_EQ(run.result, 0) << run.messages;
    EXPECT_EQ(run.messages, "");
    // A user with the speaker role at SDK level 4 makes all four requests, ending with log-off.
    EXPECT_EQ(run.paths, (std::vector<std::string>{kLogon, kDetails, kUser, kLogoff}));
    EXPECT_EQ(run.errors, "");
    ASSERT_FALSE(run.statusLines.empty());
    // The test itself reports at depth 0, and each request step inside it at depth 1.
    EXPECT_EQ(run.statusLines.front(), "0:Testing connection...");
    for (const char* line :
         {"1:Logging on", "1:Getting server details", "1:Getting user details", "1:Disconnecting", "1:Logging off"})
        EXPECT_NE(std::find(run.statusLines.begin(), run.statusLines.end(), line), run.statusLines.end()) << line;
}

// With sdk2 the user-details request is skipped and the test passes. Every failure after log-on
// still logs off, while a wrong password stops after log-on. Each message ends with a newline.
TEST(DelegateConnectionTest, outcomes_by_server) {
    struct Case {
        std::vector<std::string> faults;
        const char* password;
        int result;
        const char* message;
        std::vector<std::string> paths;
    } cases[] = {
        {{"sdk2"}, kPassword, 0, "", {kLogon, kDetails, kLogoff}},
        {{"sdk3", "no-speaker"},
         kPassword,
         2,
         "User does not have the role of speaker\n",
         {kLogon, kDetails, kUser, kLogoff}},
        {{"no-users"}, kPassword, 2, "User role not found\n", {kLogon, kDetails, kUser, kLogoff}},
        {{"bad-users"}, kPassword, 2, "Couldn't parse user details.\n", {kLogon, kDetails, kUser, kLogoff}},
        {{"bad-details"}, kPassword, 2, "Couldn't parse server details.\n", {kLogon, kDetails, kLogoff}},
        {{"close-on-details"}, kPassword, 2, "Could not receive response from server\n", {kLogon, kDetails, kLogoff}},
        {{}, "wrong", 2, "Invalid login details\n", {kLogon}},
    };
    for (const Case& c : cases) {
        const TestRun run = RunConnectionTest(c.faults, c.password, c.paths.size());
        // A case is named by its last fault, or by its password when it has no faults.
        const std::string name = c.faults.empty() ? c.password : c.faults.back();
        EXPECT_EQ(run.result, c.result) << name;
        EXPECT_EQ(run.messages, c.message) << name;
        EXPECT_EQ(run.paths, c.paths) << name;
        EXPECT_EQ(run.errors, "") << name;
    }
}

TEST(DelegateConnectionTest, tls_against_a_plain_server_is_not_secure_and_sends_no_password) {
    const std::string logPath = vd::test::MakeTempDir("log") + "/debug.log";
    // Debug logging goes to a temp file so that file can be searched for the password afterwards.
    // The empty path at the end switches that logging off again.
    LDebugLog::Program().SetPath(logPath.c_str());
    Fixture fixture;
    ASSERT_TRUE(fixture.Start());
    LDelegateConnectionTest test;
    // TLS is requested from a plain HTTP fixture, which logs the connection as not-http.
    fixture.Configure(test.connection, true);
    std::strcpy(test.loginEmail, kEmail);
    std::strcpy(test.password, kPassword);
    RecordingTask task;
    EXPECT_EQ(LDelegateTestConnection(task, test), 2);
    EXPECT_EQ(task.AllMessages(), "Connection is not secure\n");
    const auto log = fixture.Log(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value("kind").toString(), "not-http");
    // The fixture confirms that no password arrived before the TLS failure was reported.
    EXPECT_FALSE(log[0].value("password_sent").toBool());
    EXPECT_EQ(vd::test::ReadFileBytes(logPath).find(kPassword), std::string::npos);
    LDebugLog::Program().SetPath("");
}

TEST(DelegateConnectionTest, cancelled_before_it_starts) {
    LDelegateConnectionTest test;
    test.connection.SetServer("127.0.0.1", 9, false);
    RecordingTask task;
    // With cancellation set before the call, the test returns 1 and reports no message.
    task.cancelled.store(true);
    EXPECT_EQ(LDelegateTestConnection(task, test), 1);
    EXPECT_EQ(task.AllMessages(), "");
}

}  // namespace
