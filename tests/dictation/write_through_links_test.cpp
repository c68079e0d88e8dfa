// The files a dictation's writers replace or change, each at the user's own
// link in its own folder: a FIFO and a listening socket behind the link stay
// what they are, the write is refused at once naming the link and what it
// leads to, and what was to be written stays with the caller; a regular file
// behind the link is written through.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "dictation/data_folders.h"
#include "dictation/dct_container.h"
#include "dictation/dictation_record.h"
#include "dictation/move_journal.h"
#include "dictation/sending/outbox.h"
#include "foundation/debug_log.h"
#include "foundation/ini_file.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "tests/dictation/dct_test_support.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;

enum Kind { kFifo, kSocket, kRegular };
const char* const kKinds[] = {"a named pipe", "a socket", "a regular file"};

struct Writer {
    const char* what;
    // The file the writer replaces or changes.
    std::function<std::string()> path;
    // Writes; false with the reason in failure.
    std::function<bool(const std::string& path, std::string& failure)> write;
    // Whether what was to be written is still held after a refusal.
    std::function<bool()> kept;
    bool control = true;  // a regular file behind the link is written through
    // The refusal's reason when it is not what the link leads to: a file
    // never read or written through any link says so; its caller logs it.
    const char* ownReason = nullptr;
};

TEST(WriteThroughLinks, only_a_regular_file_behind_the_users_own_link_is_written) {
    UseFreshDataFolder();
    const std::string elsewhere = MakeShortTempDir();
    ASSERT_EQ(chmod(elsewhere.c_str(), 0700), 0);
    const std::string log = elsewhere + "/debug log.txt";
    LDebugLog::Program().SetPath(log.c_str());

    LDictation dictation;
    ASSERT_FALSE(dictation.IsEmpty()) << dictation.Result().Text();
    ASSERT_TRUE(dictation.SetNotes("the notes to keep"));
    const std::string send = LGetSendFolder();
    Writer writers[] = {
        {"the dictation's record", [&] { return std::string(dictation.recordPath); },
         [&](const std::string&, std::string& failure) {
             const bool saved = dictation.Save();
             failure = dictation.Result().Text();
             return saved;
         },
         [&] { return dictation.IsUnsaved() && std::string(dictation.notes.c_str()) == "the notes to keep"; }},
        {"the dictation's key/value file", [&] { return std::string(dictation.datPath); },
         [](const std::string& path, std::string& failure) {
             const bool set = LIniSetString(path.c_str(), "Send", "Server", "1");
             failure = LFailureText();
             return set;
         },
         [&] {
             char value[260];
             return LIniGetString(dictation.datPath, "Send", "Server", "", value) && std::string(value) == "1";
         }},
        {"the send queue", [&] { return send + "/" + kLOutboxFileName; },
         [&](const std::string& path, std::string& failure) {
             LSendQueueRecord record;
             std::strcpy(record.path, dictation.recordPath);
             const bool appended = LOutboxAppend(path.c_str(), record);
             failure = LFailureText();
             return appended;
         },
         nullptr},
        {"a container", [&] { return send + "/cancel.dct"; },
         [](const std::string& path, std::string& failure) {
             LDctCancelRequest request;
             std::strcpy(request.path, path.c_str());
             request.userId = 4711;
             request.fileNumber = 12;
             RecordingTask task;
             const bool saved = LDctSaveCancelRequest(task, request) == kLDone;
             failure = LFailureText();
             return saved;
         },
         nullptr},
        // A journal already there is an earlier move to finish: it is never
        // read through a link, and nothing moves.
        {"the move journal",
         [&] {
             std::string journal = dictation.recordPath;
             return journal.substr(0, journal.rfind('.')) + kLMoveJournalExtension;
         },
         [&](const std::string&, std::string& failure) {
             LDictationMovePlan plan;
             plan.sourceFolder = LGetCurrentFolder();
             plan.targetFolder = send;
             const std::string record = dictation.recordPath;
             plan.recordName = record.substr(record.rfind('/') + 1);
             plan.names = {plan.recordName};
             const bool moved = LDictationMoveFiles(plan) == kLDone;
             failure = LFailureText();
             return moved;
         },
         [&] { return access(dictation.recordPath, F_OK) == 0; }, false, "Too many levels of symbolic links"},
    };
    int n = 0;
    for (const Writer& w : writers) {
        for (const Kind kind : {kFifo, kSocket, kRegular}) {
            if (kind == kRegular && !w.control) continue;
            SCOPED_TRACE(std::string(w.what) + " at a link to " + kKinds[kind]);
            // The record is on disk for the writers that follow it.
            ASSERT_TRUE(dictation.Save()) << dictation.Result().Text();
            const std::string path = w.path();
            const std::string target = elsewhere + "/" + std::to_string(++n);
            int listening = -1;
            if (kind == kFifo) {
                ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
            }
            if (kind == kSocket) {
                listening = BindUnixSocketFile(target);
                ASSERT_GE(listening, 0) << std::strerror(errno);
                ASSERT_EQ(listen(listening, 4), 0);
            }
            if (kind == kRegular) {
                ASSERT_TRUE(WriteFileBytes(target, ""));
            }
            ASSERT_TRUE(unlink(path.c_str()) == 0 || errno == ENOENT) << path;
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
            LClearFailure();
            std::string failure;
            const bool wrote = w.write(path, failure);
            if (listening >= 0) close(listening);
            struct stat st = {};
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
            ASSERT_EQ(lstat(target.c_str(), &st), 0);
            if (kind == kRegular) {
                EXPECT_TRUE(wrote) << failure;
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_GT(st.st_size, 0) << "not written through the link";
            } else {
                EXPECT_FALSE(wrote) << "written through the link";
                EXPECT_EQ((st.st_mode & S_IFMT), kind == kFifo ? S_IFIFO : S_IFSOCK) << "what the link leads to went";
                const std::string reason =
                    w.ownReason ? w.ownReason : std::string("it is ") + kKinds[kind] + ", not a regular file";
                EXPECT_NE(failure.find(path), std::string::npos) << failure;
                EXPECT_NE(failure.find(reason), std::string::npos) << failure;
                if (!w.ownReason) {
                    EXPECT_NE(ReadFileBytes(log).find(path + "\": " + reason), std::string::npos)
                        << "not named in the debug log";
                }
                if (w.kept) {
                    EXPECT_TRUE(w.kept()) << "what was to be written is lost";
                }
            }
            unlink(path.c_str());
        }
    }
    LDebugLog::Program().SetPath(nullptr);
}

}  // namespace
