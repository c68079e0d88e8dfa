// Related programs and the disc backup, with a stub program on PATH that
// logs its argument vector: the words arrive one by one and nothing in them
// reaches a shell; the wait ends when the stub exits or at once on a cancel;
// a missing program fails without writing anything. The disc backup hands the
// stub its list file, whose index page Python's html.parser reads.
#include "install/related_programs.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "dictation/backup_audio.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "install/components.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/net/net_test_support.h"

namespace {

using namespace vd::test;
using vd::nettest::RecordingTask;
using vd::nettest::TaskThread;

// The stub "vantrelburn": its arguments one per line into $VD_STUB_LOG/args;
// the list file after "-list" and the list's last file copied beside them;
// with $VD_STUB_READY it writes its pid there and sleeps.
constexpr const char* kStub = R"SH(#!/bin/sh
printf '%s\n' "$@" > "$VD_STUB_LOG/args"
prev=""
for a in "$@"; do
  if [ "$prev" = "-list" ]; then
    cp "$a" "$VD_STUB_LOG/iso.txt"
    cp "$(tail -n 1 "$a")" "$VD_STUB_LOG/index.html"
  fi
  prev="$a"
done
if [ -n "$VD_STUB_READY" ]; then
  echo $$ > "$VD_STUB_READY.tmp" && mv "$VD_STUB_READY.tmp" "$VD_STUB_READY"
  exec sleep 60
fi
exit "${VD_STUB_STATUS:-0}"
)SH";

// Splits at each '\n'; a final newline adds no empty last line, a last line without one is kept,
// and an empty line between two newlines is kept. Example: "a\n\nb" gives "a", "", "b"; empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Puts the stub first on PATH, logs to a fresh folder and clears the stub's switches and the
// installed flag, so each test sees only its own run.
class RelatedPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        UseFreshDataFolder();
        bin = MakeTempDir("bin");
        stubLog = MakeTempDir("stublog");
        WriteFileBytes(bin + "/vantrelburn", kStub);
        // The stub must be executable to be found and started through PATH.
        chmod((bin + "/vantrelburn").c_str(), 0700);
        oldPath = getenv("PATH");
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
        setenv("VD_STUB_LOG", stubLog.c_str(), 1);
        unsetenv("VD_STUB_READY");
        unsetenv("VD_STUB_STATUS");
        // Deleted so Installed() shows whether this test's run recorded the program.
        LSettingsDelete("Settings", "RelatedProgramsInstalled");
        LInstallComponentHooks();
    }
    // Only PATH is restored; the stub's own variables stay set but are reset by the next SetUp.
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    // Gives "" when the flag was never written.
    std::string Installed() {
        char value[260];
        LSettingsRead("Settings", "RelatedProgramsInstalled", "", value);
        return value;
    }

    std::string bin;
    std::string stubLog;
    std::string oldPath;
};

// Runs in a fresh working folder so any x, y or z that a shell made from the arguments would show
// up there.
TEST_F(RelatedPrograms, the_stub_gets_each_word_and_no_shell_sees_them) {
    const std::string workDir = MakeTempDir("cwd");
    ASSERT_EQ(chdir(workDir.c_str()), 0);
    LRelatedProgramRequest request;
    request.key = "VantrelBurn";
    // Double quotes keep one word with a space in it; $(...), backticks and ; must arrive as plain
    // words split at spaces.
    request.arguments = "-list \"/tmp/a folder/iso.txt\" $(touch x) `touch y`; touch z";
    RecordingTask task;
    ASSERT_EQ(LRunRelatedProgramAndWait(task, request), kLDone) << task.AllMessages();
    EXPECT_EQ(
        Lines(ReadFileBytes(stubLog + "/args")),
        (std::vector<std::string>{"-list", "/tmp/a folder/iso.txt", "$(touch", "x)", "`touch", "y`;", "touch", "z"}));
    for (const char* made : {"x", "y", "z"})
        EXPECT_NE(access((workDir + "/" + made).c_str(), F_OK), 0) << made;
    // Two status lines tell the user what is being waited for and when dictation resumes.
    EXPECT_EQ(task.statusLines,
              (std::vector<std::string>{"0:Waiting for VantrelBurn",
                                        "1:VantrelDictate will resume when vantrelburn has exited."}));
    // A successful run records "1" under RelatedProgramsInstalled.
    EXPECT_EQ(Installed(), "1");
}

