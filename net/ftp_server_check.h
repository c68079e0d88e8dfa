// The server test of the recipient settings: connects, logs on, changes to
// the folder, reads the current folder and lists it, and (upload test)
// stores and deletes a small file, writing a report line per step and a
// state per step for the settings page. Caller's thread with a progress
// task; 0 done, 1 cancelled, 2 failed (the result's number says where).
#pragma once

#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "net/ftp_client.h"

struct LFtpTestResult {
    char host[kLTextBufferSize] = {};
    char user[kLTextBufferSize] = {};
    char password[kLTextBufferSize] = {};
    char folder[kLTextBufferSize] = {};
    bool useTls = false;
    bool implicitTls = false;
    // 1 success, 2 cannot connect, 3 cannot log on, 4 cannot change folder,
    // 5 cannot get the current folder, 6 upload failed, 7 delete failed.
    int result = 0;
    LStringLongTemplate<char> report;
    // Per step: 0 not run, 1 failed, 2 passed.
    enum { kConnect, kLogOn, kChangeFolder, kCurrentFolder, kListing, kUpload, kDelete, kSteps };
    int steps[kSteps] = {};
    char currentFolder[kLTextBufferSize] = {};
    LStringListTemplate<char> folders;
    LStringListTemplate<char> files;
    LFtpTimeouts timeouts;
};

LResult LFtpTestServer(LTaskContext& task, LFtpConnection& connection, LFtpTestResult& result);
LResult LFtpUploadTest(LTaskContext& task, LFtpTestResult& result);
