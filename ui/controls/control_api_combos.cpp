/*
 * Implements the window layer's combo-box calls. Each call finds the control by id, takes its
 * LCocoaComboBoxManager and forwards to it; without one, the call does nothing or returns -1 or an
 * empty text. It also keeps a text history per settings section. LoadHistory fills the list from
 * "Item 1" to "Item Count" and selects the text of "Item 0". SaveHistory pushes the current text
 * to the front of that list inside a single Modify call on the main settings domain.
 */
#include "ui/controls/control_api_combos.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "foundation/settings_file.h"
#include "foundation/settings_store.h"
#include "platform/windowing/screen_space.h"
#include "ui/controls/combo_box.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

namespace {

// The height is in points; it is aligned to backing pixels when the box is created.
constexpr int kComboHeight = 24;
constexpr int kHistoryEntries = 9;
constexpr char kCountName[] = "Count";

LCocoaComboBoxManager* ComboManager(LWindow* window, std::int64_t id) {
    QWidget* root = window ? window->RootView() : nullptr;
    auto* box = root ? dynamic_cast<LCocoaComboBoxImpl*>(LGetControl(root, id)) : nullptr;
    return box ? box->manager() : nullptr;
}

// "Item 0" holds the last saved text, and "Item 1" onward hold the list.
std::string HistoryItemName(int number) {
    return "Item " + std::to_string(number);
}

std::string HistoryKey(const char* section, const std::string& name) {
    char key[kLSettingsKeySize];
    LSettingsMakeKey(key, section, name.c_str());
    return key;
}

// A count as the store reads integers: the number at the start of the text,
// the default when the text is missing or empty.
int HistoryCount(const LSettingsValues& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end() || found->second.empty()) return 0;
    // "12abc" reads as 12 and "x" as 0. The upper clamp is INT_MAX - 1, so count + 1 in
    // PushHistory cannot overflow.
    const long count = std::strtol(found->second.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(count, INT_MIN, INT_MAX - 1));
}

std::string HistoryValue(const LSettingsValues& values, const std::string& key) {
    const auto found = values.find(key);
    // A missing key gives "", the same as an empty entry.
    return found == values.end() ? std::string() : found->second;
}

// The newest text goes to "Item 1" and each entry moves down one until the
// older copy of the same text is overwritten, the end of the list is passed
// ("Count" grows) or the ninth entry falls off.
bool PushHistory(LSettingsValues& values, const char* section, const std::string& text) {
    values[HistoryKey(section, HistoryItemName(0))] = text;
    const std::string countKey = HistoryKey(section, kCountName);
    const int count = HistoryCount(values, countKey);
    std::string previous = text;
    // Pushing D onto A, B, C (count 3) writes D, A, B into Items 1 to 3. At i = 3, Item 4 gets C
    // and count becomes 4. Pushing B onto A, B, C instead writes B into Item 1 and A into Item 2,
    // then stops because the old Item 2 equals the text, which leaves B, A, C.
    for (int i = 0;; ++i) {
        const std::string key = HistoryKey(section, HistoryItemName(i + 1));
        const std::string old = HistoryValue(values, key);
        values[key] = previous;
        if (old == previous || old == text) break;
        if (i >= count) {
            values[countKey] = std::to_string(count + 1);
            break;
        }
        // At i = 8, Item 9 is written and its old text is dropped. A full list of 9 keeps its
        // count.
        if (i >= kHistoryEntries - 1) break;
        previous = old;
    }
    return true;
}

}  // namespace

LCocoaComboBoxImpl* LCreateComboBox(LWindow* window, std::int64_t id, int x, int y, int width) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    const QRectF points(x, y, width, kComboHeight);
    // The rect is given in points and aligned to the root view's backing scale before it becomes
    // integer geometry.
    const QRect rect = vd::windowing::BackingAlignedRect(points, LGetBackingScaleFactor(root)).toRect();
    auto* box = new LCocoaComboBoxImpl(window, root, rect);
    box->setID(id);
    // The box owns its manager through the unique_ptr.
    box->setManager(std::make_unique<LCocoaComboBoxManager>(box, window));
    return box;
}