TEST_F(RelatedPrograms, a_missing_program_fails_and_writes_nothing_and_a_failing_one_fails) {
    // A PATH holding only an empty folder makes vantrelburn impossible to find.
    setenv("PATH", MakeTempDir("nopath").c_str(), 1);
    LRelatedProgramRequest request;
    request.key = "VantrelBurn";
    RecordingTask missing;
    EXPECT_EQ(LRunRelatedProgramAndWait(missing, request), kLFailed);
    EXPECT_EQ(missing.messages, std::vector<std::string>{"The program \"vantrelburn\" is not installed."});
    EXPECT_EQ(Installed(), "");
    // No args file proves the stub never ran.
    EXPECT_FALSE(Exists(stubLog + "/args"));

    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    // The stub exits with this status, and the failure message reports it.
    setenv("VD_STUB_STATUS", "3", 1);
    RecordingTask failing;
    EXPECT_EQ(LRunRelatedProgramAndWait(failing, request), kLFailed);
    EXPECT_EQ(failing.messages, std::vector<std::string>{"vantrelburn ended with status 3."});
}

TEST_F(RelatedPrograms, a_cancel_ends_the_wait_and_leaves_the_program_running) {
    // With VD_STUB_READY set, the stub writes its pid through a temporary file and mv, so a partly
    // written pid is never read, then execs sleep 60 under the same pid.
    const std::string ready = MakeTempDir("ready") + "/pid";
    setenv("VD_STUB_READY", ready.c_str(), 1);
    LRelatedProgramRequest request;
    request.key = "VantrelBurn";
    TaskThread thread([&](LTaskContext& task) { return LRunRelatedProgramAndWait(task, request); });
    ASSERT_EQ(thread.Start(kLThreadPriorityWorker), 0);
    // Waits up to 600 × 50 ms, 30 seconds, for the stub to start.
    for (int i = 0; i < 600 && !Exists(ready); ++i)
        usleep(50000);
    ASSERT_TRUE(Exists(ready)) << "the stub never started";
    const pid_t stub = std::atoi(ReadFileBytes(ready).c_str());
    const auto asked = std::chrono::steady_clock::now();
    // Cancelling the task must end the wait even though the stub is still sleeping.
    thread.StopAndWait();
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(thread.Result(), kLCancelled);
    // A generous bound: the wait is on the process descriptor and the
    // cancel, not on a poll interval.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 5000);
    // kill with signal 0 only checks that the process exists; success means the cancel left the
    // stub running.
    EXPECT_EQ(kill(stub, 0), 0) << "the program was stopped with the wait";
    // Ends the sleeping stub so it does not outlive the test.
    kill(stub, SIGTERM);
}

// On this system an installer download and a disk image mount both fail with a message that disk
// images cannot be opened.
TEST_F(RelatedPrograms, installer_downloads_and_disk_images_answer_not_installed) {
    LRelatedProgramRequest request;
    request.key = "VantrelBurn";
    RecordingTask task;
    EXPECT_EQ(LDownloadProgramInstaller(task, "localhost", request), kLFailed);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("disk images cannot be opened on this system"), std::string::npos);
    // Preset to "x" so the test can see a failed mount clear the buffer.
    char mounted[260] = "x";
    EXPECT_FALSE(LDiskImageMount("/tmp/some.dmg", mounted));
    EXPECT_STREQ(mounted, "");
    EXPECT_NE(std::string(LFailureText()).find("disk images cannot be opened on this system"), std::string::npos);
}

// ---- Disc backup -------------------------------------------------------------------

