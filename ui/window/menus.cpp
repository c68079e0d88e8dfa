/*
 * Builds and edits Qt menus for the program's windows, addressing items by the command tag an
 * LMenuItem carries. Lookups walk a menu tree depth first. A menu's window is found through an
 * association stored on that menu or on a menu above it. A chosen item goes through
 * handleItemClick: a command handler on its menu chain first, then the window's key handler when a
 * shortcut chose it, and finally the window itself. LPopupMenu wraps one menu, owned or attached,
 * and can fill it from a command table; the main menu is a global bar whose top level follows the
 * modal depth.
 */
#include "ui/window/menus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSet>
#include <QShortcutEvent>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstring>

#include "foundation/mnemonic_text.h"
#include "foundation/unicode.h"
#include "ui/window/associated_data.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/pictures.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

// The bar set by LSetMainMenu. It is a QPointer, so it reads null once the bar is destroyed, and
// the main-menu functions then find nothing.
QPointer<QMenuBar> g_mainMenu;

// A title as Qt shows it: cut at its first tab; Qt reads the '&' marks as
// the program does (a single one marks the mnemonic, "&&" is a literal '&').
QString QtTitle(const char* title) {
    // The title goes through a fixed 260-byte buffer, so longer titles are cut to fit; a null
    // title becomes empty.
    char copy[260];
    LUtf8CopyBounded(copy, title ? title : "", sizeof copy);
    // Everything from the first tab on is dropped, e.g. "Save\tCtrl+S" shows as "Save"; shortcuts
    // are set separately.
    if (char* tab = std::strchr(copy, '\t')) *tab = 0;
    return LCStringToNSString(copy);
}

// The title without its mnemonic marks.
QString FromQt(const QString& text) {
    char plain[260];
    LStripMnemonicAmpersands(plain, text.toUtf8().constData());
    return QString::fromUtf8(plain);
}

void CopyTitle(const QString& title, char* out) {
    // The caller's buffer must hold 260 bytes, the bound used here.
    LUtf8CopyBounded(out, title.toUtf8().constData(), 260);
}

QString MenuTitle(const QWidget* menu) {
    // A QMenu keeps a marked title and it is returned stripped; any other widget, such as a menu
    // bar, answers with its window title as stored.
    if (auto* m = qobject_cast<const QMenu*>(menu)) return FromQt(m->title());
    return menu ? menu->windowTitle() : QString();
}

// A QMenu keeps the marked title for Qt to show. Other widgets store it stripped, which is why
// MenuTitle can return their window title unchanged.
void SetMenuTitle(QWidget* menu, const QString& title) {
    if (auto* m = qobject_cast<QMenu*>(menu))
        m->setTitle(title);
    else if (menu)
        menu->setWindowTitle(FromQt(title));
}

void AssociateWindow(QWidget* menu, LWindow* window) {
    // Stores the window's anchor on the menu under kWindow, where WindowOfMenu reads it back;
    // nothing is stored when either pointer is null.
    if (menu && window) LAssociatedData::SetDataDirect(window->Anchor(), menu, LAssociationKey::kWindow);
}

LWindow* WindowOfMenu(const QWidget* menu) {
    // Null when nothing was stored or the stored object is not an LWindowAnchor.
    auto* anchor = dynamic_cast<LWindowAnchor*>(LAssociatedData::GetDataDirect(menu, LAssociationKey::kWindow));
    return anchor ? anchor->Window() : nullptr;
}

// The menus an action sits in.
std::vector<QWidget*> MenusOf(const QAction* action) {
    std::vector<QWidget*> menus;
    // associatedObjects lists every widget the action was added to. Only menus and menu bars are
    // kept, so another kind of widget holding the same action is ignored.
    const auto objects = action->associatedObjects();
    for (QObject* object : objects)
        if (auto* widget = qobject_cast<QWidget*>(object);
            widget && (qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)))
            menus.push_back(widget);
    return menus;
}

// The menu an item sits in and the window that owns it (or the nearest
// menu above that has one).
LWindow* OwnerWindow(const QAction* item, QWidget*& itemMenu) {
    std::vector<QWidget*> menus = MenusOf(item);
    // The item's own menu is reported even when no window is found.
    itemMenu = menus.empty() ? nullptr : menus.front();
    // Climbs from menu to holding menu through each menu's menuAction, taking the first holder
    // each time; the climb is capped at 64 levels.
    for (int depth = 0; depth < 64 && !menus.empty(); ++depth) {
        QWidget* menu = menus.front();
        if (LWindow* window = WindowOfMenu(menu)) return window;
        auto* asMenu = qobject_cast<QMenu*>(menu);
        // A menu bar has no menuAction to climb through, so the climb ends there.
        if (!asMenu) break;
        menus = MenusOf(asMenu->menuAction());
    }
    return nullptr;
}

// Depth first, in item order.
template <class Visit> bool Walk(QWidget* menu, const Visit& visit, int depth = 0) {
    // A null menu yields nothing, and menus more than 32 levels down are not searched.
    if (!menu || depth > 32) return false;
    const auto actions = menu->actions();
    for (QAction* action : actions) {
        // A true from visit stops the whole walk, even from inside a submenu, and Walk then
        // returns true.
        if (visit(menu, action)) return true;
        if (QMenu* sub = action->menu(); sub && Walk(sub, visit, depth + 1)) return true;
    }
    return false;
}

