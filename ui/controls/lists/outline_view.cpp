/*
 * Shows a tree of row nodes in a Qt tree view. LOutlineItemModel adapts the manager's node tree to
 * QAbstractItemModel. LCocoaOutlineViewImpl is the widget that handles clicks, in-place edits and
 * drags. LCocoaOutlineViewManager owns the root node, the columns, the images and the commands.
 * Rows are numbered by walking only the rows that show, depth first, so row numbers change
 * whenever a branch expands, collapses, sorts or reloads. The manager brackets most tree changes
 * with model notices, and after each reset it reapplies the stored expansion and restores the
 * selection.
 */
#include "ui/controls/lists/outline_view.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>

#include "ui/controls/lists/list_click_handler.h"
#include "ui/window/scroll_view.h"
#include "ui/window/view_base.h"
#include "ui/window/view_commands.h"

// ---- the Qt model over the row tree --------------------------------------------

class LOutlineItemModel : public QAbstractItemModel {
public:
    // The model keeps no rows of its own. Every answer is read live from the manager's tree, so
    // the manager must outlive the model's use by the view.
    explicit LOutlineItemModel(LCocoaOutlineViewManager* manager)
        : m_manager(manager) {}

    // An invalid index stands for the invisible root, so the top-level rows are the root's
    // children.
    LOutlineTreeNode* NodeOf(const QModelIndex& index) const {
        return index.isValid() ? static_cast<LOutlineTreeNode*>(index.internalPointer()) : m_manager->rootNode();
    }
    // The root and detached nodes map to an invalid index. The row of the index is the node's
    // position among its siblings.
    QModelIndex IndexOf(const LOutlineTreeNode* node, int column) const {
        if (!node || node == m_manager->rootNode() || !node->parent()) return {};
        return createIndex(node->indexInParent(), column, const_cast<LOutlineTreeNode*>(node));
    }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginInsert(const QModelIndex& parent, int row) { beginInsertRows(parent, row, row); }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(const QModelIndex& parent, int row) { beginRemoveRows(parent, row, row); }
    void EndRemove() { endRemoveRows(); }
    // A column change alters columnCount, and this is announced as a full reset. A reset drops
    // expansion and selection in the view, which is why callers reapply both afterwards.
    void ColumnsChanged() {
        beginResetModel();
        endResetModel();
    }
    // Covers every column of the row, from column 0 to columnCount - 1, so text, image and colours
    // all refresh.
    void RowChanged(const LOutlineTreeNode* node) {
        const int columns = columnCount({});
        emit dataChanged(IndexOf(node, 0), IndexOf(node, columns - 1));
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        // Returns an invalid index for a negative row or column, a column past the last one, or a
        // row past the parent's children.
        if (row < 0 || column < 0 || column >= columnCount(parent)) return {};
        LOutlineTreeNode* node = NodeOf(parent);
        LOutlineTreeNode* child = node ? node->child(static_cast<std::size_t>(row)) : nullptr;
        return child ? createIndex(row, column, child) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex& index) const override {
        if (!index.isValid()) return {};
        return IndexOf(NodeOf(index)->parent(), 0);
    }
    int rowCount(const QModelIndex& parent) const override {
        // Only column 0 has children, which is the usual rule for tree models.
        if (parent.column() > 0) return 0;
        LOutlineTreeNode* node = NodeOf(parent);
        return node ? static_cast<int>(node->childCount()) : 0;
    }
    int columnCount(const QModelIndex&) const override {
        // Never reports fewer than one column, so a view with no columns added still shows its
        // rows in a single column.
        return std::max(1, static_cast<int>(m_manager->columnIds().size()));
    }
    bool hasChildren(const QModelIndex& parent) const override {
        LOutlineTreeNode* node = NodeOf(parent);
        // The root reports children whenever it is not a leaf. Other nodes also need
        // canHaveChildRows, so a non-expandable node shows no expand arrow even when it has
        // children.
        if (!node || node->isLeaf()) return false;
        return !parent.isValid() || m_manager->isItemExpandable(node);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        LOutlineTreeNode* node = NodeOf(index);
        LCocoaOutlineViewRowModel* row = index.isValid() && node ? node->rowModel() : nullptr;
        if (!row) return {};
        const std::string& columnId = ColumnId(index.column());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            // Both display and edit read the item's text, so an editor opens holding the current
            // text.
            LCocoaOutlineViewItemModel* item = row->getColumnItem(columnId);
            return item ? QString::fromStdString(item->text) : QString();
        }
        case Qt::DecorationRole: {
            LCocoaOutlineViewItemModel* item = row->getColumnItem(columnId);
            if (!item || !item->canShowImage) return {};
            if (!item->image.isNull()) return item->image;
            // In a list with pictures, a cell without one keeps the place, so
            // texts line up; a list without pictures has no empty gutter.
            return m_manager->imageCount() > 0 ? QVariant(BlankImage()) : QVariant();
        }
        // The column's horizontal alignment is combined with vertical centring for every cell.
        case Qt::TextAlignmentRole: return QVariant::fromValue(m_manager->columnAlignment(columnId) | Qt::AlignVCenter);
        case Qt::ForegroundRole: return row->textColor.isValid() ? QVariant(row->textColor) : QVariant();
        case Qt::BackgroundRole: return row->backgroundColor.isValid() ? QVariant(row->backgroundColor) : QVariant();
        default: return {};
        }
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        LOutlineTreeNode* node = NodeOf(index);
        if (role != Qt::EditRole || !index.isValid() || !node) return false;
        // Reported once the editor has closed: the handler may then re-sort
        // or reload the rows without taking the editor from under the view.
        m_manager->QueueEditReport(index, value.toString().toStdString());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // The area below the rows accepts drops but is not selectable.
        if (!index.isValid()) return Qt::ItemIsDropEnabled;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        LCocoaOutlineViewImpl* view = m_manager->outlineView();
        // A cell is editable only when the view allows editing and the column is not listed as
        // read-only.
        if (view && view->editable() && m_manager->isColumnEditable(ColumnId(index.column())))
            flags |= Qt::ItemIsEditable;
        if (m_manager->canDragNode(NodeOf(index))) flags |= Qt::ItemIsDragEnabled;
        return flags;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        // Sections past the stored titles get no title.
        return m_titles.size() > static_cast<std::size_t>(section) ? m_titles[static_cast<std::size_t>(section)]
                                                                   : QVariant();
    }
    // The manager reads and writes this directly. Each entry is the title of the column with the
    // same number.
    std::vector<QString> m_titles;

private:
    static const QImage& BlankImage() {
        // Created once on first use and shared by every model. The 16 x 16 size matches the icon
        // size the view sets.
        static const QImage blank = [] {
            QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        }();
        return blank;
    }
    const std::string& ColumnId(int column) const {
        // An unknown column maps to this empty id. The lookups keyed by id then find no item, use
        // the default alignment and treat the column as editable.
        static const std::string none;
        const auto& ids = m_manager->columnIds();
        return column >= 0 && static_cast<std::size_t>(column) < ids.size() ? ids[static_cast<std::size_t>(column)]
                                                                            : none;
    }

    LCocoaOutlineViewManager* m_manager;
};

