// Shared set-up of the dictation tests: a fresh working data folder per test
// (the settings point at a temporary folder and the folders are set up
// again), ffprobe's reading of an audio file, and the Python reader of
// record files.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "foundation/settings_store.h"
#include "tests/support/test_support.h"

namespace vd::test {

// Points "Settings"/"WorkingDataFolder" at a new temporary folder, runs the
// folder set-up again and resets the file number; returns the folder.
inline std::string UseFreshDataFolder() {
    const std::string folder = MakeTempDir("data") + "/Vantrel";
    LSettingsWrite("Settings", "WorkingDataFolder", folder.c_str());
    LSettingsDelete("Settings", "FileNumber");
    LSetUpWorkingFoldersAgainForTesting();
    return folder;
}

// One entry of the first audio stream as ffprobe reads it ("codec_name",
// "sample_rate", ...), without the line end.
inline std::string FfprobeStream(const std::string& path, const std::string& entry) {
    const ToolResult r = RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "stream=" + entry, "-of", "default=noprint_wrappers=1:nokey=1", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The record as the independent Python reader sees it: field -> values (the
// repeated fields "attachment" and "cut" have one value per entry).
using RecordFields = std::map<std::string, std::vector<std::string>>;

inline RecordFields ReadRecordWithPython(const std::string& path) {
    const ToolResult r = RunTool({SystemPython(), VD_TEST_DATA_DIR "/ddf_record.py", "read", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ParseKeyValueLines(r.out);
}

inline bool WriteRecordWithPython(const std::string& path, const std::string& json) {
    const ToolResult r = RunTool({SystemPython(), VD_TEST_DATA_DIR "/ddf_record.py", "write", path}, json);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0;
}

// The name the program gives the kept change (kept_changes.h) of a record
// path, as md5sum computes it.
inline std::string KeptChangeName(const std::string& recordPath) {
    const ToolResult r = RunTool({"md5sum"}, recordPath);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, 32) + ".kept";
}

inline bool Exists(const std::string& path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0;
}

// Whether a case of a table runs here: one only root can plant is counted
// in skipped instead when the test is not root, for the test to skip with
// why once the other cases ran.
inline bool CaseRunsHere(bool onlyRoot, int& skipped) {
    if (!onlyRoot || geteuid() == 0) return true;
    ++skipped;
    return false;
}

// Every entry of a folder but "." and "..", dot files included, sorted.
inline std::vector<std::string> AllEntriesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vd::test
