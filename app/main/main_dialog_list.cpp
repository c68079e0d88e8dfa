#include "app/main/main_dialog.h"

void MainDialog::CreateListControls() {}

void MainDialog::DestroyListControls() {}

bool MainDialog::OnListCommand(std::uint32_t /*command*/, std::uint32_t /*detail*/) {
    return false;
}

LDictation* MainDialog::GetSelectedDictation(std::int32_t& id) {
    id = -1;
    return nullptr;
}

LDictation* MainDialog::GetSelectedDictation() {
    std::int32_t id = -1;
    return GetSelectedDictation(id);
}

int MainDialog::FindRowByFileNumber(std::uint32_t /*fileNumber*/) {
    return -1;
}

int MainDialog::AddDictationRow(LDictation* /*dictation*/) {
    return -1;
}

void MainDialog::FillRow(int /*row*/, LDictation* /*dictation*/) {}
void MainDialog::AddAndSelect(LDictation* /*dictation*/) {}
void MainDialog::RefreshDictationRow(LDictation* /*dictation*/) {}
void MainDialog::RefreshList() {}
void MainDialog::ShowSelectedDictation() {}
void MainDialog::CommitNotes() {}
void MainDialog::RenameRow(int /*row*/, const char* /*text*/) {}
void MainDialog::SetPriority(std::uint8_t /*value*/) {}
void MainDialog::CyclePriority() {}
void MainDialog::SelectNext() {}
void MainDialog::SelectPrevious() {}
void MainDialog::DeleteSelected(bool /*confirm*/) {}
void MainDialog::DeleteMarkedRegion() {}
void MainDialog::UndoRedo(bool /*undo*/) {}
void MainDialog::ToggleColumn(int /*column*/) {}
void MainDialog::ApplyColumnsAndNotes() {}
bool MainDialog::HandleNotesCommand(std::uint32_t /*command*/) {
    return false;
}
void MainDialog::SaveHiddenColumns(std::uint32_t /*mask*/) {}
