/*
 * Turns the encoder settings into what the external MP3 encoder is given, and creates the sink
 * that pipes samples to it. The sample-rate and channel rules read one pair of bit-rate bounds
 * taken from the settings. The sink's constructor passes the adjusted rate and channels to its
 * base, then builds the argument vector from them and starts the encoder. LCreateMp3EncoderSink
 * first checks that the output folder can take a new file, and returns a failed null sink instead
 * of starting an encoder when it cannot, or when the path or settings are missing.
 */
#include "audio/formats/mp3_encoder_sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "audio/formats/external_decoder.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"

namespace {

struct BitRateBounds {
    int max;
    int min;
};

// In constant-bit-rate mode both bounds are the single CBR rate; otherwise they are the VBR
// maximum and minimum.
BitRateBounds Bounds(const LMp3EncoderSettings& s) {
    const bool cbr = s.constantBitRate;
    return {cbr ? s.cbrBitRate : s.vbrMaxBitRate, cbr ? s.cbrBitRate : s.vbrMinBitRate};
}

// A relative path starting with '-' would read as an option.
std::string SafePathArgument(const char* path) {
    // For example, "-take.mp3" becomes "./-take.mp3"; absolute paths and paths not starting with
    // '-' pass through unchanged.
    if (path[0] == '-') return std::string("./") + path;
    return path;
}

}  // namespace

uint32_t LMp3EncoderSampleRate(const LMp3EncoderSettings& settings, uint32_t sourceRate) {
    const BitRateBounds b = Bounds(settings);
    uint32_t r = sourceRate;
    // A low source rate with a bit rate above 160 goes straight to 44100. For example, 16000 Hz at
    // CBR 192 gives 44100, and the later rules are skipped.
    if (r < 32000 && b.max > 160) return 44100;
    r = std::min<uint32_t>(r, 48000);
    // A minimum below 32 caps the rate at 22050, so VBR with min 8 turns a 44100 source into
    // 22050.
    if (r > 22050 && b.min < 32) r = 22050;
    // Rates between the supported ones are moved to a neighbour: 45000 gives 44100, 12000 gives
    // 11025, and 5000 gives 8000. Exact values such as 48000, 32000, 24000, 16000 and 8000 match
    // no range and stay as they are.
    if (r >= 44101 && r <= 47999)
        r = 44100;
    else if (r >= 32001 && r <= 44099)
        r = 44100;
    else if (r >= 24001 && r <= 31999)
        r = 32000;
    else if (r >= 22051 && r <= 23999)
        r = 22050;
    else if (r >= 16001 && r <= 22049)
        r = 22050;
    else if (r >= 11026 && r <= 15999)
        r = 11025;
    else if (r >= 8001 && r <= 11024)
        r = 11025;
    else if (r < 8000)
        r = 8000;
    // For example, a 16000 Hz source at CBR 128 comes out of the ranges as 16000 and is raised
    // here to 22050.
    if (settings.constantBitRate && settings.cbrBitRate >= 128 && r < 22050) r = 22050;
    return r;
}

uint8_t LMp3EncoderChannels(const LMp3EncoderSettings& settings, uint8_t channels, bool* failed) {
    *failed = false;
    if (channels == 0) {
        *failed = true;
        return 1;
    }
    // More than two channels are given to the encoder as two. Stereo with a minimum bit rate below
    // 24 is given as mono.
    if (channels >= 3) channels = 2;
    if (channels == 2 && Bounds(settings).min < 24) channels = 1;
    return channels;
}