QMenu* CopyMenu(QMenu* source) {
    auto* copy = new QMenu(source->title());
    copy->setAttribute(Qt::WA_DeleteOnClose, false);
    LGiveMenuMnemonics(copy);
    // Carries the source's window association over, so OwnerWindow finds the same window from an
    // item chosen in the copy.
    LAssociatedData::SetDataDirect(LAssociatedData::GetDataDirect(source, LAssociationKey::kWindow), copy,
                                   LAssociationKey::kWindow);
    const auto actions = source->actions();
    for (QAction* action : actions) {
        if (QMenu* sub = action->menu()) {
            QMenu* subCopy = CopyMenu(sub);
            // Each submenu copy becomes a child of the copy and keeps its window flags.
            subCopy->setParent(copy, subCopy->windowFlags());
            copy->addMenu(subCopy);
        } else {
            // Such an action now sits in both menus, so MenusOf lists both and removeItem takes it
            // out of each.
            copy->addAction(action);  // items are shared: tags, state and titles stay one
        }
    }
    return copy;
}

// A submenu that already sits in another menu is copied.
QMenu* Attachable(QMenu* submenu) {
    // A submenu whose menuAction already sits in a menu is attached as a copy; an unattached one
    // is used as it is.
    return MenusOf(submenu->menuAction()).empty() ? submenu : CopyMenu(submenu);
}

QAction* TitleItem(QWidget* owner, const QString& title, QMenu* submenu) {
    // The submenu's own menuAction becomes the item, and both it and the submenu carry the title
    // so they agree.
    QAction* item = submenu->menuAction();
    submenu->setTitle(title);
    item->setText(title);
    // An unparented submenu becomes a child of the owner, passing its own window flags so
    // setParent keeps them; a submenu that already has a parent keeps it.
    if (!submenu->parent()) submenu->setParent(owner, submenu->windowFlags());
    return item;
}

bool IsEditingText(QWidget* focus) {
    // Only an editable focus widget counts; read-only text widgets, other widgets and null all
    // give false.
    if (auto* line = qobject_cast<QLineEdit*>(focus)) return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(focus)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return !plain->isReadOnly();
    return false;
}

// Keeps the keys that delete words or lines with a text being edited: no
// menu shortcut takes them (Ctrl+Backspace also deletes dictations).
class TextKeyKeeper : public QObject {
protected:
    // Installed on the application, this sees every event, so anything other than a
    // ShortcutOverride aimed at an editable text widget passes untouched at once.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType() ||
            !IsEditingText(static_cast<QWidget*>(watched)))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::DeleteStartOfWord) && !key->matches(QKeySequence::DeleteEndOfWord) &&
            !key->matches(QKeySequence::DeleteCompleteLine))
            return false;
        // Accepting the ShortcutOverride tells Qt the focused widget wants the key, so no shortcut
        // fires and the key arrives as a normal key press.
        event->accept();
        return true;
    }
};

void KeepTextKeysWithText() {
    // One keeper per application: the QPointer goes null if the keeper is destroyed, and the next
    // call installs a new one; before a QApplication exists nothing is installed.
    static QPointer<TextKeyKeeper> keeper;
    if (keeper || !qApp) return;
    keeper = new TextKeyKeeper;
    // Parented to qApp, so it is destroyed with the application.
    keeper->setParent(qApp);
    qApp->installEventFilter(keeper);
}

// fn(item) for every item of the command.
template <class Fn> void ForEachItem(QWidget* menu, std::uint32_t command, const Fn& fn) {
    std::vector<QAction*> items;
    // findItems collects every match first and fn runs afterwards, so fn may remove items without
    // disturbing the walk.
    LCocoaMenuImpl::findItems(menu, command, items);
    for (QAction* item : items)
        fn(item);
}

// fn(command) for first..last inclusive (nothing when first > last).
template <class Fn> void ForEachCommand(std::uint32_t first, std::uint32_t last, const Fn& fn) {
    // The counter is 64-bit, so a last at the largest 32-bit value ends the loop instead of
    // wrapping to 0; e.g. first 3, last 5 visits 3, 4 and 5.
    for (std::uint64_t c = first; c <= last; ++c)
        fn(static_cast<std::uint32_t>(c));
}

void EnableTopLevel(QWidget* menu, bool enabled) {
    // Only the bar's direct items change; items inside its menus keep their own state.
    LCocoaMenuImpl::enableItems(menu, enabled);
}

// The first modal window disables the main menu's top-level items; the last
// one to go enables them again.
void MainMenuModalChanged(bool modal) {
    // Does nothing while no main menu is set; LSetMainMenu handles a bar set during a modal
    // window.
    if (g_mainMenu) EnableTopLevel(g_mainMenu, !modal);
}

// The mnemonic a title marks (lower case), or a null character.
QChar MnemonicOf(const QString& text) {
    // A '&' followed by another '&' is a literal and both are skipped, and a '&' as the last
    // character marks nothing. E.g. "R&&D &Tools" gives 't', while "R&&D" gives a null character.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// The title with a mnemonic mark before the first free letter, a word's
// first letter before any other; the title itself when every letter is taken.
QString WithMnemonic(const QString& text, const QSet<QChar>& used) {
    // wordStart is the first free letter or digit that begins a word, and anyLetter the first free
    // one anywhere. E.g. "Open File" with 'o' taken finds 'F' as wordStart and gives "Open &File".
    qsizetype wordStart = -1, anyLetter = -1;
    QChar before = QLatin1Char(' ');
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            // A literal "&&" counts as a non-letter, so a letter right after it starts a word.
            before = QLatin1Char('&');
            ++i;
            continue;
        }
        const QChar c = text[i];
        // Taken mnemonics are stored lower case, so the 'S' of "Save" is blocked by a taken 's'.
        if (c.isLetterOrNumber() && !used.contains(c.toLower())) {
            if (wordStart < 0 && !before.isLetterOrNumber()) wordStart = i;
            if (anyLetter < 0) anyLetter = i;
        }
        before = c;
    }
    const qsizetype at = wordStart >= 0 ? wordStart : anyLetter;
    if (at < 0) return text;
    QString marked = text;
    marked.insert(at, QLatin1Char('&'));
    return marked;
}

// The property of a menu bar whose mnemonics a keeper keeps.
constexpr char kMnemonicsKept[] = "vdMnemonicsKept";

