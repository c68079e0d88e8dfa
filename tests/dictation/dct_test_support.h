// Shared pieces of the container tests: a task context that keeps what it
// was told, and the independent Python reader and writer of containers
// (data/dct_container.py).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dictation/dct_container.h"
#include "foundation/task_context.h"
#include "tests/support/test_support.h"

namespace vd::test {

class RecordingTask : public LDefaultTaskContext {
public:
    void ReportMessage(const char* text) override { messages.emplace_back(text); }
    void SetStatusText(const char* text, int line) override {
        status[line] = text;
        statusHistory.emplace_back(text);
    }
    bool IsCancelled() override { return cancelAfter >= 0 && ++checks > cancelAfter; }

    std::vector<std::string> messages;
    std::map<int, std::string> status;
    std::vector<std::string> statusHistory;
    int cancelAfter = -1;  // cancel once IsCancelled was asked this often
    int checks = 0;
};

// name -> values as the Python reader prints them.
using DctFields = std::map<std::string, std::vector<std::string>>;

inline DctFields ReadDctWithPython(const std::string& path, const std::string& outDir, const std::string& key = {}) {
    std::vector<std::string> argv = {SystemPython(), VD_TEST_DATA_DIR "/dct_container.py", "read", path, outDir};
    if (!key.empty()) argv.push_back(key);
    const ToolResult r = RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ParseKeyValueLines(r.out);
}

inline std::string Field(const DctFields& fields, const std::string& name) {
    auto it = fields.find(name);
    return it == fields.end() || it->second.empty() ? std::string("<missing>") : it->second.front();
}

inline void BuildDctWithPython(const std::string& path, const std::string& json) {
    const ToolResult r = RunTool({SystemPython(), VD_TEST_DATA_DIR "/dct_container.py", "build", path}, json);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Opens a container with our own reader; its result, the reader's messages
// in messages.
inline int LoadDctWithOurReader(const std::string& path, LDctReadInfo& info, std::string& messages) {
    LDctReader reader;
    reader.info = &info;
    LCopyToBuffer260(reader.path, path.c_str());
    RecordingTask task;
    const int result = LDctLoadFile(task, reader);
    for (const std::string& m : task.messages)
        messages += m + "\n";
    return result;
}

}  // namespace vd::test