bool LBuildMp3EncoderCommand(LArgv* argv, const LMp3EncoderSettings& settings, uint32_t sampleRate, uint8_t channels,
                             const char* outputPath) {
    std::string program;
    if (!LFindComponentProgram("mp3el4", &program)) {
        LFailText("The MP3 encoder (lame) is not installed.");
        return false;
    }
    static const char* const kModes[] = {"s", "j", "f", "m"};
    const BitRateBounds b = Bounds(settings);
    // channelMode indexes the mode letters; values of 4 and up fall back to index 0 ("s").
    const char* mode = kModes[settings.channelMode < 4 ? settings.channelMode : 0];
    bool downmix = false;
    if (channels == 1) {
        mode = "m";
    } else {
        // Stereo input with a maximum below 24 is encoded as mono and downmixed with "-a".
        // channelMode 3 also asks for the downmix, and its mode letter is already "m".
        if (b.max < 24) {
            mode = "m";
            downmix = true;
        }
        if (settings.channelMode == 3) downmix = true;
    }
    argv->clear();
    argv->push_back(program);
    if (downmix) argv->push_back("-a");
    argv->push_back("-m");
    argv->push_back(mode);
    if (settings.errorProtection) argv->push_back("-p");
    // Quality (-q) and VBR quality (-V) are passed only in the variable modes. In average mode
    // (method 2), abrBitRate replaces the VBR minimum after the first option.
    if (settings.constantBitRate) {
        for (const std::string& a : {std::string("--cbr"), std::string("-b"), std::to_string(settings.cbrBitRate)})
            argv->push_back(a);
    } else {
        const bool abr = settings.bitRateControlMethod == 2;
        argv->push_back(abr ? "--abr" : "-b");
        argv->push_back(std::to_string(abr ? settings.abrBitRate : settings.vbrMinBitRate));
        argv->push_back("-V");
        argv->push_back(std::to_string(settings.vbrQuality));
        argv->push_back("-q");
        argv->push_back(std::to_string(settings.quality));
    }
    // Raw input in our own (little-endian) byte order, which is the
    // encoder's default here: no byte swap.
    argv->push_back("-r");
    argv->push_back("-s");
    char rate[32];
    // The rate is written in kHz with three decimals: 44100 gives "44.100" and 8000 gives "8.000".
    std::snprintf(rate, sizeof rate, "%u.%03u", sampleRate / 1000, sampleRate % 1000);
    argv->push_back(rate);
    argv->push_back("-S");
    // "-" makes the encoder read its raw input from standard input, which the pipe sink feeds.
    argv->push_back("-");
    argv->push_back(SafePathArgument(outputPath));
    return true;
}

bool LIsFolderWritable(const char* folder) {
    char name[32];
    // The probe name carries the calling thread's id in hex, so probes from different threads do
    // not share a file.
    std::snprintf(name, sizeof name, "%lx__wt", static_cast<unsigned long>(::syscall(SYS_gettid)));
    char path[kLPathSize];
    if (!folder || !LPathJoin(path, folder, name)) return false;
    // O_NOFOLLOW keeps the probe from opening through a symbolic link that already has the probe's
    // name.
    const int fd = LOpenRegularFile(path, O_RDWR | O_CREAT | O_NOFOLLOW);
    if (fd < 0) return false;
    // The lock's result is not checked. A successful open alone decides the answer, and the file
    // is then closed and removed.
    LFlockWithTimeout(fd, LOCK_EX, 5000);
    if (::ftruncate(fd, 0) != 0) {
        // The name was made; what is in it does not matter.
    }
    ::close(fd);
    ::unlink(path);
    return true;
}

namespace {

uint8_t EncoderChannels(const LMp3EncoderSettings& settings, uint8_t channels) {
    bool failed = false;
    // The failure flag is dropped because the constructor tests the original channel count for
    // zero itself.
    return LMp3EncoderChannels(settings, channels, &failed);
}

}  // namespace

LMp3EncoderSink::LMp3EncoderSink(const char* path, const LMp3EncoderSettings* settings, uint32_t sampleRate,
                                 uint8_t channels)
    : LEncoderPipeSink(path, "MP3", false, LMp3EncoderSampleRate(*settings, sampleRate),
                       EncoderChannels(*settings, channels)) {
    // This tests the caller's count, not the adjusted one, which is 1 for zero channels.
    if (channels == 0) {
        Fail("A sound without channels cannot be encoded.");
        return;
    }
    LArgv argv;
    // SampleRate() and Channels() read back the adjusted values handed to the base, so the command
    // matches the stream the sink takes.
    if (!LBuildMp3EncoderCommand(&argv, *settings, SampleRate(), Channels(), path)) {
        Fail(LFailureText());
        return;
    }
    StartEncoder(argv);
}

LSoundSink LCreateMp3EncoderSink(const char* path, const LMp3EncoderSettings* settings, uint32_t sampleRate,
                                 uint8_t channels) {
    if (!path || !*path || !settings) return LMakeNullSink("no output file");
    char folder[kLPathSize];
    LPathGetFolder(folder, path);
    // A bare file name has no folder part, so the current directory is probed.
    if (!folder[0]) std::snprintf(folder, sizeof folder, ".");
    if (!LIsFolderWritable(folder))
        return LMakeNullSink(std::string("The folder \"") + folder + "\" cannot be written to.");
    return LSoundSink(new LMp3EncoderSink(path, settings, sampleRate, channels));
}
