// The list view: the program's multi-column list (the dictation list of the
// main window, the lists of the dialogs). LCocoaListViewImpl is an outline
// view (outline_view.h) used as a flat list; LCocoaListViewManager, its
// manager, adds the data columns with widths kept in the settings, rows and
// cells addressed by row and column index, searching, sorting through an
// optional sorter, the row iterator of the control API, a check-box column,
// pull-down cells, the end of label editing and the hand-off of row drags.
//
// Column indexes count the data columns in creation order, whatever their
// place in the view and whether they show; the check-box column is never
// one of them. Column widths are kept under a settings section as
// "ColumnWidth<n>" ("%.16f" in the C locale), n counting the visible columns
// in view order from 1, and read back over the same numbering.
//
// The window learns what the user does through command ids (kNoCommand sends
// nothing) and through handler objects it installs (not owned; the window
// removes them before it goes). Edited labels go to the edit handler; the
// manager never writes them into the row, the window does when it accepts.
// Main thread only.
#pragma once

#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/growable_string.h"
#include "ui/controls/lists/outline_view.h"
#include "ui/controls/choices/pull_down.h"
#include "ui/window/gui_image.h"
#include "ui/window/window_geometry.h"

class LCocoaListViewImpl;
class LCocoaListViewManager;
class LVIterator;
class QLabel;

// ---- descriptions a window hands over ------------------------------------------------

// The list style record as windows keep it; it reaches the view as the
// flags below (byte n of the record is flag n).
struct LListStyle {
    std::uint32_t settings = 0x100;
    std::uint16_t flags = 0;
    std::uint8_t moreFlags = 0;
};

// The seven creation flags; the view reads four of them.
struct LListFlags {
    bool sortableHeader = false;
    bool flag1 = false;
    bool flag2 = false;
    bool editable = false;
    bool singleSelection = false;
    bool noEmptySelection = false;
    bool flag6 = false;

    static LListFlags FromStyle(const LListStyle& style);
};

// A data column: title (UTF-8; null ends an array of them), minimum width
// in average characters, alignment (0 left, 1 right, 2 centre) and whether
// it takes a share of the width the other columns leave.
struct LVColDynamicGlobal {
    const char* name = nullptr;
    std::int32_t width = 0;
    std::uint64_t alignment = 0;
    bool autoresize = false;
};

// A pull-down column by its view position; a negative position ends an
// array of them.
struct LVDropDownCol {
    std::int32_t column = -1;
    bool enabled = false;
};

// ---- the window's partners ----------------------------------------------------------------

// Edited labels: OnLabelEditEnded (control id, the edited row's data word,
// new text as UTF-8).
using LListViewLabelEditHandler = LOutlineViewLabelEditHandler;

// What a list asks of its sorter (list_sorter.h gives the program's one):
// Prepare before each sort, then Compare for pairs of cell texts, with the
// column-0 data words of the two rows in dataA / dataB.
class LListViewSorterBase {
public:
    virtual ~LListViewSorterBase() = default;
    // Negative, 0 or positive as a sorts before, with or after b.
    virtual int Compare(const char* a, const char* b) = 0;
    virtual void Prepare() {}
    std::uint64_t dataA() const { return m_dataA; }
    std::uint64_t dataB() const { return m_dataB; }
    void setComparedData(std::uint64_t a, std::uint64_t b) {
        m_dataA = a;
        m_dataB = b;
    }

private:
    std::uint64_t m_dataA = 0;
    std::uint64_t m_dataB = 0;
};

// Fills the pull-down a cell has opened and hears what the user chose.
class LListViewDropDownHandler {
public:
    explicit LListViewDropDownHandler(LCocoaListViewManager* manager = nullptr)
        : m_manager(manager) {}
    virtual ~LListViewDropDownHandler() = default;
    // The cell's pull-down is about to open, emptied: add its items (AddItem).
    virtual void FillMenu(std::int64_t /*controlId*/, int /*viewColumn*/, int /*row*/) {}
    virtual void ItemChosen(std::int64_t /*controlId*/, int /*row*/, int /*viewColumn*/, int /*index*/,
                            const char* /*title*/) {}
    virtual void Reserved() {}

    // Adds an item to the pull-down open in a cell; nothing when none is.
    void AddItem(const char* text);
    LCocoaListViewManager* manager() const { return m_manager; }
    void setManager(LCocoaListViewManager* manager) { m_manager = manager; }

private:
    LCocoaListViewManager* m_manager;
};

