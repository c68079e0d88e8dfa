#include "ui/controls/lists/list_sorter.h"

#include <cstddef>
#include <cstring>

#include "ui/controls/lists/control_api_lists.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t DigitRun(const char* text) {
    std::size_t n = 0;
    while (IsDigit(text[n]))
        ++n;
    return n;
}

// A byte as the order sees it: ASCII letters upper-cased, and bytes of 0x80
// and above as negative numbers, so they come before every ASCII byte.
int OrderByte(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return static_cast<signed char>(c);
}

// Two digit runs by their full value, whatever their length: the longer one
// without its leading zeros is the larger, equal lengths compare digit by
// digit.
int CompareRunValues(const char* a, std::size_t na, const char* b, std::size_t nb) {
    while (na > 0 && *a == '0') {
        ++a;
        --na;
    }
    while (nb > 0 && *b == '0') {
        ++b;
        --nb;
    }
    if (na != nb) return na < nb ? -1 : 1;
    const int order = std::memcmp(a, b, na);
    return (order > 0) - (order < 0);
}

}  // namespace

int LNaturalCompare(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    while (*a) {
        if (!*b) return 1;
        if (*a == *b && !IsDigit(*a)) {
            ++a;
            ++b;
            continue;
        }
        const std::size_t na = IsDigit(*a) ? DigitRun(a) : 0;
        const std::size_t nb = IsDigit(*b) ? DigitRun(b) : 0;
        if (na == 0 || nb == 0) {
            const int c = OrderByte(*a), d = OrderByte(*b);
            if (c != d) return c < d ? -1 : 1;
            ++a;
            ++b;
            continue;
        }
        if (const int order = CompareRunValues(a, na, b, nb)) return order;
        a += na;
        b += nb;
        // Equal values: leading zeros decide only where both texts end here.
        if (!*a && !*b) return (na > nb) - (na < nb);
    }
    return *b ? -1 : 0;
}

// ---- LListViewSorter ----------------------------------------------------------------

LListViewSorter::~LListViewSorter() {
    // The manager must not keep sorting with a sorter that is gone.
    if (m_manager && m_manager->lvSorter() == this) m_manager->setLvSorter(nullptr);
}

bool LListViewSorter::AttachTo(LWindow* window, std::int64_t listId) {
    LCocoaListViewManager* manager = LGetListViewManager(window, listId);
    if (!manager) return false;
    if (m_manager && m_manager != manager && m_manager->lvSorter() == this) m_manager->setLvSorter(nullptr);
    m_manager = manager;
    manager->setLvSorter(this);
    return true;
}

void LListViewSorter::AttachAndSort(LWindow* window, std::int64_t listId) {
    if (!AttachTo(window, listId)) return;
    Prepare();
    if (m_sortColumn != -1 && m_manager) m_manager->sortRowsUsingColumn(m_sortColumn);
}

void LListViewSorter::Attach(LWindow* window, std::int64_t listId) {
    AttachTo(window, listId);
}

void LListViewSorter::Sort() {
    if (!m_manager) return;
    Prepare();
    if (m_manager) m_manager->sortRows();
}

int LListViewSorter::GetSortColumn() const {
    return m_manager ? m_manager->getSortColumn() : -1;
}

bool LListViewSorter::IsAscending() const {
    return m_manager ? m_manager->isSortAscending() : true;
}

int LListViewSorter::Compare(const char* a, const char* b) {
    const int order = LNaturalCompare(a, b);
    return IsAscending() ? order : -order;
}

void LListViewSetLabelEditHandler(LListViewLabelEditHandler* handler, LWindow* window, std::int64_t listId) {
    if (LCocoaListViewManager* manager = LGetListViewManager(window, listId)) manager->setEditHandler(handler);
}
