/*
 * Implements the pull-down list as a non-editable QComboBox whose items are addressed by logical
 * indexes that skip separator rows, translated through LLogicalToRow, LRowToLogical and
 * LLogicalCount on every call. Each item keeps a 64-bit data word under kDataRole, starting at
 * kNoData. The button paints m_title rather than the current row's text; the title is set by the
 * first addItem, by updateTitle after a selection, and cleared when the list empties. User picks,
 * whether from the popup's activated signal or an item's QShortcut, both go through
 * HandleSelection, which refreshes the title and sends the selection command. Item keys follow
 * their items through persistent model indexes and are dropped when rows are removed or the model
 * resets.
 */
#include "ui/controls/choices/pull_down.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

#include "ui/window/associated_data.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/shortcuts.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

// Where an item keeps its data word.
constexpr int kDataRole = Qt::UserRole;
// The data word of every new item, which findItemWithData refuses to search for.
constexpr std::int64_t kNoData = -1;

// How QComboBox::insertSeparator marks its rows.
const QString kSeparatorMark = QStringLiteral("separator");

// A null model cast, a negative row or a row past the model's end all give nullptr, so enabling
// and disabling quietly skip any index that has no item.
QStandardItem* ItemAt(const QComboBox* box, int row) {
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    return model && row >= 0 ? model->item(row) : nullptr;
}

}  // namespace

// ---- logical indexes ---------------------------------------------------------------------

bool LIsSeparatorRow(const QComboBox* box, int row) {
    // A null box or a row outside the list answers false, so callers can probe any row without
    // checking the count first.
    return box && row >= 0 && row < box->count() &&
           box->itemData(row, Qt::AccessibleDescriptionRole).toString() == kSeparatorMark;
}

// Walks the rows, skipping separators and counting the index down to zero. With rows [A,
// separator, B], index 1 is used up on A and the separator is skipped, so B is found on row 2. The
// cost is linear in the row count.
int LLogicalToRow(const QComboBox* box, int index) {
    if (!box || index < 0) return -1;
    for (int row = 0, rows = box->count(); row < rows; ++row) {
        if (LIsSeparatorRow(box, row)) continue;
        if (index-- == 0) return row;
    }
    return -1;
}

// Counts the non-separator rows before the given row: with [A, separator, B], row 2 has one real
// item before it, so it gives index 1.
int LRowToLogical(const QComboBox* box, int row) {
    if (!box || row < 0 || row >= box->count() || LIsSeparatorRow(box, row)) return -1;
    int index = 0;
    for (int before = 0; before < row; ++before)
        if (!LIsSeparatorRow(box, before)) ++index;
    return index;
}

int LLogicalCount(const QComboBox* box) {
    int count = 0;
    for (int row = 0, rows = box ? box->count() : 0; row < rows; ++row)
        if (!LIsSeparatorRow(box, row)) ++count;
    return count;
}

// ---- menu delegate ---------------------------------------------------------------------------

LCocoaPullDownListMenuDelegate::LCocoaPullDownListMenuDelegate(LCocoaPullDownListImpl* list, LWindow* window)
    : m_list(list),
      m_window(window ? window->Anchor() : nullptr) {}

// The selection is taken before the open command is sent, so a handler that changes the selection
// cannot change the remembered value.
void LCocoaPullDownListMenuDelegate::menuWillOpen() {
    m_selectedAtOpen = m_list->getSelectedItem();
    LViewSendCommandWithKey(m_list, LPullDownCommandKey::kMenuOpen, m_window ? m_window->Window() : nullptr);
    m_menuOpen = true;
}

// The flag is cleared first, so isMenuOpen is false while the close command is handled and a
// second hidePopup does not send the close command again.
void LCocoaPullDownListMenuDelegate::menuDidClose() {
    m_menuOpen = false;
    // The list's check mark is its current row, so it already follows the
    // selection: only the remembered item is forgotten.
    m_selectedAtOpen = -1;
    LViewSendCommandWithKey(m_list, LPullDownCommandKey::kMenuClose, m_window ? m_window->Window() : nullptr);
}

// ---- the list ----------------------------------------------------------------------------------

struct LCocoaPullDownListImpl::ItemKey {
    // A persistent index follows its item as rows are inserted or removed, and becomes invalid
    // when the item's row goes.
    QPersistentModelIndex item;
    // It is also deleted explicitly whenever its entry is dropped, so a removed key cannot fire.
    QShortcut* shortcut = nullptr;  // a child of the list
};

