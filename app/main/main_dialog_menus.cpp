// The main window's menus: the menu bar's "Dictation", "Edit" and
// "Control" menus, the list's context menu, the column menu, the notes
// pane's menu and the dock menu (the tray icon's), with the shortcuts of the
// window's key table.
#include <QMenu>
#include <QMenuBar>

#include <cstdio>
#include <iterator>
#include <vector>

#include "app/main/folder_import.h"
#include "app/main/main_dialog.h"
#include "devices/hot_key_settings.h"
#include "foundation/settings_store.h"
#include "ui/controls/control_api_edit.h"
#include "ui/controls/control_api_lists.h"
#include "ui/window/pictures.h"

namespace {

// Titles opening a submenu carry -1; an untitled -1 closes it; an untitled
// 0 is a separator. An item shows the picture of its toolbar or transport
// button.
constexpr LMenuTableEntry kMainDialogMenuTable[] = {
    {-1, "&Dictation", -1},
    {1001, "&New", 379},
    {1006, "&Send (Default Recipient)", 380},
    {1003, "Send (Select Recipient)...", -1},
    {1044, "Save As...", 303},
    {1048, "Export Notes...", -1},
    {1004, "Rename", 383},
    {1005, "Delete", 304},
    {0, nullptr, -1},
    {1041, "Set High Priority", -1},
    {1042, "Set Normal Priority", -1},
    {1043, "Set Low Priority", -1},
    {0, nullptr, -1},
    {1022, "Archived Dictations...", 384},
    {0, nullptr, -1},
    {1045, "Attach File(s)...", 382},
    {1046, "Open Attachment List...", -1},
    {0, nullptr, -1},
    {-1, "Transfer from Portable (Dock)", -1},
    {1011, "Audio Cable Method", -1},
    {1012, "Audio File Transfer Method", -1},
    {-1, nullptr, -1},
    {0, nullptr, -1},
    {1051, "Load Audio File...", -1},
    {1052, "Load and Send Audio File...", -1},
    {0, nullptr, -1},
    {6030, "Show &Dictation Notes", -1},
    {1047, "Print Notes of Selected Dictation...", -1},
    {0, nullptr, -1},
    {1055, "Dictations Report", -1},
    {0, nullptr, -1},
    {1054, "Back up audio...", -1},
    {-1, nullptr, -1},

    {-1, "&Edit", -1},
    {9401, "Undo", 376},
    {9402, "Redo", 377},
    {9403, "Select All", -1},
    {0, nullptr, -1},
    {2055, "Mark Delete Start", -1},
    {2056, "Mark Delete End", -1},
    {2057, "Delete Marked Region", -1},
    {0, nullptr, -1},
    {2058, "Edit with Sonavel...", 373},
    {-1, nullptr, -1},

    {-1, "&Control", -1},
    {2001, "Record", -1},
    {2031, "Record Overwrite", -1},
    {2032, "Record Insert", -1},
    {2033, "Record at End", -1},
    {-1, "Default Record Mode", -1},
    {2041, "Record Overwrite", -1},
    {2042, "Record Insert", -1},
    {2043, "Record at End", -1},
    {-1, nullptr, -1},
    {2002, "Play", 363},
    {2012, "Play Normal Speed", -1},
    {2011, "Play Slow Speed", -1},
    {2013, "Play Fast Speed", -1},
    {0, nullptr, -1},
    {2003, "Stop", 365},
    {0, nullptr, -1},
    {2021, "Go to Start", 358},
    {2022, "Rewind", 359},
    {2023, "Fast Forward", 360},
    {2024, "Go to End", 361},
    {-1, nullptr, -1},
};

// The list's context menu: runs of the menu bar's entries, each given by
// its first command and its length.
struct ListMenuRun {
    // Command of the table entry where the run begins; the first entry carrying that command is
    // used.
    std::int32_t first;
    // Number of table entries copied, separators included. ShowListMenu takes entries from index
    // up to index plus length, end excluded.
    std::size_t length;
};
constexpr ListMenuRun kListMenuRuns[] = {
    {1001, 12},  // New ... Set Low Priority, separator
    {1045, 3},   // Attach File(s), Open Attachment List, separator
    {9401, 4},   // Undo, Redo, Select All, separator
    {2058, 1},   // Edit with Sonavel
};

struct ColumnMenuItem {
    std::uint32_t command;
    const char* title;
    // Bit of the hidden-columns setting; a cleared bit means the column shows and its item is
    // checked. With hidden set to 10 (8 plus 2), Date and Duration are unchecked.
    std::uint32_t hiddenBit;
};
constexpr ColumnMenuItem kColumnMenuItems[] = {
    {4061, "Date", 2}, {4062, "Time", 4}, {4064, "Duration", 8}, {4065, "Priority", 16}, {4066, "Notes", 32},
};

// Dock commands that are enabled only while the main window is active; EnableDockMenu applies this
// each time it runs.
constexpr std::uint32_t kDockMenuActiveOnly[] = {1001, 1051, 1011, 1012, 2025, 801};

// The setting is read on every call, so the dock item's title follows changes made anywhere else.
bool HotKeysOn() {
    return kLHotKeysEnabled.On();
}

}  // namespace

