/*
 * Gives list views a flat API keyed by window and control id. Each function finds the list view
 * with LGetListViewImpl, usually takes its list manager, and forwards the call. When no view or
 * manager is found, setters do nothing and getters return -1, 0, false or null. Creation converts
 * points to window pixels and applies the style's flags. Row, column, selection and command calls
 * take effect only once a manager is attached. Selection changes run even while drawing is
 * suspended. Iterators register with the manager as its current iterator, and only the registered
 * one acts.
 */
#include "ui/controls/lists/control_api_lists.h"

#include <QHeaderView>

#include <algorithm>
#include <cmath>

#include "ui/controls/lists/list_view.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

LCocoaListViewImpl* LGetListViewImpl(LWindow* window, std::int64_t id) {
    // dynamic_cast gives null when the control's document view is not a list view.
    return window ? dynamic_cast<LCocoaListViewImpl*>(LGetControlDocumentView(window, id)) : nullptr;
}

LCocoaListViewManager* LGetListViewManager(LWindow* window, std::int64_t id) {
    LCocoaListViewImpl* view = LGetListViewImpl(window, id);
    return view ? view->listManager() : nullptr;
}

// ---- creation and manager

namespace {

// Points to pixels of the window, aligned to whole pixels.
QRect PointsToPixels(LWindow* window, int x, int y, int w, int h) {
    // The scale is at least 1, and each value rounds to the nearest pixel: at scale 1.5 a width of
    // 5 points becomes lround(7.5) = 8.
    const double scale = std::max(1.0, window->GetScaleFactor());
    auto px = [scale](int points) { return static_cast<int>(std::lround(points * scale)); };
    return QRect(px(x), px(y), px(w), px(h));
}

}  // namespace

LCocoaListViewImpl* LCreateListView(LWindow* window, std::int64_t id, const LListStyle& style, int x, int y, int w,
                                    int h) {
    if (!window || !window->RootView()) return nullptr;
    LCocoaListViewImpl* view = LCocoaListViewImpl::Create(window, id, PointsToPixels(window, x, y, w, h));
    if (!view) return nullptr;
    // The outer scroll view never shows a vertical bar; the list view shows its own bars only as
    // needed.
    if (LCustomCocoaScrollView* scroll = view->scrollView()) {
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    view->setDefaultSettingsAndFlags(LListFlags::FromStyle(style));
    return view;
}

LCocoaListViewImpl* LCreateListViewDefaultRect(LWindow* window, std::int64_t id, const LListStyle& style) {
    // Placed at y -300, above the root view's top, with a 500 x 30 point rectangle.
    return LCreateListView(window, id, style, 0, -300, 500, 30);
}

LCocoaListViewImpl* LCreateListViewDefaultStyle(LWindow* window, std::int64_t id) {
    return LCreateListViewDefaultRect(window, id, LListStyle{});
}

void LListViewAttachManager(LWindow* window, std::int64_t id, const LVColDynamicGlobal* columns, const char* section) {
    LCocoaListViewImpl* view = LGetListViewImpl(window, id);
    // An Attach that returns null leaves the columns unadjusted.
    if (!view) return;
    // Kept widths first; then the minimums and the stretched columns' share.
    if (LCocoaListViewManager* manager = LCocoaListViewManager::Attach(view, columns, section, window))
        manager->adjustColumns(columns);
}

void LListViewAttachManagerEntry(LWindow* window, std::int64_t id, const LVColDynamicGlobal* columns) {
    // A null section means Attach gets no section name.
    LListViewAttachManager(window, id, columns, nullptr);
}

void LListViewDetachManager(LWindow* window, std::int64_t id) {
    LCocoaListViewImpl* view = LGetListViewImpl(window, id);
    // Without a manager nothing happens; the click handler goes before the manager is cleared.
    if (!view || !view->manager()) return;
    view->manager()->destroyClickHandler();
    view->setManager(nullptr);
}

void LListViewDetachManagerSaveColumns(LWindow* window, std::int64_t id, const char* section) {
    // Widths must be saved before detaching, since the manager is no longer reachable through the
    // view afterwards.
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->saveColumnWidths(section);
    LListViewDetachManager(window, id);
}

// ---- geometry and columns

void LListViewMove(LWindow* window, std::int64_t id, int, int x, int y, int w, int h) {
    LCocoaListViewImpl* view = LGetListViewImpl(window, id);
    if (!view || !view->scrollView()) return;
    // The scroll view around the list is moved, not the list itself; the second int argument is
    // ignored.
    LSetViewRect(window, view->scrollView(), x, y, w, h);
    // After the move the rows reload and their selections are restored.
    if (LCocoaListViewManager* manager = view->listManager()) manager->reloadAndRestoreSelections();
}

void LListViewAdjustColumns(LWindow* window, std::int64_t id, const LVColDynamicGlobal* columns) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->adjustColumns(columns);
}

