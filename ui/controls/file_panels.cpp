/*
 * Runs a Qt folder dialog for the controls layer and registers it with the foundation library
 * through an adapter that takes the owner as void*.
 */
#include "ui/controls/file_panels.h"

#include <QByteArray>
#include <QFileDialog>
#include <QString>
#include <QWidget>

#include <cstring>

#include "foundation/file_ops.h"
#include "foundation/standard_folders.h"

namespace {

// It only casts the void* owner to QWidget* and forwards the call.
bool ChooseFolderFromFoundation(void* ownerView, char* folder, const char* title, bool canCreateFolders,
                                const char* prompt) {
    return LChooseFolderPanel(static_cast<QWidget*>(ownerView), folder, title, canCreateFolders, prompt);
}

}  // namespace

bool LChooseFolderPanel(QWidget* owner, char* folder, const char* title, bool canCreateFolders, const char* prompt) {
    char start[kLPathSize];
    // Starts in the given folder only when that folder exists. strncpy copies at most 259 bytes,
    // and the terminator is added by hand.
    if (folder && folder[0] && LFolderExists(folder)) {
        std::strncpy(start, folder, sizeof start - 1);
        start[sizeof start - 1] = 0;
    } else {
        LGetDesktopFolder(start);
    }

    QFileDialog dialog(owner ? owner->window() : nullptr, QString::fromUtf8(title ? title : ""));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // ReadOnly is what stops the dialog from offering a new folder.
    dialog.setOption(QFileDialog::ReadOnly, !canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(prompt ? prompt : "Choose"));
    dialog.setDirectory(QString::fromUtf8(start));
    dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Cancel, or an accept with nothing selected, returns false.
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    const QByteArray path = chosen.first().toUtf8();
    if (path.isEmpty() || static_cast<size_t>(path.size()) > kLPathSize - 1) return false;
    // Copying size + 1 bytes also takes QByteArray's terminating nul.
    std::memcpy(folder, path.constData(), static_cast<size_t>(path.size()) + 1);
    return true;
}

void LInstallFolderChooser() {
    LSetFolderChooser(&ChooseFolderFromFoundation);
}