// Gives a menu bar its mnemonics once the event loop is back, after each
// change of its items.
class MnemonicKeeper : public QObject {
public:
    explicit MnemonicKeeper(QWidget* bar)
        : QObject(bar),
          m_bar(bar) {
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Only the first change schedules a run; further changes before it runs are folded into it
        // through m_pending.
        if (watched == m_bar && !m_pending &&
            (type == QEvent::ActionAdded || type == QEvent::ActionChanged || type == QEvent::ActionRemoved)) {
            m_pending = true;
            // Queued, so the run happens once the event loop is back and covers a whole batch of
            // added or changed items.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_pending = false;
                    // A destroyed bar leaves the QPointer null, and LAssignMenuMnemonics then
                    // returns at once. Its own setText calls raise ActionChanged again, but the
                    // rerun finds every item marked and changes nothing.
                    LAssignMenuMnemonics(m_bar);
                },
                Qt::QueuedConnection);
        }
        // The event is never consumed here; the bar handles it as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_bar;
    // True from scheduling until the queued run starts.
    bool m_pending = false;
};

}  // namespace

// ---- mnemonics -----------------------------------------------------------------------

void LAssignMenuMnemonics(QWidget* menu) {
    if (!menu) return;
    const auto actions = menu->actions();
    // The first pass collects the mnemonics already marked on visible items; hidden items and
    // separators neither reserve nor receive one.
    QSet<QChar> used;
    for (QAction* action : actions)
        if (!action->isSeparator() && action->isVisible())
            if (QChar mnemonic = MnemonicOf(action->text()); !mnemonic.isNull()) used.insert(mnemonic);
    for (QAction* action : actions) {
        if (action->isSeparator() || !action->isVisible() || action->text().isEmpty()) continue;
        // A title that already has a mark keeps it, so existing mnemonics are never moved.
        if (!MnemonicOf(action->text()).isNull()) continue;
        const QString marked = WithMnemonic(action->text(), used);
        // No free letter or digit is left, and the title stays as it is.
        if (marked == action->text()) continue;
        // Reserves the new letter so later items in this menu pick another.
        used.insert(MnemonicOf(marked));
        action->setText(marked);
    }
}

void LGiveMenuMnemonics(QWidget* menu) {
    if (auto* asMenu = qobject_cast<QMenu*>(menu)) {
        // A QMenu is marked afresh each time before it shows, so items added or renamed meanwhile
        // get mnemonics too.
        QObject::connect(asMenu, &QMenu::aboutToShow, asMenu, [asMenu] { LAssignMenuMnemonics(asMenu); });
        return;
    }
    // For a menu bar or other widget, the property keeps repeat calls from installing a second
    // keeper; the first call also marks the current items at once.
    if (menu && !menu->property(kMnemonicsKept).toBool()) {
        menu->setProperty(kMnemonicsKept, true);
        new MnemonicKeeper(menu);
        LAssignMenuMnemonics(menu);
    }
}

// ---- items -------------------------------------------------------------------------

LMenuItem::LMenuItem(std::uint32_t tag, const QString& title, QObject* parent)
    : QAction(title, parent),
      m_tag(tag) {
    // Installs the text key filter once the first item is made, so menu shortcuts do not take the
    // word and line deletion keys from a text being edited.
    KeepTextKeysWithText();
    // Every trigger, whether by click or shortcut, goes through handleItemClick.
    QObject::connect(this, &QAction::triggered, this, [this] { LCocoaMenuImpl::handleItemClick(this); });
}

bool LMenuItem::event(QEvent* event) {
    if (event->type() != QEvent::Shortcut) return QAction::event(event);
    // The shortcut's key is recorded only while QAction::event runs; triggered, and so
    // handleItemClick, runs inside that call and reads it through ChosenByKey.
    m_chosenByKey = LKeyWordFromKeySequence(static_cast<QShortcutEvent*>(event)->key());
    if (m_chosenByKey == 0) m_chosenByKey = kKeyCommand;  // a shortcut that the word cannot hold still came from a key
    bool result = QAction::event(event);
    // Cleared afterwards, so a later mouse click reads 0 and is not taken for a key.
    m_chosenByKey = 0;
    return result;
}

std::uint32_t LMenuItemTag(const QAction* action) {
    auto* item = dynamic_cast<const LMenuItem*>(action);
    // Plain QActions such as separators and submenu title items have no tag and give kNoCommand.
    return item ? item->Tag() : kNoCommand;
}

QString LMenuItemTitle(const QAction* action) {
    return action ? FromQt(action->text()) : QString();
}

QString LCleanMenuTitle(const char* title) {
    char stripped[260];
    LStripMnemonicAmpersands(stripped, title ? title : "");
    // Marks are stripped before the tab is cut; e.g. "Open\tCtrl+O" gives "Open".
    if (char* tab = std::strchr(stripped, '\t')) *tab = 0;
    return LCStringToNSString(stripped);
}

// ---- LCocoaMenuImpl -------------------------------------------------------------------

QMenu* LCocoaMenuImpl::createMenu(const char* title, LWindow* window) {
    // The new menu has no parent and stays with the caller until it is attached or parented.
    auto* menu = new QMenu(QtTitle(title));
    AssociateWindow(menu, window);
    LGiveMenuMnemonics(menu);
    return menu;
}

LMenuItem* LCocoaMenuImpl::createItem(std::uint32_t command, const char* title, QObject* parent) {
    QString clean = LCleanMenuTitle(title);
    // A command with its top bit set, i.e. negative as a 32-bit int, makes an untagged item that
    // no lookup by command finds. So does a title that is empty once marks and tab are removed,
    // e.g. "\tCtrl+X".
    bool tagged = static_cast<std::int32_t>(command) >= 0 && !clean.isEmpty();
    auto* item = new LMenuItem(tagged ? command : kNoCommand, QtTitle(title), parent);
    item->setEnabled(true);
    return item;
}

