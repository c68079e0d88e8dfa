// Scheduled launches with a stub systemctl first on PATH that records its
// arguments: the unit files pass systemd-analyze verify, their OnCalendar
// lines elapse next at the local time systemd-analyze calendar computes, and
// unscheduling stops the timer and removes both files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/launch_schedule/launch_schedule.h"
#include "tests/support/test_support.h"

namespace {

using vd::test::ReadFileBytes;
using vd::test::RunTool;

// Each test adds the schedule's name to this prefix, so schedule "Daily" is expected as kLabel +
// "Daily" with ".timer" and ".service" in LScheduleUnitFolder().
constexpr char kLabel[] = "com.korvanesoftware.vantreldictate.schedule.";

class LaunchSchedule : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = vd::test::MakeTempDir("schedule");
        m_log = m_dir + "/calls.txt";
        // One line a call, its arguments separated by tabs. "is-enabled"
        // answers as STUB_ENABLED says; STUB_FAIL fails like a session
        // without a user manager.
        const std::string stub = m_dir + "/systemctl";
        // The stub logs each argument followed by a tab, then a line feed, so "systemctl --user
        // daemon-reload" becomes the line "--user\tdaemon-reload\t". With STUB_FAIL set it prints
        // a bus error and exits 1. With "is-enabled" as its second argument it exits 1 unless
        // STUB_ENABLED is set. Otherwise it exits 0.
        ASSERT_TRUE(vd::test::WriteFileBytes(
            stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\t' \"$a\"; done >> \"$STUB_LOG\"\necho >> \"$STUB_LOG\"\n"
                  "if [ -n \"$STUB_FAIL\" ]; then echo 'Failed to connect to bus: No medium found' >&2; exit 1; fi\n"
                  "if [ \"$2\" = is-enabled ] && [ -z \"$STUB_ENABLED\" ]; then exit 1; fi\nexit 0\n"));
        // The stub only runs in place of the real systemctl if it is executable.
        ASSERT_EQ(chmod(stub.c_str(), 0700), 0);
        // Saved so that TearDown can put the original search path back for the next test.
        m_path = std::getenv("PATH");
        setenv("PATH", (m_dir + ":" + m_path).c_str(), 1);
        setenv("STUB_LOG", m_log.c_str(), 1);
        // The environment is process-wide, so settings left by an earlier test are cleared here.
        unsetenv("STUB_FAIL");
        unsetenv("STUB_ENABLED");
        // A zone with summer time, so local and universal time differ.
        setenv("TZ", "Europe/Berlin", 1);
        // localtime_r need not read TZ itself, so tzset makes the new zone reach localtime_r and
        // mktime.
        tzset();
    }
    void TearDown() override {
        setenv("PATH", m_path.c_str(), 1);
        unsetenv("TZ");
        tzset();
    }

    // Splits the log into one string per call. An empty log gives no calls.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        const std::string all = ReadFileBytes(m_log);
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find('\n', start);
            calls.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return calls;
    }

    std::string m_dir, m_log, m_path;
};

