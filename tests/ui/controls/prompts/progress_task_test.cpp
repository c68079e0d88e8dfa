// A progress task runs its one operation with itself as the context and keeps
// the operation's result: here a real operation (a decoder program run
// through the task) that is done, cancelled by the user or fails.
#include "ui/controls/prompts/progress_task.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <string>

#include "audio/formats/external_decoder.h"
#include "foundation/child_process.h"
#include "foundation/result.h"
#include "tests/support/test_support.h"
#include "tests/ui/controls/progress_test_support.h"

namespace {

// Passed to the task as its parameter and filled in by the operation, so the test can read what
// happened after Run.
struct DecodeRequest {
    LArgv argv;
    std::string output;
    LKeptResult failure;  // written by the task's thread before the task ends
    int calls = 0;
    bool contextWasTask = false;
};

class DecodeTask : public LProgressTask {
public:
    explicit DecodeTask(DecodeRequest& request)
        : LProgressTask("Loading file", &request) {}

protected:
    // parameter is the pointer given to the constructor, that is the test's own DecodeRequest.
    LResult Operation(LTaskContext& context, void* parameter) override {
        auto& request = *static_cast<DecodeRequest*>(parameter);
        ++request.calls;
        // The operation must receive the task itself as its context, so the decoder's waits and
        // cancel go through the task's window.
        request.contextWasTask = &context == static_cast<LTaskContext*>(this);
        const LResult result = LRunDecoderProgram(context, request.argv, request.output.c_str());
        // Kept so that a failing case can print the operation's failure text next to its result.
        request.failure = LKeptResult(result);
        return result;
    }
};

bool FileExists(const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0;
}

class ProgressTaskTest : public vd::test::ProgressFixture {
protected:
    void SetUp() override {
        ProgressFixture::SetUp();
        m_dir = vd::test::MakeTempDir("task");
    }

    std::string m_dir;
};

// Three cases: a short tone written to a file, a long sleep cancelled by a click, and a program
// that exits with a failure; each should become the task's kept result.
TEST_F(ProgressTaskTest, keeps_the_result_of_its_operation) {
    struct Case {
        const char* name;
        LArgv argv;
        bool pressCancel;
        int expected;
    };
    const std::string out = m_dir + "/out.wav";
    const Case cases[] = {
        {"decoded",
         {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-y", out},
         false,
         kLDone},
        {"cancelled", {"sleep", "30"}, true, kLCancelled},
        {"failed", {"false"}, false, kLFailed},
    };
    for (const Case& c : cases) {
        ::unlink(out.c_str());
        DecodeRequest request;
        request.argv = c.argv;
        request.output = out;
        DecodeTask task(request);
        // A task that has not run yet reports kLFailed.
        EXPECT_EQ(task.Result(), kLFailed) << c.name;  // until it has run
        if (c.pressCancel)
            QTimer::singleShot(100, [&] {
                QTest::mouseClick(qobject_cast<QAbstractButton*>(LGetControl(task.RootView(), kCommandCancel)),
                                  Qt::LeftButton);
            });
        EXPECT_EQ(task.Run(m_main.RootView()), c.expected) << c.name << ": " << request.failure.Text();
        EXPECT_EQ(task.Result(), c.expected) << c.name;
        EXPECT_EQ(task.Parameter(), &request) << c.name;
        EXPECT_EQ(request.calls, 1) << c.name;
        EXPECT_TRUE(request.contextWasTask) << c.name;
        // Only the decoded case leaves a file behind.
        EXPECT_EQ(FileExists(out), c.expected == kLDone) << c.name;
    }
}

// The parent window is not yet ready, so the task's window cannot open, the operation is never
// called and the result stays kLFailed.
TEST_F(ProgressTaskTest, a_task_whose_window_cannot_open_stays_failed_and_never_runs) {
    vd::test::CountingWindow opening;
    ASSERT_TRUE(opening.CreateNativeWindowResizable(300, 200, nullptr));
    DecodeRequest request;
    request.argv = {"true"};
    request.output = m_dir + "/never.wav";
    DecodeTask task(request);
    EXPECT_EQ(task.Run(opening.RootView()), kLFailed);
    EXPECT_EQ(task.Result(), kLFailed);
    EXPECT_EQ(request.calls, 0);
}

}  // namespace
