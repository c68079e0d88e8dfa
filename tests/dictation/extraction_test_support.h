// Shared by the audio extraction tests: dictations holding a given number
// of frames of sox noise, and the names of the files a folder ends up with.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dictation/dictation_record.h"
#include "tests/support/test_support.h"

namespace vd::test {

// A new dictation in the Current folder named name, at rate and channels,
// holding frames of pink noise (none for 0), sent to recipient (255: none).
inline std::unique_ptr<LDictation> MakeNoiseDictation(const char* name, int rate, int channels, int64_t frames,
                                                      uint8_t recipient = 255) {
    auto d = std::make_unique<LDictation>();
    EXPECT_FALSE(d->IsEmpty()) << d->Result().Text();
    d->header.sampleRate = static_cast<uint32_t>(rate);
    d->header.channels = static_cast<uint8_t>(channels);
    d->header.recipient = recipient;
    d->SetName(name);
    if (frames > 0) {
        const std::string raw = MakeTempDir("audio") + "/a.raw";
        const ToolResult r = RunTool({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b",
                                      "16", "-e", "signed", "-t", "raw", raw, "synth",
                                      std::to_string(static_cast<double>(frames) / rate), "pinknoise", "vol", "0.3"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string bytes = ReadFileBytes(raw);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), frames * 2 * channels);
        std::vector<int32_t> samples(static_cast<size_t>(frames * channels));
        for (size_t i = 0; i < samples.size() && 2 * i + 1 < bytes.size(); ++i)
            samples[i] =
                static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8) *
                16;
        LSoundSink sink;
        EXPECT_NE(d->InsertRecording(sink, 0, 0, nullptr), nullptr) << d->Result().Text();
        sink->Write(samples.data(), frames);
        sink.ResetToNull();
        d->UpdateDuration();
    }
    EXPECT_TRUE(d->Save());
    return d;
}

// The names in folder (none beginning with '.'), sorted.
inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vd::test
