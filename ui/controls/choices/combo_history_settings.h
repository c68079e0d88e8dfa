// A combo box's history in the settings: in the box's own section, "Count"
// entries "Item 1" ... (newest first, at most nine) and "Item 0", the text
// last chosen.
//
// Any thread.
#pragma once

#include <string>
#include <vector>

struct LComboHistory {
    std::vector<std::string> items;  // the entries that are not empty, newest first
    std::string current;             // "Item 0"
};

LComboHistory LReadComboHistory(const char* section);
// Makes text "Item 0" and "Item 1", moving each entry down one until the older
// copy of the same text is overwritten, the end of the list is passed ("Count"
// grows) or the ninth entry falls off; one change of the store.
bool LPushComboHistory(const char* section, const std::string& text);
