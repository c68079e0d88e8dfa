/*
 * Implements the row tree, the case-insensitive numeric text order and the multi-column list row.
 * A tree node owns its row model and its children through unique_ptrs, and its constructor and
 * destructor keep the row model's back pointer to the node in step. LCompareTextNumeric folds
 * case, byte by byte for pure ASCII and through QString case folding into UTF-32 otherwise, and
 * hands both texts to one template that compares digit runs by value.
 * LOutlineSortDescriptor::Compare uses that order when no comparator is set.
 * LCocoaListViewRowModel is its own delegate and keeps its cells as (column id, cell) pairs,
 * searched linearly.
 */
#include "ui/controls/lists/row_model.h"

#include <QString>

#include <algorithm>

LOutlineTreeNode::LOutlineTreeNode(std::unique_ptr<LCocoaOutlineViewRowModel> rowModel)
    : m_rowModel(std::move(rowModel)) {
    // A null row model is accepted; otherwise the model learns its node so that treeNode() leads
    // back here.
    if (m_rowModel) m_rowModel->setTreeNode(this);
}

LOutlineTreeNode::~LOutlineTreeNode() {
    // The pointer is cleared only while it still names this node, so a row model that was pointed
    // at another node keeps that link.
    if (m_rowModel && m_rowModel->treeNode() == this) m_rowModel->setTreeNode(nullptr);
}

int LOutlineTreeNode::indexInParent() const {
    if (!m_parent) return -1;
    // A linear scan of the parent's children, so the cost grows with the number of siblings; a
    // node its parent does not list also gives -1.
    for (std::size_t i = 0; i < m_parent->m_children.size(); ++i)
        if (m_parent->m_children[i].get() == this) return static_cast<int>(i);
    return -1;
}

LOutlineTreeNode* LOutlineTreeNode::insertChild(std::unique_ptr<LOutlineTreeNode> node, int index) {
    if (!node) return nullptr;
    node->m_parent = this;
    // The raw pointer is taken before the move, because node is empty afterwards.
    LOutlineTreeNode* added = node.get();
    // An index equal to the size appends too: with 3 children, an index of 3 or -1 appends, and an
    // index of 1 makes the node the second child.
    if (index < 0 || static_cast<std::size_t>(index) >= m_children.size())
        m_children.push_back(std::move(node));
    else
        m_children.insert(m_children.begin() + index, std::move(node));
    return added;
}

std::unique_ptr<LOutlineTreeNode> LOutlineTreeNode::takeChild(LOutlineTreeNode* node) {
    auto at = std::find_if(m_children.begin(), m_children.end(), [node](const auto& c) { return c.get() == node; });
    if (at == m_children.end()) return nullptr;
    std::unique_ptr<LOutlineTreeNode> taken = std::move(*at);
    m_children.erase(at);
    // The taken node becomes a root with its whole subtree still attached.
    taken->m_parent = nullptr;
    return taken;
}

void LOutlineTreeNode::clearChildren() {
    // Destroys every child together with its subtree and row models.
    m_children.clear();
}

void LOutlineTreeNode::sortChildren(const std::function<bool(LOutlineTreeNode*, LOutlineTreeNode*)>& less,
                                    bool recursive) {
    // stable_sort keeps rows that less finds equal in their order; less sees raw node pointers.
    std::stable_sort(m_children.begin(), m_children.end(),
                     [&less](const auto& a, const auto& b) { return less(a.get(), b.get()); });
    if (!recursive) return;
    for (auto& child : m_children)
        if (!child->isLeaf()) child->sortChildren(less, true);
}

bool LOutlineTreeNode::contains(const LOutlineTreeNode* node) const {
    // Walks up from node through its parents, so a node contains itself and a node of another tree
    // is never found.
    for (; node; node = node->m_parent)
        if (node == this) return true;
    return false;
}

