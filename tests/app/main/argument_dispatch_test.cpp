// The argument dispatch: what each command line does in the running
// instance, through the socket dispatch as a second start reaches it.
#include "app/main/argument_dispatch.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main/instance_hand_off.h"
#include "foundation/debug_log.h"
#include "foundation/result.h"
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

// A second start from a thread of its own, as the instance answers from its
// main loop; what the start learned and what it was told.
class SecondStart {
public:
    SecondStart(std::vector<std::string> args, const char* name, uint32_t outcomeMs = kLArgumentBlockOutcomeMs)
        : m_args(std::move(args)) {
        m_thread = std::thread([this, name, outcomeMs] {
            std::vector<const char*> argv;
            for (const std::string& a : m_args)
                argv.push_back(a.c_str());
            result = LSingleInstanceHandOff(static_cast<int>(argv.size()), argv.data(), name, outcomeMs);
            if (result != LHandOffResult::kHandedOver) told = LFailureText();
            ended = true;
        });
    }
    ~SecondStart() { m_thread.join(); }
    // Runs the main loop until the start has ended.
    LHandOffResult Wait() {
        EXPECT_TRUE(vd::test::WaitWhileRunning([this] { return ended.load(); }, 60000));
        return result;
    }

    std::atomic<bool> ended{false};
    LHandOffResult result = LHandOffResult::kFailed;
    std::string told;

private:
    std::vector<std::string> m_args;
    std::thread m_thread;
};

// The running instance's side for a test: the dispatch with the target and
// the listener on the socket of the name, both gone with it.
class Instance {
public:
    Instance(LArgumentDispatchTarget& target, const char* name) {
        LInstallArgumentDispatch(&target);
        started = LStartInstanceListener(listener, name) == kLDone;
        EXPECT_TRUE(started) << LFailureText();
    }
    ~Instance() {
        listener.StopAllThreads();
        LInstallArgumentDispatch(nullptr);
    }
    LMainWindowPipeListener listener;
    bool started = false;
};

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
        {"the survey switch with more asks for the survey after the rest",
         {"vd", "-surveysched", "1"},
         true,
         0,
         {{"1"}},
         1},
        {"wherever it stands", {"vd", "-dictcreate", "-surveysched"}, true, 0, {{"-dictcreate"}}, 1},
        {"a scheduled launch's mark alone runs nothing", {"vd", "-scheduled_launch"}, true, 0, {}},
        {"the installer's switch is the start's, no file", {"vd", "-installer"}, true, 0, {}},
        {"what follows it goes on", {"vd", "-installer", "-dictcreate"}, true, 0, {{"-dictcreate"}}},
        {"so it is after a verb",
         {"vd", "-dictcreate", "-installer", "-dictidget"},
         true,
         0,
         {{"-dictcreate", "-dictidget"}}},
        {"and after a file", {"vd", "/tmp/a.wav", "-installer"}, true, 0, {{"/tmp/a.wav"}}},
        {"as a verb's value it is that value",
         {"vd", "-dictnameset", "-installer"},
         true,
         0,
         {{"-dictnameset", "-installer"}}},
        {"so is the survey's", {"vd", "-dictnameset", "-surveysched"}, true, 0, {{"-dictnameset", "-surveysched"}}},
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
    vd::test::GuiApp();
    SecondStart start({"vd", "-surveysched"}, "DispatchTest");
    ASSERT_EQ(start.Wait(), LHandOffResult::kHandedOver) << start.told;
    // The start ends once its line is queued; the line runs from the main
    // loop, which may not have come to it yet.
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return target.surveys > 0; }, 60000));
    EXPECT_NE(LogText().find("A scheduled survey was asked for."), std::string::npos);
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
            SecondStart first({"vd", "box"}, "Queue");
            EXPECT_EQ(first.Wait(), LHandOffResult::kHandedOver);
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

// "-fail" fails with a reply, as a verb that cannot do its work.
class FailingTarget : public RecordingTarget {
public:
    int RunRemoteArguments(int count, const char* const* args, char* reply) override {
        RecordingTarget::RunRemoteArguments(count, args, reply);
        if (std::string(args[0]) != "-fail") return 0;
        std::snprintf(reply, kLRemoteReplySize, "Couldn't create dictation");
        return -1;
    }
};

