// The tab view of the window layer's controls: a row of tabs over a page
// area, addressed by tab index. The property sheet and the wizard build on
// it; the control API (control_api_views.h) makes and drives it by control id.
//
// A change of the selected tab sends two commands to the owning window: the
// selecting command just before the change and the selected command just
// after it (then the new page is redrawn). A command of -1 sends nothing and
// only updates the window's controls; both start as -1. The "before" command
// is sent for every change this view knows ahead of: SelectTab, a click on
// another tab, the tab row's arrow keys, Ctrl+Tab / Ctrl+Shift+Tab and
// Ctrl+PageUp / Ctrl+PageDown, and removing the selected tab. Each of those
// moves at most one tab per event; the wheel does not switch tabs.
//
// Pages: a tab added without a page gets an empty page of its own, deleted
// with its tab. A page handed in is taken out of its old parent; removing its
// tab hides it and leaves it a child of the tab view (deleted with the view),
// so a caller that keeps it may show it again elsewhere. Main thread only.
#pragma once

#include <QPointer>
#include <QTabWidget>

#include <cstdint>
#include <string>

class LWindow;
class LWindowAnchor;

class LCocoaTabViewImpl : public QTabWidget {
public:
    // No window (commands go nowhere), tag 0.
    explicit LCocoaTabViewImpl(QWidget* parent = nullptr);
    // rect in points within the parent; cid becomes the tag.
    LCocoaTabViewImpl(QWidget* parent, const QRect& rect, std::int64_t cid, LWindow* window);
    ~LCocoaTabViewImpl() override;

    // label: UTF-8; null gives a tab without a label.
    void AddTab(const char* label);
    void AddTab(const char* label, QWidget* page);
    // An index out of 0..count is clamped to it (appends past the end).
    void InsertTab(const char* label, int index);
    void InsertTab(const char* label, QWidget* page, int index);
    // Nothing for an index out of range.
    void RemoveTab(int index);
    // -1 when there are no tabs.
    int GetCurrentTab() const { return currentIndex(); }
    // Sends the two commands around the change; nothing for the current tab
    // or an index out of range.
    void SelectTab(int index);
    // "" for an index out of range.
    std::string GetTabLabel(int index) const;
    void SetTabLabel(int index, const char* label);
    int Count() const { return count(); }
    // Half of the height (points, truncated) that the tab row and the frame
    // take from the view: (frame height - page area height) / 2.
    int GetTabHeight() const;

    void SetSelectingCmd(std::int32_t command) { m_selectingCmd = command; }
    std::int32_t SelectingCmd() const { return m_selectingCmd; }
    void SetSelectedCmd(std::int32_t command) { m_selectedCmd = command; }
    std::int32_t SelectedCmd() const { return m_selectedCmd; }
    void SetTag(std::int64_t tag);
    std::int64_t Tag() const;
    LWindow* Window() const;

protected:
    // Whether a change to index may happen at all (the property sheet and
    // the wizard refuse while they are not up); asked by SelectTab, so by
    // every change this view knows ahead of. true here.
    virtual bool ShouldSelectTab(int /*index*/) { return true; }
    // Subclasses (property sheet, wizard) may extend these; they run in
    // this order around every change.
    virtual void WillSelectTab(int index);
    virtual void DidSelectTab(int index);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Init(LWindow* window);
    void SendToWindow(std::int32_t command);
    // After Qt changed the current index: the selected command when the
    // shown page is another one.
    void PageChanged(int index);
    // The enabled, visible tab step tabs from index, wrapping when asked;
    // -1 when none.
    int NextEnabledTab(int index, int step, bool wrap) const;
    // Handles a user's request to go to index; true when it was one.
    bool UserSelects(int index);

    QPointer<LWindowAnchor> m_window;
    std::int32_t m_selectingCmd = -1;
    std::int32_t m_selectedCmd = -1;
    QPointer<QWidget> m_lastPage;
    bool m_quiet = false;
};
