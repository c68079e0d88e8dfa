// External decoder programs: the stand-in programs decode what the open path
// hands them, a failing or cancelled decoder leaves no output, missing
// programs give the plug-in messages, and a file reaches a running companion
// program as an argument block.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/formats/external_decoder.h"
#include "audio/formats/wav_reader.h"
#include "foundation/instance_socket.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/formats/program_stand_ins.h"

using namespace vd::test;

namespace {

// Collects reported messages.
class RecordingTask : public LDefaultTaskContext {
public:
    // Keeps every text passed to ReportMessage, so tests can check which message, if any, a failed
    // decode reported.
    void ReportMessage(const char* text) override { messages.push_back(text); }
    void SetStatusText(const char* text, int line) override {
        if (line == 0) status0 = text;
    }
    std::vector<std::string> messages;
    std::string status0;
};

// Cancelled from the start.
class CancelledTask : public LDefaultTaskContext {
public:
    bool IsCancelled() override { return true; }
    // Every wait and sleep returns kLCancelled at once, so a decode task that waits on its child
    // program cannot block and must end it.
    LResult WaitPollSet(LPollSet&, uint32_t) override { return kLCancelled; }
    LResult WaitSignal(LSignalObject&, uint32_t) override { return kLCancelled; }
    LResult Sleep(uint32_t) override { return kLCancelled; }
};

// Counts entries in the caches folder whose names begin with '0'. Tests that decode from a copy
// expect zero afterwards, so any such entry left behind fails them.
int CachedCopies() {
    char folder[260];
    LGetCachesFolder(folder);
    int count = 0;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            count += e->d_name[0] == '0';
        closedir(d);
    }
    return count;
}

TEST(ExternalDecoder, components_stand_in_by_system_programs) {
    std::string path;
    EXPECT_TRUE(LFindComponentProgram("mp3el4", &path));
    // Only the last path component is compared, slash included, so the folder the program was
    // found in doesn't matter.
    EXPECT_EQ(path.substr(path.rfind('/')), "/lame");
    EXPECT_TRUE(LFindComponentProgram("OGGDEC3X64", &path));
    EXPECT_EQ(path.substr(path.rfind('/')), "/ffmpeg");
    // Unknown and empty component names both report not found.
    EXPECT_FALSE(LFindComponentProgram("devoc", &path));
    EXPECT_FALSE(LFindComponentProgram("", &path));
    EXPECT_STREQ(LPluginDecoderName(".WMV"), "wmadec2x64");
    // An extension with no plugin decoder yields an empty string, not null, since EXPECT_STREQ
    // would fail on null against "".
    EXPECT_STREQ(LPluginDecoderName(".caf"), "");
}

TEST(ExternalDecoder, decoder_arguments_name_files_and_allow_only_the_extensions_demuxers) {
    LArgv argv;
    // The input name begins with a dash. The expected argv turns it into an absolute file: URL
    // under the working directory, so ffmpeg can't read it as an option. The upper-case extension
    // still allows only the asf demuxer.
    ASSERT_TRUE(LBuildPluginDecodeCommand(&argv, ".WMA", "/usr/bin/ffmpeg", "-rel.wma", "/t/Temp1.wav"));
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    const LArgv expected = {"/usr/bin/ffmpeg",
                            "-nostdin",
                            "-hide_banner",
                            "-loglevel",
                            "error",
                            "-y",
                            "-protocol_whitelist",
                            "file",
                            "-format_whitelist",
                            "asf",
                            "-i",
                            std::string("file:") + cwd + "/-rel.wma",
                            "-vn",
                            "-sn",
                            "-dn",
                            "-map_metadata",
                            "-1",
                            "-c:a",
                            "pcm_s16le",
                            "-fflags",
                            "+bitexact",
                            "-flags:a",
                            "+bitexact",
                            "-f",
                            "wav",
                            "file:/t/Temp1.wav"};
    EXPECT_EQ(argv, expected);
    // An extension with no demuxer mapping builds no command.
    EXPECT_FALSE(LBuildPluginDecodeCommand(&argv, ".rec", "/usr/bin/ffmpeg", "a.rec", "b.wav"));
}

