// What the main window does when the send queue's worker and the
// free-disk-space monitor report, its timers, and the status bar's message
// part as the status area's host.
#include <cstdio>
#include <memory>
#include <string>

#include "app/main/free_disk_space.h"
#include "app/main/main_dialog.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_files.h"
#include "dictation/dictation_record.h"
#include "ui/window/message_box.h"

namespace {

// The cause of the low-disk warning (LMessageBoxNotice).
constexpr char kDiskSpaceLowCause[] = "free disk space low";

// The dictation's name in its record, in the Current or the Send folder
// (a send that failed has moved it back, or could not); the report's own
// when neither holds it.
std::string DictationNameInFolders(const LDictationReport& about) {
    const std::string file = "/" + std::to_string(about.fileNumber) + ".ddf";
    for (const char* folder : {LGetCurrentFolder(), LGetSendFolder()}) {
        const std::string path = folder + file;
        if (!LDictationPathTaken(path.c_str())) continue;
        const LDictation dictation(path.c_str());
        if (!dictation.IsEmpty() && dictation.header.fileNumber == about.fileNumber) return dictation.header.name;
    }
    return about.name;
}

}  // namespace

// ---- the send queue's reports (the window as task context) ------------------------------------

void MainDialog::ReportMessage(const char* text) {
    m_status.ReportMessage(text);
}

void MainDialog::ReportDictationMessage(const LDictationReport& about, const char* text) {
    m_status.ReportMessage(text, &about);
}

std::string MainDialog::DictationNameNow(const LDictationReport& about) const {
    for (const LDictation* d = m_list.Dictations().dictations.Head(); d; d = d->next)
        if (d->header.fileNumber == about.fileNumber) return d->header.name;
    return DictationNameInFolders(about);
}

void MainDialog::SetStatusText(const char* text, int line) {
    m_status.SetStatusText(text, line);
}

void MainDialog::SetProgress(double fraction) {
    m_status.SetProgress(fraction);
}

// ---- the window as the status area's host ------------------------------------------------------

class MainDialog::StatusHost final : public VDStatusAreaHost {
public:
    explicit StatusHost(MainDialog& dialog)
        : m_dialog(dialog) {}
    bool StatusBarShown() override;
    void SetStatusPartText(const char* text) override;
    void SetStatusPartImage(const LGuiImage* image) override;
    void SetStatusTimer(int id, int ms) override;
    void KillStatusTimer(int id) override;
    bool StatusWindowOpen() override;
    void ShowProgramMessageBox(const char* text, const LDictationReport* about) override;
    std::string DictationNameNow(const LDictationReport& about) override { return m_dialog.DictationNameNow(about); }

private:
    MainDialog& m_dialog;
};

std::unique_ptr<VDStatusAreaHost> MainDialog::MakeStatusHost() {
    return std::make_unique<StatusHost>(*this);
}

bool MainDialog::StatusHost::StatusBarShown() {
    return m_dialog.m_uiReady;
}

void MainDialog::StatusHost::SetStatusPartText(const char* text) {
    m_dialog.StatusBar().SetText(text, 0);
}

void MainDialog::StatusHost::SetStatusPartImage(const LGuiImage* image) {
    if (image)
        m_dialog.StatusBar().SetPartImage(*image, 0);
    else
        m_dialog.StatusBar().ClearPartImage(0);
}

void MainDialog::StatusHost::SetStatusTimer(int id, int ms) {
    m_dialog.SetTimer(id, ms);
}

void MainDialog::StatusHost::KillStatusTimer(int id) {
    m_dialog.KillTimer(id);
}

bool MainDialog::StatusHost::StatusWindowOpen() {
    return m_dialog.IsOpen();
}

void MainDialog::StatusHost::ShowProgramMessageBox(const char* text, const LDictationReport* about) {
    // A job's failure (a background send's) waits while a name is being
    // typed; the dictation it is about is named as it is when the box comes
    // up (a rename may come first), from the list while the window lives.
    std::string message = text ? text : "";
    if (!about) {
        LMessageBoxNotice(
            &m_dialog, [message] { return message; }, nullptr, kMessageBoxCritical);
        return;
    }
    QPointer<LWindowAnchor> anchor = m_dialog.Anchor();
    LMessageBoxNotice(
        &m_dialog,
        [message, about = *about, anchor, dialog = &m_dialog] {
            const std::string name = anchor ? dialog->DictationNameNow(about) : DictationNameInFolders(about);
            return VDStatusArea::NamedMessage(message, name, about.done);
        },
        nullptr, kMessageBoxCritical, about->done ? std::string() : VDStatusArea::NotSentCause(about->fileNumber));
}

// ---- notices from other threads -------------------------------------------------------------------

void MainDialog::OnDiskSpaceNotice(std::uint32_t code) {
    if (!m_uiReady) return;
    if (code == kVDNotifyDiskSpaceOk) {
        // Space was made: the warning that it was running low goes.
        LCloseNotices(kDiskSpaceLowCause);
        StatusBar().ClearPartImage(2);
        StatusBar().SetPartTooltip("", 2);
        return;
    }
    if (code != kVDNotifyDiskSpaceLow) return;
    StatusBar().SetPartImage(VDStatusArea::StatusImage(374, QStyle::SP_MessageBoxWarning), 2);
    StatusBar().SetPartTooltip("Free disk space is low", 2);
    // The free space as it is when the box comes up.
    LMessageBoxNotice(
        this,
        [] {
            const unsigned long long freeMb = VDFreeMegabytesAt(VDFreeDiskSpaceFolder().c_str());
            char text[260];
            std::snprintf(text, sizeof text,
                          "The space on the hard drive is running low. Currently only %lluMB is free. Please free "
                          "space by deleting unused files.",
                          freeMb);
            return std::string(text);
        },
        "Disk Space", kMessageBoxWarning, kDiskSpaceLowCause);
}

// ---- timers -------------------------------------------------------------------------------------------

void MainDialog::OnDialogTimer(int id) {
    if (m_transport.OnTimer(id) || m_status.OnTimer(id)) return;
    switch (id) {
    case kVDTimerStartUp: DelayedStartUp(); break;
    case kVDTimerDataFolderReset:
        LMessageBoxNotice(
            this,
            [] {
                return std::string(
                    "The Vantrel Dictate data folder could not be found or created due to an invalid path or lack of "
                    "permissions.\n\nThe data folder setting has now been reset to it's default, and any dictations "
                    "present "
                    "in the previous data folder will no longer be visible in Vantrel Dictate.\n\nTo configure the "
                    "data "
                    "folder, please open the Options dialog and click on the Disk Usage tab.");
            },
            "Invalid data folder", kMessageBoxCritical);
        break;
    default: break;
    }
}
