#include "app/main/main_dialog.h"

std::uint32_t MainDialog::NewDictation() {
    return 0;
}

void MainDialog::ApplyPromptValue(const char* /*section*/, LDictation* /*dictation*/, const char* /*value*/) {}

void MainDialog::SetNotesTag(const char* /*tag*/, const char* /*value*/) {}