// Searches for "\nkey=", so the key must start a line after the first. For "\nOnCalendar=daily\n"
// and the 10-letter key, start is at + 12 and the value is "daily". If no line feed follows, the
// value runs to the end of the text. A missing key gives "".
std::string LineValue(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

// Formats a time in the TZ set by SetUp, in the same layout as the time on systemd-analyze's "Next
// elapse:" line.
std::string LocalText(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a %Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The first local 09:30 after now on a day the predicate accepts.
std::time_t NextHalfPastNine(bool (*dayFits)(int weekday)) {
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    localtime_r(&now, &day);
    // Eight candidates cover today, in case 09:30 has not passed yet, plus a full week, so any
    // non-empty set of weekdays finds a day. mktime normalizes a tm_mday past the end of the
    // month.
    for (int ahead = 0; ahead < 8; ++ahead) {
        std::tm candidate = day;
        candidate.tm_mday += ahead;
        candidate.tm_hour = 9;
        candidate.tm_min = 30;
        candidate.tm_sec = 0;
        // -1 lets mktime decide whether summer time applies on that date, so the candidate stays
        // local 09:30 even across a change.
        candidate.tm_isdst = -1;
        const std::time_t at = std::mktime(&candidate);
        // at > now skips today's 09:30 once it has passed.
        if (at > now && dayFits(candidate.tm_wday)) return at;
    }
    // 0 means no day in the next week fits.
    return 0;
}

TEST_F(LaunchSchedule, units_elapse_at_the_local_times_systemd_computes) {
    VD_REQUIRE_TOOLS("systemd-analyze");
    const std::time_t now = std::time(nullptr);
    std::tm once{};
    localtime_r(&now, &once);
    // 15 March next year, 09:30.
    once.tm_year += 1;
    // tm_mon counts from 0, so 2 is March.
    once.tm_mon = 2;
    once.tm_mday = 15;
    once.tm_hour = 9;
    once.tm_min = 30;
    once.tm_sec = 0;
    once.tm_isdst = -1;
    const std::time_t onceTime = std::mktime(&once);

    struct Case {
        const char* name;
        LScheduleRecord record;
        std::time_t expected;
    };
    // Weekly sets bits 1 and 5, and the expected days are tm_wday 1 and 5, which are Monday and
    // Friday counting Sunday as 0.
    const Case cases[] = {
        {"Daily", {1, 0, 0}, NextHalfPastNine([](int) { return true; })},
        {"Weekly", {0, 1, (1 << 1) | (1 << 5)}, NextHalfPastNine([](int d) { return d == 1 || d == 5; })},
        {"Once", {0, 0, 0}, onceTime},
    };
    const std::string program = "/bin/true";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        // onceTime is passed to every case. Only "Once" expects it as the next elapse, but Daily
        // and Weekly are also expected to elapse at its 09:30.
        ASSERT_TRUE(LScheduleLaunch(c.record, c.name, program.c_str(), "-survey", onceTime, &message)) << message;
        const std::string base = LScheduleUnitFolder() + "/" + kLabel + c.name;
        struct stat info {};
        ASSERT_EQ(stat((base + ".timer").c_str(), &info), 0);
        // The timer file must be readable and writable by its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // Both units are checked together. On a failure, err holds systemd-analyze's reasons.
        const vd::test::ToolResult verify = RunTool({"systemd-analyze", "verify", base + ".timer", base + ".service"});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;

        const std::string timer = ReadFileBytes(base + ".timer");
        const std::string calendar = LineValue(timer, "OnCalendar");
        const vd::test::ToolResult analysed = RunTool({"systemd-analyze", "calendar", calendar});
        ASSERT_EQ(analysed.exitCode, 0) << calendar << ": " << analysed.err;
        // The elapse is compared in local time. An OnCalendar line written in universal time would
        // be off by one or two hours in this zone.
        EXPECT_NE(analysed.out.find("Next elapse: " + LocalText(c.expected)), std::string::npos) << calendar << "\n"
                                                                                                 << analysed.out;
        EXPECT_EQ(LineValue(ReadFileBytes(base + ".service"), "ExecStart"),
                  "\"" + program + "\" -scheduled_launch \"-survey\"");
    }
    // The log holds the calls of all three cases. Only the last three are checked, and they come
    // from the last case, "Once".
    const std::string timerUnit = std::string(kLabel) + "Once.timer";
    const std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3], "--user\tdaemon-reload\t");
    EXPECT_EQ(calls[calls.size() - 2], "--user\tenable\t" + timerUnit + "\t");
    EXPECT_EQ(calls[calls.size() - 1], "--user\trestart\t" + timerUnit + "\t");
}

