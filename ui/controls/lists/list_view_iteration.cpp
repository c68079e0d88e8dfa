// The list manager's second half: row iteration, check boxes, pull-down
// cells, the end of label editing and row drags handed to a drag handler.
#include <QHeaderView>

#include <algorithm>

#include "ui/controls/lists/list_view.h"
#include "ui/controls/choices/pull_down.h"
#include "ui/window/view_commands.h"

// ---- iteration ------------------------------------------------------------------------------

void LCocoaListViewManager::setIterator(LVIterator* iterator) {
    // Setting an iterator starts the walk at index 0. Clearing it ends any walk, drops the
    // selected-row snapshot and releases a held selection command without sending it.
    m_iterator = iterator;
    m_iteratorIndex = iterator ? 0 : -1;
    if (iterator) return;
    m_selectedRows.clear();
    m_holdSelectionCommand = false;
}

// In selected-rows mode the index counts snapshot entries, not list rows, so it is mapped to the
// row's current position. Example: snapshot [row 2, row 5] at index 1, after row 2 was deleted,
// gives 4.
int LCocoaListViewManager::iteratorRowIndex() const {
    if (!m_iterator || m_iteratorIndex < 0) return -1;
    if (!m_selectedRowsIteration) return m_iteratorIndex;
    if (static_cast<std::size_t>(m_iteratorIndex) >= m_selectedRows.size()) return -1;
    // A row deleted during the walk has no row any more.
    const LOutlineTreeNode* node = m_selectedRows[static_cast<std::size_t>(m_iteratorIndex)];
    return node ? indexOfNode(node) : -1;
}

bool LCocoaListViewManager::isIteratorValid() const {
    return m_iterator && m_iteratorIndex >= 0;
}

// Past the last row or snapshot entry the index becomes -1, which ends the walk; with 3 rows,
// index 2 becomes -1.
void LCocoaListViewManager::iterateNext() {
    if (!m_iterator || m_iteratorIndex < 0) return;
    const int count = m_selectedRowsIteration ? static_cast<int>(m_selectedRows.size()) : rowCount();
    m_iteratorIndex = m_iteratorIndex + 1 < count ? m_iteratorIndex + 1 : -1;
}

// Never steps below 0 and never revives an ended walk at -1.
void LCocoaListViewManager::iteratePrevious() {
    if (m_iterator && m_iteratorIndex > 0) --m_iteratorIndex;
}

// An empty selection also ends the walk by setting the index to -1.
std::vector<LOutlineTreeNode*> LCocoaListViewManager::createSelectedRowsArray() {
    std::vector<LOutlineTreeNode*> nodes = selectedNodes();
    if (nodes.empty()) m_iteratorIndex = -1;
    return nodes;
}

// Snapshots the selection so the walk survives deletions and selection changes. It needs an
// iterator and selected-rows mode to be set first; otherwise it does nothing.
void LCocoaListViewManager::prepareSelectedRowsIteration() {
    if (!m_iterator || !m_selectedRowsIteration) return;
    m_selectedRows = createSelectedRowsArray();
    // The window hears of the walk's changes once, at its end.
    m_holdSelectionCommand = true;
    m_heldSelectionChange = false;
}

// Releases the hold. The selection command goes out only when a change was held, the snapshot was
// not empty and the selection now differs from it by node address; entries nulled by deletions
// count as different. The current selection then becomes the snapshot.
void LCocoaListViewManager::endSelectedRowsIteration() {
    if (!m_iterator || !m_selectedRowsIteration) return;
    m_holdSelectionCommand = false;
    if (!m_heldSelectionChange) return;
    m_heldSelectionChange = false;
    if (m_selectedRows.empty()) return;
    std::vector<LOutlineTreeNode*> now = createSelectedRowsArray();
    if (now != m_selectedRows && selectionChangeCommand() != kNoCommand)
        LViewSendCommand(llibWindow(), selectionChangeCommand());
    m_selectedRows = std::move(now);
}

// A nulled entry makes iteratorRowIndex give -1, and deleteRowUsingIterator passes over it.
void LCocoaListViewManager::ReplaceSnapshotNode(const LOutlineTreeNode* node) {
    // The snapshot must not keep the address of a freed node.
    for (LOutlineTreeNode*& entry : m_selectedRows)
        if (entry == node) entry = nullptr;
}

// Deletes the row under the iterator and moves on. In selected-rows mode the index advances to the
// next snapshot entry. In whole-list mode it stays put, because the next row slides into its
// place: with 3 rows at index 1, the former row 2 is now at 1. It ends at -1 once past the last
// row.
void LCocoaListViewManager::deleteRowUsingIterator() {
    if (!m_iterator || m_iteratorIndex < 0) return;
    const int count = m_selectedRowsIteration ? static_cast<int>(m_selectedRows.size()) : rowCount();
    if (m_iteratorIndex >= count) return;
    LOutlineTreeNode* node = m_selectedRowsIteration ? m_selectedRows[static_cast<std::size_t>(m_iteratorIndex)]
                                                     : rootNode()->child(static_cast<std::size_t>(m_iteratorIndex));
    // A row of the snapshot deleted by other means is gone: its address is
    // only compared, never followed.
    const int row = node ? indexOfNode(node) : -1;
    // Only a row still in the list with a row model is deleted; otherwise the entry is just
    // stepped over.
    if (row >= 0 && node->rowModel()) {
        ReplaceSnapshotNode(node);
        // Keeps exactly the other selected rows selected.
        deleteRow(row);
    }
    if (m_selectedRowsIteration)
        m_iteratorIndex = m_iteratorIndex + 1 < count ? m_iteratorIndex + 1 : -1;
    else if (m_iteratorIndex >= rowCount())
        m_iteratorIndex = -1;
}

