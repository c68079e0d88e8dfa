/*
 * Builds a list control on top of an outline view and its manager. LListFlags::FromStyle turns a
 * style record into booleans that setDefaultSettingsAndFlags applies to the view. The view maps
 * geometry to backing pixels, paints placeholder text and a faded corner image, and keeps a
 * selection from emptying. The manager reaches every cell by row and data-column index, through
 * dataColumnId's string id and the row model's items, and holds each column's stored width and
 * minimum apart from the header. ApplyWidth and FillLastColumn push those widths to the header
 * while SectionResized takes the user's drags back, and Attach creates, connects and initialises
 * the manager.
 */
#include "ui/controls/lists/list_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/controls/lists/list_view_settings.h"
#include "ui/window/view_commands.h"

// The three style fields are OR-ed into one 64-bit word, with settings at bit 0, flags at bit 32
// and moreFlags at bit 48. Each of the low seven bytes that is nonzero makes its flag true. For
// example, with settings and moreFlags both zero and flags == 1, byte 4 is nonzero, so only
// singleSelection is set.
LListFlags LListFlags::FromStyle(const LListStyle& style) {
    // Byte n of the 7-byte record is flag n.
    auto byte = [](std::uint64_t word, int n) { return ((word >> (8 * n)) & 0xFF) != 0; };
    const std::uint64_t bits =
        std::uint64_t{style.settings} | (std::uint64_t{style.flags} << 32) | (std::uint64_t{style.moreFlags} << 48);
    LListFlags flags;
    flags.sortableHeader = byte(bits, 0);
    flags.flag1 = byte(bits, 1);
    flags.flag2 = byte(bits, 2);
    flags.editable = byte(bits, 3);
    flags.singleSelection = byte(bits, 4);
    flags.noEmptySelection = byte(bits, 5);
    flags.flag6 = byte(bits, 6);
    return flags;
}

// ---- the header ------------------------------------------------------------------------

LCocoaListViewHeader::LCocoaListViewHeader(QWidget* parent, LWindow* window)
    : QHeaderView(Qt::Horizontal, parent) {
    // Only the window's anchor is kept. A right click asks it for the window, and with no window
    // the command is sent with a null one.
    if (window) m_window = window->Anchor();
}

