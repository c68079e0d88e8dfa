// The order of a list view's rows: LNaturalCompare, the natural text order
// (runs of digits compare by their value), and LListViewSorter, the object a
// window keeps beside a list view to decide how its rows sort.
//
// LNaturalCompare is a total order: antisymmetric and transitive over any
// bytes, digit runs of any length compared by their full value, so it can
// drive std::sort. It runs on any thread; the sorter is main thread only.
//
// A list view's manager hosts the sorter through LListViewSorterHost: it
// keeps the attached sorter (not owned) and, when it sorts by a column,
// orders two rows by Compare of their texts in that column. Compare already
// answers in the order the rows show (its sign reversed for a descending
// sort), so the host must not reverse it again. A sorter that is destroyed
// while attached detaches itself first.
#pragma once

#include <QPointer>

#include <cstdint>

class LCocoaOutlineViewManager;
class LListViewSorter;
class LWindow;

// Negative, 0 or positive as a sorts before, with or after b; null reads as
// "". Letters compare upper-cased (ASCII only); bytes of 0x80 and above sort
// before every ASCII byte; a run of digits compares by its value, and two
// equal runs that end both texts compare by length (more leading zeros is
// greater: "a01" after "a1", but "01x" equals "1x").
int LNaturalCompare(const char* a, const char* b);

// What a list view's manager offers its sorter. Columns are numbered from 0
// in the list view's column order.
class LListViewSorterHost {
public:
    // Keeps the sorter (null: none); the host sorts with it from now on.
    virtual void setLvSorter(LListViewSorter* sorter) = 0;
    virtual LListViewSorter* lvSorter() const = 0;
    // Sorts the rows by the column, ascending, and keeps that as the sort.
    virtual void sortRowsUsingColumn(int column) = 0;
    // Sorts the rows again by the kept column and direction.
    virtual void sortRowsAgain() = 0;
    // The kept sort column (-1 when the rows are not sorted) and direction.
    virtual int sortColumn() const = 0;
    virtual bool isSortAscending() const = 0;

protected:
    ~LListViewSorterHost() = default;
};

// The host of the list view control (window, list id): the manager of the
// control's list view when it hosts sorters; null otherwise.
LListViewSorterHost* LListViewFindSorterHost(LWindow* window, std::int64_t listId);

class LListViewSorter {
public:
    LListViewSorter() = default;
    virtual ~LListViewSorter();
    LListViewSorter(const LListViewSorter&) = delete;
    LListViewSorter& operator=(const LListViewSorter&) = delete;

    // The natural order of the two cell texts, reversed when the host sorts
    // descending.
    virtual int Compare(const char* a, const char* b);
    // Called before every sort; a subclass reads the data it sorts by.
    virtual void Prepare() {}

    // The list's host gets this sorter; Prepare; then, unless the sort
    // column is -1, the rows sort by that column. Nothing for a missing list.
    void AttachAndSort(LWindow* window, std::int64_t listId);
    // The host gets this sorter; nothing is sorted.
    void Attach(LWindow* window, std::int64_t listId);
    // Prepare, then the host sorts again (nothing when not attached).
    void Sort();
    // Answered by the host: -1 and true when not attached.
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
    // The attached host, null when none (or when its list view is gone).
    LListViewSorterHost* Host() const;

private:
    bool AttachTo(LWindow* window, std::int64_t listId);

    QPointer<LCocoaOutlineViewManager> m_manager;
    int m_sortColumn = 0;
    std::uintptr_t m_userData1 = 0;
    std::uintptr_t m_userData2 = 0;
};
