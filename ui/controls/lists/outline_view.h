// The outline view: the common base of the program's multi-column list
// controls and of the tree view. LCocoaOutlineViewImpl is the view (a Qt
// tree view), LCocoaOutlineViewManager its data source and delegate: it owns
// the tree of row models (row_model.h), the images rows refer to by index,
// the current sort, the click handler, and reports what the user does to the
// owning LWindow as command ids (kNoCommand sends nothing).
//
// Rows are numbered as they show: depth first through the tree, descending
// only into expanded rows (a row model's `expanded` flag, which the view's
// expansion keeps in step). A hierarchical view counts every row of the tree,
// collapsed or not. The Qt model behind the view is built over the same tree,
// so the view and these numbers always agree.
//
// A reload (after structural changes, a sort or a move) keeps the selected
// rows selected by identity and the expanded rows expanded. Deleting a row
// keeps exactly the other selected rows selected, at their new numbers.
//
// An edit in place ends as Return would before anything reloads or re-sorts
// the rows (which would throw its editor away with the typed text), and
// before a modal window comes up (the manager is an open edit of the window
// layer, open_edits.h): its end is then reported at once, to the row it
// began on. Otherwise an ended edit is reported one turn of the event loop
// later, once its editor has gone.
//
// Drags: rows are dragged only with a drag source set; the drag carries the
// rows under the program's own flavour kFlavourOutlineRows and the program's
// mark. Drops are refused unless a drop target is set and the drag comes from
// this program; the drop target decides, and may move the rows with
// moveDraggedRows.
//
// The view sits as the document view of an LCustomCocoaScrollView whose tag
// is the control id (it scrolls its rows itself). Main thread only.
#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/lists/row_model.h"
#include "ui/window/gui_image.h"
#include "ui/window/open_edits.h"
#include "ui/window/scroll_view.h"
#include "ui/window/window.h"

class LCocoaListControlClickHandler;
class LCocoaOutlineViewManager;
class LDropTargetEvents;
class LOutlineItemModel;
class QMimeData;

// The flavour under which dragged rows travel: "<pid> <view serial> <rows>".
constexpr std::uint32_t kFlavourOutlineRows = LFourCharCode("orow");

// The window's record of the drags its views start: the drag in progress
// (null when none).
struct LDragSource {
    const void* session = nullptr;
};

// The window's partner for edited cell texts (the list views' form). The
// edit names its row by the row's data word (the one the row was added
// with), taken from the very row whose editor closed: a click on another row
// moves the selection before the editor ends, so the selection never says
// which row was edited.
class LOutlineViewLabelEditHandler {
public:
    virtual void OnLabelEditEnded(std::int64_t controlId, std::uint64_t rowData, const char* text) = 0;

protected:
    ~LOutlineViewLabelEditHandler() = default;
};

class LCocoaOutlineViewImpl : public QTreeView {
public:
    LCocoaOutlineViewImpl(QWidget* parent, LWindow* window);
    ~LCocoaOutlineViewImpl() override;

    // Makes the scroll view (tagged with the control id) in the window's root
    // view with a new view inside; the caller gives the view its manager.
    template <typename View> static View* CreateInWindow(LWindow* window, std::int64_t controlId, const QRect& pixels);

    LWindow* llibWindow() const;
    void setID(std::int64_t controlId);
    std::int64_t controlId() const;
    LCustomCocoaScrollView* scrollView() const { return m_scrollView; }
    void setScrollView(LCustomCocoaScrollView* scrollView) { m_scrollView = scrollView; }

    // The view owns its manager.
    void setManager(std::unique_ptr<LCocoaOutlineViewManager> manager);
    LCocoaOutlineViewManager* manager() const { return m_manager.get(); }

    // Nested; only the outermost pair suspends and resumes drawing.
    void beginUpdates();
    void endUpdates();
    bool isRedrawSuspended() const { return m_updateDepth != 0; }
    void runBlockEvenIfSuspended(const std::function<void()>& block);
    std::uint64_t updateDepth() const { return m_updateDepth; }

    int firstSelectedRow() const;
    void scrollByOneRow(bool down);
    // The row under a point of the viewport, -1 for none; the viewport
    // rectangle of a row (empty when it does not show).
    int rowAtPoint(const QPoint& viewportPoint) const;
    QRect rectOfRow(int row) const;

