// The main window's side of the transport (VDTransport): its Record Mode
// menu, and the window's buttons, slider, menus and status bar as the
// transport's host.
#include <memory>

#include "app/main/main_dialog.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/levels/control_api_trackbars.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/menus.h"
#include "ui/window/message_box.h"

// The Record Mode menu command is handled here and reported as handled; every other command goes
// to the transport, whose answer is returned unchanged.
bool MainDialog::OnTransportCommand(std::uint32_t command) {
    if (command != kVDCommandRecordModeMenu) return m_transport.OnCommand(command);
    ShowRecordModeMenu();
    return true;
}

void MainDialog::ShowRecordModeMenu() {
    LPopupMenu menu;
    menu.Create(this, "");
    // Items are added from the overwrite mode down to the at-end mode, each narrowed to a byte,
    // with the command and label that VDTransport gives for that mode.
    for (int mode = kLRecordModeOverwrite; mode >= kLRecordModeAtEnd; --mode) {
        const auto m = static_cast<std::uint8_t>(mode);
        menu.AddItem(VDTransport::RecordModeCommand(m), VDTransport::RecordModeName(m));
    }
    // Checks the item of the current record mode as the one chosen in the radio range that runs
    // from the overwrite command to the at-end command.
    menu.CheckRadioRange(kVDCommandRecordModeOverwrite, kVDCommandRecordModeAtEnd,
                         VDTransport::RecordModeCommand(RecordMode()));
    menu.TrackAtMouse(this, false);
}

// ---- the window as the transport's host -------------------------------------------------------

class MainDialog::TransportHost final : public VDTransportHost {
public:
    // The host keeps a reference and owns nothing, so the dialog must outlive it.
    explicit TransportHost(MainDialog& dialog)
        : m_dialog(dialog) {}
    LDictation* TransportDictation() override;
    LDictation* FindListedDictation(std::int32_t listId) override;
    std::uint32_t NewTransportDictation() override;
    bool TransportControlsReady() override;
    bool OneDictationSelected() override;
    bool TransportWindowOpen() override;
    void ShowTransportError(const char* text, const char* title) override;
    void ShowTransportNotice(const char* text, const char* title) override;
    void SetTransportButtonDown(std::uint32_t command, bool down) override;
    void SetTransportButtonImage(std::uint32_t command, int image) override;
    void EnableTransportButtons(bool enable) override;
    void SetPositionSlider(int percent) override;
    int PositionSlider() override;
    void CheckTransportMenuRadio(std::uint32_t first, std::uint32_t last, std::uint32_t command) override;
    void ShowRecordModeText(const char* text) override;
    void ShowRecorderState(VDRecorderShows state) override;
    void SetTransportTimer(int id, int ms) override;
    void TransportChanged() override;
    void KeepTypedNotes() override;
    void ShowRecordedDictation(LDictation* dictation, bool writeFailed) override;

private:
    // The window that every override forwards to.
    MainDialog& m_dialog;
};

// The caller owns the returned host, which points back at this dialog; it has to be destroyed
// before the dialog is.
std::unique_ptr<VDTransportHost> MainDialog::MakeTransportHost() {
    return std::make_unique<TransportHost>(*this);
}

LDictation* MainDialog::TransportHost::TransportDictation() {
    // The id is preset to -1 and never read after the call; only the returned dictation is used.
    std::int32_t id = -1;
    return m_dialog.GetSelectedDictation(id);
}

LDictation* MainDialog::TransportHost::FindListedDictation(std::int32_t listId) {
    return m_dialog.m_list.Dictations().FindById(listId);
}

std::uint32_t MainDialog::TransportHost::NewTransportDictation() {
    return m_dialog.NewDictation();
}

bool MainDialog::TransportHost::TransportControlsReady() {
    return m_dialog.m_uiReady;
}

bool MainDialog::TransportHost::OneDictationSelected() {
    // Before the UI is ready this answers false without querying the list view; after that, only
    // exactly one selected row counts, so none or several both give false.
    return m_dialog.m_uiReady && LListViewGetSelectedCount(&m_dialog, kLDictationListControlId) == 1;
}

bool MainDialog::TransportHost::TransportWindowOpen() {
    return m_dialog.IsOpen();
}

void MainDialog::TransportHost::ShowTransportError(const char* text, const char* title) {
    LMessageBoxCritical(&m_dialog, text, title);
}

void MainDialog::TransportHost::ShowTransportNotice(const char* text, const char* title) {
    // The text is copied into the lambda's own string, so the message does not depend on the
    // caller's buffer; a null text shows as empty.
    LMessageBoxNotice(
        &m_dialog, [text = std::string(text ? text : "")] { return text; }, title, kMessageBoxCritical);
}

void MainDialog::TransportHost::SetTransportButtonDown(std::uint32_t command, bool down) {
    m_dialog.SetButtonDown(command, down);
}

void MainDialog::TransportHost::SetTransportButtonImage(std::uint32_t command, int image) {
    LSetButtonImage(&m_dialog, command, image);
}

void MainDialog::TransportHost::EnableTransportButtons(bool enable) {
    // Before the root view exists there are no buttons to reach, so this does nothing.
    if (!m_dialog.RootView()) return;
    // Each id in kVDTransportButtonIds gets the same enabled state.
    for (std::int64_t id : kVDTransportButtonIds)
        LEnableView(LGetControl(m_dialog.RootView(), id), enable);
}

void MainDialog::TransportHost::SetPositionSlider(int percent) {
    LSetTrackBarPos(&m_dialog, kVDPositionSliderId, percent);
}

int MainDialog::TransportHost::PositionSlider() {
    return LGetTrackBarPos(&m_dialog, kVDPositionSliderId);
}

void MainDialog::TransportHost::CheckTransportMenuRadio(std::uint32_t first, std::uint32_t last,
                                                        std::uint32_t command) {
    m_dialog.CheckMenuRadio(first, last, command);
}

void MainDialog::TransportHost::ShowRecordModeText(const char* text) {
    // The record mode text goes into the status bar's part at index 1.
    m_dialog.StatusBar().SetText(text, 1);
}

void MainDialog::TransportHost::ShowRecorderState(VDRecorderShows state) {
    m_dialog.ShowRecorderState(state);
}

void MainDialog::TransportHost::SetTransportTimer(int id, int ms) {
    m_dialog.SetTimer(id, ms);
}

void MainDialog::TransportHost::TransportChanged() {
    // Any change the transport reports refreshes all the dialog's controls through UpdateControls.
    m_dialog.UpdateControls();
}

void MainDialog::TransportHost::KeepTypedNotes() {
    m_dialog.CommitNotes();
}

void MainDialog::TransportHost::ShowRecordedDictation(LDictation* dictation, bool writeFailed) {
    // On a failed write the list takes the dictation as unwritten first, so the row refreshed next
    // shows that state.
    if (writeFailed) m_dialog.m_list.TakeUnwrittenAsTold(dictation);
    m_dialog.RefreshDictationRow(dictation);
}
