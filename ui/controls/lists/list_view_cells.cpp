/*
 * The delegate paints a check box in the check-box column and a down arrow in pull-down columns on
 * top of the standard cell painting. A left-button release inside the box flips the row's check
 * state, and a press in a pull-down cell opens a pull-down; every other cell keeps the standard
 * line-edit editing. OpenPullDown lays a temporary pull-down over the cell and lets the manager
 * fill it through menuWillOpen. The choice goes to handlePDLItemSelection, and a watcher on the
 * popup's window reports the close and deletes the pull-down. LListDragRun wraps a blocking QDrag
 * in the manager's begin, move and end calls, while LListCopyText fills caller buffers without
 * splitting a UTF-8 character.
 */
#include "ui/controls/lists/list_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "ui/controls/choices/pull_down.h"
#include "ui/window/view_base.h"

// A null buffer or a zero size writes nothing. Example: "aé" (bytes 61 C3 A9) into size 3 gives
// length min(3, 2) = 2, and text[2] is a continuation byte, so length steps back to 1 and only "a"
// is copied.
void LListCopyText(char* buffer, std::size_t size, const std::string& text) {
    if (!buffer || size == 0) return;
    std::size_t length = std::min(text.size(), size - 1);
    // Never end inside a character: step back over continuation bytes.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
}

LListViewCellDelegate::LListViewCellDelegate(LCocoaListViewImpl* view)
    : QStyledItemDelegate(view),
      m_view(view) {}

// Matches the logical column's identifier rather than its position, so the check-box column is
// found wherever its logical index lands; false without a manager or without a check-box column.
bool LListViewCellDelegate::IsCheckColumn(const QModelIndex& index) const {
    LCocoaListViewManager* manager = m_view ? m_view->listManager() : nullptr;
    if (!manager || !manager->hasCheckboxColumn() || index.column() < 0) return false;
    const auto& ids = manager->columnIds();
    return static_cast<std::size_t>(index.column()) < ids.size() &&
           ids[static_cast<std::size_t>(index.column())] == LCocoaListViewManager::kCheckboxColumnId;
}

// Pull-down columns are kept by view position, so the logical column is translated through the
// header's visual index; the check-box column never counts as one.
bool LListViewCellDelegate::IsPullDownColumn(const QModelIndex& index) const {
    LCocoaListViewManager* manager = m_view ? m_view->listManager() : nullptr;
    return manager && !IsCheckColumn(index) && manager->isDropDownColumn(m_view->header()->visualIndex(index.column()));
}

// The side is the cell height minus 2, capped at 14 and never negative, centred both ways; a 20x18
// cell gives a 14-pixel square at offsets 3 and 2. editorEvent hit-tests with the same square, so
// the click area matches the drawing.
QRect LListViewCellDelegate::CheckRect(const QRect& cell) {
    const int side = std::min(14, std::max(0, cell.height() - 2));
    return QRect(cell.left() + (cell.width() - side) / 2, cell.top() + (cell.height() - side) / 2, side, side);
}

void LListViewCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // Standard painting comes first, so the box or arrow lands on top of the background, text and
    // selection.
    QStyledItemDelegate::paint(painter, option, index);
    LCocoaListViewManager* manager = m_view ? m_view->listManager() : nullptr;
    if (!manager) return;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    if (IsCheckColumn(index)) {
        LOutlineTreeNode* node = manager->nodeOfModelIndex(index);
        // The state is read from the row model, so it survives reloads and sorts; a node without a
        // row model shows unchecked.
        const bool on = node && node->rowModel() && node->rowModel()->checkboxState;
        QStyleOptionButton box;
        box.rect = CheckRect(option.rect);
        box.state = QStyle::State_Enabled | (on ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
    } else if (IsPullDownColumn(index)) {
        QStyleOption arrow;
        // An 8-pixel arrow whose left edge is 12 pixels inside the cell's right edge, centred
        // vertically.
        arrow.rect = QRect(option.rect.right() - 12, option.rect.top() + (option.rect.height() - 8) / 2, 8, 8);
        arrow.palette = option.palette;
        style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, option.widget);
    }
}

bool LListViewCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
    const bool check = IsCheckColumn(index);
    const bool pullDown = !check && IsPullDownColumn(index);
    // Ordinary cells keep the standard handling, including the edit triggers.
    if (!check && !pullDown) return QStyledItemDelegate::editorEvent(event, model, option, index);
    const QEvent::Type type = event->type();
    // Other event types return false, so the view handles them as usual.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    if (pullDown) {
        // The pull-down opens on the press, as a menu does.
        if (type == QEvent::MouseButtonPress) OpenPullDown(index);
        // The release and double click on a pull-down cell are reported as handled too; only the
        // press opens it.
        return true;
    }
    // A click in the cell but outside the square is not the box's and falls through to the view.
    if (!CheckRect(option.rect).contains(mouse->position().toPoint())) return false;
    // The press and the double click belong to the box; the release flips it.
    if (type != QEvent::MouseButtonRelease) return true;
    LCocoaListViewManager* manager = m_view ? m_view->listManager() : nullptr;
    LOutlineTreeNode* node = manager ? manager->nodeOfModelIndex(index) : nullptr;
    if (!node || !node->rowModel()) return true;
    // The state is flipped in the row model and the row redrawn; only then does
    // handleCheckboxClick send the window its check-state command.
    node->rowModel()->checkboxState = !node->rowModel()->checkboxState;
    manager->redrawNode(node);
    manager->handleCheckboxClick();
    return true;
}

