// LListViewIconList: the icons a list view's rows show, kept by name. A
// window adds an icon under a name and gets back its index, the number its
// rows use as their image; a name seen before (in any ASCII case) gives its
// first index again. Every new icon republishes the whole list to the list
// view (window, control id) through its manager's setIcons, which replaces
// the list view's images, so row images and indexes always agree. Main
// thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/window/gui_image.h"

class LWindow;
class LWindowAnchor;

class LListViewIconList {
public:
    // At most this many icons reach the list view.
    static constexpr int kMaxPublished = 260;

    // The list view the icons go to; no window: they are only kept.
    explicit LListViewIconList(LWindow* window = nullptr, std::int64_t controlId = 0);
    void SetListView(LWindow* window, std::int64_t controlId);

    // The index of the name (compared ASCII lower-cased); a new name appends
    // the icon and republishes. -1 for an empty icon.
    int Add(const LGuiIcon& icon, const char* name);
    // Hands the first kMaxPublished icons to the list view's manager
    // (nothing when the window or the list view is gone).
    void Publish() const;

    int Count() const { return static_cast<int>(m_nodes.size()); }
    // The name as kept (lower-cased); "" out of range.
    const char* NameAt(int index) const;

private:
    struct Node {
        LGuiIcon icon;
        std::string name;
    };

    std::vector<Node> m_nodes;
    QPointer<LWindowAnchor> m_window;
    std::int64_t m_controlId = 0;
};
