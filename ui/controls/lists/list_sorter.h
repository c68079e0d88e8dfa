// The order of a list view's rows: LNaturalCompare, the natural text order
// (runs of digits compare by their value), and LListViewSorter, the object a
// window keeps beside a list view to decide how its rows sort.
//
// LNaturalCompare is a total order: antisymmetric and transitive over any
// bytes, digit runs of any length compared by their full value, so it can
// drive std::sort. It runs on any thread; the sorter is main thread only.
//
// A list view's manager (list_view.h) keeps the attached sorter (not owned)
// and, when it sorts by a column, orders two rows by Compare of their texts
// in that column. Compare answers in the order the rows show (its sign
// reversed for a descending sort). A sorter that is destroyed while
// attached detaches itself first.
#pragma once

#include <QPointer>

#include <cstdint>

#include "ui/controls/lists/list_view.h"

class LWindow;

// Negative, 0 or positive as a sorts before, with or after b; null reads as
// "". Letters compare upper-cased (ASCII only); bytes of 0x80 and above sort
// before every ASCII byte; a run of digits compares by its value, and two
// equal runs that end both texts compare by length (more leading zeros is
// greater: "a01" after "a1", but "01x" equals "1x").
int LNaturalCompare(const char* a, const char* b);

class LListViewSorter : public LListViewSorterBase {
public:
    LListViewSorter() = default;
    ~LListViewSorter() override;
    LListViewSorter(const LListViewSorter&) = delete;
    LListViewSorter& operator=(const LListViewSorter&) = delete;

    // The natural order of the two cell texts, reversed when the manager sorts
    // descending.
    int Compare(const char* a, const char* b) override;

    // The list's manager gets this sorter; Prepare (a subclass reads the
    // data it sorts by there; a sort the user starts from the header does
    // not call it); then, unless the sort column is -1, the rows sort by
    // that column. Nothing for a missing list.
    void AttachAndSort(LWindow* window, std::int64_t listId);
    // The manager gets this sorter; nothing is sorted.
    void Attach(LWindow* window, std::int64_t listId);
    // Prepare, then the manager sorts again (nothing when not attached).
    void Sort();
    // Answered by the manager: -1 and true when not attached.
    int GetSortColumn() const;
    bool IsAscending() const;

    // The column AttachAndSort sorts by (0 after construction; -1: none).
    int InitialSortColumn() const { return m_sortColumn; }
    void SetInitialSortColumn(int column) { m_sortColumn = column; }
    // Two words for the owning window's use.
    std::uintptr_t UserData1() const { return m_userData1; }
    std::uintptr_t UserData2() const { return m_userData2; }
    void SetUserData(std::uintptr_t first, std::uintptr_t second) {
        m_userData1 = first;
        m_userData2 = second;
    }

protected:
    // The attached manager, null when none (or when its list view is gone).
    LCocoaListViewManager* Manager() const { return m_manager; }

private:
    bool AttachTo(LWindow* window, std::int64_t listId);

    QPointer<LCocoaListViewManager> m_manager;
    int m_sortColumn = 0;
    std::uintptr_t m_userData1 = 0;
    std::uintptr_t m_userData2 = 0;
};

// Installs the window's in-place label-edit handler (null removes it) on
// the list view's manager; nothing for a missing list.
void LListViewSetLabelEditHandler(LListViewLabelEditHandler* handler, LWindow* window, std::int64_t listId);
