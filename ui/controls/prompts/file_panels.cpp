/*
 * Runs Qt file dialogs as modal open, save and folder panels, plus a three-button question, and
 * fills the program's fixed-size UTF-8 path buffers. Each public call builds a dialog with
 * MakePanel over the owner's window and turns the packed filter string into groups with
 * LParseFileFilter, shown as name filters. It runs the dialog through RunPanel, then reads the
 * selection before deleting the dialog itself. Paths are copied only whole, through CopyPath. The
 * save panel may ask LAskThreeButtons about the extension and then reruns itself from scratch.
 */
#include "ui/controls/prompts/file_panels.h"

#include <QByteArray>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <strings.h>

#include <cstring>

#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/standard_folders.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/menus.h"
#include "ui/window/window.h"

namespace {

// Adapter with the foundation library's chooser signature: the owner arrives as an untyped pointer
// and is cast back to a QWidget.
bool ChooseFolderFromFoundation(void* ownerView, char* folder, const char* title, bool canCreateFolders,
                                const char* prompt) {
    return LChooseFolderPanel(static_cast<QWidget*>(ownerView), folder, title, canCreateFolders, prompt);
}

// The owner's window, shown first when it is hidden or inactive; the panel
// becomes its child for the run.
QWidget* PanelParent(QWidget* owner) {
    // Without an owner the panel has no parent and, being application-modal, blocks every window.
    if (!owner) return nullptr;
    LWindow* window = LGetWindowFromView(owner);
    // A window known to the window layer is brought forward first so the panel opens over it; any
    // other widget just gives its top-level window.
    if (window && window->IsOpen()) {
        if (!window->IsActive() || !window->IsVisible()) window->Show(true);
        return window->NativeWindow();
    }
    return owner->window();
}

// Runs a panel modally, counted in the modal depth. False when it was
// cancelled or went with its parent window.
bool RunPanel(QPointer<QDialog>& dialog) {
    // Application modality and exec() keep the call synchronous; the modal depth goes up before
    // exec and down after it, so nothing may return between the two.
    dialog->setWindowModality(Qt::ApplicationModal);
    // The parent is kept in a guarded pointer because exec() runs the event loop, and the parent
    // or the dialog itself may be destroyed meanwhile; the QPointer checks below catch that.
    const QPointer<QWidget> parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    LEnterModalDepth();
    const int answer = dialog->exec();
    LLeaveModalDepth();
    // The window the panel came from takes the keys again.
    if (dialog) dialog->hide();
    if (parent && parent->isVisible()) parent->activateWindow();
    // A dialog destroyed during exec counts as a cancel, whatever answer exec returned.
    return dialog && answer == QDialog::Accepted;
}

bool CopyPath(char* dest, const QString& path) {
    const QByteArray bytes = path.toUtf8();
    // An empty path, or one the buffer cannot hold, is refused and dest left untouched rather than
    // cut; the size plus one also copies the terminating NUL.
    if (bytes.isEmpty() || !LPathFits(bytes.constData())) return false;
    std::memcpy(dest, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
    return true;
}

// The folder a panel starts in: the given one when it exists, else empty.
QString StartFolder(const char* folder) {
    return folder && folder[0] && LFolderExists(folder) ? QString::fromUtf8(folder) : QString();
}

bool SameExtension(const char* a, const char* b) {
    // Either side may carry a leading dot, so ".WAV" and "wav" compare equal, case ignored through
    // strcasecmp.
    if (a[0] == '.') ++a;
    if (b[0] == '.') ++b;
    return strcasecmp(a, b) == 0;
}

// The dialog's name filter for one group: its label and the patterns it allows.
QStringList NameFilters(const LFileFilter& filter) {
    QStringList names;
    for (size_t i = 0; i < filter.groups.size(); ++i) {
        // Gets the types of group i+1, since groups are 1-based; a group that allows everything
        // yields none and gets the single pattern "*".
        const std::vector<std::string> types = LFileFilterGroupTypes(filter, static_cast<int>(i) + 1);
        QStringList patterns;
        for (const std::string& type : types)
            patterns << QStringLiteral("*.") + QString::fromUtf8(type.c_str());
        if (patterns.isEmpty()) patterns << QStringLiteral("*");
        // A label that shows its patterns already ("Wave Files(*.wav)")
        // stands as it is.
        const QString label = QString::fromUtf8(filter.groups[i].c_str());
        // For example, "Wave Files(*.wav)" with patterns [*.wav] gives open 10 and trimmed size
        // 17, so mid(11, 5) is "*.wav", equal to the patterns, and the label is kept; a plain
        // "Wave Files" would become "Wave Files (*.wav)".
        const qsizetype open = label.lastIndexOf('(');
        if (open >= 0 && label.trimmed().endsWith(')') &&
            label.mid(open + 1, label.trimmed().size() - open - 2).split(' ', Qt::SkipEmptyParts) == patterns) {
            names << label;
            continue;
        }
        names << label + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
    }
    return names;
}

// Puts the group pop-up on the panel ("Format:" for saving, "Enable:" for
// opening) with defaultGroup chosen; false when the filter has no groups or
// no types, and the panel then lists every file.
bool AddGroupChoice(QFileDialog& panel, const LFileFilter& filter, int defaultGroup, bool savePanel) {
    // A filter whose groups all start with "*.*" has no types and so gets no pop-up.
    if (filter.groups.empty() || filter.types.empty() || filter.groupStarts.empty()) return false;
    const QStringList names = NameFilters(filter);
    panel.setNameFilters(names);
    // An out-of-range default falls back to the first group, for example 0 left by an unmatched
    // default extension.
    const int group = defaultGroup < 1 || defaultGroup > names.size() ? 1 : defaultGroup;
    panel.selectNameFilter(names[group - 1]);
    panel.setLabelText(QFileDialog::FileType, QString::fromUtf8(savePanel ? "Format:" : "Enable:"));
    return true;
}

int SelectedGroup(const QFileDialog& panel) {
    // Gives the 1-based index of the chosen filter in the list the panel was given; 0 when the
    // selected text is not in that list, since indexOf gives -1.
    return static_cast<int>(panel.nameFilters().indexOf(panel.selectedNameFilter())) + 1;
}

QPointer<QFileDialog> MakePanel(QWidget* owner, const char* title, const char* folder) {
    QPointer<QFileDialog> panel = new QFileDialog(PanelParent(owner), QString::fromUtf8(title ? title : ""));
    // The dialog is not deleted on close: callers read selectedFiles and selectedNameFilter after
    // exec and delete it themselves.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    const QString start = StartFolder(folder);
    if (!start.isEmpty()) panel->setDirectory(start);
    return panel;
}

bool ChooseFilesToOpen(QWidget* owner, QStringList& chosen, const char* title, char* folder, const char* filter,
                       const char* defaultExtension, const char* prompt, int* group, bool several,
                       bool canChooseFolders) {
    // The same dialog is tracked twice, dialog being the QDialog form that RunPanel takes by
    // reference; both go null if the dialog is destroyed while it runs.
    QPointer<QFileDialog> panel = MakePanel(owner, title, folder);
    QPointer<QDialog> dialog = panel.data();
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt has no mode for files and folders together: the folder form takes
    // any existing entry, which is what the list form asks for.
    panel->setFileMode(canChooseFolders ? QFileDialog::AnyFile
                                        : (several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    if (prompt) panel->setLabelText(QFileDialog::Accept, QString::fromUtf8(prompt));
    // *group seeds the default; 0 or below lets LParseFileFilter pick the group that lists
    // defaultExtension.
    int defaultGroup = group ? *group : 0;
    const LFileFilter parsed = LParseFileFilter(filter, defaultExtension, &defaultGroup);
    const bool grouped = AddGroupChoice(*panel, parsed, defaultGroup, false);
    const bool ok = RunPanel(dialog);
    // The selection is read before deletion; panel is still valid here because RunPanel returns
    // true only when the dialog survived.
    if (ok) chosen = panel->selectedFiles();
    const int selected = ok && grouped ? SelectedGroup(*panel) : 0;
    delete panel.data();
    if (!ok || chosen.isEmpty()) return false;
    // Every chosen path must fit and exist, or the whole choice is refused and neither folder nor
    // *group changes.
    for (const QString& path : chosen)
        if (!LPathFits(path.toUtf8().constData()) || !QFileInfo::exists(path)) return false;
    char first[kLPathSize];
    // folder becomes the folder of the first chosen path.
    if (!CopyPath(first, chosen.first())) return false;
    if (folder) LPathGetFolder(folder, first);
    if (group && grouped) *group = selected;
    return true;
}

// One run of the save panel; false when cancelled (group still set).
bool RunSavePanel(QWidget* owner, char* path, const char* title, char* folder, const char* filter,
                  const char* defaultExtension, int* group) {
    const char* extension = defaultExtension ? defaultExtension : "";
    QPointer<QFileDialog> panel = MakePanel(owner, title, folder);
    QPointer<QDialog> dialog = panel.data();
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    // Unlike the open panels, the first group shown is never taken from *group; 0 lets the default
    // extension pick it.
    int defaultGroup = 0;
    const LFileFilter parsed = LParseFileFilter(filter, extension, &defaultGroup);
    const bool grouped = AddGroupChoice(*panel, parsed, defaultGroup, true);

    char name[kLPathSize] = {};
    if (path && path[0]) LPathGetTitle(name, path);
    // For example, an empty path with extension "wav" proposes "Untitled.wav"; with ".wav" no
    // second dot is added.
    if (!name[0]) std::strcpy(name, "Untitled");
    QString proposed = QString::fromUtf8(name);
    if (extension[0])
        proposed += (extension[0] == '.' ? QString() : QStringLiteral(".")) + QString::fromUtf8(extension);
    panel->selectFile(proposed);

    const bool ok = RunPanel(dialog);
    // The group is read whenever the dialog survived, even after a cancel, so *group is written on
    // both outcomes.
    const int selected = panel && grouped ? SelectedGroup(*panel) : 0;
    const QStringList chosenFiles = ok ? panel->selectedFiles() : QStringList();
    delete panel.data();
    if (group) *group = selected;
    if (!ok || chosenFiles.isEmpty()) return false;
    char chosen[kLPathSize];
    if (!CopyPath(chosen, chosenFiles.first())) return false;

    if (extension[0]) {
        char chosenExtension[kLPathSize];
        LPathGetExtension(chosenExtension, chosen);
        int answer = 0;
        // answer is 1 to repeat, 3 to cancel and 2 to proceed with the name as chosen; 0 means no
        // question was asked.
        if (!chosenExtension[0]) {
            answer = LAskThreeButtons(owner,
                                      "You provided a file without an extension. Would you like to repeat the "
                                      "selection so you could add one?",
                                      "Selection Has No File Extension", "Repeat Selection", "Cancel",
                                      "Proceed Without An Extension");
        } else {
            const std::vector<std::string> allowed =
                grouped ? LFileFilterGroupTypes(parsed, selected) : std::vector<std::string>();
            // A differing extension is questioned only in a grouped panel whose chosen group does
            // not start with "*.*" and lists at most one type; with several types, or no groups,
            // any extension passes.
            const bool oneType = grouped && selected >= 1 && allowed.size() <= 1 &&
                                 parsed.groupStarts[static_cast<size_t>(selected) - 1] >= 0;
            // The format the user chose gives the extension expected.
            const char* expected = allowed.size() == 1 ? allowed.front().c_str() : extension;
            if (oneType && !SameExtension(chosenExtension, expected)) {
                // Filter types and a default extension may come without their
                // dot; the question names both extensions as the chosen one reads.
                const char* dot = expected[0] == '.' ? "" : ".";
                char text[1024], use[kLPathSize + 8];
                LFormatToBufferN(text, sizeof text,
                                 "You provided a file with \"%s\" extension while the default is \"%s%s\". Would "
                                 "you like to repeat the selection?",
                                 chosenExtension, dot, expected);
                LFormatToBufferN(use, sizeof use, "Use %s", chosenExtension);
                answer = LAskThreeButtons(owner, text, "Selection Has Different File Extension", "Repeat Selection",
                                          "Cancel", use);
            }
        }
        // Repeat reruns the whole panel with the caller's unchanged path and folder, keeping
        // nothing of this run; the recursion ends once the user stops asking to repeat.
        if (answer == 1) return RunSavePanel(owner, path, title, folder, filter, defaultExtension, group);
        if (answer == 3) return false;
    }
    // path needs room for kLPathSize bytes; CopyPath has already checked that the chosen path
    // fits.
    std::strcpy(path, chosen);
    if (folder) LPathGetFolder(folder, chosen);
    return true;
}

}  // namespace

LFileFilter LParseFileFilter(const char* filter, const char* defaultExtension, int* defaultGroup) {
    LFileFilter parsed;
    const char* wanted = defaultExtension ? defaultExtension : "";
    bool pickGroup = defaultGroup && *defaultGroup < 1;
    // Walks NUL-separated pairs of label then patterns, stopping at an empty label or at a label
    // whose patterns string is empty, which drops that last label.
    for (const char* label = filter; label && label[0];) {
        const char* patterns = label + std::strlen(label) + 1;
        if (!patterns[0]) break;
        parsed.groups.emplace_back(label);
        const int groupNumber = static_cast<int>(parsed.groups.size());
        bool first = true;
        // Each "*." starts one extension running to the next ';' or the end, and text before a
        // "*." is skipped; "*.wav;*.mp3" gives wav and mp3, and the group's start is the size
        // types had before wav.
        for (const char* at = std::strstr(patterns, "*."); at; at = std::strstr(at, "*.")) {
            at += 2;
            const char* end = std::strchr(at, ';');
            const std::string extension(at, end ? static_cast<size_t>(end - at) : std::strlen(at));
            // "*.*" adds no type; only as a group's first pattern does it mark the whole group as
            // all files.
            if (extension == "*") {
                if (first) parsed.groupStarts.push_back(-1);
            } else {
                if (first) parsed.groupStarts.push_back(static_cast<int>(parsed.types.size()));
                parsed.types.push_back(extension);
                // Only the first matching group is chosen, and only when the caller passed a value
                // below 1.
                if (pickGroup && wanted[0] && SameExtension(extension.c_str(), wanted)) {
                    *defaultGroup = groupNumber;
                    pickGroup = false;
                }
            }
            first = false;
            if (!end) break;
            at = end + 1;
        }
        // A group without a "*." entry lists all files rather than shifting
        // the starts of the groups after it.
        if (first) parsed.groupStarts.push_back(-1);
        // The next label begins just after the patterns' NUL.
        label = patterns + std::strlen(patterns) + 1;
    }
    return parsed;
}

std::vector<std::string> LFileFilterGroupTypes(const LFileFilter& filter, int group) {
    if (group < 1 || static_cast<size_t>(group) > filter.groupStarts.size()) return {};
    const int start = filter.groupStarts[static_cast<size_t>(group) - 1];
    if (start < 0) return {};
    size_t end = filter.types.size();
    // A group ends where the next one starts, unless that one starts with "*.*"; with starts [0,
    // -1, 2] and types [wav, aif, mp3], group 1 gets wav, aif and mp3, and group 3 gets mp3.
    if (static_cast<size_t>(group) < filter.groupStarts.size() && filter.groupStarts[static_cast<size_t>(group)] >= 0)
        end = static_cast<size_t>(filter.groupStarts[static_cast<size_t>(group)]);
    if (static_cast<size_t>(start) >= end) return {};
    return {filter.types.begin() + start, filter.types.begin() + static_cast<std::ptrdiff_t>(end)};
}

bool LChooseFolderPanel(QWidget* owner, char* folder, const char* title, bool canCreateFolders, const char* prompt) {
    char start[kLPathSize];
    // The start folder is copied into a local buffer, bounded and NUL-terminated; the caller's
    // buffer is written only on a confirmed choice that fits.
    if (folder && folder[0] && LFolderExists(folder)) {
        std::strncpy(start, folder, sizeof start - 1);
        start[sizeof start - 1] = 0;
    } else {
        LGetDesktopFolder(start);
    }
    QPointer<QFileDialog> panel = MakePanel(owner, title, start);
    QPointer<QDialog> dialog = panel.data();
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    // ReadOnly is what stops the dialog from making new folders.
    panel->setOption(QFileDialog::ReadOnly, !canCreateFolders);
    panel->setLabelText(QFileDialog::Accept, QString::fromUtf8(prompt ? prompt : "Choose"));
    const bool ok = RunPanel(dialog);
    const QStringList chosen = ok ? panel->selectedFiles() : QStringList();
    delete panel.data();
    // A null folder buffer makes even a confirmed choice return false.
    return !chosen.isEmpty() && folder && CopyPath(folder, chosen.first());
}

bool LChooseFolder(QWidget* owner, char* folder, const char* title, bool& canCreateFolders, const char* prompt) {
    return LChooseFolderPanel(owner, folder, title, canCreateFolders, prompt);
}

void LInstallFolderChooser() {
    LSetFolderChooser(&ChooseFolderFromFoundation);
}

bool LChooseFileToOpen(QWidget* owner, char* path, const char* title, char* folder, const char* filter,
                       const char* defaultExtension, const char* prompt, int* group) {
    QStringList chosen;
    if (!ChooseFilesToOpen(owner, chosen, title, folder, filter, defaultExtension, prompt, group, false, false))
        return false;
    // path receives the single file, already checked to fit.
    return CopyPath(path, chosen.first());
}

bool LChooseFilesToOpenEx(QWidget* owner, LStringList* paths, const char* title, char* folder, const char* filter,
                          const char* defaultExtension, const char* prompt, int* group, bool canChooseFolders) {
    QStringList chosen;
    if (!ChooseFilesToOpen(owner, chosen, title, folder, filter, defaultExtension, prompt, group, true,
                           canChooseFolders))
        return false;
    // A null paths still returns true after a confirmed choice, with folder and *group updated.
    if (paths) {
        paths->Clear();
        for (const QString& path : chosen)
            paths->Add(path.toUtf8().constData());
    }
    return true;
}

bool LChooseFilesToOpen(QWidget* owner, LStringList* paths, const char* title, char* folder, const char* filter,
                        const char* defaultExtension, const char* prompt, int* group) {
    return LChooseFilesToOpenEx(owner, paths, title, folder, filter, defaultExtension, prompt, group, false);
}

bool LChooseFileToSaveEx(QWidget* owner, char* path, const char* title, char* folder, const char* filter,
                         const char* defaultExtension, int* group) {
    return RunSavePanel(owner, path, title, folder, filter, defaultExtension, group);
}

bool LChooseFileToSave(QWidget* owner, char* path, const char* title, char* folder, const char* filter,
                       const char* defaultExtension) {
    // The chosen group is received into a local and dropped.
    int group = 0;
    return RunSavePanel(owner, path, title, folder, filter, defaultExtension, &group);
}

bool LChooseFileToSaveWithGroup(QWidget* owner, char* path, const char* title, char* folder, const char* filter,
                                const char* defaultExtension, int* group) {
    return RunSavePanel(owner, path, title, folder, filter, defaultExtension, group);
}

bool LChooseFileToSaveInFolderOf(QWidget* owner, char* path, const char* title, const char* defaultExtension) {
    char folder[kLPathSize] = {};
    if (path && path[0]) LPathGetFolder(folder, path);
    // Falls back to the Desktop when path has no folder part or that folder does not exist.
    if (!folder[0] || !LFolderExists(folder)) LGetDesktopFolder(folder);
    int group = 0;
    // A null filter means no groups, so a differing extension is never questioned; only a missing
    // extension is asked about.
    return RunSavePanel(owner, path, title, folder, nullptr, defaultExtension, &group);
}

int LAskThreeButtons(QWidget* owner, const char* text, const char* title, const char* button1, const char* button3,
                     const char* button2) {
    // On the heap: a window destroyed while the box is up takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(PanelParent(owner));
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(LCStringToNSString(title));
    // The title is repeated as the main text, which the style sheet makes bold, and text becomes
    // the informative text below it.
    box->setText(LCStringToNSString(title));
    box->setInformativeText(LCStringToNSString(text));
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: bold; }"));
    // One role for all three keeps them in the order they were added.
    QPushButton* first = box->addButton(LCStringToNSString(button1), QMessageBox::ActionRole);
    QPushButton* middle = box->addButton(LCStringToNSString(button3), QMessageBox::ActionRole);
    QPushButton* last = box->addButton(LCStringToNSString(button2), QMessageBox::ActionRole);
    box->setDefaultButton(first);
    box->setEscapeButton(middle);
    QPointer<QDialog> dialog = box.data();
    RunPanel(dialog);
    // A box destroyed with its parent during the run answers 3, as Esc would.
    if (!box) return 3;
    QAbstractButton* clicked = box->clickedButton();
    // Any result other than first or last, including no click at all from the close box, gives 3.
    const int answer = clicked == first ? 1 : clicked == last ? 2 : 3;
    delete box.data();
    return answer;
}