void LListViewResizeColumns(LWindow* window, std::int64_t id, int columns, int columnToStretch, int minWidth) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id))
        manager->resizeColumns(columns, columnToStretch, minWidth);
}

void LListViewShowColumn(LWindow* window, std::int64_t id, int column, bool show) {
    // showHideColumn takes a hide flag, hence the inversion.
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->showHideColumn(column, !show);
}

void LListViewShowHeader(LWindow* window, std::int64_t id, bool show) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->showHeader(show);
}

void LListViewSetDefaultText(LWindow* window, std::int64_t id, const char* text) {
    if (LCocoaListViewImpl* view = LGetListViewImpl(window, id))
        view->setDefaultText(QString::fromUtf8(text ? text : ""));
}

// ---- images

void LListViewSetImageList(LWindow* window, std::int64_t id, const std::int32_t* images) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->setImages(images);
}

void LListViewSetIcons(LWindow* window, std::int64_t id, const LGuiIcon* icons, int count) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->setIcons(icons, count);
}

// ---- rows and cells

void LListViewDeleteAllRows(LWindow* window, std::int64_t id) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->deleteAllRows();
}

int LListViewAddRow(LWindow* window, std::int64_t id, const char* text, int imageIndex, std::uint64_t data) {
    LCocoaListViewManager* manager = LGetListViewManager(window, id);
    return manager ? manager->addRow(text, imageIndex, data) : -1;
}

void LListViewSetItemText(LWindow* window, std::int64_t id, int row, int column, const char* text) {
    // The manager takes the text first, then row and column.
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->setItemText(text, row, column);
}

void LListViewSetRowText(LWindow* window, std::int64_t id, int row, const char* text) {
    LListViewSetItemText(window, id, row, 0, text);
}

void LListViewSetRowImage(LWindow* window, std::int64_t id, int row, int imageIndex) {
    LListViewSetItemImage(window, id, row, 0, imageIndex);
}

void LListViewSetItemImage(LWindow* window, std::int64_t id, int row, int column, int imageIndex) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id))
        manager->setItemImage(imageIndex, row, column);
}

char* LListViewGetItemText(LWindow* window, std::int64_t id, int row, int column, char* buffer) {
    LCocoaListViewManager* manager = LGetListViewManager(window, id);
    // A null buffer returns null at once; otherwise the buffer is emptied first, so it reads as ""
    // even when no manager is found.
    if (!buffer) return nullptr;
    buffer[0] = 0;
    return manager ? manager->getItemText(buffer, row, column) : nullptr;
}

char* LListViewGetRowText(LWindow* window, std::int64_t id, int row, char* buffer) {
    return LListViewGetItemText(window, id, row, 0, buffer);
}

std::uint64_t LListViewGetRowData(LWindow* window, std::int64_t id, int row) {
    LCocoaListViewManager* manager = LGetListViewManager(window, id);
    // The data kept for the row's first column.
    return manager ? manager->getItemData(row, 0) : 0;
}