// Hears about row drags; with one set, rows are dragged to it. Points are
// window pixels.
class LListViewDragHandler {
public:
    virtual void OnDropped(std::int64_t controlId, int dropRow) = 0;
    virtual void OnDragBegan(std::int64_t controlId) = 0;
    virtual void OnDragEnded(std::int64_t controlId, int x, int y) = 0;
    virtual void OnDragMoved(std::int64_t controlId, int x, int y) = 0;

protected:
    ~LListViewDragHandler() = default;
};

// ---- the header ---------------------------------------------------------------------------

// A right click sends the header's right-click command (LCommandKey::
// kRightClick on the header) and is passed on only when there is none.
class LCocoaListViewHeader : public QHeaderView {
public:
    LCocoaListViewHeader(QWidget* parent, LWindow* window);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<LWindowAnchor> m_window;
};

// ---- the view -----------------------------------------------------------------------------

class LCocoaListViewImpl : public LCocoaOutlineViewImpl {
public:
    LCocoaListViewImpl(QWidget* parent, LWindow* window);
    ~LCocoaListViewImpl() override;

    // Makes the scroll view with the control id in the window (pixels) and
    // the view inside; the manager comes with LCocoaListViewManager's
    // constructor.
    static LCocoaListViewImpl* Create(LWindow* window, std::int64_t controlId, const QRect& pixels);

    LCocoaListViewManager* listManager() const;
    LCocoaListViewHeader* listHeader() const { return m_header; }

    // User-resizable columns, no reordering, selection and editing as the
    // flags say.
    void setDefaultSettingsAndFlags(const LListFlags& flags);
    bool noEmptySelection() const { return m_noEmptySelection; }

    // In backing pixels of the window; all zero for row -1 or a row or
    // column that does not show.
    LRectangle getRowBounds(int row) const;
    LRectangle getCellBounds(int row, int column) const;
    // Starts editing the cell (column index), its text selected; with text,
    // the editor starts with that text in place of the cell's.
    void editItem(int row, int column, const QString* text = nullptr);
    void setColumnEditable(int column, bool editable);

    // Drawn centred near the top while the list has no rows (empty: none).
    const QString& defaultText() const { return m_defaultText; }
    void setDefaultText(const QString& text);
    // Shown at 60% in the bottom-right corner of the visible rows; a null
    // image removes it.
    void setBackgroundImage(const QImage& image);
    void layoutBackgroundImage();
    QLabel* backgroundImageView() const { return m_background; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    LRectangle ToBacking(const QRect& viewportRect) const;

    LCocoaListViewHeader* m_header = nullptr;
    QLabel* m_background = nullptr;
    QString m_defaultText;
    bool m_noEmptySelection = false;
};

// ---- the manager --------------------------------------------------------------------------

class LCocoaListViewManager : public LCocoaOutlineViewManager {
public:
    // The identifier of the check-box column.
    static constexpr char kCheckboxColumnId[] = "LV_CHECKBOX_COLUMN";

    // The columns (array ended by a null name) with, given a section, the
    // widths kept there (minimum as default). The view gets the manager with
    // Attach, which applies the widths.
    LCocoaListViewManager(LCocoaListViewImpl* view, const LVColDynamicGlobal* columns, const char* settingsSection,
                          LWindow* window);
    ~LCocoaListViewManager() override;
    // Makes the manager, gives it to the view and applies the widths.
    static LCocoaListViewManager* Attach(LCocoaListViewImpl* view, const LVColDynamicGlobal* columns,
                                         const char* settingsSection, LWindow* window);

    LCocoaListViewImpl* listView() const { return m_listView; }
    LCocoaListViewHeader* lvHeader() const { return m_header; }

    // ---- columns --------------------------------------------------------------------
    int dataColumnCount() const { return static_cast<int>(m_dataColumnIds.size()); }
    // "" for an index out of range.
    const std::string& dataColumnId(int column) const;
    // The view column of a data column index, -1 when out of range.
    int viewColumnOf(int column) const;
    void adjustColumns(const LVColDynamicGlobal* columns);
    void resizeColumns(int count, int columnToStretch, int minWidthPixels);
    void rearrangeColumns(int count, const int* order);
    // false when a value could not be written (LFailureText() says why).
    bool saveColumnWidths(const char* section);
    void loadColumnWidths(const char* section);
    int getColumnWidth(int column) const;
    void setColumnWidth(int width, int column);
    void showHideColumn(int column, bool hide);
    bool isColumnHidden(int column) const;
    void setColumnHeaderTitle(const char* title, int column);
    void showHeader(bool show);
    // The smallest width of the column in points (0 out of range).
    int minimumColumnWidth(int column) const;

