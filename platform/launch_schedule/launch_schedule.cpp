/*
 * Writes a systemd user service and timer pair that starts the program at a chosen time (daily, on
 * chosen weekdays, or once), and removes them again. LScheduleLaunch turns the name into a label
 * and the record and time into an OnCalendar expression. It quotes the command into an ExecStart
 * line and writes both unit files under the user's systemd folder. It then runs systemctl --user
 * daemon-reload, enable and restart in that order, stopping at the first failure.
 * LUnscheduleLaunch disables an enabled timer, deletes both files, and reloads only when something
 * was deleted.
 */
#include "platform/launch_schedule/launch_schedule.h"

#include "platform/private_files/private_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Passed to posix_spawnp, so systemctl runs with this process's environment.
extern char** environ;

namespace {

constexpr char kLabelPrefix[] = "com.korvanesoftware.vantreldictate.schedule.";
// Keeps "<label>.service" within systemd's 255 bytes of a unit name.
constexpr std::size_t kMaxScheduleName = 200;

void SetMessage(std::string* message, const std::string& text) {
    if (message) *message = text;
}

std::string SystemText(int error) {
    return std::strerror(error);
}

// Runs systemctl --user with the arguments; false with what it wrote to
// standard error (or why it could not run) in error.
bool RunSystemctl(const std::vector<std::string>& arguments, std::string& error) {
    std::vector<std::string> argv = {"systemctl", "--user"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers point into the strings of argv, so argv must stay unchanged until the spawn
    // is done.
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);

    int errPipe[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The adddup2 copy on descriptor 2 carries no
    // such flag, so it is the only write end systemctl keeps.
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        error = "no pipe: " + SystemText(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end here so that read returns 0 once the child exits; if this end
    // stayed open, the loop below would block forever.
    close(errPipe[1]);
    if (spawned != 0) {
        close(errPipe[0]);
        error = spawned == ENOENT ? "systemctl was not found" : "systemctl could not start: " + SystemText(spawned);
        return false;
    }
    std::string text;
    char buffer[512];
    ssize_t got;
    // Reads until end of file even after the cap, so the child never stalls on a full pipe. Only
    // about the first 4096 bytes (at most 511 more) are kept, and EINTR just retries.
    while ((got = read(errPipe[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0 && text.size() < 4096) text.append(buffer, static_cast<std::size_t>(got));
    close(errPipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // A child ended by a signal is not WIFEXITED and is reported as status -1.
    error = text.empty() ? "systemctl ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                         : text;
    return false;
}

// One word of an Exec line: double-quoted, with the characters systemd
// would read otherwise escaped ('\' and '"'), specifiers ('%') and variables
// ('$') doubled. false for a control character, which no unit line can hold.
bool QuoteExecWord(const std::string& word, std::string& out) {
    // For example, a%b"c becomes "a%%b\"c".
    if (vd::files::HasControlCharacter(word)) return false;
    out += '"';
    for (char ch : word) {
        if (ch == '\\' || ch == '"') out += '\\';
        if (ch == '%' || ch == '$') out += ch;
        out += ch;
    }
    out += '"';
    return true;
}

// A unit's Description: the schedule name with what systemd would expand
// doubled and anything unprintable dropped.
std::string DescriptionText(const char* name) {
    std::string text = "Vantrel Dictate scheduled launch ";
    for (const char* p = name; *p; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        // Control bytes and backslashes are dropped and '%' is doubled; for example, 50% off is
        // written as 50%% off.
        if (byte < 0x20 || byte == 0x7F || *p == '\\') continue;
        if (*p == '%') text += '%';
        text += *p;
    }
    return text;
}

// The index is both the tm_wday day number and the bit of weekdayMask, so bit 0 is Sunday.
constexpr const char* kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace

std::string LScheduleUnitFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored. If HOME is unset, the folder becomes
    // /.config/systemd/user.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/systemd/user";
}

std::string LScheduleLabel(const char* name) {
    // A null, empty or over-200-byte name gives "", which both callers turn into an error. Any
    // byte other than letters, digits, '-' and '_' becomes '_', so "my plan!" ends in "my_plan_",
    // and "a b" and "a_b" share one label.
    if (!name || !*name || std::strlen(name) > kMaxScheduleName) return {};
    std::string label = kLabelPrefix;
    for (const char* p = name; *p; ++p) {
        const char ch = *p;
        const bool plain =
            (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        label += plain ? ch : '_';
    }
    return label;
}

std::string LScheduleCalendar(const LScheduleRecord& record, std::time_t when) {
    std::tm local{};
    // Hour and minute come from local time, and seconds are always 00.
    localtime_r(&when, &local);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:00", local.tm_hour, local.tm_min);
    // daily is checked first, so a record with both daily and weekly set runs every day. For
    // example, 07:05 gives "*-*-* 07:05:00".
    if (record.daily) return std::string("*-*-* ") + time;
    if (record.weekly) {
        std::string days;
        for (int day = 0; day < 7; ++day) {
            if (!(record.weekdayMask & (1 << day))) continue;
            if (!days.empty()) days += ',';
            days += kWeekdayNames[day];
        }
        // A weekly record with no day bits gives "", and LScheduleLaunch takes that to mean
        // unscheduling. For example, bits 1 and 5 give "Mon,Fri *-*-* 07:05:00".
        if (days.empty()) return {};
        return days + " *-*-* " + time;
    }
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A one-off launch gives "YYYY-MM-DD HH:MM:00" for the local date of when.
    return date + std::string(time);
}

bool LScheduleLaunch(const LScheduleRecord& record, const char* name, const char* programPath,
                     const char* extraArgument, std::time_t when, std::string* message) {
    const std::string label = LScheduleLabel(name);
    if (label.empty()) {
        SetMessage(message, "A scheduled launch needs a name of at most 200 characters.");
        return false;
    }
    if (!programPath || programPath[0] != '/') {
        SetMessage(message, "A scheduled launch needs the program's full path.");
        return false;
    }
    const std::string calendar = LScheduleCalendar(record, when);
    // With no day to run on, any existing units of this name are removed instead, and that result
    // is returned.
    if (calendar.empty()) return LUnscheduleLaunch(name, message);

    std::string exec;
    bool quoted = QuoteExecWord(programPath, exec);
    exec += " -scheduled_launch";
    if (extraArgument && *extraArgument) {
        exec += ' ';
        // Once quoting fails, the && stops further quoting, and the control-character message
        // below is reported.
        quoted = quoted && QuoteExecWord(extraArgument, exec);
    }
    if (!quoted) {
        SetMessage(message, "The scheduled launch \"" + label + "\" cannot hold a control character in its command.");
        return false;
    }
    const std::string description = DescriptionText(name);
    const std::string service =
        "[Unit]\nDescription=" + description + "\n\n[Service]\nType=simple\nExecStart=" + exec + "\n";
    const std::string timer = "[Unit]\nDescription=" + description + "\n\n[Timer]\nOnCalendar=" + calendar +
                              "\nUnit=" + label + ".service\n\n[Install]\nWantedBy=timers.target\n";

    const std::string folder = LScheduleUnitFolder();
    std::string error;
    // The folder is made first; the service file is written before the timer that names it. The
    // first failure leaves its text in error.
    if (!vd::files::MakePrivateFolders(folder, error) ||
        !vd::files::WritePrivateFile(folder + "/" + label + ".service", service, error) ||
        !vd::files::WritePrivateFile(folder + "/" + label + ".timer", timer, error)) {
        SetMessage(message, error);
        return false;
    }
    const std::string timerUnit = label + ".timer";
    // daemon-reload makes the manager read the rewritten files. restart, rather than start,
    // restarts a timer that is already active so the new file takes effect.
    const std::vector<std::vector<std::string>> calls = {
        {"daemon-reload"}, {"enable", timerUnit}, {"restart", timerUnit}};
    for (const auto& call : calls) {
        if (!RunSystemctl(call, error)) {
            SetMessage(message, "The scheduled launch \"" + label + "\" could not be started (systemctl --user " +
                                    call[0] + "): " + error);
            return false;
        }
    }
    return true;
}

bool LUnscheduleLaunch(const char* name, std::string* message) {
    const std::string label = LScheduleLabel(name);
    if (label.empty()) {
        SetMessage(message, "A scheduled launch needs a name of at most 200 characters.");
        return false;
    }
    const std::string folder = LScheduleUnitFolder();
    const std::string timerUnit = label + ".timer";
    std::string error;
    // A timer the manager does not know (or no manager at all) needs no stop.
    if (RunSystemctl({"is-enabled", "--quiet", timerUnit}, error)) RunSystemctl({"disable", "--now", timerUnit}, error);
    bool removed = false;
    bool ok = true;
    for (const char* suffix : {".timer", ".service"}) {
        const std::string path = folder + "/" + label + suffix;
        // A file that is already gone counts as removed. Both files are tried even after one
        // fails, and any failure is reported through message.
        if (unlink(path.c_str()) == 0) {
            removed = true;
        } else if (errno != ENOENT) {
            SetMessage(message, "Cannot delete \"" + path + "\": " + SystemText(errno));
            ok = false;
        }
    }
    // The reload result is ignored; the return value reflects only whether the files could be
    // deleted.
    if (removed) RunSystemctl({"daemon-reload"}, error);
    return ok;
}