void LCocoaMenuImpl::findItems(QWidget* menu, std::uint32_t command, std::vector<QAction*>& items) {
    // Every untagged item has kNoCommand as its tag, so that value finds nothing by rule.
    if (command == kNoCommand) return;
    Walk(menu, [&](QWidget*, QAction* action) {
        // Returning false keeps the walk going, so every match in every submenu is collected, in
        // tree order.
        if (LMenuItemTag(action) == command) items.push_back(action);
        return false;
    });
}

QAction* LCocoaMenuImpl::findFirstItem(QWidget* menu, std::uint32_t command) {
    QAction* found = nullptr;
    if (command == kNoCommand) return nullptr;
    Walk(menu, [&](QWidget*, QAction* action) {
        // Stops at the first match in depth-first order, so a match inside an earlier submenu wins
        // over a later top-level item.
        if (LMenuItemTag(action) != command) return false;
        found = action;
        return true;
    });
    return found;
}

void LCocoaMenuImpl::addSubmenu(QWidget* menu, const char* title, QMenu* submenu) {
    if (!menu || !submenu) return;
    // An already attached submenu is copied so it can appear in both menus; the copy is what gets
    // the title.
    menu->addAction(TitleItem(menu, QtTitle(title), Attachable(submenu)));
}

void LCocoaMenuImpl::addSubmenuToCommand(QWidget* menu, std::uint32_t command, QMenu* submenu) {
    QAction* item = findFirstItem(menu, command);
    if (!item || !submenu) return;
    // Under a modal window the main menu's top level keeps its modal state.
    QWidget* top = menu;
    while (auto* asMenu = qobject_cast<QMenu*>(top)) {
        std::vector<QWidget*> above = MenusOf(asMenu->menuAction());
        if (above.empty()) break;
        top = above.front();
    }
    // Only for the main menu while the modal depth is above 0. The depth is left before attaching
    // and entered again after, so the count is the same when the call returns.
    bool lowered = top == g_mainMenu && LModalDepth() > 0;
    if (lowered) LLeaveModalDepth();
    QMenu* attached = Attachable(submenu);
    // The submenu takes the item's text as its title, marks included.
    attached->setTitle(item->text());
    if (!attached->parent()) attached->setParent(menu, attached->windowFlags());
    // The tagged item itself becomes the submenu's entry and keeps its tag, so lookups by command
    // still find it.
    item->setMenu(attached);
    if (lowered) LEnterModalDepth();
}

void LCocoaMenuImpl::removeSubmenu(QWidget* menu, QMenu* submenu) {
    if (!menu || !submenu) return;
    Walk(menu, [&](QWidget* holder, QAction* action) {
        // Only the first holding action found is removed, and the submenu itself is not deleted.
        if (action->menu() != submenu) return false;
        holder->removeAction(action);
        return true;
    });
}

void LCocoaMenuImpl::removeSubmenuByTitle(QWidget* menu, const char* title) {
    // Looks only at menu's direct items; when no title matches the result is null and nothing is
    // removed.
    removeSubmenu(menu, getSubmenuByTitle(menu, title));
}

QAction* LCocoaMenuImpl::addItem(QWidget* menu, std::uint32_t command, const char* title) {
    if (!menu) return nullptr;
    // The menu is the item's QObject parent, so the item is deleted with it.
    LMenuItem* item = createItem(command, title, menu);
    menu->addAction(item);
    return item;
}

QAction* LCocoaMenuImpl::addItemWithShortcut(QWidget* menu, std::uint32_t command, const char* title, const LKey& key) {
    QAction* item = addItem(menu, command, title);
    if (item) item->setShortcut(LKeyToKeySequence(key));
    return item;
}

QAction* LCocoaMenuImpl::insertItemAt(QWidget* menu, std::uint32_t command, int index, const char* title) {
    if (!menu) return nullptr;
    const auto actions = menu->actions();
    LMenuItem* item = createItem(command, title, menu);
    // An index outside 0..count-1 appends; e.g. index 5 in a three-item menu adds at the end.
    menu->insertAction(index >= 0 && index < actions.size() ? actions[index] : nullptr, item);
    return item;
}

QAction* LCocoaMenuImpl::insertItemBefore(QWidget* menu, std::uint32_t command, std::uint32_t before,
                                          const char* title) {
    QAction* anchor = findFirstItem(menu, before);
    if (!anchor) return nullptr;
    // The new item goes into the menu that holds the anchor, which may be a submenu, not
    // necessarily menu itself.
    QWidget* holder = MenusOf(anchor).empty() ? menu : MenusOf(anchor).front();
    LMenuItem* item = createItem(command, title, holder);
    holder->insertAction(anchor, item);
    return item;
}

bool LCocoaMenuImpl::removeItem(QWidget* menu, std::uint32_t command) {
    bool found = false;
    // Each matching item is removed from every menu holding it, copies made by CopyMenu included;
    // the action itself is not deleted.
    ForEachItem(menu, command, [&](QAction* item) {
        found = true;
        for (QWidget* holder : MenusOf(item))
            holder->removeAction(item);
    });
    return found;
}

void LCocoaMenuImpl::addSeparator(QWidget* menu) {
    if (!menu) return;
    // A plain QAction, so it has no tag and is never found by command.
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    menu->addAction(separator);
}

void LCocoaMenuImpl::insertSeparatorAt(QWidget* menu, int index) {
    if (!menu) return;
    const auto actions = menu->actions();
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    menu->insertAction(index >= 0 && index < actions.size() ? actions[index] : nullptr, separator);
}

