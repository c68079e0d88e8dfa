// The tree view: the window layer's hierarchical one-column list.
// LCocoaTreeViewImpl is an outline view (outline_view.h) without a header;
// LCocoaTreeViewManager its manager, with the one column "TVCOLUMN". Items
// are addressed by their tree nodes; each holds one text, one image and one
// data word (LCocoaTreeViewRowModel).
//
// An item's image is an index into the manager's image list; -1 means no
// image, told apart from the first image (0). Adding and deleting items
// shows at once, keeping the selection. Edited labels go to the edit
// handler with the control id and the node; the manager never changes the
// item itself.
//
// Main thread only.
#pragma once

#include "ui/controls/lists/outline_view.h"

// Bit of LTreeFlags: the labels can be edited.
constexpr std::uint32_t kTreeFlagEditLabels = 8;
using LTreeFlags = std::uint32_t;

class LCocoaTreeViewRowModel : public LCocoaOutlineViewRowModel, public LCocoaOutlineViewRowDelegate {
public:
    LCocoaTreeViewRowModel();

    // Every column is the one item.
    LCocoaOutlineViewItemModel* itemForColumn(const std::string&) override { return &m_item; }
    std::string textForColumn(const std::string&) override { return m_item.text; }
    void setText(const char* text) { m_item.text = text ? text : ""; }
    const std::string& text() const { return m_item.text; }
    // The image and the index it has in the manager's list (-1: none).
    void setImage(const QImage& image, int index);
    int imageIndex() const { return m_imageIndex; }
    void setData(std::uint64_t data) { m_item.data = data; }
    std::uint64_t data() const { return m_item.data; }

private:
    LCocoaOutlineViewItemModel m_item;
    int m_imageIndex = -1;
};

// The window's partner for edited labels: (control id, node, new text).
class LTreeViewLabelEditHandler {
public:
    virtual void OnLabelEditEnded(std::int64_t controlId, LOutlineTreeNode* node, const char* text) = 0;

protected:
    ~LTreeViewLabelEditHandler() = default;
};

// The window's partner for rows dragged out of a tree; with none set, the
// tree's rows cannot be dragged.
class LTreeViewDragHandler {
protected:
    ~LTreeViewDragHandler() = default;
};

class LCocoaTreeViewImpl;

class LCocoaTreeViewManager : public LCocoaOutlineViewManager {
public:
    static constexpr char kColumnId[] = "TVCOLUMN";

    LCocoaTreeViewManager(LCocoaTreeViewImpl* view, LWindow* window);

    // A new item (not yet in the tree) with the text, the image of the index
    // (none when it is not in the image list) and the data word.
    std::unique_ptr<LCocoaTreeViewRowModel> createItem(const char* text, int imageIndex, std::uint64_t data);
    // Below parent (null: the top level), right after sibling; appended when
    // sibling is null, the last child or not a child of parent.
    LOutlineTreeNode* addItem(const char* text, LOutlineTreeNode* parent, LOutlineTreeNode* sibling, int imageIndex,
                              std::uint64_t data);
    LOutlineTreeNode* addItemFirst(const char* text, LOutlineTreeNode* parent, int imageIndex, std::uint64_t data);
    LOutlineTreeNode* addItemLast(const char* text, LOutlineTreeNode* parent, int imageIndex, std::uint64_t data) {
        return addItem(text, parent, nullptr, imageIndex, data);
    }

    void setText(const char* text, LOutlineTreeNode* node);
    // Copies the text cut to size - 1 bytes (at a character boundary); "" for none.
    void getText(char* buffer, std::size_t size, LOutlineTreeNode* node) const;
    void setImage(int imageIndex, LOutlineTreeNode* node);
    // The index of the item's image, -1 when it shows none.
    int imageForItem(LOutlineTreeNode* node) const;
    void setData(std::uint64_t data, LOutlineTreeNode* node);
    std::uint64_t dataForItem(LOutlineTreeNode* node) const;
    // Removes the item and its children; the view shows it at once.
    void deleteItem(LOutlineTreeNode* node);

    LOutlineTreeNode* getSelectedItem() const;
    void selectItem(LOutlineTreeNode* node);
    int getItemIndex(LOutlineTreeNode* node) const;
    LOutlineTreeNode* getItem(int row) const;
    LOutlineTreeNode* firstChildOfItem(LOutlineTreeNode* node) const;
    LOutlineTreeNode* nextSiblingOfItem(LOutlineTreeNode* node) const;
    LOutlineTreeNode* previousSiblingOfItem(LOutlineTreeNode* node) const;
    LOutlineTreeNode* getRoot() const;
    void expandTreeRoot();
    void expandItem(LOutlineTreeNode* node);

    LTreeViewLabelEditHandler* treeEditHandler() const { return m_editHandler; }
    void setTreeEditHandler(LTreeViewLabelEditHandler* handler) { m_editHandler = handler; }
    LTreeViewDragHandler* tvDragHandler() const { return m_dragHandler; }
    void setTvDragHandler(LTreeViewDragHandler* handler);

    bool isItemExpandable(const LOutlineTreeNode* node) const override;
    void handleEndEditing(LOutlineTreeNode* node, const std::string& columnId, const std::string& text) override;
    bool canDragNode(const LOutlineTreeNode* node) const override;

private:
    static LCocoaTreeViewRowModel* Row(LOutlineTreeNode* node);

    LTreeViewLabelEditHandler* m_editHandler = nullptr;
    LTreeViewDragHandler* m_dragHandler = nullptr;
};

class LCocoaTreeViewImpl : public LCocoaOutlineViewImpl {
public:
    LCocoaTreeViewImpl(QWidget* parent, LWindow* window);
    // Makes the scroll view with the control id in the window, the view and
    // its manager.
    static LCocoaTreeViewImpl* Create(LWindow* window, std::int64_t controlId, const QRect& pixels);

    LCocoaTreeViewManager* treeManager() const { return static_cast<LCocoaTreeViewManager*>(manager()); }
    void setDefaultSettingsAndFlags(LTreeFlags flags);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