namespace {

// Each view takes the next number from this counter, starting at 1. The number goes into drag data
// so that a drop can tell which view the rows came from.
std::atomic<std::uint64_t> g_nextViewSerial{1};
// A QPointer, so it becomes null when the dragged view is destroyed.
QPointer<LCocoaOutlineViewImpl> g_draggedView;

// Visits the rows as they show, depth first, with their numbers counted on
// from row; stops (true) when visit does.
template <typename Visit>
bool WalkShownRows(const LCocoaOutlineViewManager& manager, const LOutlineTreeNode* parent, int& row,
                   const Visit& visit) {
    for (std::size_t i = 0; i < parent->childCount(); ++i) {
        LOutlineTreeNode* node = parent->child(i);
        // Rows are numbered as they are visited. Callers start the count at -1, so the first
        // top-level row is 0. With A expanded over A1 and A2, followed by B, the numbers are A=0,
        // A1=1, A2=2, B=3.
        ++row;
        if (visit(node, row)) return true;
        LCocoaOutlineViewRowModel* model = node->rowModel();
        // The walk enters a branch only when it is stored as expanded and its row may have child
        // rows, the same two conditions that make the view show the children.
        if (!node->isLeaf() && model && model->expanded && manager.isItemExpandable(node) &&
            WalkShownRows(manager, node, row, visit))
            return true;
    }
    return false;
}

// Whether the node is in the tree, found by its address alone (it may be
// gone).
bool HoldsNode(const LOutlineTreeNode* tree, const LOutlineTreeNode* node) {
    // Walks the whole tree, collapsed branches included, and compares addresses only. It never
    // dereferences the node it looks for, so a freed pointer can be tested.
    for (std::size_t i = 0; i < tree->childCount(); ++i) {
        const LOutlineTreeNode* child = tree->child(i);
        if (child == node || HoldsNode(child, node)) return true;
    }
    return false;
}

int CountTree(const LOutlineTreeNode* node) {
    int count = 0;
    for (std::size_t i = 0; i < node->childCount(); ++i) {
        const LOutlineTreeNode* child = node->child(i);
        // Counts every descendant whether or not its branch is expanded. For the tree A(A1, A2), B
        // the count is 4.
        count += 1 + (child->isLeaf() ? 0 : CountTree(child));
    }
    return count;
}

}  // namespace

// ---- the view -------------------------------------------------------------------------

LCocoaOutlineViewImpl::LCocoaOutlineViewImpl(QWidget* parent, LWindow* window)
    : QTreeView(parent),
      m_serial(g_nextViewSerial.fetch_add(1)) {
    // Keeps the window's anchor rather than the window, so llibWindow returns null once the anchor
    // no longer leads to a window.
    if (window) m_window = window->Anchor();
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt's own edit triggers stay off until setEditable. A click on a selected cell is timed by
    // this class instead, see mouseReleaseEvent.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    setTextElideMode(Qt::ElideMiddle);
    setRootIsDecorated(false);
    setAllColumnsShowFocus(true);
    header()->setSectionsClickable(false);
    header()->setSortIndicatorShown(false);
    // Column -1 shows no sort indicator until a sort is chosen.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    header()->setStretchLastSection(true);
    m_clickEdit.setSingleShot(true);
    // A single-shot timer that turns a slow second click on a selected cell into an edit.
    connect(&m_clickEdit, &QTimer::timeout, this, [this] { EditClickedCell(); });
}

LCocoaOutlineViewImpl::~LCocoaOutlineViewImpl() {
    // The manager (and the model) go before the view's own parts.
    setModel(nullptr);
    // Detaching the model first keeps the view from calling into a model while that model is being
    // destroyed together with the manager.
    m_manager.reset();
}

LWindow* LCocoaOutlineViewImpl::llibWindow() const {
    return m_window ? m_window->Window() : nullptr;
}

void LCocoaOutlineViewImpl::setID(std::int64_t controlId) {
    LSetViewTag(this, controlId);
}

std::int64_t LCocoaOutlineViewImpl::controlId() const {
    return LViewTag(this);
}

void LCocoaOutlineViewImpl::setManager(std::unique_ptr<LCocoaOutlineViewManager> manager) {
    // The old model is detached before the old manager, which owns that model, is freed by the
    // assignment below.
    setModel(nullptr);
    m_manager = std::move(manager);
    if (!m_manager) return;
    LCocoaOutlineViewManager* owner = m_manager.get();
    // The connections below use the manager as their context object, so they are dropped when this
    // manager is replaced or destroyed.
    setModel(owner->model());
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, owner,
            [owner] { owner->outlineViewSelectionDidChange(); });
    // Expand and collapse made by the user are copied into the row's stored expanded flag, which
    // drives later reloads.
    connect(this, &QTreeView::expanded, owner, [owner](const QModelIndex& index) {
        owner->outlineViewItemDidExpand(owner->nodeOfModelIndex(index), true);
    });
    connect(this, &QTreeView::collapsed, owner, [owner](const QModelIndex& index) {
        owner->outlineViewItemDidExpand(owner->nodeOfModelIndex(index), false);
    });
    connect(header(), &QHeaderView::sortIndicatorChanged, owner,
            [owner](int column, Qt::SortOrder order) { owner->sortDescriptorsDidChange(column, order); });
}

void LCocoaOutlineViewImpl::beginUpdates() {
    // The calls nest. Only the outermost beginUpdates turns painting off, and only the matching
    // outermost endUpdates turns it back on.
    if (m_updateDepth++ == 0) setUpdatesEnabled(false);
}

void LCocoaOutlineViewImpl::endUpdates() {
    // An unmatched endUpdates is ignored, so the depth never drops below zero.
    if (m_updateDepth == 0) return;
    if (--m_updateDepth == 0) setUpdatesEnabled(true);
}

void LCocoaOutlineViewImpl::runBlockEvenIfSuspended(const std::function<void()>& block) {
    if (!block) return;
    if (!isRedrawSuspended()) {
        block();
        return;
    }
    // Painting is turned on only while the block runs and is turned off again afterwards, so the
    // suspension stays in force for the caller.
    setUpdatesEnabled(true);
    block();
    setUpdatesEnabled(false);
}

int LCocoaOutlineViewImpl::firstSelectedRow() const {
    // nextSelectedRow(-1) is the lowest selected row number, or -1 when nothing is selected.
    return m_manager ? m_manager->nextSelectedRow(-1) : -1;
}

void LCocoaOutlineViewImpl::scrollByOneRow(bool down) {
    QScrollBar* bar = verticalScrollBar();
    // Rows scroll one step each (scroll per item).
    bar->setValue(bar->value() + (down ? 1 : -1) * std::max(1, bar->singleStep()));
}

int LCocoaOutlineViewImpl::rowAtPoint(const QPoint& viewportPoint) const {
    if (!m_manager) return -1;
    QModelIndex index = indexAt(viewportPoint);
    // The visual position is turned into a shown-row number by walking the tree. It is -1 for
    // space below the last row.
    return index.isValid() ? m_manager->indexOfNode(m_manager->nodeOfModelIndex(index)) : -1;
}

