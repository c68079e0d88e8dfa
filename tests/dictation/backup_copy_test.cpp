// Copying files to the backup folder: the copies match their sources (cmp),
// nothing already there is replaced, and a missing source fails while the
// others still arrive.
#include "dictation/backup_copy.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/settings_store.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/net/net_test_support.h"

namespace {

using vd::nettest::RecordingTask;

TEST(BackupCopy, copies_every_file_and_never_replaces_one) {
    vd::test::UseFreshDataFolder();
    const std::string from = vd::test::MakeTempDir("from");
    const std::string to = vd::test::MakeTempDir("backup");
    ASSERT_TRUE(vd::test::WriteFileBytes(from + "/a.dct", std::string(300000, 'a')));
    ASSERT_TRUE(vd::test::WriteFileBytes(from + "/b.wav", "bbb"));
    ASSERT_TRUE(vd::test::WriteFileBytes(to + "/b.wav", "older"));
    // The destination comes from the Backup/Folder setting here, while the next test sets
    // request.folder directly.
    LSettingsWrite("Backup", "Folder", to.c_str());

    LBackupCopyRequest request;
    request.paths = {from + "/a.dct", from + "/missing.dct", from + "/b.wav"};
    RecordingTask task;
    // With one of three sources missing, the test expects a return of 2 and exactly one message.
    EXPECT_EQ(LBackupCopyFiles(task, request), 2);
    EXPECT_EQ(task.messages.size(), 1u) << task.AllMessages();
    EXPECT_EQ(vd::test::RunTool({"cmp", from + "/a.dct", to + "/a.dct"}).exitCode, 0);
    // The earlier b.wav is kept, and the new copy gets " (2)" before the extension.
    EXPECT_EQ(vd::test::ReadFileBytes(to + "/b.wav"), "older");
    EXPECT_EQ(vd::test::RunTool({"cmp", from + "/b.wav", to + "/b (2).wav"}).exitCode, 0);
    EXPECT_FALSE(task.progress.empty());
}

TEST(BackupCopy, cancelled_before_the_first_file_copies_nothing) {
    vd::test::UseFreshDataFolder();
    const std::string from = vd::test::MakeTempDir("from");
    const std::string to = vd::test::MakeTempDir("backup");
    ASSERT_TRUE(vd::test::WriteFileBytes(from + "/a.dct", "a"));
    LBackupCopyRequest request;
    request.paths = {from + "/a.dct"};
    request.folder = to;
    RecordingTask task;
    // Cancelled before any file: the test expects a return of 1 and no copy in the backup folder.
    task.cancelled.store(true);
    EXPECT_EQ(LBackupCopyFiles(task, request), 1);
    EXPECT_FALSE(vd::test::Exists(to + "/a.dct"));
}

}  // namespace
