// The open and save panels and the folder chooser of the controls layer (Qt
// file dialogs standing in for the system's panels), and the three-button
// question the save panel asks.
//
// Main thread only: each runs a modal dialog over the owner's window (shown
// first when it is hidden; the whole application when there is no owner),
// counts in the modal depth while it is up, and returns when the user has
// chosen or cancelled. Paths are UTF-8 in the program's 260-byte buffers; a
// chosen path that does not fit in 259 bytes is refused, never cut. File
// types come as one filter string of label and pattern pairs (see
// LParseFileFilter); the panels show its groups in a pop-up ("Enable:" in
// open panels, "Format:" in save panels) that restricts the listed files to
// the chosen group. LInstallFolderChooser hands LChooseFolderPanel to the
// foundation library (LBrowseForFolder), which cannot call the window layer
// itself; the application calls it once at start-up.
#pragma once

#include <string>
#include <vector>

#include "foundation/growable_string.h"

class QWidget;

// A filter string: pairs of NUL-terminated strings, label then patterns
// ("*.wav;*.mp3", "*.*" for all files), ending with an empty label. Parsed:
// the labels in order; every extension in order ("*.*" adds none); for each
// group the index in types of its first extension, or -1 when its first
// pattern is "*.*".
struct LFileFilter {
    std::vector<std::string> groups;
    std::vector<std::string> types;
    std::vector<int> groupStarts;
};

// Parses filter (null or empty: no groups). When *defaultGroup is below 1 it
// becomes the 1-based number of the first group listing defaultExtension
// (compared without case, a leading '.' ignored); it stays when none does.
LFileFilter LParseFileFilter(const char* filter, const char* defaultExtension, int* defaultGroup);

// The types group (1-based) allows: an empty list means every type. A group
// starting with "*.*" allows all; otherwise its types run up to the next
// group's start (to the end when that group is the last or starts with "*.*").
std::vector<std::string> LFileFilterGroupTypes(const LFileFilter& filter, int group);

// Lets the user choose one folder (no files, no multiple selection). The
// dialog is titled `title`, its accept button says `prompt` ("Choose" when
// null), and it starts in the folder the 260-byte buffer names when that
// exists, else in the user's Desktop folder. canCreateFolders allows making a
// new folder in the dialog. True when the user confirmed; the buffer then
// holds the chosen folder. A cancel leaves the buffer unchanged.
bool LChooseFolderPanel(QWidget* owner, char* folder, const char* title, bool canCreateFolders, const char* prompt);
// The same under the window layer's name.
bool LChooseFolder(QWidget* owner, char* folder, const char* title, bool& canCreateFolders, const char* prompt);

// Installs LChooseFolderPanel as the foundation library's folder chooser.
void LInstallFolderChooser();

// One existing file. folder (260 bytes, in/out) is where the panel starts
// when it names an existing folder; on OK it becomes the chosen file's folder
// and path receives the file. *group (in/out, may be null) picks the group
// shown first (below 1: the one listing defaultExtension) and receives the
// chosen group on OK. A cancel leaves path, folder and *group unchanged.
bool LChooseFileToOpen(QWidget* owner, char* path, const char* title, char* folder, const char* filter,
                       const char* defaultExtension, const char* prompt, int* group);
// Several files (and folders when canChooseFolders); paths is cleared and
// filled on OK, left as it was on a cancel.
bool LChooseFilesToOpenEx(QWidget* owner, LStringList* paths, const char* title, char* folder, const char* filter,
                          const char* defaultExtension, const char* prompt, int* group, bool canChooseFolders);
bool LChooseFilesToOpen(QWidget* owner, LStringList* paths, const char* title, char* folder, const char* filter,
                        const char* defaultExtension, const char* prompt, int* group);

// A file name to save under. The panel proposes the title of path ("Untitled"
// when it has none) with defaultExtension appended. *group receives the
// chosen group (0 without groups) whether or not the user confirmed. With a
// default extension the chosen name is checked: no extension, or (when the
// panel allows at most one type) an extension other than the default, asks
// whether to repeat the selection (the panel comes back as at first), cancel,
// or go on. On acceptance path and folder receive the file and its folder.
bool LChooseFileToSaveEx(QWidget* owner, char* path, const char* title, char* folder, const char* filter,
                         const char* defaultExtension, int* group);
bool LChooseFileToSave(QWidget* owner, char* path, const char* title, char* folder, const char* filter,
                       const char* defaultExtension);
bool LChooseFileToSaveWithGroup(QWidget* owner, char* path, const char* title, char* folder, const char* filter,
                                const char* defaultExtension, int* group);
// Starts in the folder of path when it exists, else on the Desktop; no filter.
bool LChooseFileToSaveInFolderOf(QWidget* owner, char* path, const char* title, const char* defaultExtension);

// A question with three buttons shown left to right in argument order
// (button1, button3, button2). Answers 1, 3 or 2 for the button pressed; Esc
// and the close box answer 3, the middle button, where callers put "Cancel".
int LAskThreeButtons(QWidget* owner, const char* text, const char* title, const char* button1, const char* button3,
                     const char* button2);