    bool editable() const { return m_editable; }
    void setEditable(bool editable);
    bool singleRowSelection() const { return m_singleRowSelection; }
    void setSingleRowSelection(bool single);
    bool sortableHeader() const { return m_sortableHeader; }
    void setSortableHeader(bool sortable);
    bool hierarchical() const { return m_hierarchical; }
    void setHierarchical(bool hierarchical) { m_hierarchical = hierarchical; }
    void keyboardSearch(const QString& search) override;

    // An id of this view for the drags it starts.
    std::uint64_t serial() const { return m_serial; }

    using QTreeView::edit;
    // Commits the open editor's text and closes it, as Return does; false
    // when no editor is open.
    bool finishOpenEditor();
    bool isEditing() const { return state() == EditingState; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A click on a cell of a selected row opens its editor once the
    // double-click time has passed, as Qt's "selected clicked" does, but
    // kept by the view itself: an edit begun any other way meanwhile (F2,
    // the Rename command) starts at once and takes over, where Qt's would
    // refuse it while its own waits; a double click drops it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The drag's point in window pixels.
    QPoint DragPoint(const QDropEvent& event) const;
    void EditClickedCell();

    QPointer<LWindowAnchor> m_window;
    QPointer<LCustomCocoaScrollView> m_scrollView;
    std::unique_ptr<LCocoaOutlineViewManager> m_manager;
    // The cell whose editor is open (or was last).
    QPersistentModelIndex m_editCell;
    std::uint64_t m_updateDepth = 0;
    bool m_editable = false;
    bool m_singleRowSelection = false;
    bool m_sortableHeader = false;
    bool m_hierarchical = false;
    bool m_targetDragging = false;
    bool m_typeSelectOff = false;
    // The click that may open an editor: its cell, pressed while its row
    // was selected and no editor had just closed; then the wait.
    QPersistentModelIndex m_clickEditCell;
    bool m_pressOnSelected = false;
    bool m_editorJustClosed = false;
    QTimer m_clickEdit;
    std::uint64_t m_serial;
};

class LCocoaOutlineViewManager : public QObject, public LOpenEdit {
public:
    LCocoaOutlineViewManager(LCocoaOutlineViewImpl* view, LWindow* window);
    ~LCocoaOutlineViewManager() override;

    LCocoaOutlineViewImpl* outlineView() const { return m_view; }
    LWindow* llibWindow() const;
    LOutlineTreeNode* rootNode() const { return m_root.get(); }
    QAbstractItemModel* model() const;

    // ---- columns ------------------------------------------------------------
    // Appends a column (its identifier, header title and alignment).
    void addColumn(const std::string& columnId, const char* title, Qt::Alignment alignment = Qt::AlignLeft);
    const std::vector<std::string>& columnIds() const { return m_columnIds; }
    // The header title of the column (its place among the columns added).
    void setColumnTitle(int column, const char* title);
    const std::string& column0Id() const { return m_column0Id; }
    void setColumnEditable(const std::string& columnId, bool editable);
    bool isColumnEditable(const std::string& columnId) const;
    Qt::Alignment columnAlignment(const std::string& columnId) const;

    // ---- rows ---------------------------------------------------------------
    int rowCount() const;
    int rowCountOfTree(const LOutlineTreeNode* node) const;
    // The node at the visible row, null when none (parent null: the root).
    LOutlineTreeNode* treeNodeOfRow(int row, LOutlineTreeNode* parent = nullptr) const;
    // The first row below parent, expanded or not, whose text in the column
    // equals text; parent itself when none has it.
    LOutlineTreeNode* treeNodeOfRow(const std::string& text, const std::string& columnId,
                                    LOutlineTreeNode* parent) const;
    // The visible row of the first node at or after fromRow that test
    // accepts; -1 when none.
    int searchForTreeNode(LOutlineTreeNode* parent, int fromRow,
                          const std::function<bool(LOutlineTreeNode*)>& test) const;
    int indexOfNode(const LOutlineTreeNode* node) const;
    std::vector<int> indexPathOfRow(int row) const;
    bool isRowValid(int row) const;
    // Puts the row model in a new node below the row whose first-column text
    // is parentText (the root for "" or a text no row has), at index or
    // appended for a negative one. The caller reloads.
    LOutlineTreeNode* assignRow(std::unique_ptr<LCocoaOutlineViewRowModel> row, const std::string& parentText,
                                int index);
    void deleteRow(int row);
    void deleteAllRows();

