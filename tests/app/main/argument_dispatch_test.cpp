// The argument dispatch: what each command line does in the running
// instance, through the socket dispatch as a second start reaches it.
#include "app/main/argument_dispatch.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main/instance_hand_off.h"
#include "foundation/debug_log.h"
#include "foundation/result.h"
#include "platform/eventloop/main_queue.h"
#include "tests/app/main/start_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"

namespace {

class RecordingTarget : public LArgumentDispatchTarget {
public:
    bool open = true;
    int fronts = 0;
    int surveys = 0;
    std::vector<std::vector<std::string>> remotes;

    bool TakesArguments() override { return open; }
    void BringWindowToFront() override { ++fronts; }
    void RunScheduledSurvey() override { ++surveys; }
    int RunRemoteArguments(int count, const char* const* args, char* reply) override {
        std::vector<std::string> line(args, args + count);
        remotes.push_back(line);
        // The whole reply buffer is the target's to write.
        std::fill(reply, reply + kLRemoteReplySize, 'x');
        return 0;
    }
};

LArgumentBlock Block(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    LArgumentBlock block;
    LMakeArgumentBlock(&block, static_cast<int>(argv.size()), argv.data());
    return block;
}

// Every line of the debug log so far.
std::string LogText() {
    return vd::test::RunTool({"sh", "-c", "cat \"$0\"/*.txt 2>/dev/null", LDebugLog::Program().Folder()}).out;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    bool open;
    int fronts;
    std::vector<std::vector<std::string>> remotes;
    int surveys = 0;
};

TEST(ArgumentDispatch, each_command_line_does_what_its_arguments_ask) {
    const std::vector<Case> cases = {
        {"program path alone raises the window", {"/usr/bin/vantrel-dictate"}, true, 1, {}},
        {"survey switch alone asks for the survey", {"vd", "-surveysched"}, true, 0, {}, 1},
        {"so does a scheduled launch of it", {"vd", "-scheduled_launch", "-surveysched"}, true, 0, {}, 1},
        {"a closed window takes no survey", {"vd", "-surveysched"}, false, 0, {}, 0},
        {"a file goes to the remote commands", {"vd", "/tmp/a.dss"}, true, 0, {{"/tmp/a.dss"}}},
        {"verbs and values go as they are", {"vd", "-audiorecord", "x y"}, true, 0, {{"-audiorecord", "x y"}}},
        {"the survey switch with more is a command", {"vd", "-surveysched", "1"}, true, 0, {{"-surveysched", "1"}}},
        {"a window that is not open takes nothing", {"vd"}, false, 0, {}},
        {"nor a command", {"vd", "-audiorecord"}, false, 0, {}},
        {"an empty block does nothing", {}, true, 0, {}},
    };
    for (const Case& c : cases) {
        RecordingTarget target;
        target.open = c.open;
        LDispatchArguments(Block(c.args), target);
        EXPECT_EQ(target.fronts, c.fronts) << c.name;
        EXPECT_EQ(target.remotes, c.remotes) << c.name;
        EXPECT_EQ(target.surveys, c.surveys) << c.name;
    }
}

TEST(ArgumentDispatch, a_block_claiming_more_than_128_arguments_runs_the_first_127_after_the_path) {
    std::vector<std::string> args = {"vd"};
    for (int i = 1; i < 130; ++i)
        args.push_back("a" + std::to_string(i));
    LArgumentBlock block = Block(args);
    block.count = 100000;  // as a hostile peer could claim
    RecordingTarget target;
    LDispatchArguments(block, target);
    ASSERT_EQ(target.remotes.size(), 1u);
    EXPECT_EQ(target.remotes[0].size(), 127u);
    EXPECT_EQ(target.remotes[0].back(), "a127");
}

TEST(ArgumentDispatch, a_second_start_with_the_survey_switch_asks_for_the_survey_only) {
    RecordingTarget target;
    LInstallArgumentDispatch(&target);
    LMainWindowPipeListener listener;
    ASSERT_EQ(LStartInstanceListener(listener, "DispatchTest"), kLDone) << LFailureText();
    const char* argv[] = {"vd", "-surveysched"};
    ASSERT_EQ(LSingleInstanceHandOff(2, argv, "DispatchTest"), LHandOffResult::kHandedOver) << LFailureText();
    const char* survey = "A scheduled survey was asked for.";
    for (int i = 0; i < 2000 && LogText().find(survey) == std::string::npos; ++i) {
        vd::eventloop::RunMainThreadTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(LogText().find(survey), std::string::npos);
    EXPECT_NE(LogText().find("A second start handed over its command line: -surveysched"), std::string::npos);
    EXPECT_EQ(target.fronts, 0);
    EXPECT_EQ(target.surveys, 1);
    EXPECT_TRUE(target.remotes.empty());
    listener.StopAndWait();
    LInstallArgumentDispatch(nullptr);
}

// Counts how deep runs of command lines nest; the line "box" opens a box.
class NestingTarget : public RecordingTarget {
public:
    int depth = 0;
    int deepest = 0;
    std::function<void()> box;

    int RunRemoteArguments(int count, const char* const* args, char* reply) override {
        deepest = std::max(deepest, ++depth);
        RecordingTarget::RunRemoteArguments(count, args, reply);
        if (count == 1 && std::string(args[0]) == "box") box();
        --depth;
        return 0;
    }
};

TEST(ArgumentDispatch, second_starts_while_a_box_is_open_wait_and_then_run_one_at_a_time) {
    vd::test::GuiApp();
    constexpr int kSenders = 4;
    constexpr int kEach = 500;
    // The box comes from a command line (a file that cannot be opened), or
    // from the window itself.
    for (const bool boxOfACommandLine : {true, false}) {
        SCOPED_TRACE(boxOfACommandLine ? "box of a command line" : "box of the window");
        NestingTarget target;
        LInstallArgumentDispatch(&target);
        LMainWindowPipeListener listener;
        ASSERT_EQ(LStartInstanceListener(listener, "Queue"), kLDone) << LFailureText();
        std::atomic<int> acknowledged{0};
        std::atomic<int> answered{0};
        std::vector<std::thread> senders;
        size_t ranWhileOpen = 0;
        target.box = [&] {
            QMessageBox box(QMessageBox::Warning, "Vantrel Dictate", "The file cannot be opened.");
            QTimer script;
            QObject::connect(&script, &QTimer::timeout, [&] {
                if (!box.isVisible()) return;
                if (senders.empty()) {
                    for (int s = 0; s < kSenders; ++s)
                        senders.emplace_back([s, &acknowledged, &answered] {
                            for (int n = 0; n < kEach; ++n) {
                                const std::string line = std::to_string(s) + "-" + std::to_string(n);
                                const char* argv[] = {"vd", line.c_str()};
                                if (LSingleInstanceHandOff(2, argv, "Queue") == LHandOffResult::kHandedOver)
                                    ++acknowledged;
                                ++answered;
                            }
                        });
                }
                // Every second start has ended: the box closes.
                if (answered == kSenders * kEach) {
                    script.stop();
                    ranWhileOpen = target.remotes.size();
                    box.reject();
                }
            });
            script.start(20);
            box.exec();
        };
        if (boxOfACommandLine) {
            std::thread first([] {
                const char* argv[] = {"vd", "box"};
                EXPECT_EQ(LSingleInstanceHandOff(2, argv, "Queue"), LHandOffResult::kHandedOver);
            });
            first.join();
        } else {
            target.box();
        }
        const size_t expected = kSenders * kEach + (boxOfACommandLine ? 1 : 0);
        EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return target.remotes.size() >= expected; }, 120000));
        for (std::thread& sender : senders)
            sender.join();
        EXPECT_EQ(acknowledged.load(), kSenders * kEach);
        // Nothing ran inside the box, and nothing ran inside another run.
        EXPECT_EQ(ranWhileOpen, boxOfACommandLine ? 1u : 0u);
        EXPECT_EQ(target.deepest, 1);
        ASSERT_EQ(target.remotes.size(), expected);
        // Each second start's lines ran in the order it sent them.
        std::vector<int> next(kSenders, 0);
        for (const auto& line : target.remotes) {
            if (line[0] == "box") continue;
            const int s = std::stoi(line[0]);
            EXPECT_EQ(std::stoi(line[0].substr(line[0].find('-') + 1)), next[s]) << line[0];
            next[s] = std::stoi(line[0].substr(line[0].find('-') + 1)) + 1;
        }
        listener.StopAllThreads();
        LInstallArgumentDispatch(nullptr);
    }
}

}  // namespace