int LListViewGetRowCount(LWindow* window, std::int64_t id) {
    LCocoaListViewManager* manager = LGetListViewManager(window, id);
    return manager ? manager->rowCount() : 0;
}

int LListViewFindRowByText(LWindow* window, std::int64_t id, int column, const char* text, int startRow) {
    LCocoaListViewManager* manager = LGetListViewManager(window, id);
    return manager ? manager->findRowWithText(text, column, startRow) : -1;
}

int LListViewFindRowByData(LWindow* window, std::int64_t id, std::uint64_t data) {
    LCocoaListViewManager* manager = LGetListViewManager(window, id);
    return manager ? manager->findRowWithData(data, 0, 0) : -1;
}

void LListViewDeleteRow(LWindow* window, std::int64_t id, int row) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->deleteRow(row);
}

void LListViewEnsureVisible(LWindow* window, std::int64_t id, int row) {
    LCocoaListViewManager* manager = LGetListViewManager(window, id);
    if (!manager) return;
    const QModelIndex index = manager->modelIndexOfNode(manager->treeNodeOfRow(row));
    // Scrolls only when the row maps to a valid model index.
    if (index.isValid()) manager->listView()->scrollTo(index);
}

void LListViewEditSelectedLabel(LWindow* window, std::int64_t id, const char* text) {
    LCocoaListViewImpl* view = LGetListViewImpl(window, id);
    // Only the first selected row is edited; with none selected nothing happens.
    const int row = view ? view->firstSelectedRow() : -1;
    if (row < 0) return;
    const QString given = QString::fromUtf8(text ? text : "");
    // A null text passes null rather than an empty string; given outlives the call.
    view->editItem(row, 0, text ? &given : nullptr);
}

void LListViewBeginUpdates(LWindow* window, std::int64_t id) {
    if (LCocoaListViewImpl* view = LGetListViewImpl(window, id)) view->beginUpdates();
}

void LListViewEndUpdates(LWindow* window, std::int64_t id) {
    LCocoaListViewImpl* view = LGetListViewImpl(window, id);
    if (!view) return;
    view->endUpdates();
    // window cannot be null here, because a view was found for it; the root view is repainted
    // after the updates end.
    if (window->RootView()) window->RootView()->update();
}

// ---- selection

namespace {

// Selection changes take effect even while drawing is suspended.
template <typename Change> void Select(LWindow* window, std::int64_t id, const Change& change) {
    LCocoaListViewImpl* view = LGetListViewImpl(window, id);
    LCocoaListViewManager* manager = view ? view->listManager() : nullptr;
    // Without a manager the change is not run.
    if (manager) view->runBlockEvenIfSuspended([&] { change(*manager); });
}

}  // namespace

void LListViewSelectAll(LWindow* window, std::int64_t id) {
    Select(window, id, [](LCocoaListViewManager& manager) {
        // Skipped in single-selection mode, where selecting every row is not allowed.
        if (manager.listView()->selectionMode() != QAbstractItemView::SingleSelection) manager.listView()->selectAll();
    });
}

void LListViewSelectRow(LWindow* window, std::int64_t id, int row) {
    Select(window, id, [row](LCocoaListViewManager& manager) {
        // Any negative row clears the selection.
        if (row < 0)
            manager.deselectAll();
        else
            manager.selectRow(row, false);
    });
}