QRect LCocoaOutlineViewImpl::rectOfRow(int row) const {
    if (!m_manager) return {};
    QModelIndex index = m_manager->modelIndexOfNode(m_manager->treeNodeOfRow(row));
    if (!index.isValid()) return {};
    QRect rect = visualRect(index);
    if (rect.isEmpty()) return {};
    // Spans the whole viewport width rather than a single cell, with the row's top and height.
    return QRect(0, rect.top(), viewport()->width(), rect.height());
}

void LCocoaOutlineViewImpl::setEditable(bool editable) {
    m_editable = editable;
    // A click on a selected cell edits too: the view times that itself.
    setEditTriggers(editable ? QAbstractItemView::EditKeyPressed : QAbstractItemView::NoEditTriggers);
    if (!editable) m_clickEdit.stop();
}

void LCocoaOutlineViewImpl::setSingleRowSelection(bool single) {
    m_singleRowSelection = single;
    setSelectionMode(single ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

void LCocoaOutlineViewImpl::setSortableHeader(bool sortable) {
    m_sortableHeader = sortable;
    header()->setSectionsClickable(sortable);
    header()->setSortIndicatorShown(sortable);
}

void LCocoaOutlineViewImpl::keyboardSearch(const QString& search) {
    if (!m_typeSelectOff) QTreeView::keyboardSearch(search);
}

// Cleared after the key is handled, so keyboardSearch honours the flag only for the key event in
// progress.
void LCocoaOutlineViewImpl::keyPressEvent(QKeyEvent* event) {
    // With Command, Option or Control held a letter is a shortcut, not a
    // jump to the row that starts with it.
    m_typeSelectOff = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    QTreeView::keyPressEvent(event);
    m_typeSelectOff = false;
}

void LCocoaOutlineViewImpl::mousePressEvent(QMouseEvent* event) {
    m_clickEdit.stop();
    // The cell under the press is remembered so that the release can tell whether the click stayed
    // on the same cell.
    const QModelIndex cell = indexAt(event->position().toPoint());
    // A press that closed an editor (its focus went) only ends that edit.
    m_pressOnSelected = m_editable && !m_editorJustClosed && event->button() == Qt::LeftButton &&
                        event->modifiers() == Qt::NoModifier && cell.isValid() && selectionModel() &&
                        selectionModel()->isSelected(cell);
    // Held as a persistent index in m_clickEditCell, so it follows the row through model changes
    // or becomes invalid when the row goes.
    m_clickEditCell = cell;
    QTreeView::mousePressEvent(event);
}

void LCocoaOutlineViewImpl::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex cell = indexAt(event->position().toPoint());
    // A click counts only when the press started on an already selected cell (m_pressOnSelected)
    // and the release lands on that same cell.
    const bool click = m_pressOnSelected && event->button() == Qt::LeftButton && cell.isValid() &&
                       QPersistentModelIndex(cell) == m_clickEditCell;
    m_pressOnSelected = false;
    QTreeView::mouseReleaseEvent(event);
    // Editing waits one double-click interval. A double-click within that time stops the timer in
    // mouseDoubleClickEvent, so it acts as a double-click and not as an edit.
    if (click && model() && (model()->flags(cell) & Qt::ItemIsEditable) && state() != EditingState)
        m_clickEdit.start(QApplication::doubleClickInterval());
}

void LCocoaOutlineViewImpl::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click cancels any edit that the first click scheduled.
    m_clickEdit.stop();
    m_pressOnSelected = false;
    QTreeView::mouseDoubleClickEvent(event);
}

bool LCocoaOutlineViewImpl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Qt may refuse to open an editor. Only an edit that actually entered EditingState is recorded
    // and reported to the manager.
    const bool handled = QTreeView::edit(index, trigger, event);
    if (state() != EditingState) return handled;
    m_clickEdit.stop();
    // m_editCell keeps the edited cell so that finishOpenEditor can find its editor widget later.
    if (index.isValid() && indexWidget(index)) {
        m_editCell = index;
        if (m_manager) m_manager->editorOpened();
    }
    return handled;
}

bool LCocoaOutlineViewImpl::finishOpenEditor() {
    // Returns false, and does nothing, when no editor is open.
    QWidget* editor = state() == EditingState && m_editCell.isValid() ? indexWidget(m_editCell) : nullptr;
    if (!editor) return false;
    // Committing goes through the model's setData, which queues the edit report before the editor
    // closes.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void LCocoaOutlineViewImpl::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // An editor closes on the press that took its focus, before the press
    // reaches the view; the flag lasts until the loop turns.
    m_editorJustClosed = true;
    QTimer::singleShot(0, this, [this] { m_editorJustClosed = false; });
    QTreeView::closeEditor(editor, hint);
    // The manager then stays registered as long as reports are still queued, see UpdateOpenEdit.
    if (m_manager) m_manager->editorClosed();
}

void LCocoaOutlineViewImpl::EditClickedCell() {
    // Only while the clicked row is still selected and nothing edits.
    if (!m_clickEditCell.isValid() || state() == EditingState || !selectionModel() ||
        !selectionModel()->isSelected(m_clickEditCell))
        return;
    // AllEditTriggers lets the edit open even though the view's own triggers exclude clicks.
    edit(m_clickEditCell, QAbstractItemView::AllEditTriggers, nullptr);
}

void LCocoaOutlineViewImpl::startDrag(Qt::DropActions) {
    if (!m_manager) return;
    QDrag drag(this);
    QMimeData* data = m_manager->beginDragging(&drag);
    if (!data) return;
    drag.setMimeData(data);
    // Copy is both offered and the default. exec runs its own event loop until the drag ends, so
    // the manager is checked again afterwards.
    drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    if (m_manager) m_manager->endDragging(&drag);
}

