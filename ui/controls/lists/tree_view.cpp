/*
 * Implements the tree view's item model, its manager and the widget. Each item is an
 * LCocoaTreeViewRowModel owned by an LOutlineTreeNode; the manager builds these and hands nodes to
 * the base manager's insertNode, removeNode, redrawNode, selection and row lookups. Items hang
 * below the manager's root node, whose children are the top level, and navigation walks the nodes'
 * parent and child links. The constructor registers the single column and sorts by its text. The
 * view hides its header and lets the window handle right clicks before the outline view handles a
 * press.
 */
#include "ui/controls/lists/tree_view.h"

#include <QHeaderView>
#include <QMouseEvent>

#include <cstring>

#include "ui/window/view_commands.h"

LCocoaTreeViewRowModel::LCocoaTreeViewRowModel() {
    // The one cell shows the image, and any row may hold child rows.
    m_item.canShowImage = true;
    canHaveChildRows = true;
    // Being its own delegate makes every column id resolve to m_item.
    setDelegate(this);
}

void LCocoaTreeViewRowModel::setImage(const QImage& image, int index) {
    m_item.image = image;
    // A null image resets the index to -1 whatever index was passed, so imageIndex() matches what
    // the row shows.
    m_imageIndex = image.isNull() ? -1 : index;
}

// ---- manager ------------------------------------------------------------------------

LCocoaTreeViewManager::LCocoaTreeViewManager(LCocoaTreeViewImpl* view, LWindow* window)
    : LCocoaOutlineViewManager(view, window) {
    // The only column, with an empty title; the view hides the header anyway.
    addColumn(kColumnId, "");
    LOutlineSortDescriptor byText;
    byText.key = kColumnId;
    // With no comparator set, rows sort ascending by LCompareTextNumeric of their texts.
    setCurrentSort(byText);
}

LCocoaTreeViewRowModel* LCocoaTreeViewManager::Row(LOutlineTreeNode* node) {
    // dynamic_cast gives null for row models of other types, and every caller then does nothing.
    return node ? dynamic_cast<LCocoaTreeViewRowModel*>(node->rowModel()) : nullptr;
}

std::unique_ptr<LCocoaTreeViewRowModel> LCocoaTreeViewManager::createItem(const char* text, int imageIndex,
                                                                          std::uint64_t data) {
    auto row = std::make_unique<LCocoaTreeViewRowModel>();
    row->setText(text);
    row->setData(data);
    // An index outside the image list leaves the row without an image and its index at -1.
    if (imageIndex >= 0 && imageIndex < imageCount()) row->setImage(imageAt(imageIndex), imageIndex);
    return row;
}

LOutlineTreeNode* LCocoaTreeViewManager::addItem(const char* text, LOutlineTreeNode* parent, LOutlineTreeNode* sibling,
                                                 int imageIndex, std::uint64_t data) {
    // A null parent means the top level.
    LOutlineTreeNode* under = parent ? parent : rootNode();
    int at = -1;
    // A sibling under another parent is ignored, so the item is appended.
    if (sibling && sibling->parent() == under) {
        const int index = sibling->indexInParent();
        // With 3 children, a sibling at index 1 gives at = 2; a sibling at index 2 leaves -1,
        // which appends, the same place.
        if (index >= 0 && static_cast<std::size_t>(index) + 1 < under->childCount()) at = index + 1;
    }
    return insertNode(under, std::make_unique<LOutlineTreeNode>(createItem(text, imageIndex, data)), at);
}

LOutlineTreeNode* LCocoaTreeViewManager::addItemFirst(const char* text, LOutlineTreeNode* parent, int imageIndex,
                                                      std::uint64_t data) {
    // Index 0 puts the item before all existing children.
    return insertNode(parent, std::make_unique<LOutlineTreeNode>(createItem(text, imageIndex, data)), 0);
}

void LCocoaTreeViewManager::setText(const char* text, LOutlineTreeNode* node) {
    if (LCocoaTreeViewRowModel* row = Row(node)) {
        row->setText(text);
        // Redrawn at once so the new text shows.
        redrawNode(node);
    }
}

void LCocoaTreeViewManager::getText(char* buffer, std::size_t size, LOutlineTreeNode* node) const {
    // With no buffer or no room, nothing is written, not even the terminator.
    if (!buffer || size == 0) return;
    // The buffer holds "" when the node has no tree row.
    buffer[0] = 0;
    LCocoaTreeViewRowModel* row = Row(node);
    if (!row) return;
    const std::string& text = row->text();
    // One byte is kept for the terminator. With size 3 and "aé" (bytes 61 C3 A9), length starts at
    // 2, text[2] is a continuation byte, so length drops to 1 and the buffer gets "a".
    std::size_t length = std::min(text.size(), size - 1);
    // Never cut a character in two.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
}

void LCocoaTreeViewManager::setImage(int imageIndex, LOutlineTreeNode* node) {
    LCocoaTreeViewRowModel* row = Row(node);
    // A bad index or a non-tree row leaves the current image as it is.
    if (!row || imageIndex < 0 || imageIndex >= imageCount()) return;
    row->setImage(imageAt(imageIndex), imageIndex);
    redrawNode(node);
}

int LCocoaTreeViewManager::imageForItem(LOutlineTreeNode* node) const {
    LCocoaTreeViewRowModel* row = Row(node);
    return row ? row->imageIndex() : -1;
}

