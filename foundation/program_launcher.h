// The desktop services through which the program starts other programs and
// reaches the desktop: launch a program or application bundle and optionally
// wait until it has ended, run a program with administrator rights, look for
// running processes, open a web link, the sound settings or a folder, fetch
// a web page into memory, and hand an e-mail to the user's mail program.
//
// Every program starts with an argument vector found on PATH by the program
// itself (child_process.h); a command-line text is split into its words by
// LCommandLineParser and never given to a shell. Links go to `xdg-open` as one
// argument, and only http, https and mailto links are opened. Administrator
// rights are asked for through polkit's `pkexec`. The user's mail program is
// reached through `xdg-email`, which can only compose a message: it cannot be
// told to send it.
//
// Everything runs on its caller's thread; the operations that can wait take a
// task context and report through it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/child_process.h"
#include "foundation/result.h"

class LTaskContext;

// ---- Launching ------------------------------------------------------------------

struct LLaunchRequest {
    // The program (a path, a name found on PATH, or an application bundle
    // folder "<Name>.app") and its arguments, as one command line...
    std::string commandLine;
    // ...or as an argument vector, which is used instead when not empty.
    LArgv arguments;
    bool wait = false;
};

// First token of a command line (the text between leading double quotes, or
// up to the first blank), cut to 259 bytes, and the rest after it (assigned
// only when not empty; it keeps any leading blank). False for an empty line.
bool LSplitCommandLine(char* firstToken /* 260 */, std::string* rest, const char* commandLine);

// Starts the program. Not waiting: 0 once it started. Waiting: waits up to
// two hours for a plain program; an application bundle's program is waited
// for without limit, then any process still running from the bundle is
// watched until it ends. 0 done, 1 cancelled, 2 failed (with a message to the
// task: "%s doesn't exist", "Failed to get bundle identifier for application
// \"%s\"", or why the program could not run).
LResult LLaunchApplication(LTaskContext* task, const LLaunchRequest& request);
LResult LLaunchApplicationAndWait(LTaskContext* task, const char* commandLine);
LResult LLaunchApplicationAndWait(LTaskContext* task, const LArgv& arguments);

// The first process (not this one) whose program lies in the application
// bundle: its program file is "<bundlePath>/Contents/MacOS/<name>". False
// with pid 0 when there is none or the task is cancelled (asked once, first).
bool LFindProcessByBundlePath(LTaskContext* task, pid_t* pid, const char* bundlePath);

// True when a process's command name (at most 15 characters on this system)
// equals the name exactly.
bool LIsProcessRunning(const char* name);

// The program's full path: a path beginning with '/' unchanged, otherwise the
// name looked up on PATH. False when not found.
bool LResolveToolPath(const char* tool, char* out /* 260 */);

// Runs a command line (the tool and its arguments, split by
// LCommandLineParser) with administrator rights through pkexec and waits for
// it. With echo, the tool's output is copied to standard output. 0 it ran
// (exitStatus holds its exit code), 1 the user dismissed the password
// question, 2 failed with what the user is told recorded: pkexec missing, no
// polkit agent to ask, rights refused, tool not found.
LResult LRunElevatedCommand(const char* commandLine, bool echo, int* exitStatus = nullptr);
LResult LRunElevatedArgv(const LArgv& arguments, bool echo, int* exitStatus = nullptr);

// ---- Desktop and web --------------------------------------------------------------

// Opens a link in the user's browser or mail program: a text without "://"
// that is not a "mailto:" link gets "http://" in front; then only http,
// https and mailto links of at most 2084 bytes without control characters are
// handed to xdg-open. True when xdg-open was started (nothing is shown on
// failure).
bool LOpenUrlInBrowser(const char* text);

// Opens the desktop's sound settings (the first of pavucontrol, GNOME's or
// KDE's settings found); nothing when none is installed.
void LOpenSoundPreferences();
// Whether one of those programs is installed.
bool LHasSoundPreferences();

// Shows the folder of the path in the file manager: a folder itself, a
// file's folder otherwise. Only absolute paths; failures are silent.
void LRevealInFinder(const char* path);

// The web client the network layer installs at start-up: GET of the address
// into the buffer (whole reply, header included, NUL-terminated); 0, 1, 2.
using LHttpGetFn = LResult (*)(LTaskContext* task, const char* url, char* buffer, std::size_t size, uint32_t timeoutMs);
void LSetHttpGetter(LHttpGetFn getter);
// Fetches through the installed web client; without one, 2 with an empty
// buffer and a message.
LResult LHttpGetToBuffer(LTaskContext* task, const char* url, char* buffer, std::size_t size, uint32_t timeoutMs);

// The kernel's version numbers, read once ("6.1.0" gives 6 and 1).
void LGetSystemVersion(int* major, int* minor);
// The behaviours chosen for recent systems apply on every system this
// program runs on: always true.
bool LIsSystemVersionAtLeast1015();

// ---- Scripts and the mail program ---------------------------------------------------

// There are no AppleScript scripts on this system: 2 (source), -1 (read
// checkbox), nothing (set checkbox).
LResult LRunAppleScriptSource(const char* source);
int LGetKeyboardCheckbox();
void LSetKeyboardCheckbox();

// Hands an e-mail to the user's mail program (xdg-email) to compose, with
// every attachment. The checks and their messages: "Subject must not be
// empty", "The attachment \"%s\" does not exist", "Email address must not be
// empty" (with attachments), "Email address must not be empty when we are
// using the send action". The mail program cannot be told to send: with the
// send flag the message is composed and the result is 2 with a message
// asking the user to send it there, so nothing is taken for sent that was
// not. 0 composed, 1 cancelled, 2 failed; messages go to the task.
LResult LSendEmailWithMailApp(LTaskContext* task, const char* address, const char* subject, const char* body,
                              const char* const* attachments, int attachmentCount, bool send);