namespace {

// Takes a drag as a copy, or refuses it.
void AnswerDrag(QDropEvent* event, bool accepted) {
    if (!accepted) {
        event->ignore();
        return;
    }
    // An accepted drag is always answered as a copy. Moving rows within the list is done by the
    // drop target, not by Qt's move action.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace

QPoint LCocoaOutlineViewImpl::DragPoint(const QDropEvent& event) const {
    // The viewport-local drop position is mapped to the screen and then to device pixels of the
    // window's root view, the units the drop target works in.
    return m_manager->screenPointsToWindowPixels(viewport()->mapToGlobal(event.position()));
}

void LCocoaOutlineViewImpl::dragEnterEvent(QDragEnterEvent* event) {
    LDropTargetEvents* target = m_manager ? m_manager->dropTarget() : nullptr;
    // Only drags that start inside the program, and only with a drop target.
    m_targetDragging = target && LIsDragFromProgram(event->mimeData()) && target->BeginDrag(event->mimeData());
    if (m_targetDragging) {
        QPoint at = DragPoint(*event);
        target->OnDragEnter(at.x(), at.y());
    }
    AnswerDrag(event, m_targetDragging);
}

void LCocoaOutlineViewImpl::dragMoveEvent(QDragMoveEvent* event) {
    LDropTargetEvents* target = m_manager ? m_manager->dropTarget() : nullptr;
    if (m_targetDragging && target) {
        QPoint at = DragPoint(*event);
        target->OnDragOver(at.x(), at.y());
    }
    AnswerDrag(event, m_targetDragging && target);
}

void LCocoaOutlineViewImpl::dragLeaveEvent(QDragLeaveEvent* event) {
    LDropTargetEvents* target = m_manager ? m_manager->dropTarget() : nullptr;
    if (m_targetDragging && target) {
        target->OnDragLeave();
        // Reset after every leave and every drop, so the next drag starts the target afresh.
        target->Reset();
    }
    m_targetDragging = false;
    event->accept();
}

void LCocoaOutlineViewImpl::dropEvent(QDropEvent* event) {
    LDropTargetEvents* target = m_manager ? m_manager->dropTarget() : nullptr;
    bool accepted = false;
    if (m_targetDragging && target) {
        QPoint at = DragPoint(*event);
        // The drop is reported as accepted only if the target took it.
        accepted = target->PerformDrop(event->mimeData(), at.x(), at.y());
        target->Reset();
    }
    m_targetDragging = false;
    AnswerDrag(event, accepted);
}

LCustomCocoaScrollView* LCreateOutlineScrollView(LWindow* window, std::int64_t controlId, const QRect& pixels,
                                                 LCocoaOutlineViewImpl* view) {
    // Returns null and creates nothing without a window, a root view or an outline view.
    if (!window || !window->RootView() || !view) return nullptr;
    auto* scrollView = new LCustomCocoaScrollView(window->RootView(), controlId);
    // The outline view scrolls its own rows; the scroll view only holds it.
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setWidgetResizable(true);
    scrollView->setWidget(view);
    // The given rectangle is in device pixels and is divided by the window scale, never less than
    // 1. A rectangle at x 200 on a scale-2 window is placed at 100.
    const double scale = std::max(1.0, window->GetScaleFactor());
    scrollView->setGeometry(static_cast<int>(pixels.x() / scale), static_cast<int>(pixels.y() / scale),
                            static_cast<int>(pixels.width() / scale), static_cast<int>(pixels.height() / scale));
    view->setScrollView(scrollView);
    view->setID(controlId);
    scrollView->show();
    return scrollView;
}

// ---- the manager --------------------------------------------------------------------

LCocoaOutlineViewManager::LCocoaOutlineViewManager(LCocoaOutlineViewImpl* view, LWindow* window)
    : m_view(view),
      m_model(std::make_unique<LOutlineItemModel>(this)) {
    // As in the view, only the window's anchor is kept, so llibWindow can become null.
    if (window) m_window = window->Anchor();
    auto root = std::make_unique<LCocoaOutlineViewRowModel>();
    // The root is hidden, but it must allow child rows for hasChildren and insertChild to place
    // top-level rows under it.
    root->canHaveChildRows = true;
    m_root = std::make_unique<LOutlineTreeNode>(std::move(root));
}

LCocoaOutlineViewManager::~LCocoaOutlineViewManager() {
    // Withdraws any open-edit registration and disarms the click handler before the tree and the
    // model go.
    LRemoveOpenEdit(this);
    destroyClickHandler();
    // Detaches the model only if the view still shows this manager's model, not one set later.
    if (m_view && m_view->model() == m_model.get()) m_view->setModel(nullptr);
}

LWindow* LCocoaOutlineViewManager::llibWindow() const {
    return m_window ? m_window->Window() : nullptr;
}

QAbstractItemModel* LCocoaOutlineViewManager::model() const {
    return m_model.get();
}

// ---- columns

void LCocoaOutlineViewManager::addColumn(const std::string& columnId, const char* title, Qt::Alignment alignment) {
    // An open edit is finished first, because the reset below would close its editor.
    finishEditing();
    m_columnIds.push_back(columnId);
    m_columnAlign.push_back(alignment);
    m_model->m_titles.push_back(QString::fromUtf8(title ? title : ""));
    // The first column added becomes column 0. Its text locates parents in assignRow and its item
    // data identifies a row in edit reports.
    if (m_column0Id.empty()) m_column0Id = columnId;
    // The selection is read before the reset that clears it, then restored along with the
    // expansion.
    std::vector<LOutlineTreeNode*> selected = selectedNodes();
    m_model->ColumnsChanged();
    ApplyExpansion(m_root.get());
    SelectNodes(selected);
}

void LCocoaOutlineViewManager::setColumnTitle(int column, const char* title) {
    if (column < 0 || static_cast<std::size_t>(column) >= m_model->m_titles.size()) return;
    m_model->m_titles[static_cast<std::size_t>(column)] = QString::fromUtf8(title ? title : "");
    // A title change needs no reset; announcing the one header section is enough.
    emit m_model->headerDataChanged(Qt::Horizontal, column, column);
}

void LCocoaOutlineViewManager::setColumnEditable(const std::string& columnId, bool editable) {
    // Columns are editable by default. The list holds only the read-only ids, each at most once.
    auto at = std::find(m_readOnlyColumns.begin(), m_readOnlyColumns.end(), columnId);
    if (editable && at != m_readOnlyColumns.end()) m_readOnlyColumns.erase(at);
    if (!editable && at == m_readOnlyColumns.end()) m_readOnlyColumns.push_back(columnId);
}

bool LCocoaOutlineViewManager::isColumnEditable(const std::string& columnId) const {
    return std::find(m_readOnlyColumns.begin(), m_readOnlyColumns.end(), columnId) == m_readOnlyColumns.end();
}

Qt::Alignment LCocoaOutlineViewManager::columnAlignment(const std::string& columnId) const {
    // The first column with that id decides. An unknown id aligns left.
    for (std::size_t i = 0; i < m_columnIds.size(); ++i)
        if (m_columnIds[i] == columnId) return m_columnAlign[i];
    return Qt::AlignLeft;
}

// ---- rows

int LCocoaOutlineViewManager::rowCount() const {
    // A hierarchical view counts every row in the tree, collapsed branches included. A flat view
    // counts only the top-level rows.
    if (m_view && m_view->hierarchical()) return CountTree(m_root.get());
    return static_cast<int>(m_root->childCount());
}

int LCocoaOutlineViewManager::rowCountOfTree(const LOutlineTreeNode* node) const {
    return node ? CountTree(node) : 0;
}

// The row is a shown-row number counted from 0 under parent, or under the root when parent is
// null. Null comes back for a negative row, or for a row past the last shown row.
LOutlineTreeNode* LCocoaOutlineViewManager::treeNodeOfRow(int row, LOutlineTreeNode* parent) const {
    if (row < 0) return nullptr;
    LOutlineTreeNode* found = nullptr;
    int count = -1;
    WalkShownRows(*this, parent ? parent : m_root.get(), count, [&](LOutlineTreeNode* node, int at) {
        if (at != row) return false;
        found = node;
        return true;
    });
    return found;
}

// Searches the whole tree depth first, collapsed branches included, for the first row whose text
// in columnId equals text.
LOutlineTreeNode* LCocoaOutlineViewManager::treeNodeOfRow(const std::string& text, const std::string& columnId,
                                                          LOutlineTreeNode* parent) const {
    if (!parent) parent = m_root.get();
    for (std::size_t i = 0; i < parent->childCount(); ++i) {
        LOutlineTreeNode* child = parent->child(i);
        if (child->rowModel() && child->rowModel()->getColumnText(columnId) == text) return child;
        if (!child->isLeaf()) {
            LOutlineTreeNode* below = treeNodeOfRow(text, columnId, child);
            // The recursion returns its own parent when nothing matched, so any other result is a
            // match lower down.
            if (below != child) return below;
        }
    }
    // No match gives back parent itself. With the root as the start, assignRow then adds the row
    // at the top level.
    return parent;
}

int LCocoaOutlineViewManager::searchForTreeNode(LOutlineTreeNode* parent, int fromRow,
                                                const std::function<bool(LOutlineTreeNode*)>& test) const {
    if (!test) return -1;
    int found = -1;
    int count = -1;
    WalkShownRows(*this, parent ? parent : m_root.get(), count, [&](LOutlineTreeNode* node, int at) {
        // Rows before fromRow are passed over. The result is the shown-row number of the first
        // later row that passes test, or -1.
        if (at < fromRow || !test(node)) return false;
        found = at;
        return true;
    });
    return found;
}

int LCocoaOutlineViewManager::indexOfNode(const LOutlineTreeNode* node) const {
    if (!node) return -1;
    // A node inside a collapsed branch has no shown row, so it gives -1 like a node that is not in
    // the tree.
    return searchForTreeNode(nullptr, 0, [node](LOutlineTreeNode* candidate) { return candidate == node; });
}

std::vector<int> LCocoaOutlineViewManager::indexPathOfRow(int row) const {
    std::vector<int> path;
    // Collects the node's position among its siblings at each level up to the root, inserting at
    // the front. Row A2 in the tree A(A1, A2), B gives the path 0, 1.
    for (const LOutlineTreeNode* node = treeNodeOfRow(row); node && node->parent(); node = node->parent())
        path.insert(path.begin(), node->indexInParent());
    return path;
}

bool LCocoaOutlineViewManager::isRowValid(int row) const {
    return row >= 0 && treeNodeOfRow(row) != nullptr;
}

LOutlineTreeNode* LCocoaOutlineViewManager::assignRow(std::unique_ptr<LCocoaOutlineViewRowModel> row,
                                                      const std::string& parentText, int index) {
    if (!row) return nullptr;
    // An empty parentText puts the row at the top level. Otherwise the parent is the first row
    // whose column-0 text matches, or the root when none does.
    LOutlineTreeNode* parent = parentText.empty() ? m_root.get() : treeNodeOfRow(parentText, m_column0Id, m_root.get());
    return parent->insertChild(std::make_unique<LOutlineTreeNode>(std::move(row)), index);
}

LOutlineTreeNode* LCocoaOutlineViewManager::insertNode(LOutlineTreeNode* parent, std::unique_ptr<LOutlineTreeNode> node,
                                                       int index) {
    if (!node) return nullptr;
    if (!parent) parent = m_root.get();
    const int count = static_cast<int>(parent->childCount());
    // An index below 0 or past the end appends. With 3 children, an index of -1 or 7 gives 3.
    const int at = index < 0 || index > count ? count : index;
    // The root always shows, since its children are the top-level rows.
    const bool parentShows = parent == m_root.get() || NodeShows(parent);
    // A node the view has not met yet needs no notice of its children.
    if (parentShows) m_model->BeginInsert(modelIndexOfNode(parent), at);
    LOutlineTreeNode* added = parent->insertChild(std::move(node), at);
    if (parentShows) m_model->EndInsert();
    // The hidden parent is only redrawn, so its expand arrow can reflect the new child.
    if (!parentShows) m_model->RowChanged(parent);
    return added;
}

std::unique_ptr<LOutlineTreeNode> LCocoaOutlineViewManager::removeNode(LOutlineTreeNode* node) {
    if (!node || !node->parent() || node == m_root.get()) return nullptr;
    LOutlineTreeNode* parent = node->parent();
    // Dragged nodes inside the removed branch are forgotten, so the drag keeps no pointers into
    // that branch.
    auto dragged = std::remove_if(m_draggedNodes.begin(), m_draggedNodes.end(),
                                  [node](LOutlineTreeNode* n) { return node->contains(n); });
    m_draggedNodes.erase(dragged, m_draggedNodes.end());
    // The node must still be under its parent while the model is told which row is going.
    m_model->BeginRemove(modelIndexOfNode(parent), node->indexInParent());
    std::unique_ptr<LOutlineTreeNode> taken = parent->takeChild(node);
    m_model->EndRemove();
    return taken;
}

void LCocoaOutlineViewManager::deleteRow(int row) {
    if (row < 0) return;
    LOutlineTreeNode* node = treeNodeOfRow(row);
    if (!node) return;
    // The row asked for, wherever the edit's end moved it.
    finishEditing();
    if (!HoldsNode(m_root.get(), node)) return;
    // Exactly the other selected rows stay selected.
    std::vector<LOutlineTreeNode*> keep = selectedNodes();
    keep.erase(std::remove_if(keep.begin(), keep.end(), [node](LOutlineTreeNode* n) { return node->contains(n); }),
               keep.end());
    // The reload below sets this flag again and lowers it when it is done.
    m_ignoreSelectionChange = true;
    // A node without a row model is left in the tree, but the reload and selection restore still
    // run.
    if (node->rowModel()) removeNode(node);
    reloadAndRestoreGivenSelections(&keep);
}

void LCocoaOutlineViewManager::deleteAllRows() {
    finishEditing();
    m_draggedNodes.clear();
    // All rows go at once in a single reset.
    m_model->BeginReset();
    m_root->clearChildren();
    m_model->EndReset();
}

// ---- edits in place

void LCocoaOutlineViewManager::finishEditing() {
    if (m_view) m_view->finishOpenEditor();
    // Reports run at once here rather than waiting for the queued call, which then finds no
    // reports left.
    ReportEndedEdits();
}

void LCocoaOutlineViewManager::editorOpened() {
    LAddOpenEdit(this);
}

void LCocoaOutlineViewManager::editorClosed() {
    UpdateOpenEdit();
}

void LCocoaOutlineViewManager::UpdateOpenEdit() {
    // The manager stays registered as an open edit while an editor is open or reports are still
    // waiting.
    if ((m_view && m_view->isEditing()) || !m_endedEdits.empty())
        LAddOpenEdit(this);
    else
        LRemoveOpenEdit(this);
}

void LCocoaOutlineViewManager::QueueEditReport(const QModelIndex& cell, std::string text) {
    m_endedEdits.push_back({QPersistentModelIndex(cell), std::move(text)});
    UpdateOpenEdit();
    // A manager gone by then takes the edit with it.
    QMetaObject::invokeMethod(
        this, [this] { ReportEndedEdits(); }, Qt::QueuedConnection);
}

void LCocoaOutlineViewManager::ReportEndedEdits() {
    // Taken first: a report may re-sort or reload the rows, which ends
    // edits again.
    std::vector<EndedEdit> ended;
    ended.swap(m_endedEdits);
    UpdateOpenEdit();
    for (const EndedEdit& edit : ended) {
        // A row gone meanwhile takes its edit with it.
        LOutlineTreeNode* node = edit.cell.isValid() ? nodeOfModelIndex(edit.cell) : nullptr;
        if (!node || !m_view) continue;
        const auto column = static_cast<std::size_t>(edit.cell.column());
        // A column past the known ids is passed on as an empty id.
        handleEndEditing(node, column < m_columnIds.size() ? m_columnIds[column] : std::string(), edit.text);
        // The handler may have removed the row.
        if (edit.cell.isValid()) redrawNode(nodeOfModelIndex(edit.cell));
    }
}

// ---- reload, selection, expansion

void LCocoaOutlineViewManager::reloadData() {
    finishEditing();
    // A reset with no tree change makes the view forget what it showed and read the tree again.
    // The expansion stored in each row is then restored.
    m_model->BeginReset();
    m_model->EndReset();
    ApplyExpansion(m_root.get());
}

void LCocoaOutlineViewManager::ApplyExpansion(LOutlineTreeNode* parent) {
    if (!m_view) return;
    // Raised while this code expands rows, so that outlineViewItemDidExpand does not write
    // expansion back while it is being applied.
    m_syncingExpansion = true;
    for (std::size_t i = 0; i < parent->childCount(); ++i) {
        LOutlineTreeNode* node = parent->child(i);
        // The walk also goes below collapsed and non-expandable branches, so that nested branches
        // stored as expanded get their view state too.
        if (node->isLeaf()) continue;
        if (node->rowModel() && node->rowModel()->expanded && isItemExpandable(node))
            m_view->setExpanded(modelIndexOfNode(node), true);
        ApplyExpansion(node);
    }
    m_syncingExpansion = false;
}

void LCocoaOutlineViewManager::queueReloadAndRestoreSelections() {
    // Many requests made before the event loop turns end in one reload.
    if (m_reloadQueued) return;
    m_reloadQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reloadQueued = false;
            reloadAndRestoreSelections();
        },
        Qt::QueuedConnection);
}

