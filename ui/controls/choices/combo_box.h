// LCocoaComboBoxImpl: an editable text field with a drop-down list of items,
// used for histories of typed values and for choice lists whose items carry
// a 64-bit data word (and, in an extended box, an image). Its manager,
// LCocoaComboBoxManager, holds the operations on the items; the control API
// (control_api_combos.h) creates both and calls the manager.
//
// Items live in the box's own list, one row each. A separator is a row of
// its own, drawn as a line and never chosen; it is added with the separator
// text (thirty hyphens) and reads back as that text. A list holds at most
// one item of a text, so at most one separator. Every index an operation
// takes or answers counts items only (separators skipped), except where a
// call says "row".
//
// What the user does goes to the owning window as commands at once: a
// change of the text typed by the user sends the box's generic command
// (LCommandKey::kControl); the end of an editing (Return, or the focus
// leaving) sends its edit-ended command (LCommandKey::kEditEnded) and then
// adds the text to the items when it is not empty and not there yet, so
// that the list is a history of what was typed; opening the list sends the
// drop-down command; choosing an item from the list (or with the Up and
// Down keys) shows its text, selects it and sends the selection-change
// command (LCommandKey::kCombo). A command never set reads as kNoCommand,
// which only refreshes the window. Typed text, a completion accepted with
// Return included, is never a selection. The program's own changes send
// nothing. Texts come in as UTF-8 C strings (Mac OS Roman
// when not UTF-8) and go out into 260-byte buffers, cut to whole characters
// and always terminated. Main thread only.
#pragma once

#include <QComboBox>
#include <QPersistentModelIndex>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class LGuiImage;
class LWindow;
class LWindowAnchor;

namespace LCommandKey {
// The command a combo box sends when an item is chosen from its list.
inline constexpr char kCombo[] = "_vd_cmdCombo";
}  // namespace LCommandKey

// The text that stands for a separator.
inline constexpr char kLComboSeparatorText[] = "------------------------------";
inline constexpr std::size_t kLComboTextSize = 260;

class LCocoaComboBoxManager;

class LCocoaComboBoxImpl : public QComboBox {
public:
    // At rect (points) in parent: editable, completing typed text from the
    // items (case kept as typed), no manager yet.
    LCocoaComboBoxImpl(LWindow* window, QWidget* parent, const QRect& rect);
    ~LCocoaComboBoxImpl() override;

    LWindow* llibWindow() const;
    void setID(std::int64_t id);
    LCocoaComboBoxManager* manager() const { return m_manager.get(); }
    void setManager(std::unique_ptr<LCocoaComboBoxManager> manager);

    // Items carry images (see LCocoaComboBoxManager::addItem).
    bool isExtended() const { return m_extended; }
    void setExtended(bool extended) { m_extended = extended; }
    // Only the digits 0-9 may be typed or pasted.
    bool isNumeric() const { return m_numeric; }
    void setNumeric(bool numeric);
    // Drawn in grey while the text is empty.
    QString prompt() const;
    void setPrompt(const QString& prompt);

    // The text in place of the selected characters (the cursor when none);
    // the inserted text is then selected.
    void pasteTextOverSelection(const char* text);
    // Selects the characters first..last (inclusive).
    void selectTextFromIndex(int first, int last);

    // The selected row, -1 when none.
    int selectedRow() const { return m_selected.isValid() ? m_selected.row() : -1; }
    // Selects the row (-1: none) and shows text, sending nothing.
    void showSelection(int row, const QString& text);
    // Keeps the shown text and the selection through a change of the rows
    // that Qt would follow with its own choice (it picks a neighbour when
    // the current row goes and the first row of an empty list).
    template <typename Change> void changeRowsQuietly(Change&& change) {
        const QString shown = currentText();
        change();
        showSelection(selectedRow(), shown);
    }

    void showPopup() override;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnTextEdited();
    void OnActivated(int row);
    void EndEditing();

    std::unique_ptr<LCocoaComboBoxManager> m_manager;
    QPointer<LWindowAnchor> m_window;
    QPersistentModelIndex m_selected;
    bool m_extended = false;
    bool m_numeric = false;
};

// The operations on a box's items. Owned by its box.
class LCocoaComboBoxManager {
public:
    LCocoaComboBoxManager(LCocoaComboBoxImpl* box, LWindow* window);

    LCocoaComboBoxImpl* comboBox() const { return m_box; }
    LWindow* llibWindow() const;

    // Each add answers the index of the item with that text when there is
    // one (adding nothing), else appends and answers the new item's index.
    // The separator text adds the separator (once) and answers -1. In an
    // extended box a plain add is an add with data 0 and no images.
    int addItem(const char* text);
    int addItem(const char* text, std::uint64_t data);
    // -1 when an image index above 0 is given to a box that is not extended.
    // Image indexes count in the image list; a negative one sets no image.
    int addItem(const char* text, std::uint64_t data, int image, int selectedImage);
    // Before the item at index; at the end when index >= the item count;
    // -1 for a negative index.
    int insertItem(const char* text, int index);
    int insertItem(const char* text, int index, std::uint64_t data, int image, int selectedImage);
    void addSeparator();
    // Nothing when out of range. The shown text stays.
    void deleteItemAtIndex(int index);
    // Every item and separator goes; the shown text stays.
    void deleteAllItems();

    // The first item of that text; nothing when none.
    void selectItemWithText(const char* text);
    // Selects the item and shows its text; nothing when out of range.
    void selectItemAtIndex(int index);
    // -1 when nothing (or typed text) is selected.
    int getSelecteditem() const;
    char* getCurrentText(char* buffer) const;
    // Shows the text; the selection stays only when it is the selected
    // item's text.
    void setCurrentText(const char* text);
    // Counting rows (separators read as kLComboSeparatorText) or items;
    // "" when out of range.
    char* getItemText(char* buffer, int index, bool skipSeparators) const;
    void setItemData(std::uint64_t data, int index);
    // 0 when out of range.
    std::uint64_t getItemDataAtIndex(int index) const;
    // The first item of that text; -1 when none (the separator text too).
    int getItemWithText(const char* text) const;
    int getItemCount() const;
    int separatorCount() const;
    // When nothing is selected, selects the item and shows its text.
    void reloadAndSelectItem(int index);

    // The images that extended items take by index (not owned; null: none).
    void setImageList(const std::vector<LGuiImage>* images) { m_images = images; }
    // The item at index gets the images at the two indexes of the list;
    // nothing without a list, for an empty one or a negative index.
    void setImageForItem(int index, int image, int selectedImage);

    std::uint32_t dropdownCommand() const { return m_dropdownCommand; }
    void setDropdownCommand(std::uint32_t command) { m_dropdownCommand = command; }
    std::uint32_t selectionChangeCommand() const;
    void setSelectionChangeCommand(std::uint32_t command);

    // The box's editing ended: its text joins the items.
    void handleEndEditing();

private:
    // The first row (not a separator) of exactly that text; -1 when none.
    int FindRow(const QString& text) const;
    int Insert(const QString& text, int row, std::uint64_t data, int image, int selectedImage);
    void SetImages(int row, int image, int selectedImage);

    LCocoaComboBoxImpl* m_box;
    QPointer<LWindowAnchor> m_window;
    const std::vector<LGuiImage>* m_images = nullptr;
    std::uint32_t m_dropdownCommand;
};