TEST_F(LaunchSchedule, unscheduling_stops_a_known_timer_and_removes_both_files) {
    std::string message;
    ASSERT_TRUE(LScheduleLaunch({1, 0, 0}, "LikeSurvey", "/bin/true", nullptr, std::time(nullptr), &message));
    const std::string base = LScheduleUnitFolder() + "/" + kLabel + "LikeSurvey";
    ASSERT_EQ(access((base + ".service").c_str(), F_OK), 0);

    // The log is emptied so that only the calls made while unscheduling are compared.
    vd::test::WriteFileBytes(m_log, "");
    // is-enabled now succeeds, so the timer counts as known and is expected to be disabled with
    // --now.
    setenv("STUB_ENABLED", "1", 1);
    ASSERT_TRUE(LUnscheduleLaunch("LikeSurvey", &message)) << message;
    EXPECT_NE(access((base + ".service").c_str(), F_OK), 0);
    EXPECT_NE(access((base + ".timer").c_str(), F_OK), 0);
    const std::string timerUnit = std::string(kLabel) + "LikeSurvey.timer";
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"--user\tis-enabled\t--quiet\t" + timerUnit + "\t",
                                        "--user\tdisable\t--now\t" + timerUnit + "\t", "--user\tdaemon-reload\t"}));

    // A timer the manager does not know is only deleted.
    ASSERT_TRUE(LScheduleLaunch({1, 0, 0}, "LikeSurvey", "/bin/true", nullptr, std::time(nullptr), &message));
    vd::test::WriteFileBytes(m_log, "");
    // is-enabled now exits 1, so only the file removal and daemon-reload are expected.
    unsetenv("STUB_ENABLED");
    ASSERT_TRUE(LUnscheduleLaunch("LikeSurvey", &message)) << message;
    EXPECT_NE(access((base + ".timer").c_str(), F_OK), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"--user\tis-enabled\t--quiet\t" + timerUnit + "\t",
                                                 "--user\tdaemon-reload\t"}));
}

TEST_F(LaunchSchedule, names_and_arguments_cannot_change_what_runs) {
    std::string message;
    // Quotes, spaces, specifiers and variables stay one literal word each.
    const std::string tricky = "a \"b\" $HOME %h \\n";
    ASSERT_TRUE(LScheduleLaunch({1, 0, 0}, "../x y", "/bin/true", tricky.c_str(), 0, &message)) << message;
    // '.', '/' and ' ' each become '_', so "../x y" gives "___x_y".
    const std::string base = LScheduleUnitFolder() + "/" + kLabel + "___x_y";
    const std::string exec = LineValue(ReadFileBytes(base + ".service"), "ExecStart");
    // Quotes and backslashes are escaped, '$' is doubled to "$$" and '%' to "%%", so systemd
    // expands neither the variable nor the specifier.
    EXPECT_EQ(exec, "\"/bin/true\" -scheduled_launch \"a \\\"b\\\" $$HOME %%h \\\\n\"");
    if (vd::test::ToolsPresentOrFailInCi({"systemd-analyze"})) {
        const vd::test::ToolResult verify = RunTool({"systemd-analyze", "verify", base + ".timer", base + ".service"});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
    }

    // A line feed in the argument is refused, and the message names the control character.
    EXPECT_FALSE(LScheduleLaunch({1, 0, 0}, "x", "/bin/true", "line\nbreak", 0, &message));
    EXPECT_NE(message.find("control character"), std::string::npos);
    // Both an empty name and a relative program path are refused.
    EXPECT_FALSE(LScheduleLaunch({1, 0, 0}, "", "/bin/true", nullptr, 0, &message));
    EXPECT_FALSE(LScheduleLaunch({1, 0, 0}, "x", "relative/vd", nullptr, 0, &message));
}

TEST_F(LaunchSchedule, without_a_user_manager_scheduling_fails_with_its_reason) {
    // With this set, every systemctl call fails. The message must carry both the stub's error text
    // and the schedule's name.
    setenv("STUB_FAIL", "1", 1);
    std::string message;
    EXPECT_FALSE(LScheduleLaunch({1, 0, 0}, "LikeSurvey", "/bin/true", nullptr, 0, &message));
    EXPECT_NE(message.find("Failed to connect to bus: No medium found"), std::string::npos) << message;
    EXPECT_NE(message.find("LikeSurvey"), std::string::npos) << message;
}

TEST_F(LaunchSchedule, a_weekly_schedule_without_days_removes_the_schedule) {
    std::string message;
    ASSERT_TRUE(LScheduleLaunch({1, 0, 0}, "Weekly", "/bin/true", nullptr, 0, &message));
    // Weekly with no day bits still succeeds, and the timer from the call before it is expected to
    // be gone.
    ASSERT_TRUE(LScheduleLaunch({0, 1, 0}, "Weekly", "/bin/true", nullptr, 0, &message)) << message;
    EXPECT_NE(access((LScheduleUnitFolder() + "/" + kLabel + "Weekly.timer").c_str(), F_OK), 0);
}

}  // namespace