void LCocoaListViewHeader::mousePressEvent(QMouseEvent* event) {
    // A right click is taken only when a right-click command is registered. Any other press, or a
    // right click with no command, goes to QHeaderView, so clicks and resizing keep their usual
    // handling.
    if (event->button() == Qt::RightButton && LGetViewCommandId(this, LCommandKey::kRightClick) != kNoCommand) {
        LViewSendCommandWithKey(this, LCommandKey::kRightClick, m_window ? m_window->Window() : nullptr);
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

// ---- the view ------------------------------------------------------------------------------

LCocoaListViewImpl::LCocoaListViewImpl(QWidget* parent, LWindow* window)
    : LCocoaOutlineViewImpl(parent, window) {
    // The header is parented to the view, and setHeader makes the view use it in place of its own.
    m_header = new LCocoaListViewHeader(this, window);
    setHeader(m_header);
    m_header->setSectionsClickable(false);
    // The sort indicator is hidden and set to no section (-1) until setSortableHeader changes how
    // the header sorts.
    m_header->setSortIndicatorShown(false);
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
    // Widths are the user's and the settings'; only the last column shows
    // wider, over the rest of the view (LCocoaListViewManager::FillLastColumn).
    m_header->setStretchLastSection(false);
    m_header->setSectionsMovable(false);
    // A zero minimum stops the header from clamping sections itself. Each column's minimum is kept
    // by the manager (SectionResized, ApplyWidth).
    m_header->setMinimumSectionSize(0);
    setItemDelegate(new LListViewCellDelegate(this));
}

LCocoaListViewImpl::~LCocoaListViewImpl() = default;

LCocoaListViewImpl* LCocoaListViewImpl::Create(LWindow* window, std::int64_t controlId, const QRect& pixels) {
    return CreateInWindow<LCocoaListViewImpl>(window, controlId, pixels);
}

LCocoaListViewManager* LCocoaListViewImpl::listManager() const {
    return dynamic_cast<LCocoaListViewManager*>(manager());
}

// Applies a style's flags. m_noEmptySelection is read later by selectionCommand, and a sortable
// header comes only from the flag here or from setLvSorter.
void LCocoaListViewImpl::setDefaultSettingsAndFlags(const LListFlags& flags) {
    m_header->setSectionsMovable(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_noEmptySelection = flags.noEmptySelection;
    setSingleRowSelection(flags.singleSelection);
    setEditable(flags.editable);
    // A double click on a cell edits it too.
    if (flags.editable) setEditTriggers(editTriggers() | QAbstractItemView::DoubleClicked);
    setSortableHeader(flags.sortableHeader);
}

// Maps a viewport rectangle into the root window's coordinates and scales it by the backing
// factor, truncating each value. For example, a 100x20 rect at (10,5) that maps to the same point,
// at scale 2, gives left 20, top 10, right 220, bottom 50. An empty rect gives an empty
// LRectangle. With no window or root view, the point stays in viewport coordinates.
LRectangle LCocoaListViewImpl::ToBacking(const QRect& viewportRect) const {
    if (viewportRect.isEmpty()) return {};
    LWindow* window = llibWindow();
    const double scale = LGetBackingScaleFactor(this);
    QWidget* root = window ? window->RootView() : nullptr;
    const QPoint topLeft = root ? viewport()->mapTo(root->window(), viewportRect.topLeft()) : viewportRect.topLeft();
    LRectangle rect;
    rect.left = static_cast<std::int32_t>(topLeft.x() * scale);
    rect.top = static_cast<std::int32_t>(topLeft.y() * scale);
    rect.right = rect.left + static_cast<std::int32_t>(viewportRect.width() * scale);
    rect.bottom = rect.top + static_cast<std::int32_t>(viewportRect.height() * scale);
    return rect;
}

LRectangle LCocoaListViewImpl::getRowBounds(int row) const {
    return row < 0 ? LRectangle{} : ToBacking(rectOfRow(row));
}

// The row goes through the manager's tree node to a model index, and column is passed as the model
// column. A negative row, no list manager or an invalid index gives an empty rectangle.
LRectangle LCocoaListViewImpl::getCellBounds(int row, int column) const {
    LCocoaListViewManager* owner = listManager();
    if (row < 0 || !owner) return {};
    QModelIndex index = owner->modelIndexOfNode(owner->treeNodeOfRow(row), column);
    return index.isValid() ? ToBacking(visualRect(index)) : LRectangle{};
}

// Scrolls the cell into view before editing it. Passing AllEditTriggers opens the editor whatever
// triggers the view has set. The given text replaces the editor's text only when indexWidget
// returns a QLineEdit for that cell; otherwise the editor keeps the cell's text.
void LCocoaListViewImpl::editItem(int row, int column, const QString* text) {
    LCocoaListViewManager* owner = listManager();
    if (!owner) return;
    QModelIndex index = owner->modelIndexOfNode(owner->treeNodeOfRow(row), column);
    if (!index.isValid()) return;
    scrollTo(index);
    // Editing starts even where the user's triggers would not start it.
    edit(index, QAbstractItemView::AllEditTriggers, nullptr);
    if (!text) return;
    if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(index))) editor->setText(*text);
}

// The data-column index is turned into its id. An index out of range gives an empty id, and then
// nothing changes.
void LCocoaListViewImpl::setColumnEditable(int column, bool editable) {
    if (LCocoaListViewManager* owner = listManager()) {
        const std::string& id = owner->dataColumnId(column);
        if (!id.empty()) owner->LCocoaOutlineViewManager::setColumnEditable(id, editable);
    }
}

void LCocoaListViewImpl::setDefaultText(const QString& text) {
    m_defaultText = text;
    // The repaint lets paintEvent show or drop the new placeholder text.
    viewport()->update();
}

// Any previous label is deleted first, so at most one image shows, and a null image leaves none.
void LCocoaListViewImpl::setBackgroundImage(const QImage& image) {
    delete m_background;
    m_background = nullptr;
    if (image.isNull()) return;
    // The image is drawn at 0.6 opacity onto a transparent premultiplied copy. The painter is
    // scoped so that it ends before the copy is turned into a pixmap.
    QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    {
        QPainter painter(&faded);
        painter.setOpacity(0.6);
        painter.drawImage(0, 0, image);
    }
    m_background = new QLabel(viewport());
    // The label is a child of the viewport and lets mouse events through to the rows beneath it.
    m_background->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_background->setPixmap(QPixmap::fromImage(faded));
    m_background->resize(image.size());
    m_background->show();
    layoutBackgroundImage();
}

// Pins the label to the viewport's bottom-right corner. QRect::right() is one less than left plus
// width, hence the +1. For example, a 400x300 viewport and a 100x80 label put the label at (300,
// 220). It is re-placed after every resize and scroll, and raise() keeps it above the viewport's
// other children.
void LCocoaListViewImpl::layoutBackgroundImage() {
    if (!m_background) return;
    const QRect visible = viewport()->rect();
    m_background->move(visible.right() + 1 - m_background->width(), visible.bottom() + 1 - m_background->height());
    m_background->raise();
}

void LCocoaListViewImpl::mousePressEvent(QMouseEvent* event) {
    // Any open edit control loses focus before the click is handled.
    LLoseEditControlFocus(this);
    if (event->button() == Qt::RightButton && LGetViewCommandId(this, LCommandKey::kRightClick) != kNoCommand) {
        // The menu acts on the selection: a row that is not part of it
        // becomes the selection first, as a left click would make it.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && selectionModel() && !selectionModel()->isRowSelected(index.row(), index.parent()))
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        LViewSendCommandWithKey(this, LCommandKey::kRightClick, llibWindow());
        event->accept();
        return;
    }
    LCocoaOutlineViewImpl::mousePressEvent(event);
}

// Only steps in when m_noEmptySelection is set and something is already selected, so the first
// selection can still be made. For example, with one row selected, a Ctrl-click on that row
// (Toggle on a selected row) returns NoUpdate. With two rows selected, the same click goes
// through.
QItemSelectionModel::SelectionFlags LCocoaListViewImpl::selectionCommand(const QModelIndex& index,
                                                                         const QEvent* event) const {
    QItemSelectionModel::SelectionFlags flags = LCocoaOutlineViewImpl::selectionCommand(index, event);
    if (!m_noEmptySelection || !selectionModel() || !selectionModel()->hasSelection()) return flags;
    // A click beside the rows, or one that would deselect the last selected
    // row, leaves the selection as it is.
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    const bool deselects = flags.testFlag(QItemSelectionModel::Deselect) ||
                           (flags.testFlag(QItemSelectionModel::Toggle) && selectionModel()->isSelected(index));
    if (deselects && selectionModel()->selectedRows().size() <= 1) return QItemSelectionModel::NoUpdate;
    return flags;
}

// A manager with an lvDragHandler runs its own drag through LListDragRun. Otherwise the outline
// view's drag is used.
void LCocoaListViewImpl::startDrag(Qt::DropActions supportedActions) {
    LCocoaListViewManager* owner = listManager();
    if (!owner || !owner->lvDragHandler()) {
        LCocoaOutlineViewImpl::startDrag(supportedActions);
        return;
    }
    LListDragRun(this, owner);
}

// The rows are painted first. The placeholder shows only when there is text and the list has no
// rows, or when there is no list manager.
void LCocoaListViewImpl::paintEvent(QPaintEvent* event) {
    LCocoaOutlineViewImpl::paintEvent(event);
    LCocoaListViewManager* owner = listManager();
    if (m_defaultText.isEmpty() || (owner && owner->rowCount() > 0)) return;
    QPainter painter(viewport());
    QFont font = this->font();
    // The placeholder font is one point larger than the view's. It is drawn in dark gray, centred,
    // 20 pixels below the top, in a box two lines high.
    font.setPointSizeF(font.pointSizeF() + 1);
    painter.setFont(font);
    painter.setPen(Qt::darkGray);
    const QRect visible = viewport()->rect();
    painter.drawText(QRect(visible.left(), visible.top() + 20, visible.width(), QFontMetrics(font).height() * 2),
                     Qt::AlignHCenter | Qt::AlignTop, m_defaultText);
}

void LCocoaListViewImpl::resizeEvent(QResizeEvent* event) {
    LCocoaOutlineViewImpl::resizeEvent(event);
    // Also reached when only the rows' area changes (a scroll bar comes or goes).
    if (LCocoaListViewManager* owner = listManager()) owner->FillLastColumn();
    layoutBackgroundImage();
}

void LCocoaListViewImpl::scrollContentsBy(int dx, int dy) {
    // Scrolling the viewport can carry child widgets with it, so the background label is pinned to
    // the corner again afterwards.
    LCocoaOutlineViewImpl::scrollContentsBy(dx, dy);
    layoutBackgroundImage();
}

// ---- the manager: creation and columns ----------------------------------------------------------

namespace {

// Maps 1 to right alignment and 2 to centre. Any other value gives left.
Qt::Alignment AlignmentOf(std::uint64_t alignment) {
    switch (alignment) {
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

// "%.16f" whatever the user's locale.
std::string WidthText(double width) {
    // Fixed notation with 16 decimals, one byte short of the buffer. For example, 72.5 gives
    // "72.5000000000000000". A value too long for the buffer falls back to zero written the same
    // way.
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text - 1, width, std::chars_format::fixed, 16);
    if (error != std::errc()) return "0.0000000000000000";
    return std::string(text, end);
}

}  // namespace

// Reads the descriptors until a null pointer or a null name. Each column's id is its name, "_" and
// the data-column count before it is added, as in "Name_0", "Size_1", so repeated names stay
// distinct.
LCocoaListViewManager::LCocoaListViewManager(LCocoaListViewImpl* view, const LVColDynamicGlobal* columns,
                                             const char* settingsSection, LWindow* window)
    : LCocoaOutlineViewManager(view, window),
      m_listView(view) {
    if (view) m_header = view->listHeader();
    const double charWidth = window ? window->CharWidthPoints() : 8.0;
    if (settingsSection) m_widthSection = settingsSection;
    for (const LVColDynamicGlobal* column = columns; column && column->name; ++column) {
        const int n = dataColumnCount();
        const std::string id = std::string(column->name) + "_" + std::to_string(n);
        addColumn(id, column->name, AlignmentOf(column->alignment));
        m_dataColumnIds.push_back(id);
        Column state;
        // The descriptor width is in characters, scaled by the window's character width, or 8.0
        // with no window. A negative result clamps to 0, and the stored width starts at this
        // minimum.
        state.minimum = std::max(0.0, column->width * charWidth);
        state.width = state.minimum;
        m_columns.push_back(state);
        // Every column gets an ascending sort prototype, and the first column's prototype becomes
        // the current sort.
        m_prototypes.push_back(sortDescriptorForColumn(id, true));
        if (n == 0) setCurrentSort(m_prototypes.front());
    }
}

LCocoaListViewManager::~LCocoaListViewManager() = default;

// Attach is what makes a working list manager: the view takes ownership, and header resizes are
// routed to SectionResized. The manager is the connection's context object, so the connection ends
// with it.
LCocoaListViewManager* LCocoaListViewManager::Attach(LCocoaListViewImpl* view, const LVColDynamicGlobal* columns,
                                                     const char* settingsSection, LWindow* window) {
    if (!view) return nullptr;
    auto owned = std::make_unique<LCocoaListViewManager>(view, columns, settingsSection, window);
    LCocoaListViewManager* manager = owned.get();
    view->setManager(std::move(owned));
    QObject::connect(view->header(), &QHeaderView::sectionResized, manager,
                     [manager](int logical, int, int newSize) { manager->SectionResized(logical, newSize); });
    // Each column is first sized to its minimum. Widths saved under settingsSection then replace
    // those minimums.
    for (int column = 0; column < manager->dataColumnCount(); ++column)
        manager->ApplyWidth(column);
    if (settingsSection) manager->loadColumnWidths(settingsSection);
    return manager;
}

// An index out of range returns a static empty string, and callers test empty() for that case.
const std::string& LCocoaListViewManager::dataColumnId(int column) const {
    static const std::string none;
    return column >= 0 && column < dataColumnCount() ? m_dataColumnIds[static_cast<std::size_t>(column)] : none;
}

// Gives the header's visual position of a data column, or -1 when the index is out of range or
// there is no view.
int LCocoaListViewManager::viewColumnOf(int column) const {
    if (column < 0 || column >= dataColumnCount() || !m_listView) return -1;
    return m_listView->header()->visualIndex(column);
}

// Pushes the stored width, rounded (72.5 becomes 73), to a visible section. m_applyingWidths makes
// SectionResized ignore this resize. Hidden sections are left alone.
void LCocoaListViewManager::ApplyWidth(int column) {
    if (!m_listView || column < 0 || column >= dataColumnCount()) return;
    QHeaderView* header = m_listView->header();
    if (header->isSectionHidden(column)) return;
    m_applyingWidths = true;
    header->resizeSection(column, static_cast<int>(std::lround(m_columns[static_cast<std::size_t>(column)].width)));
    m_applyingWidths = false;
    // A changed width changes what the last column must fill.
    FillLastColumn();
}

// Walks the sections from the rightmost visual position. The first visible one is the last column,
// and the sizes of the other visible sections are summed.
void LCocoaListViewManager::FillLastColumn() {
    if (!m_listView) return;
    QHeaderView* header = m_listView->header();
    int last = -1;
    int others = 0;
    for (int visual = header->count() - 1; visual >= 0; --visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical)) continue;
        if (last < 0)
            last = logical;
        else
            others += header->sectionSize(logical);
    }
    if (last < 0) return;
    // The last column shows at least its stored width, and wider when the viewport has room. For
    // example, a viewport 500 wide with others 300 and a stored 150 shows 200; with a stored 250
    // it shows 250. A section that is not a data column keeps its current size as its floor.
    const int own = last < dataColumnCount()
                        ? static_cast<int>(std::lround(m_columns[static_cast<std::size_t>(last)].width))
                        : header->sectionSize(last);
    const int shown = std::max(own, m_listView->viewport()->width() - others);
    // Nothing is resized when the size already matches. Otherwise the guard keeps the stretch out
    // of the stored width.
    if (header->sectionSize(last) == shown) return;
    m_applyingWidths = true;
    header->resizeSection(last, shown);
    m_applyingWidths = false;
}

