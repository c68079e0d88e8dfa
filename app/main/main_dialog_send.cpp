#include "app/main/main_dialog.h"

bool MainDialog::SendSelected(std::uint8_t /*recipient*/) {
    return false;
}

bool MainDialog::SendToDefault() {
    return false;
}

bool MainDialog::SendToNewRecipient() {
    return false;
}

bool MainDialog::RunRecipientProperties(LWindow* /*parent*/, std::uint8_t /*index*/) {
    return false;
}

void MainDialog::ShowSendMenu() {}

bool MainDialog::CanClose() {
    return CanCloseWhileSending();
}

bool MainDialog::CanCloseWhileSending() {
    return true;
}

void MainDialog::StopSendQueue() {}