TEST(ExternalDecoder, plugin_decoding_writes_a_wav_our_reader_reads) {
    const std::string dir = MakeTempDir("plugin");
    const std::string ogg = dir + "/memo.ogg";
    RunOk(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=500:d=0.5:sample_rate=16000", "-c:a", "libvorbis", ogg});
    RecordingTask task;
    LDecodeTaskData data;
    data.inputPath = ogg;
    data.outputPath = dir + "/Temp1.wav";
    ASSERT_EQ(LPluginDecodeTask(task, data), 0) << data.failure.Text();
    EXPECT_EQ(task.status0, "Decoding .ogg file");
    LSoundSource wav = LOpenWavSource(data.outputPath.c_str());
    ASSERT_EQ(wav->Status(), 0);
    EXPECT_EQ(wav->SampleRate(), 16000);
    std::string pcm;
    // A second ffmpeg run decodes the same Ogg straight to raw 16-bit samples on stdout, giving
    // the reference for both the length and every sample.
    RunOk({"ffmpeg", "-v", "error", "-i", ogg, "-f", "s16le", "-"}, &pcm);
    EXPECT_EQ(wav->GetLength(), int64_t(pcm.size() / 2));
    const std::vector<int32_t> ours = ReadAll(wav);
    for (size_t i = 0; i < ours.size(); ++i) {
        int16_t s;
        std::memcpy(&s, pcm.data() + 2 * i, 2);
        // The WAV reader's samples are the 16-bit values times 16, so each must equal the
        // reference sample scaled by 16.
        ASSERT_EQ(ours[i], s * 16) << i;
    }
}

TEST(ExternalDecoder, decoded_audio_is_private_under_an_empty_umask) {
    const std::string dir = MakeTempDir("private");
    const std::string ogg = dir + "/memo.ogg";
    RunOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=500:d=0.2", "-c:a", "libvorbis", ogg});
    RecordingTask task;
    LDecodeTaskData data;
    data.inputPath = ogg;
    data.outputPath = dir + "/Temp1.wav";
    // With the umask cleared nothing masks the created file's mode, so the 0600 check shows the
    // decode task picks private permissions itself. The umask is restored before any ASSERT can
    // return early.
    const mode_t old = umask(0);
    const int result = LPluginDecodeTask(task, data);
    umask(old);
    ASSERT_EQ(result, 0) << data.failure.Text();
    struct stat st = {};
    ASSERT_EQ(stat(data.outputPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(ExternalDecoder, long_mpeg4_paths_are_decoded_from_a_copy_that_goes_afterwards) {
    std::string dir = MakeTempDir("long");
    // Nested folders are added until the directory path is at least 170 characters long.
    while (dir.size() < 170) {
        dir += "/deeper_folder";
        mkdir(dir.c_str(), 0700);
    }
    // The name pads to exactly 185 characters: the directory, one slash, 180 minus the directory's
    // length in n's, and the 4 characters of .m4a.
    const std::string m4a = dir + "/" + std::string(185 - dir.size() - 5, 'n') + ".m4a";
    ASSERT_EQ(m4a.size(), 185u);
    RunOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=500:d=0.3:sample_rate=8000", "-c:a", "aac", m4a});
    RecordingTask task;
    LDecodeTaskData data;
    data.inputPath = m4a;
    data.outputPath = MakeTempDir("out") + "/Temp1.wav";
    EXPECT_EQ(LPluginDecodeTask(task, data), 0) << data.failure.Text();
    EXPECT_EQ(LOpenWavSource(data.outputPath.c_str())->Status(), 0);
    // Decoding succeeded and no cached copy of the long-path file remains.
    EXPECT_EQ(CachedCopies(), 0);
}

TEST(ExternalDecoder, a_failing_decoder_gives_failed_and_leaves_no_output) {
    const std::string dir = MakeTempDir("fail");
    const std::string wma = dir + "/junk.wma";
    ASSERT_TRUE(WriteFileBytes(wma, std::string(3000, 'w')));
    RecordingTask task;
    LDecodeTaskData data;
    data.inputPath = wma;
    data.outputPath = dir + "/Temp1.wav";
    // 3000 bytes of 'w' are not WMA data, so the decoder runs and fails. The task returns 2,
    // leaves no output and reports no missing-plugin message.
    EXPECT_EQ(LPluginDecodeTask(task, data), 2);
    EXPECT_FALSE(LFileExists(data.outputPath.c_str()));
    EXPECT_TRUE(task.messages.empty());

    // A decoder that writes part of a file and then fails: the part goes.
    const std::string fake = MakeTempDir("fake");
    // The script takes its last argument, the output file: URL, and strips the file: prefix. It
    // writes a partial RIFF file there and exits with status 1.
    WriteScript(fake, "ffmpeg", "for a; do last=$a; done\nprintf RIFFpartial > \"${last#file:}\"\nexit 1\n");
    PathPrefix path(fake);
    const std::string ogg = dir + "/x.ogg";
    ASSERT_TRUE(WriteFileBytes(ogg, "OggS"));
    data.inputPath = ogg;
    EXPECT_EQ(LPluginDecodeTask(task, data), 2);
    EXPECT_NE(std::string(data.failure.Text()).find("exit status 1"), std::string::npos);
    // The global failure text matches the one stored in the task data.
    EXPECT_STREQ(LFailureText(), data.failure.Text());
    EXPECT_FALSE(LFileExists(data.outputPath.c_str()));
    // The other decoders check the same way.
    data.inputPath = dir + "/x.amr";
    ASSERT_TRUE(WriteFileBytes(data.inputPath, "#!AMR\n"));
    // The AMR and QCP tasks run on tiny files with the same output path and must also leave no
    // file behind.
    EXPECT_EQ(LAmrDecodeTask(task, data), 2);
    EXPECT_FALSE(LFileExists(data.outputPath.c_str()));
    data.inputPath = dir + "/x.qcp";
    ASSERT_TRUE(WriteFileBytes(data.inputPath, "RIFF"));
    EXPECT_EQ(LQcpDecodeTask(task, data), 2);
    EXPECT_FALSE(LFileExists(data.outputPath.c_str()));
    EXPECT_EQ(CachedCopies(), 0);
}

TEST(ExternalDecoder, a_cancelled_decoding_ends_the_program_and_leaves_no_output) {
    const std::string fake = MakeTempDir("slow");
    // exec makes sleep replace the shell, so ending the process the task started also ends the
    // sleep rather than leaving it running for 30 seconds.
    WriteScript(fake, "ffmpeg", "exec sleep 30\n");
    PathPrefix path(fake);
    const std::string dir = MakeTempDir("cancel");
    CancelledTask task;
    LDecodeTaskData data;
    data.inputPath = dir + "/x.ogg";
    data.outputPath = dir + "/Temp1.wav";
    ASSERT_TRUE(WriteFileBytes(data.inputPath, "OggS"));
    // An output file already exists before the decode, and a cancelled decode must remove it as
    // well.
    ASSERT_TRUE(WriteFileBytes(data.outputPath, "partial"));
    // Result 1 marks cancellation, as against 2 for failure.
    EXPECT_EQ(LPluginDecodeTask(task, data), 1);
    EXPECT_FALSE(LFileExists(data.outputPath.c_str()));
}

TEST(ExternalDecoder, missing_plugins_give_the_two_plugin_messages) {
    const std::string dir = MakeTempDir("missing");
    const std::string first =
        "Vantrel Dictate Digital Dictation Software could not locate a plugin for the file with extension "
        "\"%s\".\r\n\r\nYou will need to download and install the plugin yourself from here: "
        "https://www.korvanesoftware.com/dictate/plugins.html.";
    const std::string second =
        "Vantrel Dictate Digital Dictation Software could not locate a plugin for the file with extension \"%s\". No "
        "plugin appears to be available, therefore this format may be unsupported. Visit "
        "https://www.korvanesoftware.com/dictate/plugins.html to check if there is a plugin for this format.";
    // Builds each expected message by putting the file's extension in place of the single %s.
    auto expect = [](const std::string& pattern, const char* extension) {
        std::string text = pattern;
        text.replace(text.find("%s"), 2, extension);
        return text;
    };
    // With this empty folder in effect no decoder program is found, so each case below gets a
    // missing-plugin message.
    PathPrefix path(MakeTempDir("empty"), true);
    struct Case {
        const char* extension;
        std::string text;
    } cases[] = {
        {".ogg", expect(first, ".ogg")},  {".rec", expect(second, ".rec")}, {".m4b", expect(second, ".m4b")},
        {".sd2", expect(second, ".sd2")}, {".mp3", expect(second, ".mp3")},
    };
    // Only .ogg gets the first message, which tells the user to install the plugin. The other
    // extensions get the second, which says the format may be unsupported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        RecordingTask task;
        LDecodeTaskData data;
        data.inputPath = dir + "/memo" + c.extension;
        data.outputPath = dir + "/Temp1.wav";
        ASSERT_TRUE(WriteFileBytes(data.inputPath, "data"));
        EXPECT_EQ(LPluginDecodeTask(task, data), 2);
        ASSERT_EQ(task.messages.size(), 1u);
        EXPECT_EQ(task.messages[0], c.text);
    }
    RecordingTask task;
    LDecodeTaskData data;
    data.inputPath = dir + "/memo.voc";
    ASSERT_TRUE(WriteFileBytes(data.inputPath, "data"));
    // The VOC task fails without reporting either plugin message.
    EXPECT_EQ(LVocDecodeTask(task, data), 2);
    EXPECT_TRUE(task.messages.empty());
}

TEST(ExternalDecoder, a_file_reaches_a_running_companion_as_an_argument_block) {
    LDefaultTaskContext task;
    // No one listens on the socket yet, so sending reports false.
    EXPECT_FALSE(LSendFileToRunningProgram(task, "Sonavel", "/memos/a.wav", false));

    char socketPath[260];
    ASSERT_TRUE(LPipeSocketPath(socketPath, "Sonavel"));
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is copied in and any stale socket file is removed before bind, which fails on a
    // path that already exists.
    std::strcpy(address.sun_path, socketPath);
    ::unlink(socketPath);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::string received;
    std::thread peer([&] {
        const int fd = accept(listener, nullptr, nullptr);
        char buffer[4096];
        ssize_t n;
        // The peer reads until the sender closes its end, so join returns only once
        // LSendFileToRunningProgram has closed the connection.
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            received.append(buffer, size_t(n));
        close(fd);
    });
    EXPECT_TRUE(LSendFileToRunningProgram(task, "Sonavel", "/memos/a.wav", false));
    peer.join();
    close(listener);
    ::unlink(socketPath);
    // 33284 equals 4 + 128 × 260: a 32-bit count, then 260-byte slots. The program name sits at
    // offset 4 and the path at 4 + 260, so the count is 2.
    ASSERT_EQ(received.size(), 33284u);
    int32_t count;
    std::memcpy(&count, received.data(), 4);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(received.data() + 4, "Sonavel");
    EXPECT_STREQ(received.data() + 4 + 260, "/memos/a.wav");
}

}  // namespace