// With no control, the buffer is set to an empty string and returned.
char* LComboBoxGetText(LWindow* window, std::int64_t id, char* buffer) {
    if (LCocoaComboBoxManager* manager = ComboManager(window, id)) return manager->getCurrentText(buffer);
    buffer[0] = 0;
    return buffer;
}

void LComboBoxSetText(LWindow* window, std::int64_t id, const char* text) {
    LCocoaComboBoxManager* manager = ComboManager(window, id);
    if (!manager) return;
    // When the edit text already matches, it returns early and neither sets the text nor selects
    // an item.
    if (manager->comboBox()->currentText() == LCStringToNSString(text)) return;
    manager->setCurrentText(text);
    // Only a text that matches a list item selects that item; any other text just sets the edit
    // field.
    if (manager->getItemWithText(text) >= 0) manager->selectItemWithText(text);
}

int LComboBoxFindItem(LWindow* window, std::int64_t id, const char* text) {
    LCocoaComboBoxManager* manager = ComboManager(window, id);
    return manager ? manager->getItemWithText(text) : -1;
}

void LComboBoxSelectItem(LWindow* window, std::int64_t id, int index) {
    if (LCocoaComboBoxManager* manager = ComboManager(window, id)) manager->selectItemAtIndex(index);
}

void LComboBoxSelectByText(LWindow* window, std::int64_t id, const char* text) {
    if (LCocoaComboBoxManager* manager = ComboManager(window, id)) manager->selectItemWithText(text);
}

int LComboBoxGetSelectedIndex(LWindow* window, std::int64_t id) {
    LCocoaComboBoxManager* manager = ComboManager(window, id);
    return manager ? manager->getSelecteditem() : -1;
}

void LComboBoxDeleteAll(LWindow* window, std::int64_t id) {
    if (LCocoaComboBoxManager* manager = ComboManager(window, id)) manager->deleteAllItems();
}

void LComboBoxAddItems(LWindow* window, std::int64_t id, const char* const* texts) {
    LCocoaComboBoxManager* manager = ComboManager(window, id);
    if (!manager || !texts) return;
    // texts is read up to its terminating null pointer.
    for (; *texts; ++texts)
        manager->addItem(*texts);
}

void LComboBoxLoadHistory(LWindow* window, std::int64_t id, const char* section) {
    LCocoaComboBoxManager* manager = ComboManager(window, id);
    if (!manager) return;
    manager->deleteAllItems();
    // A missing count reads as 0, which leaves the list empty.
    const int count = LSettingsReadInt(section, kCountName, 0);
    LStringLongTemplate<char> text;
    for (int i = 1; i <= count; ++i) {
        // A missing entry reads as "" and is no choice to offer.
        if (LSettingsReadLong(section, HistoryItemName(i).c_str(), "", text) && !text.IsEmpty())
            manager->addItem(text.c_str());
    }
    // After the list is filled, Item 0 (the last saved text) is passed to selectItemWithText.
    LSettingsReadLong(section, HistoryItemName(0).c_str(), "", text);
    manager->selectItemWithText(text.c_str());
}

bool LComboBoxSaveHistory(LWindow* window, std::int64_t id, const char* section) {
    LCocoaComboBoxManager* manager = ComboManager(window, id);
    // A missing control or an empty text writes nothing and reports true.
    if (!manager) return true;
    const std::string text = manager->comboBox()->currentText().toStdString();
    if (text.empty()) return true;
    // Reading the count and every shift run inside one Modify callback on the domain's values, and
    // its result is returned.
    return LSettingsDomain::Main().Modify([&](LSettingsValues& values) { return PushHistory(values, section, text); });
}

void LSetComboCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    // The command goes on the control's document view, tagged as a combo command.
    if (QWidget* view = LGetControlDocumentView(window, id)) LSetViewCommandId(view, command, LCommandKey::kCombo);
}
