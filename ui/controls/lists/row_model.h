// The rows of the outline views (outline_view.h): a cell's content
// (LCocoaOutlineViewItemModel), one row (LCocoaOutlineViewRowModel) and the
// tree that holds them (LOutlineTreeNode), plus the sort descriptor that
// orders a tree by one column.
//
// A row model reaches its cells through a delegate, so a list row (one item
// per column) and a tree row (one item for every column) share the manager's
// code. A tree node owns its row model and its children; the row model
// knows its node (not owned). Texts are UTF-8.
//
// Main thread only, like the views that show them.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LOutlineTreeNode;

// One cell: its text, an optional image and a data word of the caller's.
struct LCocoaOutlineViewItemModel {
    bool canShowImage = false;
    std::string text;
    QImage image;
    std::uint64_t data = 0;
};

class LCocoaOutlineViewRowModel;

// What a row model asks of its cells' owner.
class LCocoaOutlineViewRowDelegate {
public:
    // The cell of the column, or null when the row has none.
    virtual LCocoaOutlineViewItemModel* itemForColumn(const std::string& columnId) = 0;
    // The text that sorting and finding read for the column ("" for none).
    virtual std::string textForColumn(const std::string& columnId) = 0;

protected:
    ~LCocoaOutlineViewRowDelegate() = default;
};

class LCocoaOutlineViewRowModel {
public:
    LCocoaOutlineViewRowModel() = default;
    virtual ~LCocoaOutlineViewRowModel() = default;
    LCocoaOutlineViewRowModel(const LCocoaOutlineViewRowModel&) = delete;
    LCocoaOutlineViewRowModel& operator=(const LCocoaOutlineViewRowModel&) = delete;

    LCocoaOutlineViewItemModel* getColumnItem(const std::string& columnId) {
        return m_delegate ? m_delegate->itemForColumn(columnId) : nullptr;
    }
    std::string getColumnText(const std::string& columnId) {
        return m_delegate ? m_delegate->textForColumn(columnId) : std::string();
    }

    bool canHaveChildRows = false;
    bool expanded = false;
    bool checkboxState = false;
    QColor textColor;
    QColor backgroundColor;

    LOutlineTreeNode* treeNode() const { return m_treeNode; }
    void setTreeNode(LOutlineTreeNode* node) { m_treeNode = node; }
    LCocoaOutlineViewRowDelegate* delegate() const { return m_delegate; }
    void setDelegate(LCocoaOutlineViewRowDelegate* delegate) { m_delegate = delegate; }

private:
    LOutlineTreeNode* m_treeNode = nullptr;
    LCocoaOutlineViewRowDelegate* m_delegate = nullptr;
};

// A node of the row tree. The root node's row model can have child rows;
// its children are the top-level rows.
class LOutlineTreeNode {
public:
    explicit LOutlineTreeNode(std::unique_ptr<LCocoaOutlineViewRowModel> rowModel);
    ~LOutlineTreeNode();
    LOutlineTreeNode(const LOutlineTreeNode&) = delete;
    LOutlineTreeNode& operator=(const LOutlineTreeNode&) = delete;

    LCocoaOutlineViewRowModel* rowModel() const { return m_rowModel.get(); }
    LOutlineTreeNode* parent() const { return m_parent; }
    bool isLeaf() const { return m_children.empty(); }
    std::size_t childCount() const { return m_children.size(); }
    LOutlineTreeNode* child(std::size_t index) const {
        return index < m_children.size() ? m_children[index].get() : nullptr;
    }
    // The node's index among its parent's children; -1 for the root.
    int indexInParent() const;

    // Takes the node; an index past the end (or negative) appends. Returns it.
    LOutlineTreeNode* insertChild(std::unique_ptr<LOutlineTreeNode> node, int index);
    // Hands the child back to the caller (null when it is not a child).
    std::unique_ptr<LOutlineTreeNode> takeChild(LOutlineTreeNode* node);
    void clearChildren();
    // Orders the children, and with recursive their children too; equal rows
    // keep their order.
    void sortChildren(const std::function<bool(LOutlineTreeNode*, LOutlineTreeNode*)>& less, bool recursive);
    // Whether node is this one or below it.
    bool contains(const LOutlineTreeNode* node) const;

private:
    std::unique_ptr<LCocoaOutlineViewRowModel> m_rowModel;
    LOutlineTreeNode* m_parent = nullptr;
    std::vector<std::unique_ptr<LOutlineTreeNode>> m_children;
};

// Case-insensitive text order in which a run of digits compares by its value
// ("item2" before "item10"); negative, 0 or positive like strcmp.
int LCompareTextNumeric(const std::string& a, const std::string& b);

// The order of a tree by one column: the column's key, the direction, and
// how two rows compare (null: LCompareTextNumeric of the column's texts).
struct LOutlineSortDescriptor {
    std::string key;
    bool ascending = true;
    std::function<int(LCocoaOutlineViewRowModel&, LCocoaOutlineViewRowModel&)> comparator;

    int Compare(LCocoaOutlineViewRowModel& a, LCocoaOutlineViewRowModel& b) const;
};

// A row of a multi-column list: one cell per column, made on the first write
// to that column; only the first cell made shows images.
class LCocoaListViewRowModel : public LCocoaOutlineViewRowModel, public LCocoaOutlineViewRowDelegate {
public:
    explicit LCocoaListViewRowModel(std::size_t columnCount = 0);

    void setText(const char* text, const std::string& columnId);
    std::string textForColumn(const std::string& columnId) override;
    void setImage(const QImage& image, const std::string& columnId);
    QImage imageForColumn(const std::string& columnId);
    void setData(std::uint64_t data, const std::string& columnId);
    std::uint64_t dataForColumn(const std::string& columnId);
    LCocoaOutlineViewItemModel* itemForColumn(const std::string& columnId) override;
    std::size_t itemCount() const { return m_items.size(); }

private:
    LCocoaOutlineViewItemModel& MakeItem(const std::string& columnId);

    std::vector<std::pair<std::string, std::unique_ptr<LCocoaOutlineViewItemModel>>> m_items;
};