void LCocoaTreeViewManager::setData(std::uint64_t data, LOutlineTreeNode* node) {
    // No redraw, since the data word is not shown.
    if (LCocoaTreeViewRowModel* row = Row(node)) row->setData(data);
}

std::uint64_t LCocoaTreeViewManager::dataForItem(LOutlineTreeNode* node) const {
    LCocoaTreeViewRowModel* row = Row(node);
    return row ? row->data() : 0;
}

void LCocoaTreeViewManager::deleteItem(LOutlineTreeNode* node) {
    // The root and nodes of other trees are ignored; contains walks up the parents to check.
    if (!node || node == rootNode() || !rootNode()->contains(node)) return;
    removeNode(node);
}

LOutlineTreeNode* LCocoaTreeViewManager::getSelectedItem() const {
    std::vector<LOutlineTreeNode*> nodes = selectedNodes();
    // Only the first selected node is returned.
    return nodes.empty() ? nullptr : nodes.front();
}

void LCocoaTreeViewManager::selectItem(LOutlineTreeNode* node) {
    // Only a node that has a row index in the view is selected.
    if (getItemIndex(node) >= 0) selectNode(node, false);
}

int LCocoaTreeViewManager::getItemIndex(LOutlineTreeNode* node) const {
    return node ? indexOfNode(node) : -1;
}

LOutlineTreeNode* LCocoaTreeViewManager::getItem(int row) const {
    // Negative rows give null without asking the base manager.
    return row < 0 ? nullptr : treeNodeOfRow(row);
}

LOutlineTreeNode* LCocoaTreeViewManager::firstChildOfItem(LOutlineTreeNode* node) const {
    // A null node stands for the top level; a leaf gives null.
    return (node ? node : rootNode())->child(0);
}

LOutlineTreeNode* LCocoaTreeViewManager::nextSiblingOfItem(LOutlineTreeNode* node) const {
    if (!node || !node->parent()) return nullptr;
    const int index = node->indexInParent();
    // child() returns null past the end, so the last child has no next sibling.
    return index < 0 ? nullptr : node->parent()->child(static_cast<std::size_t>(index) + 1);
}

LOutlineTreeNode* LCocoaTreeViewManager::previousSiblingOfItem(LOutlineTreeNode* node) const {
    if (!node || !node->parent()) return nullptr;
    const int index = node->indexInParent();
    // Index 0 stops here, before an unsigned index - 1 could wrap.
    return index <= 0 ? nullptr : node->parent()->child(static_cast<std::size_t>(index) - 1);
}

LOutlineTreeNode* LCocoaTreeViewManager::getRoot() const {
    // The first top-level item, or null when the tree is empty.
    return rootNode()->child(0);
}

void LCocoaTreeViewManager::expandTreeRoot() {
    expandItem(getRoot());
}

void LCocoaTreeViewManager::expandItem(LOutlineTreeNode* node) {
    if (node && node->rowModel()) expandRow(node->rowModel());
}

void LCocoaTreeViewManager::setTvDragHandler(LTreeViewDragHandler* handler) {
    m_dragHandler = handler;
    // Dragging is on only while a handler is set; the handler is kept even when there is no view
    // yet.
    if (outlineView()) outlineView()->setDragEnabled(handler != nullptr);
}

bool LCocoaTreeViewManager::isItemExpandable(const LOutlineTreeNode* node) const {
    // Expandable only with children, whatever canHaveChildRows says.
    return node && !node->isLeaf();
}

void LCocoaTreeViewManager::handleEndEditing(LOutlineTreeNode* node, const std::string&, const std::string& text) {
    // Only nodes still in the view are reported; the column id is unused and the text pointer
    // lasts only for the call.
    if (!m_editHandler || !outlineView() || indexOfNode(node) < 0) return;
    m_editHandler->OnLabelEditEnded(outlineView()->controlId(), node, text.c_str());
}

bool LCocoaTreeViewManager::canDragNode(const LOutlineTreeNode* node) const {
    return m_dragHandler && node && node->rowModel();
}

// ---- view -----------------------------------------------------------------------------

LCocoaTreeViewImpl::LCocoaTreeViewImpl(QWidget* parent, LWindow* window)
    : LCocoaOutlineViewImpl(parent, window) {
    // Shows expand markers for the top-level items too.
    setRootIsDecorated(true);
    header()->hide();
}

LCocoaTreeViewImpl* LCocoaTreeViewImpl::Create(LWindow* window, std::int64_t controlId, const QRect& pixels) {
    auto* view = CreateInWindow<LCocoaTreeViewImpl>(window, controlId, pixels);
    // A manager is made only when the view was created.
    if (view) view->setManager(std::make_unique<LCocoaTreeViewManager>(view, window));
    return view;
}

void LCocoaTreeViewImpl::setDefaultSettingsAndFlags(LTreeFlags flags) {
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setStretchLastSection(true);
    setEditable((flags & kTreeFlagEditLabels) != 0);
    setHierarchical(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void LCocoaTreeViewImpl::mousePressEvent(QMouseEvent* event) {
    // A press ends editing in the window's other controls first.
    LLoseEditControlFocus(this);
    // Meta with the left button also counts, which in Qt on macOS is Control-click.
    const bool rightClick = event->button() == Qt::RightButton ||
                            (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier));
    // When the window handles the right click, the press is consumed and the outline view never
    // sees it, so the selection does not change.
    if (rightClick && LViewSendCommandWithKey(this, LCommandKey::kRightClick, llibWindow())) {
        event->accept();
        return;
    }
    LCocoaOutlineViewImpl::mousePressEvent(event);
}