    // ---- rows and cells ---------------------------------------------------------------
    std::unique_ptr<LCocoaListViewRowModel> createRow() const;
    LCocoaListViewRowModel* rowAtIndex(int row) const;
    // Appends a row with texts[i] in column i (further texts are dropped),
    // the image of the index and the data word in column 0; one deferred
    // reload for all adds of a turn. Returns the new row's index.
    int addRow(const char* const* texts, int count, int imageIndex = -1, std::uint64_t data = 0);
    int addRow(const char* text, int imageIndex = -1, std::uint64_t data = 0) {
        return addRow(&text, 1, imageIndex, data);
    }
    // At index (appended when it is not below the row count); shows at once.
    int insertRow(const char* text, int index, int imageIndex, std::uint64_t data);
    void setImageForRow(LCocoaListViewRowModel* row, const std::string& columnId, int imageIndex);
    void setItemText(const char* text, int row, int column);
    // Into size bytes (a 260-byte buffer by default), cut on a character
    // boundary; "" when out of range. Returns buffer.
    char* getItemText(char* buffer, int row, int column, std::size_t size = 260) const;
    void getItemLongText(LStringLongTemplate<char>& text, int row, int column) const;
    void setItemImage(int imageIndex, int row, int column);
    // -1 when out of range or the cell shows no image of the list.
    int getItemImage(int row, int column) const;
    void setItemData(std::uint64_t data, int row, int column);
    std::uint64_t getItemData(int row, int column) const;
    void deleteRowWithText(const char* text);

    // ---- search (-1: none, or a negative start row) ---------------------------------------
    int findRowWithText(const char* text, int column, int startRow) const;
    int findRowWithTextPartialMatch(const char* text, int column, int startRow, bool ignoreCase) const;
    // columns: ended by a negative index.
    int findRowWithText(const char* text, const int* columns, int startRow, bool partialMatch, bool ignoreCase) const;
    int findRowWithData(std::uint64_t data, int column, int startRow) const;

    // ---- sorting ----------------------------------------------------------------------------
    LOutlineSortDescriptor sortDescriptorForColumn(const std::string& columnId, bool ascending) override;
    // Makes the header sortable.
    void setLvSorter(LListViewSorterBase* sorter);
    LListViewSorterBase* lvSorter() const { return m_sorter; }
    void sortRowsUsingColumn(int column);
    void sortRowsUsingColumn(int column, bool ascending);
    int getSortColumn() const;
    bool isSortAscending() const;

    // ---- iteration (the control API's LVIterator) --------------------------------------------
    void setIterator(LVIterator* iterator);
    LVIterator* lvIterator() const { return m_iterator; }
    int iteratorRowIndex() const;
    bool isIteratorValid() const;
    void iterateNext();
    void iteratePrevious();
    void setSelectedRowsIteration(bool on) { m_selectedRowsIteration = on; }
    bool selectedRowsIteration() const { return m_selectedRowsIteration; }
    void prepareSelectedRowsIteration();
    void endSelectedRowsIteration();
    void deleteRowUsingIterator();
    std::vector<LOutlineTreeNode*> createSelectedRowsArray();

    // ---- check boxes ------------------------------------------------------------------------
    void setHasCheckboxColumn(bool has);
    bool hasCheckboxColumn() const { return m_hasCheckboxColumn; }
    void changeCheckState(int row, bool check);
    bool isRowChecked(int row) const;
    void handleCheckboxClick();

    // ---- pull-down cells ----------------------------------------------------------------------
    void setDropDownColumns(const LVDropDownCol* columns);
    bool isDropDownColumn(int viewColumn) const;
    void setDropDownColumnsHandler(LListViewDropDownHandler* handler) { m_dropDownHandler = handler; }
    LListViewDropDownHandler* dropDownColumnsHandler() const { return m_dropDownHandler; }
    LCocoaPullDownListImpl* openedPDL() const { return m_openedPDL; }
    void menuWillOpen(LCocoaPullDownListImpl* pullDown, int viewColumn, int row);
    void menuDidClose(LCocoaPullDownListImpl* pullDown);
    void handlePDLItemSelection(LCocoaPullDownListImpl* pullDown, int viewColumn, int row);