void LCocoaOutlineViewManager::reloadAndRestoreGivenSelections(const std::vector<LOutlineTreeNode*>* nodes) {
    finishEditing();
    m_ignoreSelectionChange = true;
    std::vector<LOutlineTreeNode*> selected;
    if (!nodes) {
        selected = selectedNodes();
        nodes = &selected;
    }
    // The list is copied before reloadData. The caller's vector may be the one this method filled,
    // and the copy is the one restored.
    std::vector<LOutlineTreeNode*> keep(*nodes);
    reloadData();
    SelectNodes(keep);
    // Selection signals are ignored from the start of this method until the selection is back.
    m_ignoreSelectionChange = false;
    if (m_view) m_view->viewport()->update();
}

bool LCocoaOutlineViewManager::NodeShows(const LOutlineTreeNode* node) const {
    // The root itself and nodes not in the tree never count as shown.
    if (!node || !m_root->contains(node) || node == m_root.get()) return false;
    for (const LOutlineTreeNode* up = node->parent(); up && up != m_root.get(); up = up->parent())
        if (!up->rowModel() || !up->rowModel()->expanded || !isItemExpandable(up)) return false;
    return true;
}

void LCocoaOutlineViewManager::SelectNodes(const std::vector<LOutlineTreeNode*>& nodes) {
    if (!m_view || !m_view->selectionModel()) return;
    QItemSelection selection;
    // Hidden nodes are passed over, because an index under a collapsed branch would select rows
    // that cannot be seen.
    for (LOutlineTreeNode* node : nodes) {
        if (!NodeShows(node)) continue;
        QModelIndex index = modelIndexOfNode(node);
        selection.select(index, index);
    }
    if (!selection.isEmpty())
        m_view->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

std::vector<LOutlineTreeNode*> LCocoaOutlineViewManager::selectedNodes() const {
    std::vector<LOutlineTreeNode*> nodes;
    if (!m_view || !m_view->selectionModel()) return nodes;
    // selectedRows gives one index per selected row, in column 0.
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nodes;
    std::set<const LOutlineTreeNode*> chosen;
    for (const QModelIndex& index : rows)
        chosen.insert(nodeOfModelIndex(index));
    int count = -1;
    // The walk puts the nodes in shown order from top to bottom, whatever order the selection was
    // made in.
    WalkShownRows(*this, m_root.get(), count, [&](LOutlineTreeNode* node, int) {
        if (chosen.count(node)) nodes.push_back(node);
        return false;
    });
    return nodes;
}

std::vector<int> LCocoaOutlineViewManager::selectedRows() const {
    std::vector<int> rows;
    if (!m_view || !m_view->selectionModel() || !m_view->selectionModel()->hasSelection()) return rows;
    std::vector<LOutlineTreeNode*> nodes = selectedNodes();
    std::set<const LOutlineTreeNode*> chosen(nodes.begin(), nodes.end());
    int count = -1;
    // The numbers come out in ascending order, which nextSelectedRow relies on.
    WalkShownRows(*this, m_root.get(), count, [&](LOutlineTreeNode* node, int row) {
        if (chosen.count(node)) rows.push_back(row);
        return false;
    });
    return rows;
}

int LCocoaOutlineViewManager::nextSelectedRow(int afterRow) const {
    // An afterRow of -1 gives the first selected row. Past the last selected row the result is -1.
    for (int row : selectedRows())
        if (row > afterRow) return row;
    return -1;
}

void LCocoaOutlineViewManager::selectRow(int row, bool extend) {
    selectNode(treeNodeOfRow(row), extend);
}

void LCocoaOutlineViewManager::selectNode(LOutlineTreeNode* node, bool extend) {
    if (!m_view || !m_view->selectionModel()) return;
    // Without extend the selection is cleared first, so a hidden or null node leaves nothing
    // selected.
    if (!extend) m_view->selectionModel()->clearSelection();
    if (!NodeShows(node)) return;
    QModelIndex index = modelIndexOfNode(node);
    m_view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Moves the current row to the node without changing the selection again.
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void LCocoaOutlineViewManager::deselectAll() {
    if (m_view && m_view->selectionModel()) m_view->selectionModel()->clearSelection();
}

void LCocoaOutlineViewManager::expandRow(LCocoaOutlineViewRowModel* row) {
    if (!row) return;
    // The flag is stored even for a hidden row, so the branch opens once its ancestors show.
    row->expanded = true;
    if (m_view && NodeShows(row->treeNode())) m_view->expand(modelIndexOfNode(row->treeNode()));
}

void LCocoaOutlineViewManager::collapseRow(LCocoaOutlineViewRowModel* row) {
    if (!row) return;
    row->expanded = false;
    // As with expandRow, the flag is kept for a row that does not show.
    if (m_view && NodeShows(row->treeNode())) m_view->collapse(modelIndexOfNode(row->treeNode()));
}

void LCocoaOutlineViewManager::outlineViewItemDidExpand(LOutlineTreeNode* node, bool expanded) {
    // Only expansion made by the user is recorded; changes made by ApplyExpansion are skipped.
    if (m_syncingExpansion || !node || !node->rowModel()) return;
    node->rowModel()->expanded = expanded;
}

QModelIndex LCocoaOutlineViewManager::modelIndexOfNode(const LOutlineTreeNode* node, int column) const {
    return m_model->IndexOf(node, column);
}

LOutlineTreeNode* LCocoaOutlineViewManager::nodeOfModelIndex(const QModelIndex& index) const {
    // An index from another model gives null, so a stale index from a replaced model is not read
    // as a node.
    return index.isValid() && index.model() == m_model.get() ? m_model->NodeOf(index) : nullptr;
}

void LCocoaOutlineViewManager::redrawNode(const LOutlineTreeNode* node) {
    // Nodes no longer in the tree are ignored, so a pointer taken before a removal cannot produce
    // a row notice.
    if (node && node != m_root.get() && m_root->contains(node)) m_model->RowChanged(node);
}

void LCocoaOutlineViewManager::outlineViewSelectionDidChange() {
    if (m_ignoreSelectionChange) {
        // Changes made during a reload or move are only noted, and no command is sent for them.
        m_receivedSelectionChange = true;
        return;
    }
    // The selection-change command goes to the window only when one is set.
    if (m_selectionChangeCommand != kNoCommand) LViewSendCommand(llibWindow(), m_selectionChangeCommand);
}

// ---- sorting

LOutlineSortDescriptor LCocoaOutlineViewManager::sortDescriptorForColumn(const std::string& columnId, bool ascending) {
    LOutlineSortDescriptor descriptor;
    descriptor.key = columnId;
    descriptor.ascending = ascending;
    return descriptor;
}

void LCocoaOutlineViewManager::setCurrentSort(LOutlineSortDescriptor descriptor) {
    // Only one sort key is kept; a new one replaces the old.
    m_sort.assign(1, std::move(descriptor));
}

void LCocoaOutlineViewManager::sortDescriptorsDidChange(int column, Qt::SortOrder order) {
    // Header clicks on a view without a sortable header, or on an unknown section, leave the order
    // as it is.
    if (!m_view || !m_view->sortableHeader() || column < 0 || static_cast<std::size_t>(column) >= m_columnIds.size())
        return;
    // The edit's end comes under the order it began in.
    finishEditing();
    setCurrentSort(sortDescriptorForColumn(m_columnIds[static_cast<std::size_t>(column)], order == Qt::AscendingOrder));
    sortRows();
}

void LCocoaOutlineViewManager::sortRows() {
    if (m_sort.empty()) return;
    finishEditing();
    const LOutlineSortDescriptor& descriptor = m_sort.front();
    std::vector<LOutlineTreeNode*> selected = selectedNodes();
    m_root->sortChildren(
        [&descriptor](LOutlineTreeNode* a, LOutlineTreeNode* b) {
            if (!a->rowModel() || !b->rowModel()) return false;
            return descriptor.Compare(*a->rowModel(), *b->rowModel()) < 0;
        },
        true);
    if (m_view) {
        auto at = std::find(m_columnIds.begin(), m_columnIds.end(), descriptor.key);
        if (at != m_columnIds.end()) {
            // Signals are blocked so that setting the indicator does not call
            // sortDescriptorsDidChange and sort a second time.
            QSignalBlocker quiet(m_view->header());
            m_view->header()->setSortIndicator(static_cast<int>(at - m_columnIds.begin()),
                                               descriptor.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
    }
    // The sort moved nodes without telling the model, so the view is reset either way. The
    // selection taken before sorting is restored when there was one.
    if (selected.empty())
        reloadData();
    else
        reloadAndRestoreGivenSelections(&selected);
}

// ---- images

void LCocoaOutlineViewManager::setImages(const std::int32_t* zeroEnded) {
    // The list ends at the first zero, and a null list adds nothing. Each number is loaded as an
    // image resource named by its decimal digits.
    for (const std::int32_t* number = zeroEnded; number && *number != 0; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", *number);
        LGuiImage image;
        // A failed one keeps its slot, empty.
        LLoadResourceImage(image, name);
        m_images.push_back(image.Image());
    }
}

void LCocoaOutlineViewManager::setIcons(const LGuiIcon* icons, int count) {
    for (int i = 0; icons && i < count; ++i)
        m_images.push_back(icons[i].Image());
}

// A null or empty image is not added and gives -1. Otherwise the result is its index: with 3
// images already present, the new one is 3.
int LCocoaOutlineViewManager::setIcon(const QImage* image) {
    if (!image || image->isNull()) return -1;
    m_images.push_back(*image);
    return static_cast<int>(m_images.size()) - 1;
}

QImage LCocoaOutlineViewManager::imageAt(int index) const {
    // An index out of range gives an empty image, which the model then treats as no picture.
    return index >= 0 && static_cast<std::size_t>(index) < m_images.size() ? m_images[static_cast<std::size_t>(index)]
                                                                           : QImage();
}

// ---- commands

std::uint32_t LCocoaOutlineViewManager::clickCommand() const {
    // With no click handler created yet, each getter reports kNoCommand.
    return m_clickHandler ? m_clickHandler->clickCommand() : kNoCommand;
}

std::uint32_t LCocoaOutlineViewManager::doubleClickCommand() const {
    return m_clickHandler ? m_clickHandler->doubleClickCommand() : kNoCommand;
}

std::uint32_t LCocoaOutlineViewManager::rightClickCommand() const {
    return m_clickHandler ? m_clickHandler->rightClickCommand() : kNoCommand;
}

void LCocoaOutlineViewManager::setClickCommand(std::uint32_t command) {
    // The handler is made on first use. Without a window or view it is not made, and the setter
    // then has no effect.
    createClickHandler();
    if (m_clickHandler) m_clickHandler->setClickCommand(command);
}

void LCocoaOutlineViewManager::setDoubleClickCommand(std::uint32_t command) {
    createClickHandler();
    if (m_clickHandler) m_clickHandler->setDoubleClickCommand(command);
}

void LCocoaOutlineViewManager::setRightClickCommand(std::uint32_t command) {
    createClickHandler();
    if (m_clickHandler) m_clickHandler->setRightClickCommand(command);
}

void LCocoaOutlineViewManager::createClickHandler() {
    LWindow* window = llibWindow();
    if (m_clickHandler || !window || !m_view) return;
    // The handler is bound to the view's control id as it is at this moment.
    m_clickHandler = std::make_unique<LCocoaListControlClickHandler>(m_view->controlId(), window);
}

void LCocoaOutlineViewManager::destroyClickHandler() {
    if (!m_clickHandler) return;
    // Invalidated before it is freed.
    m_clickHandler->Invalidate();
    m_clickHandler.reset();
}

// ---- partners

void LCocoaOutlineViewManager::setDragSource(LDragSource* source) {
    m_dragSource = source;
    // Drags start only while a source is set.
    if (m_view) m_view->setDragEnabled(source != nullptr);
}

void LCocoaOutlineViewManager::setDropTarget(LDropTargetEvents* target) {
    m_dropTarget = target;
    if (!m_view) return;
    m_view->setAcceptDrops(target != nullptr);
    // The viewport needs to accept drops as well, since drag events arrive at the viewport of a
    // scroll area.
    m_view->viewport()->setAcceptDrops(target != nullptr);
}

QPoint LCocoaOutlineViewManager::screenPointsToWindowPixels(const QPointF& globalPoint) const {
    LWindow* window = llibWindow();
    QWidget* root = window ? window->RootView() : nullptr;
    // Without a window or root view the point is the origin.
    if (!root) return {};
    const QPointF local = root->mapFromGlobal(globalPoint);
    const double scale = std::max(1.0, window->GetScaleFactor());
    // Local points are scaled and rounded to the nearest pixel. A point at 10.3 on a scale-2
    // window becomes 21.
    return QPoint(static_cast<int>(local.x() * scale + 0.5), static_cast<int>(local.y() * scale + 0.5));
}

// ---- data source and delegate

bool LCocoaOutlineViewManager::isItemExpandable(const LOutlineTreeNode* node) const {
    return node && node->rowModel() && node->rowModel()->canHaveChildRows;
}

void LCocoaOutlineViewManager::handleEndEditing(LOutlineTreeNode* node, const std::string&, const std::string& text) {
    LCocoaOutlineViewRowModel* row = node ? node->rowModel() : nullptr;
    if (!m_editHandler || !m_view || !row) return;
    const LCocoaOutlineViewItemModel* first = row->getColumnItem(column0Id());
    // The edited column is ignored. The handler gets the view's control id, the data of the row's
    // column-0 item (0 when it has none) and the new text.
    m_editHandler->OnLabelEditEnded(m_view->controlId(), first ? first->data : 0, text.c_str());
}

bool LCocoaOutlineViewManager::canDragNode(const LOutlineTreeNode* node) const {
    // A row may be dragged only while a drag source is set and the row has a row model.
    return m_dragSource && node && node->rowModel();
}

// ---- dragging

LCocoaOutlineViewImpl* LCocoaOutlineViewManager::draggedView() {
    return g_draggedView;
}

QMimeData* LCocoaOutlineViewManager::beginDragging(const void* session) {
    if (!m_dragSource || !m_view) return nullptr;
    // The rows travel by their numbers: numbers from after the edit's end.
    finishEditing();
    std::vector<LOutlineTreeNode*> nodes = selectedNodes();
    // Selected rows that cannot be dragged are dropped, and the selection is narrowed to the rows
    // that travel.
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [this](LOutlineTreeNode* n) { return !canDragNode(n); }),
                nodes.end());
    if (nodes.empty()) return nullptr;
    g_draggedView = m_view;
    deselectAll();
    SelectNodes(nodes);
    m_draggedNodes = nodes;
    m_draggingSession = session;
    m_dragSource->session = session;
    // The payload is the process id, the view serial and the comma-separated shown-row numbers,
    // separated by spaces. Rows 0 and 2 of view 3 in process 500 give "500 3 0,2".
    QByteArray rows = QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                      QByteArray::number(static_cast<qulonglong>(m_view->serial())) + ' ';
    for (std::size_t i = 0; i < nodes.size(); ++i)
        rows += (i ? "," : "") + QByteArray::number(indexOfNode(nodes[i]));
    auto* data = new QMimeData;
    LMarkDragFromProgram(data);
    data->setData(LFlavourMimeType(kFlavourOutlineRows), rows);
    if (m_dragStartCommand != kNoCommand) LViewSendCommand(llibWindow(), m_dragStartCommand);
    return data;
}

void LCocoaOutlineViewManager::endDragging(const void* session) {
    // Ends only the drag this manager started. The source's session is cleared only when it is
    // empty or still this one.
    if (!session || session != m_draggingSession || !m_dragSource) return;
    if (!m_dragSource->session || m_dragSource->session == session) m_dragSource->session = nullptr;
    resetDraggingSession();
}

void LCocoaOutlineViewManager::resetDraggingSession() {
    m_draggedNodes.clear();
    m_draggingSession = nullptr;
}

bool LCocoaOutlineViewManager::moveDraggedRows(const QByteArray& flavourBytes, int x, int y) {
    finishEditing();
    LWindow* window = llibWindow();
    if (!m_view || !window || !window->RootView()) return false;
    const QList<QByteArray> fields = flavourBytes.split(' ');
    // Only rows dragged from this same view in this same process are moved. Any other payload
    // gives false and changes nothing.
    if (fields.size() != 3 || fields[0] != QByteArray::number(QCoreApplication::applicationPid()) ||
        fields[1] != QByteArray::number(static_cast<qulonglong>(m_view->serial())))
        return false;
    std::vector<LOutlineTreeNode*> moving;
    int firstRow = -1;
    for (const QByteArray& text : fields[2].split(',')) {
        bool ok = false;
        const int row = text.toInt(&ok);
        LOutlineTreeNode* node = ok ? treeNodeOfRow(row) : nullptr;
        // If any listed row no longer exists, or has no row model, nothing moves.
        if (!node || !node->rowModel()) return false;
        if (firstRow < 0) firstRow = row;
        moving.push_back(node);
    }
    const double scale = std::max(1.0, window->GetScaleFactor());
    // x and y are window device pixels. They are divided by the scale and mapped into the viewport
    // to find the row under the drop.
    const QPoint inView = m_view->viewport()->mapFrom(window->RootView(), QPoint(int(x / scale), int(y / scale)));
    const int targetRow = m_view->rowAtPoint(inView);
    // A drop below the last row gives row -1, no target, and the rows are appended at the top
    // level.
    LOutlineTreeNode* target = treeNodeOfRow(targetRow);
    // A row cannot go below itself, and a moved parent takes its children.
    auto inside = [&](LOutlineTreeNode* node) {
        if (target && node->contains(target)) return true;
        for (LOutlineTreeNode* other : moving)
            if (other != node && other->contains(node)) return true;
        return false;
    };
    moving.erase(std::remove_if(moving.begin(), moving.end(), inside), moving.end());
    if (moving.empty()) return false;

    // The moved rows are taken out and put back under one reset, and selection signals are ignored
    // until the moved rows are selected again.
    m_ignoreSelectionChange = true;
    m_model->BeginReset();
    std::vector<std::unique_ptr<LOutlineTreeNode>> taken;
    for (LOutlineTreeNode* node : moving)
        taken.push_back(node->parent()->takeChild(node));
    LOutlineTreeNode* parent = target ? target->parent() : m_root.get();
    // The rows take the target's place: before it moving up, after it down.
    int at = target ? target->indexInParent() + (firstRow < targetRow ? 1 : 0) : -1;
    for (auto& node : taken) {
        parent->insertChild(std::move(node), at);
        // Each later row goes after the one before it, so the moved rows keep their dragged order.
        // When appending (-1), each is appended in turn.
        if (at >= 0) ++at;
    }
    m_model->EndReset();
    ApplyExpansion(m_root.get());
    SelectNodes(moving);
    m_ignoreSelectionChange = false;
    return true;
}