// Handles a user's resize of a visible data column. Resizes made by this manager, sections beyond
// the data columns and hidden sections are ignored.
void LCocoaListViewManager::SectionResized(int logical, int newSize) {
    if (m_applyingWidths || logical < 0 || logical >= dataColumnCount() || !m_listView) return;
    if (m_listView->header()->isSectionHidden(logical)) return;
    Column& column = m_columns[static_cast<std::size_t>(logical)];
    // The user's own width: at least the minimum.
    column.width = std::max(static_cast<double>(newSize), column.minimum);
    // Once the user has set a width it no longer counts as read from the settings, so
    // showHideColumn will not read the settings again for it.
    column.fromSettings = false;
    // A drag below the minimum snaps the section back. For example, with a minimum of 40, a drag
    // to 30 stores 40 and resizes the section to 40.
    if (newSize < column.minimum) ApplyWidth(logical);
    FillLastColumn();
}

int LCocoaListViewManager::minimumColumnWidth(int column) const {
    return column >= 0 && column < dataColumnCount()
               ? static_cast<int>(m_columns[static_cast<std::size_t>(column)].minimum)
               : 0;
}

// Matches each descriptor to the first column, in visual order, whose id starts with its name and
// "_". Names with no column are skipped.
void LCocoaListViewManager::adjustColumns(const LVColDynamicGlobal* columns) {
    if (!m_listView) return;
    QHeaderView* header = m_listView->header();
    // The first column of the view whose identifier starts "<title>_".
    auto find = [&](const char* title) {
        const std::string prefix = std::string(title) + "_";
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (dataColumnId(logical).compare(0, prefix.size(), prefix) == 0) return logical;
        }
        return -1;
    };
    double fixed = 20.0;
    int stretch = 0;
    for (const LVColDynamicGlobal* d = columns; d && d->name; ++d) {
        const int column = find(d->name);
        if (column < 0) continue;
        Column& state = m_columns[static_cast<std::size_t>(column)];
        // The minimum is recomputed as 8 per character minus 12, never below 0. Columns now
        // narrower than it are widened at once.
        state.minimum = std::max(0.0, 8.0 * d->width - 12.0);
        // Fixed columns add their width plus 12 to a total that starts at 20. Autoresize columns
        // are only counted here.
        if (d->autoresize)
            ++stretch;
        else
            fixed += std::max(state.width, state.minimum) + 12.0;
        if (state.width < state.minimum) {
            state.width = state.minimum;
            ApplyWidth(column);
        }
    }
    if (stretch > 0) {
        const double document = m_listView->scrollView() ? m_listView->width() : 0.0;
        // The autoresize columns split what remains. For example, a view 600 wide and one fixed
        // column of 100 make fixed = 132, so two autoresize columns get (600 - 132) / 2 - 12 = 222
        // each, or their minimum if that is larger. Without a scroll view the document width is 0,
        // so each gets its minimum.
        const double share = (document - fixed) / stretch - 12.0;
        for (const LVColDynamicGlobal* d = columns; d && d->name; ++d) {
            const int column = d->autoresize ? find(d->name) : -1;
            if (column < 0) continue;
            Column& state = m_columns[static_cast<std::size_t>(column)];
            state.width = std::max(state.minimum, share);
            state.fromSettings = false;
            ApplyWidth(column);
        }
    }
    reloadAndRestoreSelections();
}

