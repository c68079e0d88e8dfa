// Menus: items carry command ids like every other control. An item's tag
// is its command id; choosing it (click or shortcut) sends the command to
// the LWindow that owns the menu through the ordinary command path.
//
// A menu is a QMenu, or a window's QMenuBar for the top level (one menu bar
// per top-level window); "menu" arguments below take either. LCocoaMenuImpl
// works on menus and items; LPopupMenu is a window's pop-up or context menu
// (tracked by popup_menu.cpp) and the builder of menus from a static table;
// the main-menu operations work on the application's main menu, the menu
// bar of the main frame window, installed with LSetMainMenu.
//
// Titles keep their mnemonics: a single '&' marks the letter that Alt (in a
// menu bar) or the letter alone (in an open menu) chooses, "&&" shows as
// "&", and everything from the first tab on is cut. Items without a marked
// letter get one of their own: a menu bar's when its items change, a menu's
// when it opens. Titles read back and compared are the clean ones (without
// the marks), copied into 260-byte buffers. An item with an empty title, or a
// negative command, has tag -1 (kNoCommand) and is never found by command.
//
// Modal depth (window_event_pump.h): while it is above 0 the top-level items
// of the main menu are disabled.
//
// Main thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/window/shortcuts.h"
#include "ui/window/window_event_pump.h"

class LWindow;
class QMenuBar;

// A menu item: its tag is the command.
class LMenuItem : public QAction {
public:
    LMenuItem(std::uint32_t tag, const QString& title, QObject* parent);
    std::uint32_t Tag() const { return m_tag; }
    // The key word of the shortcut that is choosing the item, 0 for a click.
    std::uint32_t ChosenByKey() const { return m_chosenByKey; }

protected:
    bool event(QEvent* event) override;

private:
    std::uint32_t m_tag;
    std::uint32_t m_chosenByKey = 0;
};

// A menu's handler object (the plain association of a menu): gets the
// command of every item chosen in it instead of the window.
class LMenuCommandHandler {
public:
    virtual void OnMenuCommand(std::uint32_t command, std::uint32_t detail) = 0;

protected:
    ~LMenuCommandHandler() = default;
};

// Marks a mnemonic in every shown item of the menu (or menu bar) that has
// none, with a letter no other item of it uses; a word's first letter first.
void LAssignMenuMnemonics(QWidget* menu);
// Keeps the menu's mnemonics: assigned when a menu opens, and when a menu
// bar's items change (once the event loop is back) and now.
void LGiveMenuMnemonics(QWidget* menu);

// The tag of an action (kNoCommand for separators, submenu titles and
// actions the layer did not make).
std::uint32_t LMenuItemTag(const QAction* action);
// The title an item shows, without its mnemonic mark.
QString LMenuItemTitle(const QAction* action);
// The cleaned title of a title ('&' marks dropped, cut at the first tab).
QString LCleanMenuTitle(const char* title);

class LCocoaMenuImpl {
public:
    // New menu (the caller owns it) titled by the cleaned title, owned by the window.
    static QMenu* createMenu(const char* title, LWindow* window);
    static LMenuItem* createItem(std::uint32_t command, const char* title, QObject* parent);
    static void findItems(QWidget* menu, std::uint32_t command, std::vector<QAction*>& items);
    static QAction* findFirstItem(QWidget* menu, std::uint32_t command);
    // A title item (tag -1) carrying the submenu; a submenu that already
    // sits in another menu is copied first.
    static void addSubmenu(QWidget* menu, const char* title, QMenu* submenu);
    // The submenu hangs on the first item of the command and takes its title.
    static void addSubmenuToCommand(QWidget* menu, std::uint32_t command, QMenu* submenu);
    static void removeSubmenu(QWidget* menu, QMenu* submenu);
    static void removeSubmenuByTitle(QWidget* menu, const char* title);
    static QAction* addItem(QWidget* menu, std::uint32_t command, const char* title);
    static QAction* addItemWithShortcut(QWidget* menu, std::uint32_t command, const char* title, const LKey& key);
    static QAction* insertItemAt(QWidget* menu, std::uint32_t command, int index, const char* title);
    // Before the first item of another command, in that item's own menu.
    static QAction* insertItemBefore(QWidget* menu, std::uint32_t command, std::uint32_t before, const char* title);
    // Every item of the command, from whichever menu holds it.
    static bool removeItem(QWidget* menu, std::uint32_t command);
    static void addSeparator(QWidget* menu);
    static void insertSeparatorAt(QWidget* menu, int index);
    static void insertSeparatorBefore(QWidget* menu, std::uint32_t before);
    static void setTitle(QWidget* menu, const char* title);
    static void getTitle(QWidget* menu, char* title);
    static int getItemCount(QWidget* menu);
    static void clearMenu(QWidget* menu);
    static void setItemTitle(QWidget* menu, std::uint32_t command, const char* title);
    static void setItemTitleAt(QWidget* menu, int index, const char* title);
    static bool getItemTitle(QWidget* menu, std::uint32_t command, char* title);
    static bool getItemTitleAt(QWidget* menu, int index, char* title);
    static void setItemShortcut(QWidget* menu, std::uint32_t command, const LKey& key);
    static void enableItem(QWidget* menu, std::uint32_t command, bool enabled);
    static bool isItemEnabled(QWidget* menu, std::uint32_t command);
    // The menu's own items only, not those inside its submenus.
    static void enableItems(QWidget* menu, bool enabled);
    static void showItem(QWidget* menu, std::uint32_t command, bool visible);
    // Every item of the command, looking into the submenus of the others.
    static void deleteItem(QWidget* menu, std::uint32_t command);
    // The first item of the command.
    static void checkItem(QWidget* menu, std::uint32_t command, bool checked);
    static bool isItemChecked(QWidget* menu, std::uint32_t command);
    static QMenu* getSubmenuAt(QWidget* menu, int index);
    static QMenu* getSubmenuByTitle(QWidget* menu, const char* title);
    // The action of every item.
    static void handleItemClick(QAction* item);
};