void LListViewSetRowSelected(LWindow* window, std::int64_t id, int row, bool selected) {
    Select(window, id, [row, selected](LCocoaListViewManager& manager) {
        if (selected) {
            manager.selectRow(row, true);
            return;
        }
        // Deselection clears the whole row in the selection model; a row with no valid index is
        // left alone.
        const QModelIndex index = manager.modelIndexOfNode(manager.treeNodeOfRow(row));
        if (index.isValid())
            manager.listView()->selectionModel()->select(index,
                                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    });
}

int LListViewGetFirstSelectedRow(LWindow* window, std::int64_t id) {
    LCocoaListViewImpl* view = LGetListViewImpl(window, id);
    // -1 when the view has no list manager, even if it has a selected row.
    return view && view->listManager() ? view->firstSelectedRow() : -1;
}

int LListViewGetFirstSelectedRowEntry(LWindow* window, std::int64_t id) {
    return LListViewGetFirstSelectedRow(window, id);
}

bool LListViewIsRowSelected(LWindow* window, std::int64_t id, int row) {
    LCocoaListViewManager* manager = LGetListViewManager(window, id);
    if (!manager) return false;
    // A copy of the selected rows, searched linearly.
    const std::vector<int> rows = manager->selectedRows();
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

int LListViewGetSelectedCount(LWindow* window, std::int64_t id) {
    LCocoaListViewManager* manager = LGetListViewManager(window, id);
    return manager ? static_cast<int>(manager->selectedRows().size()) : 0;
}

// ---- commands

void LListViewSetSelectionCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->setSelectionChangeCommand(command);
}

void LListViewSetClickCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->setClickCommand(command);
}

void LListViewSetDoubleClickCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, id)) manager->setDoubleClickCommand(command);
}

void LListViewSetHeaderRightClickCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    // The command is stored on the header view under the right-click key, so it applies to clicks
    // on the header only.
    if (LCocoaListViewImpl* view = LGetListViewImpl(window, id))
        LSetViewCommandId(view->listHeader(), command, LCommandKey::kRightClick);
}

void LSetControlRightClickCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    if (QWidget* view = LGetControlDocumentView(window, id)) LSetViewCommandId(view, command, LCommandKey::kRightClick);
}

// ---- iterators

LVIterator::LVIterator(LWindow* window, std::int64_t id) {
    // Registering replaces any earlier iterator, which from then on reports invalid and does
    // nothing.
    m_view = LGetListViewImpl(window, id);
    m_manager = m_view ? m_view->listManager() : nullptr;
    if (m_manager) m_manager->setIterator(this);
}

LVIterator::~LVIterator() {
    // Unregisters only when this object is still the manager's iterator.
    if (m_manager && m_manager->lvIterator() == this) m_manager->setIterator(nullptr);
    m_manager = nullptr;
}

void LVIterator::Next() {
    if (m_manager) m_manager->iterateNext();
}

void LVIterator::Previous() {
    if (m_manager) m_manager->iteratePrevious();
}

bool LVIterator::IsValid() const {
    // Valid only while this is the current iterator, the list has rows and the manager's position
    // is on a row.
    return m_manager && m_manager->lvIterator() == this && m_manager->rowCount() > 0 && m_manager->isIteratorValid() &&
           m_manager->iteratorRowIndex() != -1;
}

int LVIterator::GetRow() const {
    return m_manager && m_manager->lvIterator() == this ? m_manager->iteratorRowIndex() : -1;
}

void LVIterator::DeleteRow() {
    if (m_manager && m_manager->lvIterator() == this) m_manager->deleteRowUsingIterator();
}

LVSelectionIterator::LVSelectionIterator(LWindow* window, std::int64_t id)
    : LVIterator(window, id) {
    if (!m_manager) return;
    // Selected-rows mode is switched on before the iteration is prepared.
    m_manager->setSelectedRowsIteration(true);
    m_manager->prepareSelectedRowsIteration();
}

LVSelectionIterator::~LVSelectionIterator() {
    // Teardown runs in reverse order; the base destructor then finds another iterator (or none)
    // registered and leaves the manager alone.
    if (!m_manager || m_manager->lvIterator() != this) return;
    m_manager->endSelectedRowsIteration();
    m_manager->setSelectedRowsIteration(false);
    m_manager->setIterator(nullptr);
}