LCocoaPullDownListImpl::LCocoaPullDownListImpl(LWindow* window, QWidget* parent, const QRect& rect)
    : QComboBox(parent),
      m_window(window ? window->Anchor() : nullptr) {
    setEditable(false);
    setGeometry(rect);
    // Only picks made by the user count as selections; the program's own
    // changes of the current row send nothing.
    connect(this, &QComboBox::activated, this, [this](int row) { HandleSelection(row); });
    // Removing rows invalidates the persistent indexes of the item keys, so their shortcuts are
    // deleted at once; clear() reaches the same path through either signal.
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { ForgetRemovedKeys(); });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { ForgetRemovedKeys(); });
}

LCocoaPullDownListImpl::~LCocoaPullDownListImpl() = default;

// The anchor is held by a QPointer, so once the window is gone this returns null rather than a
// dangling pointer.
LWindow* LCocoaPullDownListImpl::llibWindow() const {
    return m_window ? m_window->Window() : nullptr;
}

void LCocoaPullDownListImpl::setMenuDelegate(std::unique_ptr<LCocoaPullDownListMenuDelegate> delegate) {
    m_menuDelegate = std::move(delegate);
}

void LCocoaPullDownListImpl::setID(std::int64_t id) {
    LSetViewTag(this, id);
}

// Returns the new item's logical index, not its row: with rows [A, separator], adding B puts it on
// row 2 but returns 1. The current row is saved first because adding to an empty list would
// otherwise make the new row current.
int LCocoaPullDownListImpl::addItem(const char* text) {
    if (!text) return -1;
    const bool wasEmpty = count() == 0;
    const int selected = currentIndex();
    const QString title = LCStringToNSString(text);
    QComboBox::addItem(title);
    QComboBox::setItemData(count() - 1, QVariant::fromValue<qlonglong>(kNoData), kDataRole);
    // Qt makes the first row of an empty list current: the selection stays.
    setCurrentIndex(selected);
    // The first item's text is what the button shows while nothing is selected.
    if (wasEmpty) SetTitle(title);
    return getItemCount() - 1;
}

int LCocoaPullDownListImpl::addItem(const char* text, std::int64_t data) {
    const int index = addItem(text);
    // The data is written through the logical index just returned, replacing the kNoData that
    // addItem set.
    if (index >= 0) setItemData(data, index);
    return index;
}

// The font takes the named family at the application font's point size and is stored on the row
// under Qt::FontRole; a null font name leaves the item in the default font.
int LCocoaPullDownListImpl::addItemWithFont(const char* text, const char* fontName) {
    const int index = addItem(text);
    if (index < 0 || !fontName) return index;
    QFont font(QString::fromUtf8(fontName));
    font.setPointSizeF(QApplication::font().pointSizeF());
    QComboBox::setItemData(LLogicalToRow(this, index), font, Qt::FontRole);
    return index;
}

// An index with no item, or a null text, falls back to addItem, which appends the item, or for a
// null text returns -1 without adding.
int LCocoaPullDownListImpl::insertItem(const char* text, int index) {
    const int row = LLogicalToRow(this, index);
    if (row < 0 || !text) return addItem(text);
    const int selected = getSelectedItem();
    QComboBox::insertItem(row, LCStringToNSString(text));
    QComboBox::setItemData(row, QVariant::fromValue<qlonglong>(kNoData), kDataRole);
    // The items from the new one on have moved up before the selection is
    // taken up again, so the selected item stays selected.
    selectAtIndex(selected >= index ? selected + 1 : selected);
    return index;
}

void LCocoaPullDownListImpl::addItemSeparator() {
    const int selected = currentIndex();
    // A separator appended at the end does not shift any earlier row, so the saved current row is
    // still correct after it.
    insertSeparator(count());
    setCurrentIndex(selected);
}

// Works in rows because separators have no index of their own. With the item on row 1 and row 3
// current, the separator goes onto row 2 and the current row becomes 4.
void LCocoaPullDownListImpl::insertItemSeparatorAtIndex(int index) {
    const int row = LLogicalToRow(this, index);
    if (row < 0) return;
    const int selected = currentIndex();
    insertSeparator(row + 1);
    setCurrentIndex(selected > row ? selected + 1 : selected);
}

// Trace with A, B, C and B selected: deleting index 1 clears the selection, and the fallback then
// selects index 0, which is A. Deleting a selected A instead selects index 0, now B.
void LCocoaPullDownListImpl::deleteItemAtIndex(int index) {
    const int row = LLogicalToRow(this, index);
    if (row < 0) return;
    const int selected = getSelectedItem();
    removeItem(row);
    if (count() == 0) {
        SetTitle(QString());
        return;
    }
    // The later items have their new indexes before the selection is taken
    // up again, so a deleted selection passes to a neighbour that exists
    // (not to the row Qt chose).
    if (selected == index) {
        setCurrentIndex(-1);
    } else {
        selectAtIndex(selected > index ? selected - 1 : selected);
    }
    // This fallback also runs when nothing was selected before the deletion, so the neighbour of
    // the deleted item becomes selected in that case as well.
    if (getSelectedItem() < 0) selectAtIndex(index > 0 ? index - 1 : 0);
    // This is reached only when even the fallback index has no item; the title is then cleared.
    if (getSelectedItem() < 0) SetTitle(QString());
}

