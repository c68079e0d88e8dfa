/*
 * Turns a recipient's stored hosted-server settings into a connection and a log-on request,
 * deletes those settings, and runs the connection test. The test logs on, then reads the server
 * details and, from sdk level 3 on, the user's roles, then logs off. The log-off runs whenever the
 * log-on succeeded, even after a failed check, so a session opened by the test is closed again.
 * The steps share the task's progress bar in slices: 0 to 0.2, 0.2 to 0.5, 0.5 to 0.8 and 0.8 to
 * 1.
 */
#include "net/hosted_server_setup.h"

#include <cstring>
#include <initializer_list>

#include "foundation/formatter.h"
#include "foundation/task_context.h"

void LDelegateLogonRequestFromSettings(LDelegateLogonRequest& request, LDelegateConnection& connection,
                                       const char* section) {
    // One buffer serves every text setting in turn; it last holds the password, which is why it is
    // wiped at the end.
    char text[kLSettingsTextSize];
    kLDelegateAddress.At(section).Read(text);
    LCopyToBuffer260(connection.serverAddress, text);
    const int32_t port = kLDelegatePort.At(section).Read(kLDelegateDefaultPort);
    // Only 1 to 65535 is kept; a stored 70000 or -1 becomes 0.
    connection.port = port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
    // Not the record's reading: "01" takes TLS here.
    connection.useTls = kLDelegateTls.At(section).OnUnlessEmptyOrZeroText();

    kLDelegateEmail.At(section).Read(text);
    request.AddParam("email", text);
    kLDelegatePassword.At(section).Read(text);
    request.AddParam("password", text);
    // The password has been copied into the request's form by now, so the stack copy can go.
    explicit_bzero(text, sizeof text);
}

void LDelegateRemoveSettings(const char* section) {
    // The five keys are only used for their names; each is deleted again under the given section.
    for (const LSettingKey& key : std::initializer_list<LSettingKey>{kLDelegateAddress, kLDelegatePort, kLDelegateTls,
                                                                     kLDelegateEmail, kLDelegatePassword})
        LSettingKey{section, key.name}.Delete();
}

LDelegateConnectionTest::LDelegateConnectionTest() {
    serverDetails.Clear();
}

LDelegateConnectionTest::~LDelegateConnectionTest() {
    explicit_bzero(password, sizeof password);
}

namespace {

// The failure of one step of the test: its text is reported once (the
// request's failure was recorded where it happened).
LResult Report(LTaskContext& task, LResult result, const char* text) {
    // Only a failure is reported; a cancelled step returns quietly.
    if (result == kLFailed) task.ReportMessage(text);
    return result;
}

LResult CheckServerAndUser(LTaskContext& task, LDelegateConnectionTest& test) {
    {
        LSubTaskContext phase(task, 0.2, 0.3);
        LDelegateServerDetailsRequest request;
        const LResult result = LDelegateGetServerDetails(phase, test.connection, request);
        if (result != kLDone) return Report(task, result, request.GetMessage());
        // The exchange succeeded, but the reply lacked an element the details need.
        if (!request.Parse(test.serverDetails)) return task.ReportFailure("Couldn't parse server details.");
    }
    // Servers before sdk level 3 know no user roles.
    if (test.serverDetails.sdkLevel < 3) return kLDone;

    LSubTaskContext phase(task, 0.5, 0.3);
    // The e-mail the test logged on with, so the roles read are that user's own.
    LDelegateUserDetailsRequest request(test.loginEmail);
    const LResult result = LDelegateGetUserDetails(phase, test.connection, request);
    if (result != kLDone) return Report(task, result, request.GetMessage());
    LVector<LDelegateUserDetails> users;
    if (!LDelegateParseUserDetails(request, users)) return task.ReportFailure("Couldn't parse user details.");
    // Only the first user of the reply is checked.
    if (users.IsEmpty()) return task.ReportFailure("User role not found");
    if (!users[0].speakerRole) return task.ReportFailure("User does not have the role of speaker");
    return kLDone;
}

}  // namespace

LResult LDelegateTestConnection(LTaskContext& task, LDelegateConnectionTest& test) {
    task.SetStatusText("Testing connection...", 0);
    {
        LSubTaskContext phase(task, 0.0, 0.2);
        LDelegateLogonRequest logon(test.loginEmail, test.password);
        const LResult result = LDelegateLogOn(phase, test.connection, logon);
        if (result != kLDone) return Report(task, result, logon.GetMessage());
    }
    const LResult checked = CheckServerAndUser(task, test);

    task.SetStatusText("Disconnecting", 1);
    LSubTaskContext phase(task, 0.8, 0.2);
    LDelegateLogoffRequest logoff;
    const LResult loggedOff = LDelegateLogOff(phase, test.connection, logoff);
    // A failed or cancelled check wins over the log-off's result, which is then only run, not
    // reported.
    if (checked != kLDone) return checked;
    return Report(task, loggedOff, logoff.GetMessage());
}