void LCocoaMenuImpl::insertSeparatorBefore(QWidget* menu, std::uint32_t before) {
    QAction* anchor = findFirstItem(menu, before);
    if (!anchor) return;
    // As with items, the separator goes into the anchor's own menu.
    QWidget* holder = MenusOf(anchor).empty() ? menu : MenusOf(anchor).front();
    auto* separator = new QAction(holder);
    separator->setSeparator(true);
    holder->insertAction(anchor, separator);
}

void LCocoaMenuImpl::setTitle(QWidget* menu, const char* title) {
    SetMenuTitle(menu, QtTitle(title));
}

void LCocoaMenuImpl::getTitle(QWidget* menu, char* title) {
    // title must hold 260 bytes.
    CopyTitle(MenuTitle(menu), title);
}

int LCocoaMenuImpl::getItemCount(QWidget* menu) {
    // Counts direct items only, separators and submenu entries included.
    return menu ? static_cast<int>(menu->actions().size()) : 0;
}

void LCocoaMenuImpl::clearMenu(QWidget* menu) {
    if (!menu) return;
    const auto actions = menu->actions();
    // Removed actions are not deleted; those parented to the menu stay its children.
    for (QAction* action : actions)
        menu->removeAction(action);
}

void LCocoaMenuImpl::setItemTitle(QWidget* menu, std::uint32_t command, const char* title) {
    QString clean = QtTitle(title);
    ForEachItem(menu, command, [&](QAction* item) {
        item->setText(clean);
        // A submenu entry's menu gets the same title so the two stay in step.
        if (QMenu* sub = item->menu()) sub->setTitle(clean);
    });
}

void LCocoaMenuImpl::setItemTitleAt(QWidget* menu, int index, const char* title) {
    if (!menu || index < 0 || index >= menu->actions().size()) return;
    // Direct items only; the index counts separators too, and a submenu's own title is left as it
    // is.
    menu->actions()[index]->setText(QtTitle(title));
}

bool LCocoaMenuImpl::getItemTitle(QWidget* menu, std::uint32_t command, char* title) {
    QAction* item = findFirstItem(menu, command);
    if (!item) return false;
    // Copied without marks, into a buffer of 260 bytes.
    CopyTitle(FromQt(item->text()), title);
    return true;
}

bool LCocoaMenuImpl::getItemTitleAt(QWidget* menu, int index, char* title) {
    if (!menu || index < 0 || index >= menu->actions().size()) return false;
    CopyTitle(FromQt(menu->actions()[index]->text()), title);
    return true;
}

void LCocoaMenuImpl::setItemShortcut(QWidget* menu, std::uint32_t command, const LKey& key) {
    QKeySequence sequence = LKeyToKeySequence(key);
    // The sequence is built once and set on every matching item.
    ForEachItem(menu, command, [&](QAction* item) { item->setShortcut(sequence); });
}

void LCocoaMenuImpl::enableItem(QWidget* menu, std::uint32_t command, bool enabled) {
    ForEachItem(menu, command, [&](QAction* item) { item->setEnabled(enabled); });
}

bool LCocoaMenuImpl::isItemEnabled(QWidget* menu, std::uint32_t command) {
    QAction* item = findFirstItem(menu, command);
    // Only the first matching item is asked, and a missing item counts as disabled.
    return item && item->isEnabled();
}

void LCocoaMenuImpl::enableItems(QWidget* menu, bool enabled) {
    if (!menu) return;
    const auto actions = menu->actions();
    for (QAction* action : actions)
        action->setEnabled(enabled);
}

void LCocoaMenuImpl::showItem(QWidget* menu, std::uint32_t command, bool visible) {
    ForEachItem(menu, command, [&](QAction* item) { item->setVisible(visible); });
}

void LCocoaMenuImpl::deleteItem(QWidget* menu, std::uint32_t command) {
    // This walks the tree itself and takes each match out of the menu it is found in, leaving any
    // other menu that holds it untouched.
    if (!menu || command == kNoCommand) return;
    const auto actions = menu->actions();
    for (QAction* action : actions) {
        // A tagged submenu entry is removed whole, and its items are not searched.
        if (LMenuItemTag(action) == command)
            menu->removeAction(action);
        else if (QMenu* sub = action->menu())
            deleteItem(sub, command);
    }
}

void LCocoaMenuImpl::checkItem(QWidget* menu, std::uint32_t command, bool checked) {
    QAction* item = findFirstItem(menu, command);
    if (!item) return;
    // Qt checks only checkable actions, so the item is made checkable first; only the first
    // matching item changes.
    item->setCheckable(true);
    item->setChecked(checked);
}

bool LCocoaMenuImpl::isItemChecked(QWidget* menu, std::uint32_t command) {
    QAction* item = findFirstItem(menu, command);
    return item && item->isChecked();
}

QMenu* LCocoaMenuImpl::getSubmenuAt(QWidget* menu, int index) {
    if (!menu || index < 0 || index >= menu->actions().size()) return nullptr;
    // Null when the item at index is not a submenu entry.
    return menu->actions()[index]->menu();
}

QMenu* LCocoaMenuImpl::getSubmenuByTitle(QWidget* menu, const char* title) {
    if (!menu) return nullptr;
    QString clean = LCleanMenuTitle(title);
    const auto actions = menu->actions();
    for (QAction* action : actions)
        if (action->menu() && FromQt(action->text()) == clean) return action->menu();
    return nullptr;
}