// While a walk holds the command, a selection change is only noted so endSelectedRowsIteration can
// report it once. Otherwise the base handles it and the background image is laid out again.
void LCocoaListViewManager::outlineViewSelectionDidChange() {
    if (m_holdSelectionCommand) {
        m_heldSelectionChange = true;
        return;
    }
    LCocoaOutlineViewManager::outlineViewSelectionDidChange();
    if (m_listView) m_listView->layoutBackgroundImage();
}

// ---- check boxes ---------------------------------------------------------------------------------

void LCocoaListViewManager::setHasCheckboxColumn(bool has) {
    // Turning the column off only clears the flag; an added check-box column stays in the view,
    // and isRowChecked then answers false.
    if (has == m_hasCheckboxColumn) return;
    m_hasCheckboxColumn = has;
    const auto& ids = columnIds();
    // Added only once, only with a view, and only when no column has that identifier yet.
    if (!has || !m_listView || std::find(ids.begin(), ids.end(), kCheckboxColumnId) != ids.end()) return;
    // A view column only: data column indexes stay as they are.
    addColumn(kCheckboxColumnId, "", Qt::AlignHCenter);
    LCocoaOutlineViewManager::setColumnEditable(kCheckboxColumnId, false);
    const int logical = static_cast<int>(columnIds().size()) - 1;
    QHeaderView* header = m_listView->header();
    // The sections are movable just long enough to put the new column at the far left; afterwards
    // the user still cannot reorder.
    header->setSectionsMovable(true);
    header->moveSection(header->visualIndex(logical), 0);
    header->setSectionsMovable(false);
    // Fixed mode keeps the user from resizing the 20-pixel column, and m_applyingWidths is held
    // true only across this resize.
    m_applyingWidths = true;
    header->setSectionResizeMode(logical, QHeaderView::Fixed);
    header->resizeSection(logical, 20);
    m_applyingWidths = false;
    // The data columns' widths are applied again now that the new column takes room.
    for (int column = 0; column < dataColumnCount(); ++column)
        ApplyWidth(column);
}

// Does nothing without a check-box column or for a row without a row model. Unlike a click, it
// sends no command.
void LCocoaListViewManager::changeCheckState(int row, bool check) {
    if (!m_hasCheckboxColumn) return;
    LOutlineTreeNode* node = treeNodeOfRow(row);
    if (!node || !node->rowModel()) return;
    // Kept in the row, so a reload or a sort shows it still.
    node->rowModel()->checkboxState = check;
    redrawNode(node);
}

bool LCocoaListViewManager::isRowChecked(int row) const {
    LOutlineTreeNode* node = treeNodeOfRow(row);
    return m_hasCheckboxColumn && node && node->rowModel() && node->rowModel()->checkboxState;
}

// The delegate calls this only after a user's click on the box.
void LCocoaListViewManager::handleCheckboxClick() {
    if (checkStateChangeCommand() != kNoCommand) LViewSendCommand(llibWindow(), checkStateChangeCommand());
}

// ---- pull-down cells ----------------------------------------------------------------------------

void LListViewDropDownHandler::AddItem(const char* text) {
    // Items go to the pull-down recorded by menuWillOpen, so this works during FillMenu and while
    // that pull-down stays open.
    if (LCocoaPullDownListImpl* open = m_manager ? m_manager->openedPDL() : nullptr) open->addItem(text);
}

// Adds view positions up to the first negative one, skipping duplicates and keeping earlier
// entries; a null array adds nothing. Because these are view positions, moving columns changes
// which data column pulls down.
void LCocoaListViewManager::setDropDownColumns(const LVDropDownCol* columns) {
    for (const LVDropDownCol* column = columns; column && column->column >= 0; ++column)
        if (!isDropDownColumn(column->column)) m_dropDownViewColumns.push_back(column->column);
    if (m_listView) m_listView->viewport()->update();
}

bool LCocoaListViewManager::isDropDownColumn(int viewColumn) const {
    return std::find(m_dropDownViewColumns.begin(), m_dropDownViewColumns.end(), viewColumn) !=
           m_dropDownViewColumns.end();
}

// Empties the pull-down and asks the handler for items, then preselects the item equal to the
// cell's text. An empty cell or unmatched text leaves nothing selected.
void LCocoaListViewManager::menuWillOpen(LCocoaPullDownListImpl* pullDown, int viewColumn, int row) {
    if (!m_dropDownHandler || !pullDown || !m_listView) return;
    m_openedPDL = pullDown;
    pullDown->deleteAllItems();
    m_dropDownHandler->FillMenu(m_listView->controlId(), viewColumn, row);
    // The list opens on what the cell shows, when it is one of the items.
    const int logical = m_listView->header()->logicalIndex(viewColumn);
    char shown[260];
    getItemText(shown, row, logical);
    const int item = shown[0] ? pullDown->findItem(shown) : -1;
    if (item >= 0) pullDown->selectAtIndex(item);
}

