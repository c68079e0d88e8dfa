// The working data folder and its three working folders: "Current" (the
// dictations being worked on), "Send" (sent and queued ones; the user sees it
// as the Sent folder) and "Logs" (sent logs).
//
// The working data folder is the setting "Settings"/"WorkingDataFolder",
// by default the user's Documents folder joined with "Vantrel". A folder that
// cannot be made is replaced by the default and the replaced flag is set for
// the main window to tell the user. The folder used is written back to
// "Settings"/"WorkingDataFolder" and "Settings"/"WorkingDataFolderPrevious".
//
// The set-up runs once, at the first call of any getter (or of
// LSetUpWorkingFolders, which the program calls at start-up), not in a static
// initialiser: a static initialiser would run before the program (or a test)
// has set up its environment and would make folders in the wrong home.
// The paths never change afterwards while the program runs. Thread-safe.
//
// The set-up also installs the INI cache's creation check
// (LIniSetCreateCheck): a dictation's key/value file ("<n>.dat") in the
// Current or Send folder is made only beside its record ("<n>.ddf"), so a
// write meant for a dictation that has moved on never leaves a file of its
// name behind (it is named in the debug log instead).
#pragma once

// Sets up the folders when that has not been done yet.
void LSetUpWorkingFolders();

const char* LGetWorkingDataFolder();
const char* LGetCurrentFolder();
const char* LGetSendFolder();
const char* LGetLogsFolder();
// True when the stored working data folder could not be made and the default
// was used instead.
bool LWorkingDataFolderWasReplaced();

// True when the folder is one of the program's own folders or lies inside
// one: the working data folder, the program data folder and the audio store.
// Links are followed; a folder that does not exist is not the program's.
// Nothing the program reads in from outside comes from these folders.
bool LIsInProgramFolders(const char* folder);

// Removes the temporary files that a killed process of the program left in
// the folders it writes (see LRemoveStaleTemporaries): the working data
// folder and its working folders (the outbox lives in "Send"), the program
// data folder with its "Current" and "Shared" subfolders, the settings
// folder, the caches folder (with the work folders left there) and the audio
// store. Start-up calls it once, as the instance, after the working folders
// are set up; it returns how many files and work folders went.
int LRemoveStaleTemporariesAtStart();

// Runs the set-up again from the current settings (tests only: the paths are
// otherwise fixed for the life of the process).
void LSetUpWorkingFoldersAgainForTesting();