void LCocoaPullDownListImpl::deleteAllItems() {
    // clear() emits the model signals connected in the constructor, so every item key is forgotten
    // here too.
    clear();
    SetTitle(QString());
}

// Compares the whole text exactly, case included, and returns the first match's logical index;
// separators are never matched.
int LCocoaPullDownListImpl::findItem(const char* text) const {
    if (!text) return -1;
    const QString wanted = LCStringToNSString(text);
    for (int row = 0, rows = count(); row < rows; ++row) {
        if (!LIsSeparatorRow(this, row) && itemText(row) == wanted) return LRowToLogical(this, row);
    }
    return -1;
}

void LCocoaPullDownListImpl::setItemData(std::int64_t data, int index) {
    const int row = LLogicalToRow(this, index);
    if (row >= 0) QComboBox::setItemData(row, QVariant::fromValue<qlonglong>(data), kDataRole);
}

// An index with no item gives 0, while an existing item that was never given data gives kNoData.
std::int64_t LCocoaPullDownListImpl::getItemDataAtIndex(int index) const {
    const int row = LLogicalToRow(this, index);
    return row >= 0 ? itemData(row, kDataRole).toLongLong() : 0;
}

int LCocoaPullDownListImpl::findItemWithData(std::int64_t data) const {
    // The hidden title item of the platform's pull-down carries all ones and
    // comes first, so that search never finds a real item.
    if (data == kNoData) return -1;
    for (int row = 0, rows = count(); row < rows; ++row) {
        if (!LIsSeparatorRow(this, row) && itemData(row, kDataRole).toLongLong() == data)
            return LRowToLogical(this, row);
    }
    return -1;
}

// An index with no item gives an empty but non-null array, whereas getSelectedItemTitle gives a
// null one when nothing is selected.
QByteArray LCocoaPullDownListImpl::getItemTitleAtIndex(int index) const {
    const int row = LLogicalToRow(this, index);
    return row >= 0 ? itemText(row).toUtf8() : QByteArray("");
}

// Any earlier key for the same item is deleted first, so each item has at most one shortcut. A key
// code of 0, or one that gives an empty sequence, therefore only removes the key.
void LCocoaPullDownListImpl::setItemKey(const LKey& key, int index) {
    const int row = LLogicalToRow(this, index);
    if (row < 0) return;
    const QPersistentModelIndex item(model()->index(row, modelColumn()));
    auto same = [&item](const std::unique_ptr<ItemKey>& k) { return k->item == item; };
    auto old = std::find_if(m_keys.begin(), m_keys.end(), same);
    if (old != m_keys.end()) {
        delete (*old)->shortcut;
        m_keys.erase(old);
    }
    const QKeySequence sequence = key.code ? LKeyToKeySequence(key) : QKeySequence();
    if (sequence.isEmpty()) return;
    auto entry = std::make_unique<ItemKey>();
    entry->item = item;
    entry->shortcut = new QShortcut(sequence, this);
    // WindowShortcut lets the key fire while the list's window is active, even when the list does
    // not have the focus.
    entry->shortcut->setContext(Qt::WindowShortcut);
    // The lambda holds the persistent index rather than a row, so the key still picks its own item
    // after rows above it are inserted or removed.
    connect(entry->shortcut, &QShortcut::activated, this, [this, item] { PickByKey(item); });
    m_keys.push_back(std::move(entry));
}

// Matches entries by the current row of their persistent index, so the answer follows the item
// wherever it has moved.
QKeySequence LCocoaPullDownListImpl::itemKey(int index) const {
    const int row = LLogicalToRow(this, index);
    for (const auto& entry : m_keys) {
        if (row >= 0 && entry->item.isValid() && entry->item.row() == row) return entry->shortcut->key();
    }
    return QKeySequence();
}

// A disabled item, a disabled list or an item that has gone is ignored. Otherwise the key makes
// the row current and takes the same path as a click, so the selection command is sent as for a
// user pick.
void LCocoaPullDownListImpl::PickByKey(const QPersistentModelIndex& item) {
    const QStandardItem* standard = item.isValid() ? ItemAt(this, item.row()) : nullptr;
    if (!standard || !standard->isEnabled() || !isEnabled()) return;
    setCurrentIndex(item.row());
    HandleSelection(item.row());
}

// An invalid persistent index means its row was removed; the shortcut is deleted along with the
// entry.
void LCocoaPullDownListImpl::ForgetRemovedKeys() {
    std::erase_if(m_keys, [](const std::unique_ptr<ItemKey>& entry) {
        if (entry->item.isValid()) return false;
        delete entry->shortcut;
        return true;
    });
}

