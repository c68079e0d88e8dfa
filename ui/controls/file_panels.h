// The file and folder choosers of the controls layer (Qt dialogs standing in
// for the system's open panels).
//
// Main thread only: each runs a modal dialog and returns when the user has
// chosen or cancelled. LInstallFolderChooser hands LChooseFolderPanel to the
// foundation library (LBrowseForFolder), which cannot call the window layer
// itself; the application calls it once at start-up.
#pragma once

class QWidget;

// Lets the user choose one folder (no files, no multiple selection). The
// dialog is titled `title`, its accept button says `prompt` ("Choose" when
// null), and it starts in the folder the 260-byte buffer names when that
// exists, else in the user's Desktop folder. canCreateFolders allows making a
// new folder in the dialog. It is modal over the owner's window (the whole
// application when there is no owner). True when the user confirmed; the
// buffer then holds the chosen folder. A folder whose path does not fit in
// 259 bytes is refused (false, buffer unchanged) rather than cut.
bool LChooseFolderPanel(QWidget* owner, char* folder, const char* title, bool canCreateFolders, const char* prompt);

// Installs LChooseFolderPanel as the foundation library's folder chooser.
void LInstallFolderChooser();