void LCocoaMenuImpl::handleItemClick(QAction* item) {
    QWidget* itemMenu = nullptr;
    // OwnerWindow gives the item's menu and window; a click whose window cannot be found or is
    // closed does nothing.
    LWindow* window = item ? OwnerWindow(item, itemMenu) : nullptr;
    if (!window || !window->IsOpen()) return;
    std::uint32_t tag = LMenuItemTag(item);
    // A command handler stored on the item's menu or on any menu above takes the tag first, with 0
    // as second argument, and the window then never gets the command.
    for (QWidget* menu = itemMenu; menu;) {
        if (auto* handler = reinterpret_cast<LMenuCommandHandler*>(LAssociatedData::GetData(menu))) {
            handler->OnMenuCommand(tag, 0);
            return;
        }
        auto* asMenu = qobject_cast<QMenu*>(menu);
        std::vector<QWidget*> above = asMenu ? MenusOf(asMenu->menuAction()) : std::vector<QWidget*>{};
        menu = above.empty() ? nullptr : above.front();
    }
    QWidget* root = window->RootView();
    // A text field being edited loses focus before the command runs.
    if (IsEditingText(QApplication::focusWidget())) LLoseEditControlFocus(root);
    auto* m_item = dynamic_cast<LMenuItem*>(item);
    auto* content = dynamic_cast<LCocoaViewBase*>(root);
    // Only an item chosen by shortcut, with an enabled content view that has a key handler, takes
    // the key path.
    if (m_item && m_item->ChosenByKey() && content && content->keyHandler() && content->isEnabled()) {
        // The window's own key handling has the key first; a key it declines
        // still chooses the item.
        if (content->keyHandler()->OnKeyDown(m_item->ChosenByKey())) return;
        // The key handler may have closed the window, and then no command is sent.
        if (!window->IsOpen()) return;
    }
    // A mouse click, or a key the handler declined, sends the tag to the window; an untagged item
    // sends kNoCommand.
    window->SendCommand(tag);
}

// ---- LPopupMenu ------------------------------------------------------------------------

LPopupMenu::~LPopupMenu() {
    // Deletes the menu only when it is owned and not attached in another menu.
    Release();
}

void LPopupMenu::Create(LWindow* window, const char* title) {
    // The earlier menu is released first, so Create and Attach may be called again on the same
    // object.
    Release();
    m_menu = LCocoaMenuImpl::createMenu(title, window);
    m_owned = true;
    m_window = window;
}

void LPopupMenu::Attach(QWidget* menu, LWindow* window) {
    Release();
    m_menu = menu;
    // An attached menu is never deleted by this object.
    m_owned = false;
    m_window = window;
    // The menu is also linked to window, so items chosen in it reach that window.
    AssociateWindow(menu, window);
}

void LPopupMenu::SetKeyTable(const LKeyToCommandMap* table, std::size_t count) {
    // The table is kept by pointer, not copied, and is read again on every AddItem.
    m_keys = table;
    m_keyCount = count;
}

void LPopupMenu::AddItem(std::uint32_t command, const char* title) {
    // The first key-table entry for the command gives the shortcut; without one the item gets
    // none.
    for (std::size_t i = 0; m_keys && i < m_keyCount; ++i) {
        if (static_cast<std::uint32_t>(m_keys[i].command) == command) {
            LCocoaMenuImpl::addItemWithShortcut(m_menu, command, title, m_keys[i].key);
            return;
        }
    }
    LCocoaMenuImpl::addItem(m_menu, command, title);
}

void LPopupMenu::AddItemWithShortcut(std::uint32_t command, const char* title, const LKey& key) {
    // A key code of 0 means no key was given, so the key table is asked instead.
    if (key.code == 0)
        AddItem(command, title);
    else
        LCocoaMenuImpl::addItemWithShortcut(m_menu, command, title, key);
}

void LPopupMenu::AddSeparator() {
    LCocoaMenuImpl::addSeparator(m_menu);
}

void LPopupMenu::AddSubmenu(const LPopupMenu& other, const char* title) {
    // Only a QMenu can be added as a submenu; a wrapper holding a menu bar or nothing is ignored.
    if (auto* sub = qobject_cast<QMenu*>(other.m_menu.data())) LCocoaMenuImpl::addSubmenu(m_menu, title, sub);
}

void LPopupMenu::AddItemsFromTable(const LMenuTableEntry* table, std::size_t& index, std::size_t count,
                                   const LKeyToCommandMap* keys, std::size_t keyCount) {
    // Reads entries until count or an end marker. A command of 1 or more with a title adds an item
    // with its picture; a command below -1 with a title adds the negated command without a
    // picture, e.g. -7 gives 7. -1 with a title opens a submenu, 0 without a title is a separator,
    // and -1 without a title ends this level. Any other mix is skipped.
    while (table && index < count) {
        const LMenuTableEntry& entry = table[index];
        if (entry.command >= 1 && entry.title) {
            AddTableItem(static_cast<std::uint32_t>(entry.command), entry.title, keys, keyCount, entry.iconId);
        } else if (entry.command < -1 && entry.title) {
            AddTableItem(static_cast<std::uint32_t>(-static_cast<std::int64_t>(entry.command)), entry.title, keys,
                         keyCount, -1);
        } else if (entry.command == -1 && entry.title) {
            // m_nesting counts levels, so AddSubmenuFromTable treats only nesting 0 as the top
            // level.
            ++m_nesting;
            std::size_t next = AddSubmenuFromTable(table, index, count, keys, keyCount);
            --m_nesting;
            // next is the entry after the submenu's end marker; setting next - 1 lets the ++index
            // below land on it.
            index = next - 1;
        } else if (entry.command == 0 && !entry.title) {
            AddSeparator();
        } else if (entry.command == -1 && !entry.title) {
            // The end marker is consumed, so the caller resumes after it.
            ++index;
            return;
        }
        ++index;
    }
}