// An index with no item gives row -1, which clears the current row but keeps the title, since
// updateTitle is called only for a real row.
void LCocoaPullDownListImpl::selectAtIndex(int index) {
    const int row = LLogicalToRow(this, index);
    setCurrentIndex(row);
    if (row >= 0) updateTitle();
}

// A null text finds nothing, so item 0 is selected.
void LCocoaPullDownListImpl::selectWithTitle(const char* text) {
    const int found = findItem(text);
    selectAtIndex(found >= 0 ? found : 0);
}

int LCocoaPullDownListImpl::getSelectedItem() const {
    return LRowToLogical(this, currentIndex());
}

QByteArray LCocoaPullDownListImpl::getSelectedItemTitle() const {
    const int row = currentIndex();
    if (LRowToLogical(this, row) < 0) return QByteArray();
    return itemText(row).toUtf8();
}

int LCocoaPullDownListImpl::getItemCount() const {
    return LLogicalCount(this);
}

// Enabling goes through the item's flags: a disabled item cannot be picked in the popup, and
// PickByKey ignores its key.
void LCocoaPullDownListImpl::enableItemAtIndex(int index, bool enable) {
    if (QStandardItem* item = ItemAt(this, LLogicalToRow(this, index))) item->setEnabled(enable);
}

void LCocoaPullDownListImpl::enableAllItems(bool enable) {
    for (int row = 0, rows = count(); row < rows; ++row) {
        QStandardItem* item = ItemAt(this, row);
        if (item && !LIsSeparatorRow(this, row)) item->setEnabled(enable);
    }
}

bool LCocoaPullDownListImpl::isItemAtIndexEnabled(int index) const {
    const QStandardItem* item = ItemAt(this, LLogicalToRow(this, index));
    return item && item->isEnabled();
}

// Does nothing while no item, or a separator, is current, so the last title stays on the button.
void LCocoaPullDownListImpl::updateTitle() {
    const int row = currentIndex();
    if (LRowToLogical(this, row) >= 0) SetTitle(itemText(row));
}

void LCocoaPullDownListImpl::SetTitle(const QString& title) {
    m_title = title;
    // paintEvent reads m_title, so a repaint is requested whenever it changes.
    update();
}

// The row argument is not used: the title is taken from the current row, which the popup or
// PickByKey has already set.
void LCocoaPullDownListImpl::HandleSelection(int) {
    updateTitle();
    LViewSendCommand(llibWindow(), static_cast<std::uint32_t>(m_selectionChangeCommand));
}

void LCocoaPullDownListImpl::showPopup() {
    // The delegate is told before the popup appears, so the open command arrives while the list is
    // still closed.
    if (m_menuDelegate) m_menuDelegate->menuWillOpen();
    QComboBox::showPopup();
}

void LCocoaPullDownListImpl::hidePopup() {
    QComboBox::hidePopup();
    if (m_menuDelegate && m_menuDelegate->isMenuOpen()) m_menuDelegate->menuDidClose();
}

void LCocoaPullDownListImpl::paintEvent(QPaintEvent*) {
    // The button shows the list's own title, which may differ from the
    // current row (nothing selected yet, or a selection cleared).
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = m_title;
    // The icon is cleared so that only the title text is drawn, even if the current row has an
    // icon.
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void LCocoaPullDownListImpl::mousePressEvent(QMouseEvent* event) {
    // The list that has the focus keeps it: only another control's editing ends.
    if (!hasFocus()) LLoseEditControlFocus(this);
    QComboBox::mousePressEvent(event);
}

void LCocoaPullDownListImpl::focusOutEvent(QFocusEvent* event) {
    // Neither the list's own popup nor another window that becomes the
    // active one takes the focus from the list within its window.
    const bool menuOpen = m_menuDelegate && m_menuDelegate->isMenuOpen();
    const Qt::FocusReason reason = event->reason();
    if (!menuOpen && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        LViewSendCommandWithKey(this, LPullDownCommandKey::kLoseFocus, llibWindow());
    QComboBox::focusOutEvent(event);
}

void LCocoaPullDownListImpl::keyPressEvent(QKeyEvent* event) {
    // As a pull-down button: the keys that would step through the items in
    // place open the list instead, so every pick is made in the open list.
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            showPopup();
            event->accept();
            return;
        }
        break;
    default: break;
    }
    // Ignoring the event without passing it to QComboBox means none of the combo box's own key
    // handling changes the selection; the key goes on to the parent widget.
    event->ignore();
}

void LCocoaPullDownListImpl::wheelEvent(QWheelEvent* event) {
    // The wheel scrolls the window, never the selection.
    event->ignore();
}