// columnToStretch is a visual position. Every other visible section checked subtracts its size
// plus 12 from the viewport width, and a positive count stops the walk after visual position count
// - 1.
void LCocoaListViewManager::resizeColumns(int count, int columnToStretch, int minWidthPixels) {
    LWindow* window = llibWindow();
    if (!m_listView || !window) return;
    QHeaderView* header = m_listView->header();
    double remaining = m_listView->viewport()->width();
    int stretched = -1;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (visual == columnToStretch)
            stretched = logical;
        else if (!header->isSectionHidden(logical))
            remaining -= header->sectionSize(logical) + 12;
        if (count > 0 && visual >= count - 1) break;
    }
    // Nothing changes when no section sits at that position or when it is not a data column.
    if (stretched < 0 || stretched >= dataColumnCount()) return;
    const double scale = std::max(1.0, window->GetScaleFactor());
    Column& state = m_columns[static_cast<std::size_t>(stretched)];
    // minWidthPixels is divided by the window's scale, taken as at least 1. For example, a
    // viewport of 500 with others of 100 and 150 leaves 226; with minWidthPixels 200 at scale 2
    // (that is, 100) the width is 226 - 12 = 214, but never below the minimum.
    state.width = std::max(std::max(remaining, minWidthPixels / scale) - 12.0, state.minimum);
    state.fromSettings = false;
    ApplyWidth(stretched);
    reloadAndRestoreSelections();
}

