/*
 * Implements the combo box control API by turning a window and control id into the box's manager
 * and handing each call to it. ComboManager is the shared lookup: it goes from the window's root
 * view to the control with that id, keeps it only when it is a combo box, and returns its manager.
 * Most entry points therefore answer with a default when any link is missing. LCreateComboBox must
 * attach the manager, since the other calls reach the box only through it. History calls read and
 * push entries through the combo history settings.
 */
#include "ui/controls/choices/control_api_combos.h"

#include <QLineEdit>

#include <string>

#include "platform/windowing/screen_space.h"
#include "ui/controls/choices/combo_box.h"
#include "ui/controls/choices/combo_history_settings.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

namespace {

// Fixed height in points of every box made by LCreateComboBox; only the width comes from the
// caller.
constexpr int kComboHeight = 24;

// Null for a null window, a window without a root view, a control that is missing or not a combo
// box, or a box with no manager.
LCocoaComboBoxManager* ComboManager(LWindow* window, std::int64_t id) {
    QWidget* root = window ? window->RootView() : nullptr;
    auto* box = root ? dynamic_cast<LCocoaComboBoxImpl*>(LGetControl(root, id)) : nullptr;
    return box ? box->manager() : nullptr;
}

}  // namespace

LCocoaComboBoxImpl* LCreateComboBox(LWindow* window, std::int64_t id, int x, int y, int width) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    const QRectF points(x, y, width, kComboHeight);
    const QRect rect = vd::windowing::BackingAlignedRect(points, LGetBackingScaleFactor(root)).toRect();
    auto* box = new LCocoaComboBoxImpl(window, root, rect);
    box->setID(id);
    // The manager is what ComboManager returns; without it the box would exist, but every other
    // call here would ignore it.
    box->setManager(std::make_unique<LCocoaComboBoxManager>(box, window));
    return box;
}

char* LComboBoxGetText(LWindow* window, std::int64_t id, char* buffer) {
    if (LCocoaComboBoxManager* manager = ComboManager(window, id)) return manager->getCurrentText(buffer);
    // The buffer is still written for a missing box, answered with an empty text.
    buffer[0] = 0;
    return buffer;
}

void LComboBoxSetText(LWindow* window, std::int64_t id, const char* text) {
    LCocoaComboBoxManager* manager = ComboManager(window, id);
    if (!manager) return;
    // The UTF-8 text is converted before comparing, so setting the text already shown changes
    // neither the text nor the selection.
    if (manager->comboBox()->currentText() == LCStringToNSString(text)) return;
    manager->setCurrentText(text);
    // A selection is tried only when an item has exactly this text; typed text that matches no
    // item is simply shown.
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

void LComboBoxSelectText(LWindow* window, std::int64_t id) {
    LCocoaComboBoxManager* manager = ComboManager(window, id);
    LCocoaComboBoxImpl* box = manager ? manager->comboBox() : nullptr;
    // Only an editable box has a line edit; for any other box nothing happens.
    if (QLineEdit* edit = box ? box->lineEdit() : nullptr) edit->selectAll();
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
    // A null array adds nothing; otherwise texts are added in order up to the terminating null
    // pointer.
    if (!manager || !texts) return;
    for (; *texts; ++texts)
        manager->addItem(*texts);
}

void LComboBoxLoadHistory(LWindow* window, std::int64_t id, const char* section) {
    LCocoaComboBoxManager* manager = ComboManager(window, id);
    if (!manager) return;
    // Existing items go first, so loading twice does not double the history.
    manager->deleteAllItems();
    const LComboHistory history = LReadComboHistory(section);
    for (const std::string& item : history.items)
        manager->addItem(item.c_str());
    // The saved current text is selected by matching it against the items just added.
    manager->selectItemWithText(history.current.c_str());
}

bool LComboBoxSaveHistory(LWindow* window, std::int64_t id, const char* section) {
    LCocoaComboBoxManager* manager = ComboManager(window, id);
    // A missing box counts as success, since there was nothing to save.
    if (!manager) return true;
    const std::string text = manager->comboBox()->currentText().toStdString();
    // An empty text is not pushed and also reports success.
    if (text.empty()) return true;
    return LPushComboHistory(section, text);
}

void LSetComboCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    // Goes through the control's document view, so scroll-hosted controls are covered, and stores
    // the command under the combo key.
    if (QWidget* view = LGetControlDocumentView(window, id)) LSetViewCommandId(view, command, LCommandKey::kCombo);
}
