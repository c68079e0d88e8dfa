// A recipient's hosted-server settings and the connection test the
// recipient settings offer.
//
// The settings live in the recipient's section of the settings store
// ("SendTo%d"; their keys are in hosted_server_settings.h): the address, the
// port (default 99), TLS (on when neither empty nor "0"), the log-on e-mail
// and the password (stored only obscured).
// The jobs build their log-on from them; the recipient dialog runs the test
// with what the user typed, inside a progress window, on the main thread.
// The password travels only in the log-on request's form; no message, status
// text or log line holds it.
#pragma once

#include <cstdint>

#include "net/hosted_server_client.h"
#include "net/hosted_server_requests.h"
#include "net/hosted_server_settings.h"

class LTaskContext;

// Builds the log-on from a recipient's section: the connection gets the
// address (cut at 259 bytes), the port (0, which nothing can reach, when the
// setting is not a port number) and the TLS flag, its session id unchanged;
// the request gets "email" and "password".
void LDelegateLogonRequestFromSettings(LDelegateLogonRequest& request, LDelegateConnection& connection,
                                       const char* section);

// Deletes the five settings (the password's obscured form too).
void LDelegateRemoveSettings(const char* section);

struct LDelegateConnectionTest {
    LDelegateConnectionTest();
    ~LDelegateConnectionTest();  // wipes the password
    LDelegateConnectionTest(const LDelegateConnectionTest&) = delete;
    LDelegateConnectionTest& operator=(const LDelegateConnectionTest&) = delete;

    LDelegateConnection connection;
    char loginEmail[260] = {};
    char password[260] = {};
    LDelegateServerDetails serverDetails;
};

// Logs on, reads the server details and, from sdk level 3 on, checks that the
// user has the speaker role, then logs off. Each failure is reported once
// through the task context; 0 passed, 1 cancelled, 2 failed.
LResult LDelegateTestConnection(LTaskContext& task, LDelegateConnectionTest& test);