// order[i] names the logical column to put at visual position i. Invalid entries are skipped, and
// the loop stops at count or at the data-column count. Sections are movable only while the loop
// runs.
void LCocoaListViewManager::rearrangeColumns(int count, const int* order) {
    if (!m_listView || !llibWindow()) return;
    QHeaderView* header = m_listView->header();
    header->setSectionsMovable(true);
    for (int i = 0; order && i < count && i < dataColumnCount(); ++i) {
        if (order[i] < 0 || order[i] >= dataColumnCount()) continue;
        header->moveSection(header->visualIndex(order[i]), i);
    }
    header->setSectionsMovable(false);
    FillLastColumn();
    reloadAndRestoreSelections();
}

// Writes the stored widths, not the shown ones, of the visible data columns in visual order,
// numbered from 1. Hidden columns take no number, so later columns move up. A failed write makes
// the result false, but the remaining widths are still written.
bool LCocoaListViewManager::saveColumnWidths(const char* section) {
    if (!section || !m_listView) return false;
    QHeaderView* header = m_listView->header();
    bool written = true;
    int number = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= dataColumnCount() || header->isSectionHidden(logical)) continue;
        const std::string value = WidthText(m_columns[static_cast<std::size_t>(logical)].width);
        written &= LWriteColumnWidth(section, ++number, value.c_str());
    }
    return written;
}

// Remembers the section so that showHideColumn can read it again. The numbering matches
// saveColumnWidths, a missing value defaults to the minimum, and a non-finite value is replaced by
// the minimum.
void LCocoaListViewManager::loadColumnWidths(const char* section) {
    if (!section || !m_listView) return;
    m_widthSection = section;
    QHeaderView* header = m_listView->header();
    int number = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= dataColumnCount() || header->isSectionHidden(logical)) continue;
        Column& state = m_columns[static_cast<std::size_t>(logical)];
        const double width = LReadColumnWidth(section, ++number, state.minimum);
        state.width = std::isfinite(width) ? std::max(width, state.minimum) : state.minimum;
        // Marks the width as coming from the settings, which showHideColumn relies on when a
        // column is hidden.
        state.fromSettings = true;
        ApplyWidth(logical);
    }
    reloadAndRestoreSelections();
}

// Returns the stored width truncated, not the shown one, which can be wider for the last column.
// An index out of range gives 0.
int LCocoaListViewManager::getColumnWidth(int column) const {
    return column >= 0 && column < dataColumnCount()
               ? static_cast<int>(m_columns[static_cast<std::size_t>(column)].width)
               : 0;
}

