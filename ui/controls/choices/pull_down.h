// LCocoaPullDownListImpl: the window layer's choice control, a button that
// shows the chosen text and opens a list of items when clicked (a
// non-editable QComboBox).
//
// Items are addressed by the window layer's own index, counted over the real
// items only: separators take rows in the combo box but no index. Every
// index-to-row step goes through LLogicalToRow / LRowToLogical, which the
// editable combo box uses too. Each item carries a 64-bit data word (-1 for
// a new item). The button shows a title of its own: the text of the item
// selected by the program or the user, or the first item's text while none
// is selected yet.
//
// A pick by the user (click or keys in the open list, or an item's key
// equivalent) updates the title and sends the selection command to the
// owning window; selections made by the program send nothing. Opening and
// closing the list send the commands kept under the menu-open and
// menu-close keys, losing the focus the one under the lose-focus key (a
// missing command reaches the window as a refresh). A press first ends the
// editing of the window's text field. Main thread only.
#pragma once

#include <QComboBox>
#include <QPersistentModelIndex>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class LWindow;
class LWindowAnchor;
class QShortcut;
struct LKey;

// ---- logical indexes over a combo box with separator rows --------------------------

// The row of the item with that index; -1 when there is none.
int LLogicalToRow(const QComboBox* box, int index);
// The index of the item on that row; -1 for a separator or a row outside.
int LRowToLogical(const QComboBox* box, int row);
// The number of rows that are not separators.
int LLogicalCount(const QComboBox* box);
bool LIsSeparatorRow(const QComboBox* box, int row);

// ---- the pull-down list ------------------------------------------------------------

// Keys of the commands a list keeps besides its selection command.
namespace LPullDownCommandKey {
inline constexpr char kLoseFocus[] = "_vd_cmdLoseFocus";
inline constexpr char kMenuOpen[] = "_vd_cmdMenuOpen";
inline constexpr char kMenuClose[] = "_vd_cmdMenuClose";
}  // namespace LPullDownCommandKey

class LCocoaPullDownListImpl;

// Watches the list's popup: remembers the selection it opened with and tells
// the window when it opens and closes.
class LCocoaPullDownListMenuDelegate {
public:
    LCocoaPullDownListMenuDelegate(LCocoaPullDownListImpl* list, LWindow* window);

    void menuWillOpen();
    void menuDidClose();
    bool isMenuOpen() const { return m_menuOpen; }
    // The index selected when the list opened (-1: none).
    int selectedItemAtOpen() const { return m_selectedAtOpen; }

private:
    LCocoaPullDownListImpl* m_list;
    QPointer<LWindowAnchor> m_window;
    int m_selectedAtOpen = -1;
    bool m_menuOpen = false;
};

class LCocoaPullDownListImpl : public QComboBox {
public:
    // rect in points within parent; selection command -1.
    LCocoaPullDownListImpl(LWindow* window, QWidget* parent, const QRect& rect);
    ~LCocoaPullDownListImpl() override;

    LWindow* llibWindow() const;
    // Takes ownership.
    void setMenuDelegate(std::unique_ptr<LCocoaPullDownListMenuDelegate> delegate);
    LCocoaPullDownListMenuDelegate* menuDelegate() const { return m_menuDelegate.get(); }
    void setID(std::int64_t id);
    std::int32_t selectionChangeCommand() const { return m_selectionChangeCommand; }
    void setSelectionChangeCommand(std::int32_t command) { m_selectionChangeCommand = command; }

    // Each returns the new item's index (-1 for a null text); the selection
    // stays as it was.
    int addItem(const char* text);
    int addItem(const char* text, std::int64_t data);
    // The item's text in the named font family at the system font size.
    int addItemWithFont(const char* text, const char* fontName);
    // Before the item with that index (which moves up by one, as do the
    // later ones); appended when there is no such item. The selected item
    // stays selected.
    int insertItem(const char* text, int index);
    void addItemSeparator();
    // Directly after the item with that index; nothing when there is none.
    void insertItemSeparatorAtIndex(int index);
    // Later items move down by one. When the selected item goes, the one
    // before it is selected (the new first one when it was the first), and
    // the title follows; with no item left the title is "".
    void deleteItemAtIndex(int index);
    void deleteAllItems();

    int findItem(const char* text) const;
    void setItemData(std::int64_t data, int index);
    // 0 when there is no such item.
    std::int64_t getItemDataAtIndex(int index) const;
    // -1 when none has it; a search for -1 (the data of every new item)
    // always answers -1.
    int findItemWithData(std::int64_t data) const;
    // "" when there is no such item.
    QByteArray getItemTitleAtIndex(int index) const;
    // A key that picks the item while the list's window is active (code 0
    // removes it).
    void setItemKey(const LKey& key, int index);
    QKeySequence itemKey(int index) const;

    // -1 clears the selection and leaves the title; an index of no item
    // does the same.
    void selectAtIndex(int index);
    // The first item with exactly that text; item 0 when none has it.
    void selectWithTitle(const char* text);
    int getSelectedItem() const;
    // Empty (null) when nothing is selected.
    QByteArray getSelectedItemTitle() const;
    int getItemCount() const;
    void enableItemAtIndex(int index, bool enable);
    // Separators stay unselectable.
    void enableAllItems(bool enable);
    bool isItemAtIndexEnabled(int index) const;
    // The title becomes the selected item's text (nothing when none is
    // selected).
    void updateTitle();
    // What the button shows.
    QString title() const { return m_title; }

    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct ItemKey;
    void HandleSelection(int row);
    void PickByKey(const QPersistentModelIndex& item);
    void ForgetRemovedKeys();
    void SetTitle(const QString& title);

    QPointer<LWindowAnchor> m_window;
    std::int32_t m_selectionChangeCommand = -1;
    std::unique_ptr<LCocoaPullDownListMenuDelegate> m_menuDelegate;
    QString m_title;
    std::vector<std::unique_ptr<ItemKey>> m_keys;
};
