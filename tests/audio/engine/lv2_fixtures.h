// Helpers of the plug-in tests: the plug-in path, effect settings in chunk
// files, and whole sources read out.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/core/sound_effect.h"
#include "foundation/chunk_file.h"
#include "platform/lv2/lv2_host.h"
#include "tests/support/test_support.h"

namespace vd::test {

inline constexpr const char* kSwhPath = "/usr/lib/lv2";
inline constexpr const char* kSwhAmp = "http://plugin.org.uk/swh-plugins/amp";
inline constexpr const char* kSwhDelay = "http://plugin.org.uk/swh-plugins/delayorama";

// Points the plug-in path elsewhere and reads it again.
inline void UseLv2Path(const std::string& path) {
    setenv("LV2_PATH", path.c_str(), 1);
    LLv2Rescan();
}

inline void SaveEffectSettings(LSoundEffect& effect, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    LChunkFileWriter writer;
    ASSERT_TRUE(writer.Open(fd, 77, 1));
    effect.SaveSettings(writer);
    ASSERT_TRUE(writer.Close());
    ::close(fd);
}

inline void LoadEffectSettings(LSoundEffect& effect, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LChunkFileReader reader;
    ASSERT_TRUE(reader.Open(fd, 77));
    LChunkCursor cursor(reader, reader.Root());
    effect.LoadSettings(cursor);
    EXPECT_TRUE(reader.Close());
    ::close(fd);
}

// Every frame of the source in one Read.
inline std::vector<int32_t> ReadWhole(const LSoundSource& source) {
    std::vector<int32_t> samples(size_t(source->GetLength()) * source->Channels());
    source->Read(samples.data(), source->GetLength());
    return samples;
}

}  // namespace vd::test