// Builds, once on first use, a copy of the window's key table that keeps only the first row for
// each key code, so a shortcut names a single command. Only key.code is compared, so rows that
// differ only in other fields of the key still count as duplicates. The count comes back through
// the out-parameter, and the static vector keeps the returned pointer valid for the program's
// life.
const LKeyToCommandMap* MainDialog::MenuKeys(std::size_t& count) {
    static const std::vector<LKeyToCommandMap> keys = [] {
        std::vector<LKeyToCommandMap> kept;
        for (std::size_t index = 0; index < kVDMainKeyCount; ++index) {
            const LKeyToCommandMap& row = MainKeys()[index];
            bool taken = false;
            for (const LKeyToCommandMap& earlier : kept)
                taken = taken || earlier.key.code == row.key.code;
            if (!taken) kept.push_back(row);
        }
        return kept;
    }();
    count = keys.size();
    return keys.data();
}

void MainDialog::CreateCommandMenus() {
    std::size_t keyCount = 0;
    const LKeyToCommandMap* keys = MenuKeys(keyCount);
    // The deduplicated keys give the menu items their shortcut text.
    InstallWindowMenus(kMainDialogMenuTable, std::size(kMainDialogMenuTable), keys, keyCount);
    // Record, in any mode: the plain record picture (the item names the
    // mode; a letter badge would be too small to read at a menu's size).
    for (std::uint32_t command : {kVDCommandRecord, 2031u, 2032u, 2033u}) {
        std::vector<QAction*> record;
        LCocoaMenuImpl::findItems(LGetMainMenu(), command, record);
        for (QAction* item : record)
            item->setIcon(LPictureIcon("record"));
    }
    // A right click on the notes view sends the notes menu command, which ShowNotesMenu serves.
    LSetControlRightClickCommand(this, kVDNotesViewId, kVDCommandNotesMenu);
    // A held transport key acts once: the key's release decides the rest.
    if (QMenuBar* bar = LGetMainMenu())
        for (QAction* action : bar->findChildren<QAction*>())
            action->setAutoRepeat(false);

    // The tray icon and its dock menu exist only where the platform offers a tray. If showing the
    // icon fails, both are dropped, so any later use of m_dockMenu or m_trayIcon must allow for
    // null.
    if (LTrayIcon::IsAvailable()) {
        m_dockMenu = std::make_unique<LPopupMenu>();
        m_dockMenu->Create(this, "");
        FillDockMenu(*m_dockMenu);
        m_trayIcon = std::make_unique<LTrayIcon>();
        if (!m_trayIcon->Show(*m_dockMenu, "Vantrel Dictate", [this] {
                // The menu may have been reset by the time the tray calls back, hence the check
                // before refreshing it on each opening.
                if (m_dockMenu) EnableDockMenu(*m_dockMenu);
            })) {
            m_trayIcon.reset();
            m_dockMenu.reset();
        }
    }
}

void MainDialog::DestroyCommandMenus() {
    // The tray icon is released before the menu it was shown with, the same order as in the
    // failure path of CreateCommandMenus.
    m_trayIcon.reset();
    m_dockMenu.reset();
}

void MainDialog::FillDockMenu(LPopupMenu& menu) {
    menu.AddItem(kVDCommandShowWindow, "Open Vantrel Dictate Digital Dictation Software");
    if (auto* popup = qobject_cast<QMenu*>(menu.Menu()))
        popup->setDefaultAction(LCocoaMenuImpl::findFirstItem(popup, kVDCommandShowWindow));
    menu.AddSeparator();
    menu.AddItem(kVDCommandNew, "New Dictation");
    menu.AddItem(kVDCommandLoadFiles, "Load Audio File...");
    LPopupMenu transfer;
    transfer.Create(this, "Transfer from Portable (Dock)");
    transfer.AddItem(kLDockCommandCable, "Audio Cable Method");
    transfer.AddItem(kLDockCommandFiles, "Audio File Transfer Method");
    menu.AddSubmenu(transfer, "Transfer from Portable (Dock)");
    menu.AddSeparator();
    menu.AddItem(kVDCommandToggleHotKeys, "Disable System-Wide Hot-Keys");
    menu.AddSeparator();
    menu.AddItem(kVDCommandDockQuit, "Quit");
    // Enabled once while filling, so the menu is correct even before the tray first calls back.
    EnableDockMenu(menu);
}

