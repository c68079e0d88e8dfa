// Shared by the tests that send dictations: a recipient with a send method,
// an FTP recipient on a test server, a recorded dictation in the Current
// folder or waiting in the Send folder, the sent log's rows as Python reads
// them, and the debug log's lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "foundation/debug_log.h"
#include "foundation/settings_store.h"
#include "tests/net/ftp_test_support.h"
#include "tests/support/test_support.h"

namespace vd::test {

// Recipient 1 ("SendTo1") with a stored send method: 0 e-mail, 2 folder,
// 3 FTP, 4 run command, 5 hosted server.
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

// A new dictation for recipient 1 in the Current folder, recorded from the
// samples (mono, at the recording rate); its record path.
inline std::string MakeDictationFromSamples(const char* name, const std::vector<int32_t>& samples) {
    LDictation d;
    EXPECT_FALSE(d.IsEmpty()) << d.Result().Text();
    d.header.recipient = 0;
    {
        LSoundSink sink;
        EXPECT_NE(d.InsertRecording(sink, 0, 0, nullptr), nullptr) << d.Result().Text();
        sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
    }
    d.UpdateDuration();
    d.SetName(name);
    return d.recordPath;
}

// The same of a second of a square wave at the highest frequency.
inline std::string MakeRecordedDictation(const char* name) {
    std::vector<int32_t> samples(22050, 4000);
    for (size_t i = 0; i < samples.size(); i += 2)
        samples[i] = -4000;
    return MakeDictationFromSamples(name, samples);
}

// The same recorded from 16-bit little-endian mono PCM bytes (what sox
// decodes), which the recording keeps as they are.
inline std::string MakeRecordedDictationFromPcm(const char* name, const std::string& pcm) {
    std::vector<int32_t> samples(pcm.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(pcm[2 * i]) | static_cast<uint8_t>(pcm[2 * i + 1]) << 8) * 16;
    return MakeDictationFromSamples(name, samples);
}

// The same, moved into the Send folder; its record path there.
inline std::string MakeQueuedDictation(const char* name) {
    LDictation d(MakeRecordedDictation(name).c_str());
    EXPECT_TRUE(d.MoveToFolder(LGetSendFolder())) << d.Result().Text();
    return d.recordPath;
}

// A row of the sent log: when it says the dictation was sent (seconds since
// the epoch, from the day in the file's name and the row's local time) and
// to whom.
struct SentLogRow {
    long long sent = 0;
    std::string recipient;
};

// The rows for the dictation name in every day's file of the Logs folder, as
// Python's csv module reads them.
inline std::vector<SentLogRow> SentLogRows(const std::string& name) {
    const ToolResult r =
        RunTool({SystemPython(), "-c",
                 "import csv, glob, os, sys, time\n"
                 "for path in sorted(glob.glob(os.path.join(sys.argv[1], '*Sent Log.csv'))):\n"
                 "    day = os.path.basename(path)[:10]\n"
                 "    with open(path, newline='', encoding='utf-8') as f:\n"
                 "        for row in list(csv.reader(f))[1:]:\n"
                 "            if row[1] == sys.argv[2]:\n"
                 "                when = time.mktime(time.strptime(day + ' ' + row[0], '%Y-%m-%d %H:%M:%S'))\n"
                 "                print('%d\\t%s' % (when, row[4]))\n",
                 LGetLogsFolder(), name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<SentLogRow> rows;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = r.out.substr(at, end - at);
        const size_t tab = line.find('\t');
        rows.push_back({std::atoll(line.substr(0, tab).c_str()), line.substr(tab + 1)});
    }
    return rows;
}

// The debug log's lines while it lives.
class LogLines : public LDebugLogListener {
public:
    LogLines() { LDebugLog::Program().SetListener(this); }
    ~LogLines() override { LDebugLog::Program().SetListener(nullptr); }
    void Append(const char*, const char* text, int) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.emplace_back(text);
    }
    std::vector<std::string> Containing(const std::string& part) {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> found;
        for (const auto& line : m_lines)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

}  // namespace vd::test