    // ---- edits in place ------------------------------------------------------------
    // Ends the open edit as Return would and reports every ended edit not
    // reported yet, now (see the top).
    void finishEditing();
    void FinishOpenEdit() override { finishEditing(); }
    // The view opened an editor / closed one.
    void editorOpened();
    void editorClosed();

    // ---- reload, selection, expansion ------------------------------------------
    void reloadData();
    void reloadAndRestoreSelections() { reloadAndRestoreGivenSelections(nullptr); }
    void queueReloadAndRestoreSelections();
    void reloadAndRestoreGivenSelections(const std::vector<LOutlineTreeNode*>* nodes);
    std::vector<int> selectedRows() const;
    std::vector<LOutlineTreeNode*> selectedNodes() const;
    // The first selected row after afterRow (-1 starts), -1 when none.
    int nextSelectedRow(int afterRow) const;
    void selectRow(int row, bool extend);
    void selectNode(LOutlineTreeNode* node, bool extend);
    void deselectAll();
    void expandRow(LCocoaOutlineViewRowModel* row);
    void collapseRow(LCocoaOutlineViewRowModel* row);
    // The view's index of a node (invalid for the root and null).
    QModelIndex modelIndexOfNode(const LOutlineTreeNode* node, int column = 0) const;
    LOutlineTreeNode* nodeOfModelIndex(const QModelIndex& index) const;
    void redrawNode(const LOutlineTreeNode* node);

    // ---- sorting ------------------------------------------------------------
    // A descriptor for the column (the list view puts its sorter here).
    virtual LOutlineSortDescriptor sortDescriptorForColumn(const std::string& columnId, bool ascending);
    // The header asked for this order: re-sorts the tree when the header is
    // sortable, keeping the selection.
    void sortDescriptorsDidChange(int column, Qt::SortOrder order);
    // Sorts again by the kept descriptor.
    void sortRows();
    const LOutlineSortDescriptor* currentSort() const { return m_sort.empty() ? nullptr : &m_sort.front(); }
    void setCurrentSort(LOutlineSortDescriptor descriptor);

    // ---- images ---------------------------------------------------------------
    // Loads the images named by the numbers (ended by 0). One that does not
    // load keeps its slot, empty, so later images keep their indexes.
    void setImages(const std::int32_t* zeroEnded);
    void setIcons(const LGuiIcon* icons, int count);
    // Appends the image; its index, -1 for none.
    int setIcon(const QImage* image);
    // Empties the image list (a list view republishing its icons).
    void clearImages() { m_images.clear(); }
    int imageCount() const { return static_cast<int>(m_images.size()); }
    // The image of the index (an empty image out of range or for a failed one).
    QImage imageAt(int index) const;

    // ---- commands ---------------------------------------------------------------
    std::uint32_t clickCommand() const;
    std::uint32_t doubleClickCommand() const;
    std::uint32_t rightClickCommand() const;
    void setClickCommand(std::uint32_t command);
    void setDoubleClickCommand(std::uint32_t command);
    void setRightClickCommand(std::uint32_t command);
    std::uint32_t selectionChangeCommand() const { return m_selectionChangeCommand; }
    void setSelectionChangeCommand(std::uint32_t command) { m_selectionChangeCommand = command; }
    std::uint32_t checkStateChangeCommand() const { return m_checkStateChangeCommand; }
    void setCheckStateChangeCommand(std::uint32_t command) { m_checkStateChangeCommand = command; }
    std::uint32_t dragStartCommand() const { return m_dragStartCommand; }
    void setDragStartCommand(std::uint32_t command) { m_dragStartCommand = command; }
    void createClickHandler();
    void destroyClickHandler();
    LCocoaListControlClickHandler* clickHandler() const { return m_clickHandler.get(); }

    // ---- partners -----------------------------------------------------------------
    LDragSource* dragSource() const { return m_dragSource; }
    void setDragSource(LDragSource* source);
    LDropTargetEvents* dropTarget() const { return m_dropTarget; }
    void setDropTarget(LDropTargetEvents* target);
    const void* dragSession() const { return m_draggingSession; }
    LOutlineViewLabelEditHandler* editHandler() const { return m_editHandler; }
    void setEditHandler(LOutlineViewLabelEditHandler* handler) { m_editHandler = handler; }

    // A global point (screen, in points) as window pixels of the owning
    // window's content; (0, 0) without a window.
    QPoint screenPointsToWindowPixels(const QPointF& globalPoint) const;

