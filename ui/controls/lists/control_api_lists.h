// The control API of the list views (list_view.h): a window creates a list
// view by control id, attaches its manager with the columns, and drives
// rows, cells, selection, columns and commands by id. A missing list (or a
// control of another class, or a list without a manager) is ignored:
// getters answer 0, -1, false or "".
//
// Rows and columns are 0-based (columns count the data columns); -1 is no
// row. Texts cross as UTF-8 and are read into 260-byte buffers, cut on a
// character boundary. Selection calls take effect even while the list's
// drawing is suspended (LListViewBeginUpdates). The iterators walk all rows,
// or the rows selected when the iterator was made; one iterator per list at
// a time. Main thread only.
#pragma once

#include <QPointer>

#include <cstdint>

#include "ui/controls/lists/list_view.h"

class LWindow;

// The list view that is the document view of the scroll view with that id.
LCocoaListViewImpl* LGetListViewImpl(LWindow* window, std::int64_t id);
// Its manager; null without one.
LCocoaListViewManager* LGetListViewManager(LWindow* window, std::int64_t id);

// ---- creation and manager ---------------------------------------------------------------

// At (0, -300, 500, 30) points, placed later with LMoveControl.
LCocoaListViewImpl* LCreateListViewDefaultRect(LWindow* window, std::int64_t id, const LListStyle& style);
LCocoaListViewImpl* LCreateListViewDefaultStyle(LWindow* window, std::int64_t id);
// At (x, y, w, h) pixels.
LCocoaListViewImpl* LCreateListView(LWindow* window, std::int64_t id, const LListStyle& style, int x, int y, int w,
                                    int h);
// columns: ended by a null name; section: where the widths are kept (null:
// nowhere).
void LListViewAttachManager(LWindow* window, std::int64_t id, const LVColDynamicGlobal* columns, const char* section);
void LListViewAttachManagerEntry(LWindow* window, std::int64_t id, const LVColDynamicGlobal* columns);
void LListViewDetachManager(LWindow* window, std::int64_t id);
void LListViewDetachManagerSaveColumns(LWindow* window, std::int64_t id, const char* section);

// ---- geometry and columns -------------------------------------------------------------------

// (x, y, w, h) pixels; unused is not read.
void LListViewMove(LWindow* window, std::int64_t id, int unused, int x, int y, int w, int h);
void LListViewAdjustColumns(LWindow* window, std::int64_t id, const LVColDynamicGlobal* columns);
void LListViewResizeColumns(LWindow* window, std::int64_t id, int columns, int columnToStretch, int minWidth);
void LListViewShowColumn(LWindow* window, std::int64_t id, int column, bool show);
void LListViewShowHeader(LWindow* window, std::int64_t id, bool show);
void LListViewSetDefaultText(LWindow* window, std::int64_t id, const char* text);

// ---- images ------------------------------------------------------------------------------------

// Resource numbers ended by 0.
void LListViewSetImageList(LWindow* window, std::int64_t id, const std::int32_t* images);
void LListViewSetIcons(LWindow* window, std::int64_t id, const LGuiIcon* icons, int count);

// ---- rows and cells -------------------------------------------------------------------------------

void LListViewDeleteAllRows(LWindow* window, std::int64_t id);
// The new row's index; -1 without a list.
int LListViewAddRow(LWindow* window, std::int64_t id, const char* text, int imageIndex, std::uint64_t data);
void LListViewSetItemText(LWindow* window, std::int64_t id, int row, int column, const char* text);
void LListViewSetRowText(LWindow* window, std::int64_t id, int row, const char* text);
void LListViewSetRowImage(LWindow* window, std::int64_t id, int row, int imageIndex);
void LListViewSetItemImage(LWindow* window, std::int64_t id, int row, int column, int imageIndex);
// Into a 260-byte buffer; returns it, or null (buffer "") without a list.
char* LListViewGetRowText(LWindow* window, std::int64_t id, int row, char* buffer);
char* LListViewGetItemText(LWindow* window, std::int64_t id, int row, int column, char* buffer);
std::uint64_t LListViewGetRowData(LWindow* window, std::int64_t id, int row);
int LListViewGetRowCount(LWindow* window, std::int64_t id);
int LListViewFindRowByText(LWindow* window, std::int64_t id, int column, const char* text, int startRow);
int LListViewFindRowByData(LWindow* window, std::int64_t id, std::uint64_t data);
void LListViewDeleteRow(LWindow* window, std::int64_t id, int row);
void LListViewEnsureVisible(LWindow* window, std::int64_t id, int row);
// Edits column 0 of the first selected row, text selected; nothing without
// a selection. With text, the editor starts with it (UTF-8) in place of the
// row's own.
void LListViewEditSelectedLabel(LWindow* window, std::int64_t id, const char* text = nullptr);
void LListViewBeginUpdates(LWindow* window, std::int64_t id);
void LListViewEndUpdates(LWindow* window, std::int64_t id);

// ---- selection ---------------------------------------------------------------------------------------

void LListViewSelectAll(LWindow* window, std::int64_t id);
// Exactly that row; -1 clears the selection.
void LListViewSelectRow(LWindow* window, std::int64_t id, int row);
void LListViewSetRowSelected(LWindow* window, std::int64_t id, int row, bool selected);
int LListViewGetFirstSelectedRow(LWindow* window, std::int64_t id);
int LListViewGetFirstSelectedRowEntry(LWindow* window, std::int64_t id);
bool LListViewIsRowSelected(LWindow* window, std::int64_t id, int row);
int LListViewGetSelectedCount(LWindow* window, std::int64_t id);

// ---- commands ------------------------------------------------------------------------------------------

void LListViewSetSelectionCommand(LWindow* window, std::int64_t id, std::uint32_t command);
void LListViewSetClickCommand(LWindow* window, std::int64_t id, std::uint32_t command);
void LListViewSetDoubleClickCommand(LWindow* window, std::int64_t id, std::uint32_t command);
void LListViewSetHeaderRightClickCommand(LWindow* window, std::int64_t id, std::uint32_t command);
// The right-click command of the control (of its document view when it is
// scroll-hosted).
void LSetControlRightClickCommand(LWindow* window, std::int64_t id, std::uint32_t command);

// ---- iterators ------------------------------------------------------------------------------------------

// Walks the rows of a list: while (it.IsValid()) { it.GetRow(); it.Next(); }.
// Deleting the current row through the manager (deleteRowUsingIterator)
// leaves the iterator on the row that followed.
class LVIterator {
public:
    LVIterator(LWindow* window, std::int64_t id);
    virtual ~LVIterator();
    LVIterator(const LVIterator&) = delete;
    LVIterator& operator=(const LVIterator&) = delete;

    virtual void Next();
    virtual void Previous();
    bool IsValid() const;
    int GetRow() const;
    LCocoaListViewManager* manager() const { return m_manager; }
    // Removes the current row; the iterator moves on as the manager says.
    void DeleteRow();

protected:
    // Null once the list or its manager is gone.
    QPointer<LCocoaListViewManager> m_manager;
    QPointer<LCocoaListViewImpl> m_view;
};

// Walks the rows selected when it was made, in row order. At its end one
// selection command goes to the window if the walk changed the selection;
// none is sent during the walk.
class LVSelectionIterator : public LVIterator {
public:
    LVSelectionIterator(LWindow* window, std::int64_t id);
    ~LVSelectionIterator() override;
};
