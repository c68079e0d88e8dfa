// The program's start: what main runs.
//
// The process is prepared first (thread name, umask 077, the command line
// with a "-psn" second argument left out, the locale, at least 4096 open
// files). "-exe <command>" runs a worker command and ends; "-elevated" ends
// at once; "-version" opening the line (the start's own switches aside)
// prints the version and runs nothing; as a verb's value it is that value.
// A command line with a switch the program does not know (no verb, none of
// the start's own, none Qt takes) is refused, naming it, with 1, and never
// handed over. Any other start either becomes the instance (it takes the
// instance lock) or hands its command line to the running instance and ends
// with 0: each file to load named by its full path, resolved in this start's
// working folder, and a line with a file this start cannot read, or one
// that is no regular file (a pipe, a device), refused, naming it, with 1.
// Without a display the instance says so and ends with 1. Otherwise it
// builds its start-up tables and hooks (LInitStaticTables), clears a killed
// run's temporary files, makes the Qt application and hands over to the
// application delegate (app_delegate.h), which sets up and shows the main
// window; the program runs until the main window's close sequence has
// ended it. SIGINT
// and SIGTERM run that close sequence; the session's logout marks a system
// shutdown. A clean end removes the run marker.
//
// Main thread only.
#pragma once

#include <functional>

// Sets the process locale once from the system's locale name (Qt's, cut at
// 5 characters: "de_DE"), in its UTF-8 form where the system has that, else
// from the environment. Answers setlocale(category, null) of the first call
// on every call.
const char* LInitLocale(int category);

// A display to open windows on: QT_QPA_PLATFORM (offscreen, say), DISPLAY
// or WAYLAND_DISPLAY is set.
bool LDisplayAvailable();

// Runs the program; the process's exit code.
int LProgramMain(int argc, char** argv, const char* version);

// Tests: runs once the instance's event loop has started.
void LSetProgramStartedHookForTesting(std::function<void()> hook);
