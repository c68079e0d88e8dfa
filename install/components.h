// Install-on-demand components: the encoder, decoder and helper programs and
// files the program uses but does not contain, found, checked or refused in
// one place.
//
// Most components are programs of the system's packages found on PATH: the
// MP3 encoder "mp3el4" is `lame`, "infozip" is `unzip`, "ffmpeg N" and the
// decoder components are `ffmpeg`. Such a component is never downloaded: when
// its program is missing the request fails with a message naming the Debian
// package that holds it. Any other component is a file in the user's private
// components folder ("Korvane Software/Components" below $XDG_DATA_HOME,
// mode 0700). When it is missing it is downloaded as a zip archive, only over
// https with a verified certificate, and unpacked only when the archive's
// SHA-256 is listed in "components.sha256" among the program's resources;
// anything else is refused with a message and leaves nothing behind. Its
// version is then recorded in the shared settings ("ComponentVersions").
//
// Downloads are serialised between processes by a System V semaphore taken
// with undo (a process that dies gives it back), and the check for an
// installed component is repeated once it is held.
//
// The task routines run on their caller's thread (a worker behind a progress
// dialog, or start-up code) and report through its task context: 0 done,
// 1 cancelled, 2 failed. LComponentInstallWithProgress shows its dialog and
// messages on the main thread whichever thread asks.
#pragma once

#include <string>

#include "foundation/result.h"

class LTaskContext;

// The user's components folder, made (mode 0700) when missing. False when it
// could not be made.
bool LGetComponentsFolder(char* out /* 260 */);

// True when the component is installed; out gets its program's or file's
// path. A file built for a big-endian processor counts as missing and is
// deleted.
bool LComponentIsInstalled(const char* name, char* outPath /* 260 */);

// The system program and the Debian package that stand in for the component
// (both null when the component is not served by the system).
struct LSystemComponent {
    const char* program = nullptr;
    const char* package = nullptr;
};
LSystemComponent LComponentSystemProgram(const char* name);

// The message for a system component whose program is missing.
std::string LMissingComponentText(const char* name);

// Takes the lock, installs the component when it is missing (status line 0
// "Download install-on-demand", line 1 the name) and gives the lock back.
LResult LComponentInstall(LTaskContext& task, const char* name, char* outPath /* 260 */);
// The same on the caller's task context, true when the component is there.
bool LComponentInstallQuiet(LTaskContext& task, const char* name, char* outPath /* 260 */);
// True at once when installed; otherwise runs LComponentInstall behind the
// modal progress dialog "Install-on-Demand" over the window (a message box
// for a missing system program). Without a running application the install
// runs without a dialog and its messages go to the debug log.
bool LComponentInstallWithProgress(const char* name, char* outPath /* 260 */, void* parentWindow);

// Downloads the archive from the address (https only) into a fresh private
// folder, checks its SHA-256 against the shipped list and unpacks it there;
// then moves the unpacked entry "<name>" into the components folder. Used by
// LComponentInstall for each server in turn.
LResult LComponentDownloadAndInstall(LTaskContext& task, const char* name, const char* url);

// Installs the components the program ships in its resources folder
// ("components": folders copied, zip archives unpacked, other files copied;
// names beginning with "." or "__MACOSX" skipped; a trailing "i" of the name
// dropped) and prepares the components folder. For start-up, before any
// window exists. Returns how many were installed.
int LInstallShippedComponents();

// Removes what a download or an installation killed midway left in the
// components folder: its work folders and the temporaries of whole-file
// writes, once unchanged for more than a minute, and only while no other
// process holds the download lock. Start-up calls it with its sweep of the
// other folders; returns how many went.
int LRemoveStaleComponentWork();

// Puts LComponentInstallWithProgress in place as the installer the
// dictation library asks for components (LSetComponentInstaller), and the
// related-program services of the backup. Start-up calls it once.
void LInstallComponentHooks();

// Where the shipped checksums and components are looked for; tests point
// these at their own files (empty: the resources folder's).
void LSetComponentChecksumListPath(const char* path);
void LSetShippedComponentsFolder(const char* path);