// A disc backup (GSM 6.10 WAV) of sox-made files with these names.
LBackupAudioRequest DiscBackupOf(const std::vector<std::string>& names) {
    // Each name becomes a 0.2 second 440 Hz sine made by sox at 8 kHz, mono, 16 bit, in one fresh
    // folder; a sox failure is reported but the path is still added.
    const std::string from = MakeTempDir("from");
    LBackupAudioRequest request;
    request.toDisc = 1;
    request.compression = 3;
    for (const std::string& name : names) {
        const std::string path = from + "/" + name;
        EXPECT_EQ(
            RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "0.2", "sine", "440"}).exitCode,
            0);
        request.paths.push_back(path);
    }
    return request;
}

TEST_F(RelatedPrograms, disc_backup_hands_the_burner_its_list_and_index_page) {
    VD_REQUIRE_TOOLS("sox");
    // Names with a space, '#', '<', '&' and '>' test how the list and the index page carry them.
    LBackupAudioRequest request = DiscBackupOf({"a b#.wav", "Notes <&> 1.wav", "plain.wav"});
    RecordingTask task;
    ASSERT_EQ(LCompressAndCopyFiles(task, request), kLDone) << task.AllMessages();

    const std::vector<std::string> args = Lines(ReadFileBytes(stubLog + "/args"));
    // Ten words are expected; index 7 is the list file, whose path differs on each run, so it is
    // compared separately.
    ASSERT_EQ(args.size(), 10u) << ReadFileBytes(stubLog + "/args");
    const std::vector<std::string> expected = {"-clear",          "-show", "-type", "data",  "-label",
                                               "RECORDINGBACKUP", "-list", "",      "-burn", "-exit"};
    for (size_t i = 0; i < args.size(); ++i)
        if (i != 7) {
            EXPECT_EQ(args[i], expected[i]) << i;
        }
    const std::string listPath = args[7];
    EXPECT_EQ(listPath.substr(listPath.rfind('/')), "/iso.txt");
    const std::string folder = listPath.substr(0, listPath.rfind('/'));
    // The list names the copied files in order and ends with index.html, which the stub copied to
    // index.html in its log.
    EXPECT_EQ(Lines(ReadFileBytes(stubLog + "/iso.txt")),
              (std::vector<std::string>{folder + "/a b#.wav", folder + "/Notes <&> 1.wav", folder + "/plain.wav",
                                        folder + "/index.html"}));
    // The collection folder is gone with the backup.
    EXPECT_FALSE(Exists(folder));

    // The script prints the page's title and one row per file as colour|link|label, as key=value
    // lines.
    const ToolResult page = RunTool(
        {SystemPython(), std::string(VD_TEST_SOURCE_ROOT) + "/install/data/index_rows.py", stubLog + "/index.html"});
    ASSERT_EQ(page.exitCode, 0) << page.err;
    const auto fields = ParseKeyValueLines(page.out);
    EXPECT_EQ(fields.at("title")[0], "Vantrel Dictate Digital Dictation Software");
    // Row colours alternate #ffffff and #eef2fe, links are percent-encoded, and labels are the
    // names without ".wav".
    EXPECT_EQ(fields.at("row"),
              (std::vector<std::string>{"#ffffff|a%20b%23.wav|a b#", "#eef2fe|Notes%20%3C%26%3E%201.wav|Notes <&> 1",
                                        "#ffffff|plain.wav|plain"}));
    // The raw text "Notes <&>" must not appear, so the name is escaped in the page's HTML.
    EXPECT_EQ(ReadFileBytes(stubLog + "/index.html").find("Notes <&>"), std::string::npos);
}

// Without the burner on PATH the backup fails and the stub is never started.
TEST_F(RelatedPrograms, disc_backup_without_the_burner_fails) {
    VD_REQUIRE_TOOLS("sox");
    LBackupAudioRequest request = DiscBackupOf({"one.wav"});
    setenv("PATH", MakeTempDir("nopath").c_str(), 1);
    RecordingTask task;
    EXPECT_EQ(LCompressAndCopyFiles(task, request), kLFailed);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_FALSE(task.messages.empty());
    // The last message a user sees in this case is the download failure text.
    EXPECT_EQ(task.messages.back(), "Download failed, please check your internet connection and try again");
    EXPECT_FALSE(Exists(stubLog + "/args"));
}

}  // namespace