std::size_t LPopupMenu::AddSubmenuFromTable(const LMenuTableEntry* table, std::size_t index, std::size_t count,
                                            const LKeyToCommandMap* keys, std::size_t keyCount) {
    // Past the end, the returned index still advances, so the caller's loop ends.
    if (!table || index >= count) return index + 1;
    const LMenuTableEntry& entry = table[index];
    int position = -1;
    // Only at top level with a main menu: a main-menu menu with the same title is taken out. Its
    // place is kept only when this wrapper holds the main menu; e.g. with File, Edit and View, a
    // new Edit goes back before View.
    if (m_nesting == 0 && entry.title && g_mainMenu) {
        // A top-level entry replaces the main menu's menu of the same title, in its place.
        if (QMenu* existing = LCocoaMenuImpl::getSubmenuByTitle(g_mainMenu, entry.title)) {
            position = static_cast<int>(g_mainMenu->actions().indexOf(existing->menuAction()));
            LCocoaMenuImpl::removeSubmenu(m_menu, existing);
            if (m_menu != g_mainMenu) position = -1;
        }
    }
    // An entry that is not a titled submenu is added as a single item, and the next entry follows
    // it.
    if (entry.command != -1 || !entry.title) {
        AddTableItem(static_cast<std::uint32_t>(entry.command), entry.title, keys, keyCount, entry.iconId);
        return index + 1;
    }
    QMenu* sub = LCocoaMenuImpl::createMenu(entry.title, m_window);
    QAction* title = TitleItem(m_menu, QtTitle(entry.title), sub);
    const auto actions = m_menu->actions();
    // A position of -1 or past the end appends.
    m_menu->insertAction(position >= 0 && position < actions.size() ? actions[position] : nullptr, title);
    // A local wrapper that attaches rather than owns, so its destructor leaves sub alone; it fills
    // sub one level deeper.
    LPopupMenu items;
    items.Attach(sub, m_window);
    items.m_nesting = m_nesting + 1;
    std::size_t next = index + 1;
    // next is passed by reference and ends after the submenu's end marker; that index is what is
    // returned.
    items.AddItemsFromTable(table, next, count, keys, keyCount);
    return next;
}

void LPopupMenu::AddTableItem(std::uint32_t command, const char* title, const LKeyToCommandMap* keys,
                              std::size_t keyCount, std::int32_t iconId) {
    // The shortcut from the key table; a desktop menu shows the picture
    // beside it as well.
    QAction* item = nullptr;
    // The first key-table match supplies the shortcut; otherwise a plain item is added.
    for (std::size_t i = 0; keys && i < keyCount && !item; ++i)
        if (static_cast<std::uint32_t>(keys[i].command) == command)
            item = LCocoaMenuImpl::addItemWithShortcut(m_menu, command, title, keys[i].key);
    if (!item) item = LCocoaMenuImpl::addItem(m_menu, command, title);
    // A picture only for iconId 1 or more; 0 or a negative id means none.
    if (item && iconId >= 1) item->setIcon(LPictureIcon(iconId));
}

QMenu* LPopupMenu::FindSubmenu(const char* title) const {
    // The wrapped menu itself matches first when its stripped title equals the asked one;
    // otherwise its direct submenus are searched.
    if (auto* self = qobject_cast<QMenu*>(m_menu.data()); self && MenuTitle(self) == LCleanMenuTitle(title))
        return self;
    return LCocoaMenuImpl::getSubmenuByTitle(m_menu, title);
}

void LPopupMenu::EnableItem(std::uint32_t command, bool enabled) {
    LCocoaMenuImpl::enableItem(m_menu, command, enabled);
}

void LPopupMenu::EnableItems(const std::uint32_t* zeroEnded, bool enabled) {
    // The list ends at the first 0, and a null list does nothing.
    for (; zeroEnded && *zeroEnded; ++zeroEnded)
        EnableItem(*zeroEnded, enabled);
}

void LPopupMenu::CheckItem(std::uint32_t command, bool checked) {
    LCocoaMenuImpl::checkItem(m_menu, command, checked);
}

void LPopupMenu::CheckRadioRange(std::uint32_t first, std::uint32_t last, std::uint32_t command) {
    // Each command in first..last is checked only if it equals command, and a command outside the
    // range is not touched; e.g. 10..12 with 11 unchecks 10 and 12 and checks 11.
    ForEachCommand(first, last, [&](std::uint32_t c) { CheckItem(c, c == command); });
}

void LPopupMenu::Release() {
    // A menu that hangs in another menu now belongs to that one (it was
    // made its child when it was attached).
    auto* asMenu = qobject_cast<QMenu*>(m_menu.data());
    // A menu hanging in another menu and parented there is left to that parent, even when owned.
    bool attached = asMenu && !MenusOf(asMenu->menuAction()).empty() && asMenu->parent();
    if (m_owned && m_menu && !attached) delete m_menu.data();
    m_menu = nullptr;
    m_owned = false;
}

// ---- main menu ------------------------------------------------------------------------

void LSetWindowMenuBar(LWindow* window, QMenuBar* bar) {
    if (!window) return;
    // The bar is linked to window so that clicks in it reach that window; it then gets mnemonics
    // and is put into the window.
    AssociateWindow(bar, window);
    LGiveMenuMnemonics(bar);
    window->SetMenuBarView(bar);
}

void LSetMainMenu(LWindow* frame, QMenuBar* bar) {
    // From now on the modal depth observer enables and disables this bar's top-level items.
    LSetModalDepthObserver(MainMenuModalChanged);
    g_mainMenu = bar;
    LSetWindowMenuBar(frame, bar);
    // A bar set while the modal depth is above 0 starts with its top level disabled.
    if (bar && LModalDepth() > 0) EnableTopLevel(bar, false);
}

QMenuBar* LGetMainMenu() {
    return g_mainMenu;
}

void LBuildMainMenuFromTable(const LMenuTableEntry* table, std::size_t count, const LKeyToCommandMap* keys,
                             std::size_t keyCount) {
    if (!g_mainMenu) return;
    LPopupMenu main;
    // The main menu is wrapped, not owned; the window comes from the association LSetWindowMenuBar
    // stored.
    main.Attach(g_mainMenu, WindowOfMenu(g_mainMenu));
    std::size_t index = 0;
    // Each call consumes one top-level entry or one whole submenu and returns where the next
    // begins.
    while (index < count)
        index = main.AddSubmenuFromTable(table, index, count, keys, keyCount);
}

