// The two painted panels of the other-programs dialog: the scrolling list of
// programs (control 102), each entry with its full name, description and a
// button, and the "Featured Tasks" strip (control 103) of up to three tasks.
// Neither shows this program's own entry.
//
// A panel reports a user's choice to its listener: code 1 (the button, or a
// featured task) runs the program's action, code 2 (the rest of an entry)
// opens its web page. A secondary click on a button or task offers the
// pop-up menu "Launch..." (command 1001), after which the listener's pending
// choice is that entry's.
//
// Geometry is pixels; cw and ch are the window's character width and height.
// Main thread only.
#pragma once

#include <QRect>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/other_programs/other_programs_catalogue.h"
#include "ui/controls/painting/scroll_paint_control.h"
#include "ui/window/gui_image.h"

// What a click chose: the program and the task it was reached by (null for
// an entry's own button).
struct LSuiteChoice {
    const LSuiteProgram* program = nullptr;
    const LSuiteTask* task = nullptr;
    bool installed = false;
};

class LSuiteChoiceListener {
public:
    virtual ~LSuiteChoiceListener() = default;
    virtual void OnActivateItem(int code, const LSuiteChoice& choice) = 0;
    // The "Launch..." menu is about to show for the choice.
    virtual void OnLaunchMenu(const LSuiteChoice& choice) = 0;
};

inline constexpr std::uint32_t kLSuiteCommandLaunch = 1001;

struct LSuiteTaskItem {
    QRect rect;
    const LSuiteTask* task = nullptr;
    const LSuiteProgram* program = nullptr;
    bool installed = false;
    bool hot = false;
};

struct LSuiteProgramEntry {
    QRect rect;
    QRect button;
    const LSuiteProgram* program = nullptr;
    bool pressed = false;
    bool hot = false;
    bool buttonHot = false;
    bool installed = false;
    std::vector<LSuiteTaskItem> tasks;
};

// The scrolling list of programs.
class LSuiteProgramPanel : public LScrollHostedPaintControl {
public:
    explicit LSuiteProgramPanel(LSuiteChoiceListener* listener)
        : m_listener(listener) {}

    void Clear();
    // Adds the task under its program's entry, made (and put in order) when
    // the list has none.
    void Add(const LSuiteTask& task, const LSuiteProgram& program, bool installed);
    const std::vector<LSuiteProgramEntry>& Entries() const { return m_entries; }
    // Measures the content again and scrolls to the top.
    void Refresh();
    // Measures the content again, keeping the scroll position.
    void Measure();
    // The "Launch..." menu for the entry under the pointer (command 5011).
    void ShowLaunchMenuForHovered();

    void Content(LPaintContext* context, int* height, int* width, bool measuring) override;
    void OnMouseMove(int x, int y) override;
    void OnMouseLeave() override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnRButtonDown(int x, int y) override;

private:
    void ToContent(int& x, int& y) const;
    // The entry at the content point, or null (this program's own never).
    LSuiteProgramEntry* EntryAt(int x, int y);
    void SetHot(LSuiteProgramEntry* entry, bool onButton);
    void PaintButton(QPainter& painter, const LSuiteProgramEntry& entry, const QRect& rect) const;
    void ShowLaunchMenu(const LSuiteProgramEntry& entry);

    LSuiteChoiceListener* m_listener;
    std::vector<LSuiteProgramEntry> m_entries;
    LSuiteProgramEntry* m_pressed = nullptr;
    int m_measuredWidth = -1;
};

// The "Featured Tasks" strip: its items in pick order.
class LSuiteFeaturedTasksPanel : public LPaintControl {
public:
    explicit LSuiteFeaturedTasksPanel(LSuiteChoiceListener* listener)
        : m_listener(listener) {}

    void Clear();
    void Add(const LSuiteTask& task, const LSuiteProgram& program, bool installed);
    const std::vector<LSuiteTaskItem>& Items() const { return m_items; }

    void Paint(LPaintContext& context) override;
    void OnMouseMove(int x, int y) override;
    void OnMouseLeave() override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnRButtonDown(int x, int y) override;

private:
    LSuiteTaskItem* ItemAt(int x, int y);
    void SetHot(LSuiteTaskItem* item);

    LSuiteChoiceListener* m_listener;
    std::vector<LSuiteTaskItem> m_items;
    LSuiteTaskItem* m_pressed = nullptr;
};

// The maker's logo: a click sends its click command, the pointer resting on
// it for half a second its rest command; leaving it calls onLeave.
class LSuiteLogo : public LPaintControl {
public:
    LSuiteLogo(std::uint32_t clickCommand, std::uint32_t restCommand);
    ~LSuiteLogo() override;

    bool LoadImage(int resourceId);
    std::function<void()> onLeave;

    void Paint(LPaintContext& context) override;
    void OnMouseEnter() override;
    void OnMouseMove(int x, int y) override;
    void OnMouseLeave() override;
    void OnLButtonUp(int x, int y) override;

private:
    std::uint32_t m_clickCommand;
    std::uint32_t m_restCommand;
    LGuiImage m_image;
    QTimer m_rest;
};

// The tooltip of a program's button or featured task, and of the rest of
// its entry.
std::string LSuiteButtonToolTip(const LSuiteProgram& program, bool installed);
std::string LSuitePageToolTip(const LSuiteProgram& program);
