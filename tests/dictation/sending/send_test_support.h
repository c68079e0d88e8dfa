// Shared by the tests that send dictations: a recipient with a send method,
// an FTP recipient on a test server, and a recorded dictation in the Current
// folder or waiting in the Send folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "foundation/settings_store.h"
#include "tests/net/ftp_test_support.h"

namespace vd::test {

// Recipient 1 ("SendTo1") with a stored send method: 2 folder, 3 FTP, 4 run
// command.
inline void SetRecipient(int storedMethod) {
    LSettingsWrite("SendTo1", "IsUsed", "1");
    LSettingsWrite("SendTo1", "SendMethod", std::to_string(storedMethod).c_str());
    LSettingsWrite("SendTo1", "FileNameFormat", "%userid%-%filenumber% %filename%");
}

// Recipient 1 sends by FTP to the server's "inbox" folder.
inline void SetFtpRecipient(const vd::ftptest::PyFtpServer& server, bool secure) {
    SetRecipient(3);
    LSettingsWrite("SendTo1", "FtpServer", server.Host().c_str());
    LSettingsWrite("SendTo1", "FtpUserName", server.user.c_str());
    LSettingsWriteObscured("SendTo1", "FtpPassword", server.password.c_str());
    LSettingsWrite("SendTo1", "FtpSecure", secure ? "1" : "0");
    LSettingsWrite("SendTo1", "FtpDirectory", "inbox");
}

// A new recorded dictation for recipient 1 in the Current folder; its record
// path.
inline std::string MakeRecordedDictation(const char* name) {
    LDictation d;
    EXPECT_FALSE(d.IsEmpty()) << d.Result().Text();
    d.header.recipient = 0;
    {
        LSoundSink sink;
        EXPECT_NE(d.InsertRecording(sink, 0, 0, nullptr), nullptr) << d.Result().Text();
        std::vector<int32_t> samples(22050, 4000);
        for (size_t i = 0; i < samples.size(); i += 2)
            samples[i] = -4000;
        sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
    }
    d.UpdateDuration();
    d.SetName(name);
    return d.recordPath;
}

// The same, moved into the Send folder; its record path there.
inline std::string MakeQueuedDictation(const char* name) {
    LDictation d(MakeRecordedDictation(name).c_str());
    EXPECT_TRUE(d.MoveToFolder(LGetSendFolder())) << d.Result().Text();
    return d.recordPath;
}

}  // namespace vd::test
