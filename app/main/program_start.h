// The program's start: what main runs.
//
// The process is prepared first (thread name, umask 077, the command line
// with a "-psn" second argument left out, the locale, at least 4096 open
// files). "-exe <command>" runs a worker command and ends; "-elevated" ends
// at once; "-version" prints the version. Any other start either becomes the
// instance (it takes the instance lock) or hands its command line to the
// running instance and ends with 0. The instance builds its start-up tables
// and hooks (LInitStaticTables), clears a killed run's temporary files, makes
// the Qt application, opens the instance socket, looks at what the last run
// left (LCrashCheckAtStart) and runs until it is told to quit; SIGINT and
// SIGTERM quit normally. A clean end removes the run marker.
//
// Main thread only.
#pragma once

#include <functional>

// Sets the process locale once from the system's locale name (Qt's, cut at
// 5 characters: "de_DE"), in its UTF-8 form where the system has that, else
// from the environment. Answers setlocale(category, null) of the first call
// on every call.
const char* LInitLocale(int category);

// Runs the program; the process's exit code.
int LProgramMain(int argc, char** argv, const char* version);

// Tests: runs once the instance's event loop has started.
void LSetProgramStartedHookForTesting(std::function<void()> hook);
