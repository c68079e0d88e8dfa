// MainDialog: the host of sending (main_dialog/send_commands.h) and the
// sending calls the window keeps for its other parts.
#include "app/main/main_dialog.h"

#include "ui/controls/lists/control_api_lists.h"

// Sending works on the list's selection and stops the transport first.
class MainDialog::SendHost final : public VDSendCommandsHost {
public:
    // Gives VDSendCommands the window's list selection, transport, notes and list refresh through
    // the MainDialog it holds.
    explicit SendHost(MainDialog& dialog)
        : m_dialog(dialog) {}

    LWindow& SendWindow() override { return m_dialog; }
    // The list counts as ready once OnCreate has set m_uiReady.
    bool ListReady() override { return m_dialog.m_uiReady; }
    int RowCount() override { return LListViewGetRowCount(&m_dialog, kLDictationListControlId); }
    int SelectedCount() override { return LListViewGetSelectedCount(&m_dialog, kLDictationListControlId); }
    // Appends ids of selected rows in order from top to bottom, taken from each row's data; it
    // does not clear `ids` first.
    void SelectedIds(std::vector<std::int32_t>& ids) override {
        const int rows = RowCount();
        for (int row = 0; row < rows; ++row)
            if (LListViewIsRowSelected(&m_dialog, kLDictationListControlId, row))
                ids.push_back(static_cast<std::int32_t>(LListViewGetRowData(&m_dialog, kLDictationListControlId, row)));
    }
    // Returns null when no dictation in the list has that id.
    LDictation* FindDictation(std::int32_t listId) override { return m_dialog.m_list.Dictations().FindById(listId); }
    void StopTransport() override { m_dialog.StopTransport(); }
    void CommitNotes() override { m_dialog.CommitNotes(); }
    void RefreshList() override { m_dialog.RefreshList(); }
    // The new file number, or 0, is dropped here.
    void NewDictation() override { m_dialog.NewDictation(); }
    bool IsUnattendedQuit() override { return m_dialog.IsUnattendedQuit(); }

private:
    MainDialog& m_dialog;
};

std::unique_ptr<VDSendCommandsHost> MainDialog::MakeSendHost(MainDialog& dialog) {
    return std::make_unique<SendHost>(dialog);
}

bool MainDialog::OnSendCommand(std::uint32_t command) {
    return m_send.OnCommand(command);
}

bool MainDialog::SelectedHaveAudio(bool tell) {
    return m_send.SelectedHaveAudio(tell);
}

bool MainDialog::SendToDefault() {
    return m_send.SendToDefault();
}

void MainDialog::ShowSendMenu() {
    m_send.ShowSendMenu();
}

bool MainDialog::SendToNewRecipient() {
    return m_send.SendToNewRecipient();
}

// Static call: it does not go through m_send.
bool MainDialog::RunRecipientProperties(LWindow* parent, std::uint8_t index) {
    return VDSendCommands::RunRecipientProperties(parent, index);
}

bool MainDialog::SendSelected(std::uint8_t recipient) {
    return m_send.SendSelected(recipient);
}

// m_send is asked first; when it refuses, && skips asking the list.
bool MainDialog::CanClose() {
    // Changes the data folder did not take are asked about like a send
    // under way: quitting loses them.
    return m_send.CanClose() && m_list.CanClose();
}

// Only the send side is asked; the list's pending changes are left out.
bool MainDialog::CanCloseWhileSending() {
    return m_send.CanClose();
}

void MainDialog::StopSendQueue() {
    m_send.StopQueue();
}