// The new width never goes below the column's minimum and no longer counts as read from the
// settings.
void LCocoaListViewManager::setColumnWidth(int width, int column) {
    if (column < 0 || column >= dataColumnCount()) return;
    Column& state = m_columns[static_cast<std::size_t>(column)];
    state.width = std::max(static_cast<double>(width), state.minimum);
    state.fromSettings = false;
    ApplyWidth(column);
}

// Does nothing when the column is already in the requested state. The guard around
// setSectionHidden keeps the size change of hiding or showing from being taken as the user's
// width.
void LCocoaListViewManager::showHideColumn(int column, bool hide) {
    if (!m_listView || column < 0 || column >= dataColumnCount()) return;
    QHeaderView* header = m_listView->header();
    if (header->isSectionHidden(column) == hide) return;
    Column& state = m_columns[static_cast<std::size_t>(column)];
    // Widths read from the settings belong to the columns that showed when
    // they were saved. A column hidden before anyone changed them gives its
    // place in the numbering to the next one: read them again, and the
    // hidden column keeps only its minimum, its own width never having been
    // stored.
    const bool reread = hide && state.fromSettings && !m_widthSection.empty();
    m_applyingWidths = true;
    header->setSectionHidden(column, hide);
    m_applyingWidths = false;
    if (reread) {
        state.width = state.minimum;
        state.fromSettings = false;
        // loadColumnWidths applies every width and reloads, so nothing else is left to do.
        loadColumnWidths(m_widthSection.c_str());
        return;
    }
    // A column being shown gets its stored width back.
    if (!hide) ApplyWidth(column);
    FillLastColumn();
    reloadAndRestoreSelections();
}

bool LCocoaListViewManager::isColumnHidden(int column) const {
    return m_listView && column >= 0 && column < dataColumnCount() && m_listView->header()->isSectionHidden(column);
}

void LCocoaListViewManager::setColumnHeaderTitle(const char* title, int column) {
    if (column < 0 || column >= dataColumnCount()) return;
    setColumnTitle(column, title);
}

void LCocoaListViewManager::showHeader(bool show) {
    if (m_listView) m_listView->setHeaderHidden(!show);
}

// ---- rows and cells -------------------------------------------------------------------------------------

std::unique_ptr<LCocoaListViewRowModel> LCocoaListViewManager::createRow() const {
    // Each new row has room for one item per data column.
    return std::make_unique<LCocoaListViewRowModel>(m_dataColumnIds.size());
}

// Gives null for a null node or for a row model that is not a list row.
LCocoaListViewRowModel* LCocoaListViewManager::RowOf(const LOutlineTreeNode* node) const {
    return node ? dynamic_cast<LCocoaListViewRowModel*>(node->rowModel()) : nullptr;
}

LCocoaListViewRowModel* LCocoaListViewManager::rowAtIndex(int row) const {
    // Only the lower bound is checked here. CellOk checks the row count before it calls this.
    return row >= 0 ? RowOf(rootNode()->child(static_cast<std::size_t>(row))) : nullptr;
}

bool LCocoaListViewManager::CellOk(int row, int column) const {
    // The range checks run first, so rowAtIndex only sees rows that exist.
    return row >= 0 && row < rowCount() && rowAtIndex(row) && column >= 0 && column < dataColumnCount();
}

// Texts are matched to data columns in order. Texts beyond the column count are ignored, and null
// texts add none.
int LCocoaListViewManager::addRow(const char* const* texts, int count, int imageIndex, std::uint64_t data) {
    std::unique_ptr<LCocoaListViewRowModel> row = createRow();
    for (int i = 0; texts && i < count && i < dataColumnCount(); ++i)
        row->setText(texts[i], dataColumnId(i));
    LCocoaListViewRowModel* model = row.get();
    if (!column0Id().empty()) {
        // Column 0 is made first, so it is the cell that shows images.
        if (!model->itemForColumn(column0Id())) model->setText("", column0Id());
        model->setData(data, column0Id());
        setImageForRow(model, column0Id(), imageIndex);
    }
    // The row is appended, and the reload is only queued, so many adds can share one reload. The
    // result is the new last index: with three rows before, it is 3.
    assignRow(std::move(row), "", -1);
    queueReloadAndRestoreSelections();
    return static_cast<int>(rootNode()->childCount()) - 1;
}

int LCocoaListViewManager::insertRow(const char* text, int index, int imageIndex, std::uint64_t data) {
    // A negative index, or one at or past the row count, appends through addRow. Otherwise the row
    // goes in at index, the reload happens at once, and index is returned.
    if (index < 0 || index >= rowCount()) return addRow(text, imageIndex, data);
    std::unique_ptr<LCocoaListViewRowModel> row = createRow();
    if (!column0Id().empty()) {
        row->setText(text, column0Id());
        row->setData(data, column0Id());
        setImageForRow(row.get(), column0Id(), imageIndex);
    }
    assignRow(std::move(row), "", index);
    reloadAndRestoreSelections();
    return index;
}