    // ---- data source and delegate (the derived managers adapt these) --------------
    virtual bool isItemExpandable(const LOutlineTreeNode* node) const;
    // The text of an edited cell: the list form hands it to the edit handler
    // with the control id; the manager never changes the row itself.
    virtual void handleEndEditing(LOutlineTreeNode* node, const std::string& columnId, const std::string& text);
    // Whether the node may be dragged (its pasteboard writer).
    virtual bool canDragNode(const LOutlineTreeNode* node) const;
    virtual void outlineViewSelectionDidChange();
    void outlineViewItemDidExpand(LOutlineTreeNode* node, bool expanded);

    // ---- dragging -------------------------------------------------------------------
    // Starts a drag of the selected rows: keeps them and the session, sends
    // the drag-start command and returns the drag's data (null: no drag).
    QMimeData* beginDragging(const void* session);
    void endDragging(const void* session);
    void resetDraggingSession();
    const std::vector<LOutlineTreeNode*>& draggedNodes() const { return m_draggedNodes; }
    // The view that last handed out dragged rows.
    static LCocoaOutlineViewImpl* draggedView();
    // A drop target's part: moves the rows named by the flavour's bytes (a
    // drag from this view) onto the row at the window pixel point: they take
    // that row's place. false (nothing moved) for a drag from elsewhere.
    bool moveDraggedRows(const QByteArray& flavourBytes, int x, int y);

    // Structural changes the view sees at once (no reload): the node goes in
    // below parent (null: the root) at index (negative appends) / comes out.
    LOutlineTreeNode* insertNode(LOutlineTreeNode* parent, std::unique_ptr<LOutlineTreeNode> node, int index);
    std::unique_ptr<LOutlineTreeNode> removeNode(LOutlineTreeNode* node);

private:
    friend class LOutlineItemModel;
    struct EndedEdit {
        QPersistentModelIndex cell;
        std::string text;
    };
    // An editor's text committed to the model: reported from the next turn
    // of the loop, or at once by finishEditing.
    void QueueEditReport(const QModelIndex& cell, std::string text);
    void ReportEndedEdits();
    // Stays an open edit of the window layer while an editor is open or an
    // end waits to be reported.
    void UpdateOpenEdit();
    void ApplyExpansion(LOutlineTreeNode* node);
    void SelectNodes(const std::vector<LOutlineTreeNode*>& nodes);
    bool NodeShows(const LOutlineTreeNode* node) const;

    QPointer<LCocoaOutlineViewImpl> m_view;
    QPointer<LWindowAnchor> m_window;
    std::unique_ptr<LOutlineTreeNode> m_root;
    std::unique_ptr<LOutlineItemModel> m_model;
    std::vector<std::string> m_columnIds;
    std::vector<std::string> m_columnTitles;
    std::vector<Qt::Alignment> m_columnAlign;
    std::vector<std::string> m_readOnlyColumns;
    std::vector<QImage> m_images;
    std::vector<LOutlineSortDescriptor> m_sort;
    std::string m_column0Id;
    std::vector<LOutlineTreeNode*> m_draggedNodes;
    const void* m_draggingSession = nullptr;
    bool m_ignoreSelectionChange = false;
    bool m_receivedSelectionChange = false;
    bool m_syncingExpansion = false;
    std::unique_ptr<LCocoaListControlClickHandler> m_clickHandler;
    LDragSource* m_dragSource = nullptr;
    LDropTargetEvents* m_dropTarget = nullptr;
    bool m_reloadQueued = false;
    std::uint32_t m_selectionChangeCommand = kNoCommand;
    std::uint32_t m_checkStateChangeCommand = kNoCommand;
    std::uint32_t m_dragStartCommand = kNoCommand;
    LOutlineViewLabelEditHandler* m_editHandler = nullptr;
    std::vector<EndedEdit> m_endedEdits;
};

// Makes the scroll view and the view of a control; see CreateInWindow.
LCustomCocoaScrollView* LCreateOutlineScrollView(LWindow* window, std::int64_t controlId, const QRect& pixels,
                                                 LCocoaOutlineViewImpl* view);

template <typename View>
View* LCocoaOutlineViewImpl::CreateInWindow(LWindow* window, std::int64_t controlId, const QRect& pixels) {
    if (!window || !window->RootView()) return nullptr;
    auto* view = new View(nullptr, window);
    LCreateOutlineScrollView(window, controlId, pixels, view);
    return view;
}
