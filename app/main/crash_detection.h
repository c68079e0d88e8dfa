// Crash detection of the program: the run marker that a crash, a killed hang
// or a power loss leaves behind, the crash record that a fatal signal leaves,
// the questions about both at the next start, and the quit pipe through which
// SIGINT and SIGTERM end the program normally.
//
// LInstallProcessSignalHandlers runs once on the main thread at start-up,
// before any other thread exists. The handlers do only async-signal-safe
// work: a fatal signal (SIGQUIT, SIGILL, SIGFPE, SIGSEGV, SIGBUS) writes the
// crash record (signal, thread, phase) into a file whose path was prepared
// beforehand and ends the process by the signal's default action; SIGINT and
// SIGTERM write one byte into the quit pipe, which LConnectQuitPipe (main
// thread, once the Qt application exists) turns into a normal quit.
//
// The run marker "_vantrel_rl_<user>" in the caches folder holds the start
// time of the run that made it (seconds of the wall clock, milliseconds since
// boot) and stays locked (flock) by that run while it lives. The instance
// calls LCrashCheckAtStart on the main thread: it reads what the last run
// left, asks at most once, and makes this run's marker. A clean end removes
// the marker (LCrashRemoveRunMarker, also at process exit).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Installs the signal dispositions: SIGPIPE ignored, the crash handler and
// the quit handler. Prepares the crash record's path first. Main thread,
// once.
void LInstallProcessSignalHandlers();

// True once SIGINT or SIGTERM has arrived (any thread).
bool LQuitRequested();

// Makes a byte in the quit pipe quit the Qt application. Main thread, after
// the application exists.
void LConnectQuitPipe();
// The same with the program's own quit (the main window's close sequence)
// instead; it runs on the main thread for every byte batch that arrives.
void LConnectQuitPipe(std::function<void()> quit);

// The paths of the run marker and the crash record (260 bytes each); false
// when the caches folder cannot be found.
bool LRunMarkerPath(char* path);
bool LCrashRecordPath(char* path);

// What a previous run left, as read at start-up.
struct LCrashRecord {
    int signal = 0;
    std::string thread;  // name, label and phase of the thread that failed
};

// Reads and removes the crash record; false when there is none (a record that
// cannot be read is removed too and named in the debug log).
bool LTakeCrashRecord(LCrashRecord* record);

// The crash signature "SIGNAL<n>-<platform>-UnknownModule-<thread>".
std::string LCrashBuildSignature(const LCrashRecord& record);

// The answer of LCrashCheckAtStart.
enum class LCrashCheckResult {
    kNothing,      // a clean last run, a reboot since, or another instance holds the marker
    kAskedCrash,   // a fatal signal ended the last run; the report was offered
    kAskedMarker,  // the last run did not end normally; the user was asked
};

// Main thread, once the instance starts its window: looks at what the last
// run left and asks about it at most once, then makes this run's marker and
// keeps it locked (not when another running instance holds it).
LCrashCheckResult LCrashCheckAtStart();

// Clean quit: closes and deletes this run's marker. Also run at process exit.
void LCrashRemoveRunMarker();

// The last crash report ("RDF"/"Time", "ID", "Thread") as one parameter
// value of the help and bug pages: "id=<ID>&th=<Thread>&cs=" with both
// values escaped, then escaped as a whole once more; "" when "RDF"/"Time" is
// 0. At most 259 characters.
std::string LCrashBuildReportQuery();

// The bug page with the query of a hang or an abnormal end, and of a crash
// with its signature; opened in the browser.
std::string LCrashHangReportUrl();
std::string LCrashSignalReportUrl(const std::string& signature);