void LCocoaListViewManager::setImageForRow(LCocoaListViewRowModel* row, const std::string& columnId, int imageIndex) {
    // An image index out of range leaves the cell's image as it was.
    if (!row || imageIndex < 0 || imageIndex >= imageCount()) return;
    row->setImage(imageAt(imageIndex), columnId);
}

void LCocoaListViewManager::setItemText(const char* text, int row, int column) {
    if (!CellOk(row, column)) return;
    rowAtIndex(row)->setText(text, dataColumnId(column));
    redrawNode(rootNode()->child(static_cast<std::size_t>(row)));
}

char* LCocoaListViewManager::getItemText(char* buffer, int row, int column, std::size_t size) const {
    // A null buffer or zero size is returned untouched. Otherwise the buffer is emptied first, so
    // an invalid cell reads as "".
    if (!buffer || size == 0) return buffer;
    buffer[0] = 0;
    if (!CellOk(row, column)) return buffer;
    LListCopyText(buffer, size, rowAtIndex(row)->textForColumn(dataColumnId(column)));
    return buffer;
}

void LCocoaListViewManager::getItemLongText(LStringLongTemplate<char>& text, int row, int column) const {
    text.Clear();
    if (!CellOk(row, column)) return;
    text.Append(rowAtIndex(row)->textForColumn(dataColumnId(column)).c_str());
}

void LCocoaListViewManager::setItemImage(int imageIndex, int row, int column) {
    if (!CellOk(row, column) || imageIndex < 0 || imageIndex >= imageCount()) return;
    rowAtIndex(row)->setImage(imageAt(imageIndex), dataColumnId(column));
    redrawNode(rootNode()->child(static_cast<std::size_t>(row)));
}

// Finds the image's index in the list, matching first by shared cache key and then by equal
// pixels. It gives -1 for an invalid cell, no item, no image, or an image not in the list.
int LCocoaListViewManager::getItemImage(int row, int column) const {
    if (!CellOk(row, column)) return -1;
    LCocoaOutlineViewItemModel* item = rowAtIndex(row)->itemForColumn(dataColumnId(column));
    if (!item || item->image.isNull()) return -1;
    for (int i = 0; i < imageCount(); ++i) {
        const QImage image = imageAt(i);
        if (image.cacheKey() == item->image.cacheKey() || image == item->image) return i;
    }
    return -1;
}

void LCocoaListViewManager::setItemData(std::uint64_t data, int row, int column) {
    if (CellOk(row, column)) rowAtIndex(row)->setData(data, dataColumnId(column));
}

std::uint64_t LCocoaListViewManager::getItemData(int row, int column) const {
    // An invalid cell reads as 0, the same as a stored 0.
    return CellOk(row, column) ? rowAtIndex(row)->dataForColumn(dataColumnId(column)) : 0;
}

void LCocoaListViewManager::deleteRowWithText(const char* text) {
    // Removes only the first row, from the top, whose column 0 equals the text exactly.
    const int row = findRowWithText(text, 0, 0);
    if (row >= 0) deleteRow(row);
}

// ---- search

namespace {

// A partial match is a prefix match: the cell must be at least as long as the text, and only its
// first strlen(text) bytes are compared. For example, "Rep" matches "Report.txt". An exact match
// needs equal byte lengths. Ignoring case compares the two prefixes as UTF-8 through QString.
bool TextMatches(const std::string& cell, const char* text, bool partial, bool ignoreCase) {
    const std::size_t length = std::strlen(text);
    if (partial && cell.size() < length) return false;
    if (!partial && cell.size() != length) return false;
    if (!ignoreCase) return std::memcmp(cell.data(), text, length) == 0;
    const QString a = QString::fromUtf8(cell.data(), static_cast<qsizetype>(length));
    return a.compare(QString::fromUtf8(text, static_cast<qsizetype>(length)), Qt::CaseInsensitive) == 0;
}

}  // namespace

int LCocoaListViewManager::findRowWithText(const char* text, int column, int startRow) const {
    // A single column list, ended by -1.
    const int columns[] = {column, -1};
    return findRowWithText(text, columns, startRow, false, false);
}

int LCocoaListViewManager::findRowWithTextPartialMatch(const char* text, int column, int startRow,
                                                       bool ignoreCase) const {
    const int columns[] = {column, -1};
    return findRowWithText(text, columns, startRow, true, ignoreCase);
}

// columns is a list ended by any negative entry. A row matches when any listed column with a valid
// id matches, and columns out of range are skipped. A null text, null list or negative start gives
// -1.
int LCocoaListViewManager::findRowWithText(const char* text, const int* columns, int startRow, bool partialMatch,
                                           bool ignoreCase) const {
    if (!text || !columns || startRow < 0) return -1;
    return searchForTreeNode(nullptr, startRow, [&](LOutlineTreeNode* node) {
        LCocoaListViewRowModel* row = RowOf(node);
        if (!row) return false;
        for (const int* column = columns; *column >= 0; ++column) {
            const std::string& id = dataColumnId(*column);
            if (!id.empty() && TextMatches(row->textForColumn(id), text, partialMatch, ignoreCase)) return true;
        }
        return false;
    });
}