namespace {

bool IsDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

// The numeric text order over two sequences of characters (already folded
// to one case).
template <typename Text> int CompareFolded(const Text& a, const Text& b) {
    // Separate indexes are needed because equal numbers can have digit runs of different lengths:
    // "a007" against "a7" ends with i = 4 and j = 2 and returns 0.
    std::size_t i = 0, j = 0;
    const std::size_t na = a.size(), nb = b.size();
    while (i < na && j < nb) {
        const char32_t ca = a[i], cb = b[j];
        if (IsDigit(ca) && IsDigit(cb)) {
            // Skip leading zeros, then the longer run is the larger number;
            // runs of one length compare digit by digit.
            std::size_t za = i, zb = j;
            while (za < na && a[za] == '0')
                ++za;
            while (zb < nb && b[zb] == '0')
                ++zb;
            std::size_t ea = za, eb = zb;
            while (ea < na && IsDigit(a[ea]))
                ++ea;
            while (eb < nb && IsDigit(b[eb]))
                ++eb;
            // "item2" against "item10": the letters match, then the runs "2" and "10" have lengths
            // 1 and 2, so the result is -1.
            if (ea - za != eb - zb) return ea - za < eb - zb ? -1 : 1;
            for (std::size_t k = 0; k < ea - za; ++k)
                if (a[za + k] != b[zb + k]) return a[za + k] < b[zb + k] ? -1 : 1;
            i = ea;
            j = eb;
            continue;
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text runs out first and all before matched, the shorter one sorts first.
    if (i < na) return 1;
    if (j < nb) return -1;
    return 0;
}

bool IsAscii(const std::string& text) {
    // The cast to unsigned char is what makes UTF-8 lead and continuation bytes (0x80 and up) fail
    // the test.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string AsciiLower(const std::string& text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::u32string Folded(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded().toStdU32String();
}

}  // namespace

int LCompareTextNumeric(const std::string& a, const std::string& b) {
    // The ASCII path skips the QString conversion; both texts must be ASCII for it.
    if (IsAscii(a) && IsAscii(b)) {
        const std::string la = AsciiLower(a), lb = AsciiLower(b);
        struct Bytes {
            const std::string& s;
            std::size_t size() const { return s.size(); }
            // Going through unsigned char gives char32_t values 0 to 127, the same as the code
            // points of the folded path.
            char32_t operator[](std::size_t k) const { return static_cast<unsigned char>(s[k]); }
        };
        return CompareFolded(Bytes{la}, Bytes{lb});
    }
    return CompareFolded(Folded(a), Folded(b));
}

int LOutlineSortDescriptor::Compare(LCocoaOutlineViewRowModel& a, LCocoaOutlineViewRowModel& b) const {
    // Descending order just negates the result, so rows that compare equal stay equal.
    int order = comparator ? comparator(a, b) : LCompareTextNumeric(a.getColumnText(key), b.getColumnText(key));
    return ascending ? order : -order;
}

LCocoaListViewRowModel::LCocoaListViewRowModel(std::size_t columnCount) {
    // Only reserves room; cells are still made on their first write.
    m_items.reserve(columnCount);
    // The row is its own delegate, so getColumnItem and getColumnText reach m_items.
    setDelegate(this);
}

LCocoaOutlineViewItemModel* LCocoaListViewRowModel::itemForColumn(const std::string& columnId) {
    for (auto& [id, item] : m_items)
        if (id == columnId) return item.get();
    return nullptr;
}

LCocoaOutlineViewItemModel& LCocoaListViewRowModel::MakeItem(const std::string& columnId) {
    // An existing cell is reused, so canShowImage is decided only when a cell is made.
    if (LCocoaOutlineViewItemModel* item = itemForColumn(columnId)) return *item;
    auto item = std::make_unique<LCocoaOutlineViewItemModel>();
    // The first cell made shows images whatever its column: setText for "B" and then for "A" gives
    // "B" the images.
    item->canShowImage = m_items.empty();
    m_items.emplace_back(columnId, std::move(item));
    return *m_items.back().second;
}

void LCocoaListViewRowModel::setText(const char* text, const std::string& columnId) {
    // A null text is stored as "".
    MakeItem(columnId).text = text ? text : "";
}

std::string LCocoaListViewRowModel::textForColumn(const std::string& columnId) {
    LCocoaOutlineViewItemModel* item = itemForColumn(columnId);
    // Reading never makes a cell, so a missing column gives "" without changing itemCount.
    return item ? item->text : std::string();
}

void LCocoaListViewRowModel::setImage(const QImage& image, const std::string& columnId) {
    MakeItem(columnId).image = image;
}

QImage LCocoaListViewRowModel::imageForColumn(const std::string& columnId) {
    LCocoaOutlineViewItemModel* item = itemForColumn(columnId);
    return item ? item->image : QImage();
}

void LCocoaListViewRowModel::setData(std::uint64_t data, const std::string& columnId) {
    MakeItem(columnId).data = data;
}

std::uint64_t LCocoaListViewRowModel::dataForColumn(const std::string& columnId) {
    LCocoaOutlineViewItemModel* item = itemForColumn(columnId);
    return item ? item->data : 0;
}