// A line of verbs tells its second start what became of it: it ran, it
// failed (with the reply), or a box still held it back when the start's
// wait ended; that line runs once the box has gone.
TEST(ArgumentDispatch, a_verb_lines_start_learns_whether_it_ran_failed_or_still_waits_behind_a_box) {
    vd::test::GuiApp();
    struct Case {
        const char* name;
        const char* verb;
        bool box;
        LHandOffResult result;
        const char* told;  // the start of what the user is told, or ""
    };
    const std::vector<Case> cases = {
        {"it ran", "-dictcreate", false, LHandOffResult::kHandedOver, ""},
        {"it failed", "-fail", false, LHandOffResult::kFailed,
         "Vantrel Dictate could not carry out the command line.\nCouldn't create dictation"},
        {"a box held it past the wait", "-dictcreate", true, LHandOffResult::kNotRunYet,
         "The command line is queued behind a window of the running Vantrel Dictate and has not run yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingTarget target;
        Instance instance(target, "Verbs");
        ASSERT_TRUE(instance.started);
        LHandOffResult result = LHandOffResult::kNoInstance;
        std::string told;
        // A box held the line back only with a wait shorter than the box.
        const auto send = [&] {
            SecondStart start({"vd", c.verb}, "Verbs", c.box ? 500 : kLArgumentBlockOutcomeMs);
            result = start.Wait();
            told = start.told;
        };
        size_t ranWhileTheBoxWasUp = 0;
        if (c.box) {
            QMessageBox box(QMessageBox::Warning, "Vantrel Dictate", "The file cannot be opened.");
            QTimer::singleShot(0, [&] {
                send();
                ranWhileTheBoxWasUp = target.remotes.size();
                box.reject();
            });
            box.exec();
        } else {
            send();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
        EXPECT_EQ(ranWhileTheBoxWasUp, 0u);
        EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return !target.remotes.empty(); }, 60000));
        EXPECT_EQ(target.remotes, (std::vector<std::vector<std::string>>{{c.verb}}));
    }
}

// A line of verbs waiting behind a box while the window ends (it starts to
// close, or its dispatch goes with it) never runs; its second start hears
// what it hears of an instance that vanished.
TEST(ArgumentDispatch, a_verb_line_let_go_as_the_window_ends_is_told_as_the_instance_having_ended) {
    vd::test::GuiApp();
    for (const bool dispatchRemoved : {false, true}) {
        const std::string how = dispatchRemoved ? "removed" : "closing";
        SCOPED_TRACE(how);
        RecordingTarget target;
        Instance instance(target, "Ending");
        ASSERT_TRUE(instance.started);
        std::unique_ptr<SecondStart> start;
        QMessageBox box(QMessageBox::Warning, "Vantrel Dictate", "The file cannot be opened.");
        QTimer::singleShot(0, [&] {
            start = std::make_unique<SecondStart>(std::vector<std::string>{"vd", "-dictcreate", how}, "Ending");
            // Queued behind the box.
            EXPECT_TRUE(vd::test::WaitWhileRunning(
                [&] {
                    return LogText().find("A second start handed over its command line: -dictcreate " + how) !=
                           std::string::npos;
                },
                60000));
            if (dispatchRemoved)
                LInstallArgumentDispatch(nullptr);
            else
                target.open = false;
            box.reject();
        });
        box.exec();
        ASSERT_TRUE(start);
        EXPECT_EQ(start->Wait(), LHandOffResult::kFailed);
        EXPECT_EQ(start->told, "The running Vantrel Dictate ended without carrying out the command line.");
        EXPECT_TRUE(target.remotes.empty());
    }
}

// "-exit" closes the window as it runs, as the main window's quit does.
class ClosingTarget : public RecordingTarget {
public:
    int RunRemoteArguments(int count, const char* const* args, char* reply) override {
        const int status = RecordingTarget::RunRemoteArguments(count, args, reply);
        for (int i = 0; i < count; ++i)
            if (std::string(args[i]) == "-exit") open = false;
        return status;
    }
};

TEST(ArgumentDispatch, a_second_start_right_after_exit_is_told_it_was_not_taken) {
    vd::test::GuiApp();
    ClosingTarget target;
    Instance instance(target, "Exit");
    ASSERT_TRUE(instance.started);
    {
        SecondStart exit({"vd", "-exit"}, "Exit");
        EXPECT_EQ(exit.Wait(), LHandOffResult::kHandedOver) << exit.told;
    }
    // "-exit" is only handed over: its start may end before the line runs.
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return !target.remotes.empty(); }, 60000));
    ASSERT_EQ(target.remotes, (std::vector<std::vector<std::string>>{{"-exit"}}));
    // The window is closing: the next command line is not acknowledged, and
    // its sender is told why.
    SecondStart late({"vd", "-dictcreate"}, "Exit");
    EXPECT_EQ(late.Wait(), LHandOffResult::kFailed);
    EXPECT_NE(late.told.find("closing"), std::string::npos) << late.told;
    vd::test::WaitWhileRunning([] { return false; }, 200);  // nothing of it runs later either
    EXPECT_EQ(target.remotes.size(), 1u);
}

