/*
 * Keeps a vector of named icons for one list view and pushes it to that list's manager. Add
 * lower-cases the name. A known name returns its existing index with no publish; a new one is
 * appended and Publish rebuilds the icon vector, capped at kMaxPublished, for setIcons.
 */
#include "ui/controls/lists/list_icon_list.h"

#include <algorithm>

#include "ui/controls/lists/control_api_lists.h"
#include "ui/window/associated_data.h"
#include "ui/window/window.h"

namespace {

// Only A–Z change; other bytes, UTF-8 included, stay as they are, so "É" and "é" remain different
// keys. Null reads as "".
std::string AsciiLower(const char* text) {
    std::string lower(text ? text : "");
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

LListViewIconList::LListViewIconList(LWindow* window, std::int64_t controlId) {
    SetListView(window, controlId);
}

void LListViewIconList::SetListView(LWindow* window, std::int64_t controlId) {
    m_window = window ? window->Anchor() : nullptr;
    m_controlId = controlId;
}

int LListViewIconList::Add(const LGuiIcon& icon, const char* name) {
    if (icon.IsEmpty()) return -1;
    std::string key = AsciiLower(name);
    const auto found = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const Node& node) { return node.name == key; });
    // Add(a, "Folder") gives 0, and a later Add(b, "FOLDER") also gives 0; icon b is dropped and
    // nothing is republished.
    if (found != m_nodes.end()) return static_cast<int>(found - m_nodes.begin());
    m_nodes.push_back(Node{icon, std::move(key)});
    Publish();
    return Count() - 1;
}

void LListViewIconList::Publish() const {
    LWindow* window = m_window ? m_window->Window() : nullptr;
    LCocoaListViewManager* manager = window ? LGetListViewManager(window, m_controlId) : nullptr;
    if (!manager) return;
    std::vector<LGuiIcon> icons;
    // Icons past index 259 still get an index from Add but never reach the list view.
    const int count = std::min(Count(), kMaxPublished);
    icons.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        icons.push_back(m_nodes[static_cast<std::size_t>(i)].icon);
    manager->setIcons(icons);
}

const char* LListViewIconList::NameAt(int index) const {
    if (index < 0 || index >= Count()) return "";
    return m_nodes[static_cast<std::size_t>(index)].name.c_str();
}