// One entry of a static menu table.
struct LMenuTableEntry {
    std::int32_t command;
    const char* title;
    std::int32_t iconId;
};

class LPopupMenu {
public:
    LPopupMenu() = default;
    ~LPopupMenu();
    LPopupMenu(const LPopupMenu&) = delete;
    LPopupMenu& operator=(const LPopupMenu&) = delete;

    void Create(LWindow* window, const char* title);
    // Works on a menu someone else owns (the main menu, a submenu).
    void Attach(QWidget* menu, LWindow* window);
    void SetKeyTable(const LKeyToCommandMap* table, std::size_t count);
    QWidget* Menu() const { return m_menu; }
    LWindow* Window() const { return m_window; }

    void AddItem(std::uint32_t command, const char* title);
    void AddItemWithShortcut(std::uint32_t command, const char* title, const LKey& key);
    void AddSeparator();
    void AddSubmenu(const LPopupMenu& other, const char* title);
    // Walks the table from index (moved past what was read) up to count.
    void AddItemsFromTable(const LMenuTableEntry* table, std::size_t& index, std::size_t count,
                           const LKeyToCommandMap* keys, std::size_t keyCount);
    std::size_t AddSubmenuFromTable(const LMenuTableEntry* table, std::size_t index, std::size_t count,
                                    const LKeyToCommandMap* keys, std::size_t keyCount);
    void AddTableItem(std::uint32_t command, const char* title, const LKeyToCommandMap* keys, std::size_t keyCount,
                      std::int32_t iconId);
    QMenu* FindSubmenu(const char* title) const;
    void EnableItem(std::uint32_t command, bool enabled);
    void EnableItems(const std::uint32_t* zeroEnded, bool enabled);
    void CheckItem(std::uint32_t command, bool checked);
    void CheckItemOn(std::uint32_t command) { CheckItem(command, true); }
    void CheckRadioRange(std::uint32_t first, std::uint32_t last, std::uint32_t command);
    void Release();

    // ---- tracking as a context menu (popup_menu.cpp) ----------------------------------
    // At the mouse pointer; right-aligned, the menu ends at the pointer.
    void TrackAtMouse(LWindow* window, bool rightAligned);
    // At a point of the window's client area, in pixels.
    void TrackAtPoint(LWindow* window, int x, int y);
    // At (x, y): global coordinates with screenCoordinates, else a point of
    // view (null: the window's root view), in points. Nothing when the menu
    // is not a pop-up menu or the window has no root view.
    void Track(LWindow* window, QWidget* view, bool screenCoordinates, int x, int y);

private:
    QPointer<QWidget> m_menu;
    bool m_owned = false;
    LWindow* m_window = nullptr;
    const LKeyToCommandMap* m_keys = nullptr;
    std::size_t m_keyCount = 0;
    int m_nesting = 0;
};

// ---- the application's main menu -----------------------------------------------

// The main frame window gets the bar (shown above its toolbar) and owns it;
// a later call replaces the bar. Null removes it.
void LSetMainMenu(LWindow* frame, QMenuBar* bar);
QMenuBar* LGetMainMenu();
// A top-level window's own menu bar (the same rules as the main menu's).
void LSetWindowMenuBar(LWindow* window, QMenuBar* bar);
// Fills the main menu from a table: each top-level entry replaces a
// top-level menu of the same title.
void LBuildMainMenuFromTable(const LMenuTableEntry* table, std::size_t count, const LKeyToCommandMap* keys,
                             std::size_t keyCount);
void LEnableMainMenuItem(std::uint32_t command, bool enabled);
void LEnableMainMenuItems(const std::uint32_t* zeroEnded, bool enabled);
void LEnableMainMenuRange(std::uint32_t first, std::uint32_t last, bool enabled);
void LCheckMainMenuItem(std::uint32_t command, bool checked);
void LCheckMainMenuRadioRange(std::uint32_t first, std::uint32_t last, std::uint32_t command);
void LRemoveMainMenuItem(std::uint32_t command);
void LInsertMainMenuItemBefore(std::uint32_t command, std::uint32_t before, const char* title);
void LInsertMainMenuSeparatorBefore(std::uint32_t before);
void LSetMainMenuItemTitle(std::uint32_t command, const char* title);
void LSetMainMenuItemShortcut(std::uint32_t command, const LKeyToCommandMap* keys, std::size_t keyCount);
void LSetMainMenuItemTitleAndShortcut(std::uint32_t command, const char* title, const LKeyToCommandMap* keys,
                                      std::size_t keyCount);
