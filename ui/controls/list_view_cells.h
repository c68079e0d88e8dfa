// The cells of the list view (list_view.h): the one item delegate of a list
// that draws and runs the check-box column and the pull-down columns and
// edits the other cells in place with a line edit, the drag loop of a list
// whose row drags go to a drag handler, and the copy of a cell text into a
// caller's buffer. Used by list_view.cpp only. Main thread only.
#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

#include <cstddef>
#include <string>

class LCocoaListViewImpl;
class LCocoaListViewManager;

// The text into size bytes, cut on a character boundary and terminated.
void LListCopyText(char* buffer, std::size_t size, const std::string& text);

class LListViewCellDelegate : public QStyledItemDelegate {
public:
    explicit LListViewCellDelegate(LCocoaListViewImpl* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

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