    // ---- label editing and drags ----------------------------------------------------------------
    void handleEndEditing(LOutlineTreeNode* node, const std::string& columnId, const std::string& text) override;
    void setLvDragHandler(LListViewDragHandler* handler);
    LListViewDragHandler* lvDragHandler() const { return m_dragHandler; }
    bool canDragNode(const LOutlineTreeNode* node) const override;
    void outlineViewSelectionDidChange() override;

    // ---- icons ------------------------------------------------------------------------------------
    // The published icons become the image list (replacing it), indexed
    // from 0; rows showing them take the new images.
    using LCocoaOutlineViewManager::setIcons;
    void setIcons(const std::vector<LGuiIcon>& icons);

    // ---- drags (the view reports; points are global) --------------------------------------------
    // The row a drag ending at the point drops on: the row under it, else 0
    // above the first row and the row count below the last.
    int dropRowAt(const QPoint& globalPoint) const;
    bool beginListDrag(const void* session);
    void listDragMoved(const void* session, const QPoint& globalPoint);
    void listDragEnded(const void* session, const QPoint& globalPoint);

private:
    struct Column {
        double width = 0;
        double minimum = 0;
        bool fromSettings = false;
    };
    friend class LCocoaListViewImpl;
    void ApplyWidth(int column);
    // The last visible column shows at least the rest of the view's width,
    // so the header and the selected row reach the right edge; its own
    // width (the user's, the settings') stays what is kept and saved.
    void FillLastColumn();
    void SectionResized(int logical, int newSize);
    void ReplaceSnapshotNode(const LOutlineTreeNode* node);
    LCocoaListViewRowModel* RowOf(const LOutlineTreeNode* node) const;
    std::uint64_t RowData(LCocoaOutlineViewRowModel& row) const;
    bool CellOk(int row, int column) const;

    QPointer<LCocoaListViewImpl> m_listView;
    LCocoaListViewHeader* m_header = nullptr;
    std::vector<std::string> m_dataColumnIds;
    LVIterator* m_iterator = nullptr;
    std::vector<LOutlineTreeNode*> m_selectedRows;
    int m_iteratorIndex = -1;
    LListViewSorterBase* m_sorter = nullptr;
    LListViewDragHandler* m_dragHandler = nullptr;
    LListViewDropDownHandler* m_dropDownHandler = nullptr;
    QPointer<LCocoaPullDownListImpl> m_openedPDL;
    bool m_hasCheckboxColumn = false;
    bool m_selectedRowsIteration = false;
    bool m_holdSelectionCommand = false;
    bool m_heldSelectionChange = false;
    std::vector<Column> m_columns;
    std::vector<LOutlineSortDescriptor> m_prototypes;
    std::vector<int> m_dropDownViewColumns;
    std::string m_widthSection;
    bool m_applyingWidths = false;
    const void* m_listDragSession = nullptr;
};

// ---- the cells (list_view_cells.cpp) --------------------------------------------------------
// The one item delegate of a list, which draws and runs the check-box column
// and the pull-down columns and edits the other cells in place with a line
// edit; the drag loop of a list whose row drags go to a drag handler; the
// copy of a cell text into a caller's buffer.

// The text into size bytes, cut on a character boundary and terminated.
void LListCopyText(char* buffer, std::size_t size, const std::string& text);

class LListViewCellDelegate : public QStyledItemDelegate {
public:
    explicit LListViewCellDelegate(LCocoaListViewImpl* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The edit key (F2) in an open editor keeps the edit as it is: the text
    // stays selected, so what is typed next replaces it.
    bool eventFilter(QObject* editor, QEvent* event) override;

    // The check box's square inside a cell.
    static QRect CheckRect(const QRect& cell);

private:
    bool IsCheckColumn(const QModelIndex& index) const;
    bool IsPullDownColumn(const QModelIndex& index) const;
    void OpenPullDown(const QModelIndex& index);

    QPointer<LCocoaListViewImpl> m_view;
};

// Runs a drag of the selected rows handed to the manager's drag handler;
// returns when the drag has ended.
void LListDragRun(LCocoaListViewImpl* view, LCocoaListViewManager* manager);