TEST(ArgumentDispatch, command_lines_after_a_waiting_exit_are_refused_and_every_acknowledged_one_runs) {
    vd::test::GuiApp();
    ClosingTarget target;
    Instance instance(target, "ExitWaits");
    ASSERT_TRUE(instance.started);
    // A box is up: command lines wait behind it, "-exit" among them.
    std::vector<std::pair<std::string, LHandOffResult>> answers;
    std::string toldAfterExit;
    QMessageBox box(QMessageBox::Warning, "Vantrel Dictate", "The file cannot be opened.");
    QTimer::singleShot(0, [&] {
        for (const char* line : {"first", "-exit", "after-1", "after-2"}) {
            SecondStart start({"vd", line}, "ExitWaits");
            answers.emplace_back(line, start.Wait());
            if (std::string(line) == "after-1") toldAfterExit = start.told;
        }
        box.reject();
    });
    box.exec();
    EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return target.remotes.size() >= 2; }, 20000));
    const std::vector<std::pair<std::string, LHandOffResult>> expected = {
        {"first", LHandOffResult::kHandedOver},
        {"-exit", LHandOffResult::kHandedOver},
        {"after-1", LHandOffResult::kFailed},
        {"after-2", LHandOffResult::kFailed},
    };
    EXPECT_EQ(answers, expected);
    EXPECT_NE(toldAfterExit.find("closing"), std::string::npos) << toldAfterExit;
    // Every acknowledged line ran; none of the refused ones did.
    EXPECT_EQ(target.remotes, (std::vector<std::vector<std::string>>{{"first"}, {"-exit"}}));
}

TEST(ArgumentDispatch, the_queue_behind_a_box_is_bounded_and_a_start_past_it_is_told_so) {
    vd::test::GuiApp();
    // Short lines meet the count; lines of 128 full arguments meet the bytes.
    const std::string full(259, 'F');
    for (const bool fullLines : {false, true}) {
        SCOPED_TRACE(fullLines ? "full lines" : "short lines");
        RecordingTarget target;
        Instance instance(target, "Bound");
        ASSERT_TRUE(instance.started);
        std::atomic<size_t> acknowledged{0};
        std::atomic<bool> refused{false};
        std::string told;
        std::atomic<bool> ended{false};
        QMessageBox box(QMessageBox::Warning, "Vantrel Dictate", "The file cannot be opened.");
        std::thread sender([&] {
            // At most a line past the bound, or a few more.
            for (size_t n = 0; n < kLWaitingCommandLinesMax + 8 && !refused; ++n) {
                std::vector<std::string> args = {"vd", "line-" + std::to_string(n)};
                if (fullLines) args.resize(kLArgumentBlockSlots, full);
                std::vector<const char*> argv;
                for (const std::string& a : args)
                    argv.push_back(a.c_str());
                if (LSingleInstanceHandOff(static_cast<int>(argv.size()), argv.data(), "Bound") ==
                    LHandOffResult::kHandedOver) {
                    ++acknowledged;
                } else {
                    told = LFailureText();
                    refused = true;
                }
            }
            ended = true;
        });
        QTimer script;
        QObject::connect(&script, &QTimer::timeout, [&] {
            if (ended) box.reject();
        });
        script.start(20);
        box.exec();
        sender.join();
        EXPECT_TRUE(refused.load());
        EXPECT_NE(told.find("Too many command lines already wait"), std::string::npos) << told;
        if (fullLines) {
            EXPECT_LT(acknowledged.load(), kLWaitingCommandLinesMax);
            EXPECT_LE(acknowledged.load() * kLArgumentBlockSlots * full.size(), kLWaitingCommandLineBytesMax);
        } else {
            EXPECT_EQ(acknowledged.load(), kLWaitingCommandLinesMax);
        }
        // The box has gone: every acknowledged line runs, in order.
        EXPECT_TRUE(vd::test::WaitWhileRunning([&] { return target.remotes.size() >= acknowledged.load(); }, 60000));
        ASSERT_EQ(target.remotes.size(), acknowledged.load());
        for (size_t i = 0; i < target.remotes.size(); ++i)
            ASSERT_EQ(target.remotes[i][0], "line-" + std::to_string(i));
    }
}

}  // namespace