// The open pull-down is forgotten only when a handler is set, matching menuWillOpen, which records
// one only then.
void LCocoaListViewManager::menuDidClose(LCocoaPullDownListImpl*) {
    if (m_dropDownHandler) m_openedPDL = nullptr;
}

// The chosen title is written into the cell before ItemChosen runs, so the handler already sees
// the new text. A view position that maps to no data column, such as the check-box column, leaves
// the text alone.
void LCocoaListViewManager::handlePDLItemSelection(LCocoaPullDownListImpl* pullDown, int viewColumn, int row) {
    if (!pullDown || !m_dropDownHandler || !m_listView) return;
    pullDown->updateTitle();
    const int index = pullDown->getSelectedItem();
    const QByteArray title = pullDown->getSelectedItemTitle();
    // The cell shows the choice from now on, across reloads.
    const int logical = m_listView->header()->logicalIndex(viewColumn);
    if (logical >= 0 && logical < dataColumnCount()) setItemText(title.constData(), row, logical);
    m_dropDownHandler->ItemChosen(m_listView->controlId(), row, viewColumn, index, title.constData());
}

// ---- label editing ----------------------------------------------------------------------------------

void LCocoaListViewManager::handleEndEditing(LOutlineTreeNode* node, const std::string& columnId,
                                             const std::string& text) {
    // The handler decides; the row keeps its text unless the handler sets it.
    LCocoaOutlineViewManager::handleEndEditing(node, columnId, text);
    // The whole window is repainted once the edit has ended.
    if (m_listView && m_listView->window()) m_listView->window()->update();
}

// ---- drags -----------------------------------------------------------------------------------------

void LCocoaListViewManager::setLvDragHandler(LListViewDragHandler* handler) {
    // Dragging stays enabled while either a drag handler or the base's drag source is set.
    m_dragHandler = handler;
    if (m_listView) m_listView->setDragEnabled(handler != nullptr || dragSource() != nullptr);
}

// With a drag handler, any row with a row model can be dragged, in place of the base's rule.
bool LCocoaListViewManager::canDragNode(const LOutlineTreeNode* node) const {
    if (m_dragHandler) return node && node->rowModel();
    return LCocoaOutlineViewManager::canDragNode(node);
}

// An empty list or a point above the first row gives 0, and a point below the last row gives the
// row count, so 5 rows give 5; no view gives 0.
int LCocoaListViewManager::dropRowAt(const QPoint& globalPoint) const {
    if (!m_listView) return 0;
    const QPoint at = m_listView->viewport()->mapFromGlobal(globalPoint);
    const int row = m_listView->rowAtPoint(at);
    if (row >= 0) return row;
    const QRect first = m_listView->rectOfRow(0);
    if (first.isEmpty() || at.y() < first.top()) return 0;
    return rowCount();
}

// Starts only with a handler, a view, a session and a selection. The session is also handed to the
// base's drag source so both sides see the same drag.
bool LCocoaListViewManager::beginListDrag(const void* session) {
    if (!m_dragHandler || !m_listView || !session) return false;
    std::vector<LOutlineTreeNode*> nodes = selectedNodes();
    if (nodes.empty()) return false;
    m_listDragSession = session;
    if (dragSource()) dragSource()->session = session;
    m_dragHandler->OnDragBegan(m_listView->controlId());
    // Exactly the dragged rows are selected.
    deselectAll();
    for (LOutlineTreeNode* node : nodes)
        selectNode(node, true);
    return true;
}

// Moves from any other session are ignored; the global point is turned into window pixels.
void LCocoaListViewManager::listDragMoved(const void* session, const QPoint& globalPoint) {
    if (!m_dragHandler || !m_listView || !session || session != m_listDragSession) return;
    const QPoint at = screenPointsToWindowPixels(globalPoint);
    m_dragHandler->OnDragMoved(m_listView->controlId(), at.x(), at.y());
}

// OnDropped, with the row from dropRowAt, comes before OnDragEnded, and both come even after a
// cancel. The session is then cleared from the drag source when the source holds it or none, and
// from the manager, and the base's dragging session is reset.
void LCocoaListViewManager::listDragEnded(const void* session, const QPoint& globalPoint) {
    if (!session || session != m_listDragSession) return;
    if (m_dragHandler && m_listView) {
        const std::int64_t id = m_listView->controlId();
        m_dragHandler->OnDropped(id, dropRowAt(globalPoint));
        const QPoint at = screenPointsToWindowPixels(globalPoint);
        m_dragHandler->OnDragEnded(id, at.x(), at.y());
    }
    if (dragSource() && (!dragSource()->session || dragSource()->session == session)) dragSource()->session = nullptr;
    m_listDragSession = nullptr;
    resetDraggingSession();
}