void LEnableMainMenuItem(std::uint32_t command, bool enabled) {
    LCocoaMenuImpl::enableItem(g_mainMenu, command, enabled);
}

void LEnableMainMenuItems(const std::uint32_t* zeroEnded, bool enabled) {
    for (; zeroEnded && *zeroEnded; ++zeroEnded)
        LEnableMainMenuItem(*zeroEnded, enabled);
}

void LEnableMainMenuRange(std::uint32_t first, std::uint32_t last, bool enabled) {
    ForEachCommand(first, last, [&](std::uint32_t c) { LEnableMainMenuItem(c, enabled); });
}

void LCheckMainMenuItem(std::uint32_t command, bool checked) {
    LCocoaMenuImpl::checkItem(g_mainMenu, command, checked);
}

void LCheckMainMenuRadioRange(std::uint32_t first, std::uint32_t last, std::uint32_t command) {
    // Every command in the range is unchecked first, and command is then checked even when it lies
    // outside the range.
    ForEachCommand(first, last, [](std::uint32_t c) { LCheckMainMenuItem(c, false); });
    LCheckMainMenuItem(command, true);
}

void LRemoveMainMenuItem(std::uint32_t command) {
    LCocoaMenuImpl::removeItem(g_mainMenu, command);
}

void LInsertMainMenuItemBefore(std::uint32_t command, std::uint32_t before, const char* title) {
    LCocoaMenuImpl::insertItemBefore(g_mainMenu, command, before, title);
}

void LInsertMainMenuSeparatorBefore(std::uint32_t before) {
    LCocoaMenuImpl::insertSeparatorBefore(g_mainMenu, before);
}

void LSetMainMenuItemTitle(std::uint32_t command, const char* title) {
    LCocoaMenuImpl::setItemTitle(g_mainMenu, command, title);
}

void LSetMainMenuItemShortcut(std::uint32_t command, const LKeyToCommandMap* keys, std::size_t keyCount) {
    for (std::size_t i = 0; keys && i < keyCount; ++i) {
        // Only the first table entry for the command counts; without one the shortcut stays as it
        // was.
        if (static_cast<std::uint32_t>(keys[i].command) == command) {
            LCocoaMenuImpl::setItemShortcut(g_mainMenu, command, keys[i].key);
            return;
        }
    }
}

void LSetMainMenuItemTitleAndShortcut(std::uint32_t command, const char* title, const LKeyToCommandMap* keys,
                                      std::size_t keyCount) {
    LSetMainMenuItemTitle(command, title);
    LSetMainMenuItemShortcut(command, keys, keyCount);
}

// ---- the menu slots of a window: they work on its own menu bar ---------------------------

void LWindow::SetMenuBarView(QMenuBar* bar) {
    // A replaced bar goes through deleteLater, which waits for the event loop; passing the same
    // bar again keeps it.
    if (m_menuBar && m_menuBar != bar) m_menuBar->deleteLater();
    m_menuBar = bar;
    // The bar is stored in any case but is put into the layout only for a top-level window whose
    // layout is a QVBoxLayout.
    if (!bar || !m_cocoaWindow || !m_topLevel) return;
    if (auto* layout = qobject_cast<QVBoxLayout*>(m_cocoaWindow->layout())) layout->setMenuBar(bar);
}

QMenuBar* LWindow::MenuBar() const {
    return m_menuBar;
}

void LWindow::EnableMenuCommand(std::uint32_t command, bool enable) {
    LCocoaMenuImpl::enableItem(m_menuBar, command, enable);
}

void LWindow::EnableMenuCommands(const std::uint32_t* zeroEnded, bool enable) {
    for (; zeroEnded && *zeroEnded; ++zeroEnded)
        EnableMenuCommand(*zeroEnded, enable);
}

void LWindow::EnableMenuCommandRange(std::uint32_t first, std::uint32_t last, bool enable) {
    ForEachCommand(first, last, [&](std::uint32_t c) { EnableMenuCommand(c, enable); });
}

void LWindow::CheckMenuCommand(std::uint32_t command, bool check) {
    LCocoaMenuImpl::checkItem(m_menuBar, command, check);
}

void LWindow::CheckMenuRadio(std::uint32_t first, std::uint32_t last, std::uint32_t command) {
    ForEachCommand(first, last, [&](std::uint32_t c) { CheckMenuCommand(c, false); });
    CheckMenuCommand(command, true);
}

void LWindow::SetMenuCommandTitle(std::uint32_t command, const char* title) {
    LCocoaMenuImpl::setItemTitle(m_menuBar, command, title);
}

// flags are ignored, and the text is set as the title.
void LWindow::SetMenuCommandText(std::uint32_t command, const char* text, std::uint32_t /*flags*/) {
    SetMenuCommandTitle(command, text);
}

void LWindow::SetMenuCommandTitleAndShortcut(std::uint32_t command, const char* title, std::uint32_t key) {
    SetMenuCommandTitle(command, title);
    // The key goes in as an LKey with 0 as its second field.
    LCocoaMenuImpl::setItemShortcut(m_menuBar, command, LKey{key, 0});
}

void LWindow::RemoveMenuCommand(std::uint32_t command) {
    LCocoaMenuImpl::removeItem(m_menuBar, command);
}

void LWindow::InsertMenuCommand(std::uint32_t command, std::uint32_t before, const char* title) {
    LCocoaMenuImpl::insertItemBefore(m_menuBar, command, before, title);
}

void LWindow::InsertMenuSeparator(std::uint32_t before) {
    LCocoaMenuImpl::insertSeparatorBefore(m_menuBar, before);
}

void LWindow::InsertMenuSeparatorAt(int index) {
    // The index counts the bar's own items, and an index out of range appends.
    LCocoaMenuImpl::insertSeparatorAt(m_menuBar, index);
}