QWidget* LListViewCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    // Check-box and pull-down cells get no editor, so no edit trigger opens a line edit over them.
    if (IsCheckColumn(index) || IsPullDownColumn(index)) return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

bool LListViewCellDelegate::eventFilter(QObject* editor, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare F2 is claimed. Accepting the ShortcutOverride keeps the shortcut from
        // firing, and returning true drops the key press as well.
        if (key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier) {
            // Claimed from the window's Rename item (its command would take
            // the focus and with it the selection), then dropped.
            key->accept();
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(editor, event);
}

namespace {

// Hears the popup of a cell's pull-down close and ends the pull-down.
class LPullDownCloseWatch : public QObject {
public:
    // Parented to the pull-down, so the watch is destroyed along with it.
    LPullDownCloseWatch(LCocoaPullDownListImpl* pullDown, LCocoaListViewManager* manager)
        : QObject(pullDown),
          m_pullDown(pullDown),
          m_manager(manager) {}

    bool eventFilter(QObject*, QEvent* event) override {
        // When the popup window hides, the manager forgets the open pull-down, and the pull-down
        // is hidden and deleted after the current event. The QPointer guards cover a manager or
        // pull-down already destroyed. Returning false lets the popup still see its own hide.
        if (event->type() == QEvent::Hide && m_pullDown) {
            if (m_manager) m_manager->menuDidClose(m_pullDown);
            m_pullDown->hide();
            m_pullDown->deleteLater();
        }
        return false;
    }

private:
    QPointer<LCocoaPullDownListImpl> m_pullDown;
    QPointer<LCocoaListViewManager> m_manager;
};

}  // namespace

void LListViewCellDelegate::OpenPullDown(const QModelIndex& index) {
    LCocoaListViewManager* manager = m_view ? m_view->listManager() : nullptr;
    if (!manager) return;
    // The row is the node's index in the manager's order; an index with no row gives -1, and then
    // nothing opens.
    const int row = manager->indexOfNode(manager->nodeOfModelIndex(index));
    const int viewColumn = m_view->header()->visualIndex(index.column());
    if (row < 0) return;
    // The temporary pull-down sits over the cell in the viewport and lives until its popup closes.
    auto* pullDown = new LCocoaPullDownListImpl(manager->llibWindow(), m_view->viewport(), QRect());
    pullDown->setGeometry(m_view->visualRect(index));
    QPointer<LCocoaListViewManager> owner(manager);
    // The slot captures a guarded manager plus the row and view column as they were at opening;
    // using the manager as context ends the connection when the manager goes.
    QObject::connect(pullDown, &QComboBox::activated, manager, [owner, pullDown, viewColumn, row] {
        if (owner) owner->handlePDLItemSelection(pullDown, viewColumn, row);
    });
    // Filled through the drop-down handler before it shows; without a handler, menuWillOpen does
    // nothing and the popup stays empty.
    manager->menuWillOpen(pullDown, viewColumn, row);
    pullDown->show();
    pullDown->showPopup();
    // The popup's window is made by the first showPopup.
    if (QWidget* popup = pullDown->view() ? pullDown->view()->window() : nullptr)
        popup->installEventFilter(new LPullDownCloseWatch(pullDown, manager));
}

// The QDrag's address is the session token tying the manager's begin, move and end calls together.
// When beginListDrag refuses (no drag handler, view or selection), the drag is deleted without
// starting.
void LListDragRun(LCocoaListViewImpl* view, LCocoaListViewManager* manager) {
    QPointer<LCocoaListViewManager> owner(manager);
    auto* drag = new QDrag(view);
    const void* session = drag;
    if (!manager->beginListDrag(session)) {
        delete drag;
        return;
    }
    auto* data = new QMimeData;
    LMarkDragFromProgram(data);
    drag->setMimeData(data);
    // Qt tells the source nothing while the drag moves: follow the pointer.
    QTimer follow;
    // Every 50 ms while exec's nested loop runs, the guarded manager gets the global pointer
    // position.
    follow.setInterval(50);
    QObject::connect(&follow, &QTimer::timeout, [owner, session] {
        if (owner) owner->listDragMoved(session, QCursor::pos());
    });
    follow.start();
    // Blocks until the drop or the cancel, with copy as the default action.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    follow.stop();
    // The end is reported at the pointer's last position whether the drag dropped or was
    // cancelled. The drag is deleted after the current event.
    if (owner) owner->listDragEnded(session, QCursor::pos());
    drag->deleteLater();
}