int LCocoaListViewManager::findRowWithData(std::uint64_t data, int column, int startRow) const {
    const std::string& id = dataColumnId(column);
    // An invalid column or a negative start gives -1 without a search.
    if (startRow < 0 || id.empty()) return -1;
    return searchForTreeNode(nullptr, startRow, [&](LOutlineTreeNode* node) {
        LCocoaListViewRowModel* row = RowOf(node);
        return row && row->dataForColumn(id) == data;
    });
}

// ---- sorting

std::uint64_t LCocoaListViewManager::RowData(LCocoaOutlineViewRowModel& row) const {
    // The row's data word from its column 0 item, or 0 when that item is missing.
    LCocoaOutlineViewItemModel* item = row.getColumnItem(column0Id());
    return item ? item->data : 0;
}

LOutlineSortDescriptor LCocoaListViewManager::sortDescriptorForColumn(const std::string& columnId, bool ascending) {
    LOutlineSortDescriptor descriptor = LCocoaOutlineViewManager::sortDescriptorForColumn(columnId, ascending);
    // The comparator captures this, so the descriptor must not outlive the manager. A missing item
    // compares as empty text. With no sorter, the texts are compared by LCompareTextNumeric.
    descriptor.comparator = [this, columnId](LCocoaOutlineViewRowModel& a, LCocoaOutlineViewRowModel& b) {
        LCocoaOutlineViewItemModel* itemA = a.getColumnItem(columnId);
        LCocoaOutlineViewItemModel* itemB = b.getColumnItem(columnId);
        const std::string textA = itemA ? itemA->text : std::string();
        const std::string textB = itemB ? itemB->text : std::string();
        if (!m_sorter) return LCompareTextNumeric(textA, textB);
        const LOutlineSortDescriptor* current = currentSort();
        // With no current sort, or one keyed "Bogus", every pair compares equal.
        if (!current || current->key == "Bogus") return 0;
        // The rows' data words (kept in column 0, where the control API puts
        // them), whichever column sorts: a sorter finds its rows by them.
        m_sorter->setComparedData(RowData(a), RowData(b));
        const int answer = m_sorter->Compare(textA.c_str(), textB.c_str());
        // The sorter answers in the list's direction; the descriptor turns
        // it round again for a descending sort.
        const int sign = (answer > 0) - (answer < 0);
        return current->ascending ? sign : -sign;
    };
    return descriptor;
}

// The sorter is kept as given. Comparators read it each time they run, so descriptors made earlier
// use it too.
void LCocoaListViewManager::setLvSorter(LListViewSorterBase* sorter) {
    m_sorter = sorter;
    if (m_listView) m_listView->setSortableHeader(true);
}

// Uses the column's stored prototype, in whatever direction it was last given.
void LCocoaListViewManager::sortRowsUsingColumn(int column) {
    if (column < 0 || column >= dataColumnCount()) return;
    setCurrentSort(m_prototypes[static_cast<std::size_t>(column)]);
    sortRows();
}

void LCocoaListViewManager::sortRowsUsingColumn(int column, bool ascending) {
    if (column < 0 || column >= dataColumnCount()) return;
    m_prototypes[static_cast<std::size_t>(column)] = sortDescriptorForColumn(dataColumnId(column), ascending);
    setCurrentSort(m_prototypes[static_cast<std::size_t>(column)]);
    // The previous hold is saved and restored, so a call made while a hold is active leaves it in
    // place, and only the outermost call drops the held change.
    const bool held = m_holdSelectionCommand;
    m_holdSelectionCommand = true;
    sortRows();
    m_holdSelectionCommand = held;
    // The re-sort keeps the selection: nothing to report afterwards.
    if (!held) m_heldSelectionChange = false;
}

// Gives column 0 when there is no current sort or its key is not a data column id.
int LCocoaListViewManager::getSortColumn() const {
    const LOutlineSortDescriptor* current = currentSort();
    if (!current) return 0;
    auto at = std::find(m_dataColumnIds.begin(), m_dataColumnIds.end(), current->key);
    return at == m_dataColumnIds.end() ? 0 : static_cast<int>(at - m_dataColumnIds.begin());
}

bool LCocoaListViewManager::isSortAscending() const {
    const LOutlineSortDescriptor* current = currentSort();
    return current && current->ascending;
}

// ---- icons

void LCocoaListViewManager::setIcons(const std::vector<LGuiIcon>& icons) {
    // The old images are copied before clearing, so cells can be matched to their old index
    // afterwards.
    std::vector<QImage> before;
    for (int i = 0; i < imageCount(); ++i)
        before.push_back(imageAt(i));
    clearImages();
    if (!icons.empty()) LCocoaOutlineViewManager::setIcons(icons.data(), static_cast<int>(icons.size()));
    // Cells showing an image of the list show the new one of that index.
    for (std::size_t r = 0; r < rootNode()->childCount(); ++r) {
        LCocoaListViewRowModel* row = RowOf(rootNode()->child(r));
        for (int column = 0; row && column < dataColumnCount(); ++column) {
            LCocoaOutlineViewItemModel* item = row->itemForColumn(dataColumnId(column));
            if (!item || item->image.isNull()) continue;
            for (std::size_t i = 0; i < before.size(); ++i)
                if (before[i].cacheKey() == item->image.cacheKey()) {
                    item->image = imageAt(static_cast<int>(i));
                    break;
                }
        }
    }
    reloadAndRestoreSelections();
}