void MainDialog::EnableDockMenu(LPopupMenu& menu) {
    // The title names the action a click would take, so it is the opposite of the current hot-key
    // state.
    LCocoaMenuImpl::setItemTitle(menu.Menu(), kVDCommandToggleHotKeys,
                                 HotKeysOn() ? "Disable System-Wide Hot-Keys" : "Enable System-Wide Hot-Keys");
    const bool active = IsActive();
    for (std::uint32_t command : kDockMenuActiveOnly)
        menu.EnableItem(command, active);
}

void MainDialog::ShowListMenu() {
    // Nothing opens while the list is hidden.
    if (!IsListShown()) return;
    std::size_t keyCount = 0;
    const LKeyToCommandMap* keys = MenuKeys(keyCount);
    LPopupMenu menu;
    menu.Create(this, "");
    // Each run looks through the whole table for its first command; a run whose command is not
    // found adds nothing.
    for (const ListMenuRun& run : kListMenuRuns)
        for (std::size_t index = 0; index < std::size(kMainDialogMenuTable); ++index)
            if (kMainDialogMenuTable[index].command == run.first) {
                menu.AddItemsFromTable(kMainDialogMenuTable, index, index + run.length, keys, keyCount);
                break;
            }

    const int selected = LListViewGetSelectedCount(this, kLDictationListControlId);
    const int rows = LListViewGetRowCount(this, kLDictationListControlId);
    // Commands that need exactly one selected dictation, and, below, commands that accept any
    // number from one up.
    static constexpr std::uint32_t kExactlyOne[] = {1004, 1044, 1045, 1046, 2002, 2003, 2011, 2012, 2013,
                                                    2021, 2022, 2023, 2024, 2058, 2055, 2056, 2057};
    static constexpr std::uint32_t kAtLeastOne[] = {1005, 1041, 1042, 1043};
    for (std::uint32_t command : kExactlyOne)
        menu.EnableItem(command, selected == 1);
    for (std::uint32_t command : kAtLeastOne)
        menu.EnableItem(command, selected >= 1);
    // Both send commands also need the selected dictations to have audio, as
    // SelectedHaveAudio(false) judges it.
    for (std::uint32_t command : {1006u, 1003u})
        menu.EnableItem(command, selected >= 1 && SelectedHaveAudio(false));
    // Export, undo and redo look at a single dictation, so they stay disabled when several rows
    // are selected.
    LDictation* dictation = selected == 1 ? GetSelectedDictation() : nullptr;
    menu.EnableItem(kVDCommandExportNotes, dictation && !dictation->notes.IsEmpty());
    menu.EnableItem(kVDCommandUndo, dictation && dictation->undoHistory.CanUndo());
    menu.EnableItem(kVDCommandRedo, dictation && dictation->undoHistory.CanRedo());
    // Select All is enabled only when there are rows and not all of them are selected yet.
    menu.EnableItem(kVDCommandSelectAll, rows > 0 && selected < rows);
    menu.TrackAtMouse(this, false);
}

void MainDialog::ShowColumnMenu() {
    // Read on each opening, so the checks reflect the columns as they stand now.
    const std::uint32_t hidden = static_cast<std::uint32_t>(kLHiddenColumns.Read());
    LPopupMenu menu;
    menu.Create(this, "");
    for (const ColumnMenuItem& item : kColumnMenuItems) {
        menu.AddItem(item.command, item.title);
        menu.CheckItem(item.command, (hidden & item.hiddenBit) == 0);
    }
    menu.TrackAtMouse(this, false);
}

void MainDialog::ShowNotesMenu() {
    // Focus goes to the notes view first, so the menu's commands act on it.
    LSetFocus(this, kVDNotesViewId);
    std::int64_t start = 0, end = 0;
    LEditViewGetSelection(this, kVDNotesViewId, start, end);
    LStringLongTemplate<char> text;
    LGetControlTextLongEntry(this, kVDNotesViewId, text);
    const bool hasText = !text.IsEmpty();
    LPopupMenu menu;
    menu.Create(this, "");
    menu.AddItem(2059, "Cut");
    menu.AddItem(2060, "Copy");
    menu.AddItem(2061, "Paste");
    menu.AddItem(2062, "Clear");
    menu.AddSeparator();
    menu.AddItem(kVDCommandNotesSelectAll, "Select All");
    for (std::uint32_t command : {2059u, 2060u, 2062u})
        menu.EnableItem(command, start != end);
    // Select All needs some text, judged from the view's whole contents rather than from the
    // selection.
    menu.EnableItem(kVDCommandNotesSelectAll, hasText);
    menu.TrackAtMouse(this, false);
}
