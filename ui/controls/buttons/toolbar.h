// LToolBar: a window's row of command buttons, built once from a static item
// table. Two forms: a QToolBar shown above the window's root view
// (LWindow::SetToolbarView; command 9500 toggles it), whose items are
// buttons, split or whole drop-down buttons and check items; or a bar of
// small painted square buttons (LSmallToolBarButton) laid out inside a
// control of the window. Both send an item's command to the owning window.
//
// Tooltips of commands that have a key in the window's key table read
// "text (shortcut)". The signature names of the items, joined with " ", are
// kept in the settings ("ToolBar"/<name>), so that the next start sees a
// changed item set. The owner sets the name and the identifier before
// creating the toolbar.
//
// Operations by command act on the first item with that command and do
// nothing when there is none. Main thread only.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/painting/paint_control.h"
#include "ui/window/gui_image.h"
#include "ui/window/menus.h"
#include "ui/window/window_geometry.h"

class LWindow;
class LToolBar;
class QButtonGroup;
struct LKeyToCommandMap;

// The kinds of an item table's rows.
namespace LToolBarKind {
inline constexpr std::uint8_t kNotInSignature = 2;
inline constexpr std::uint8_t kFlexibleSpace = 5;
inline constexpr std::uint8_t kSeparator = 6;
}  // namespace LToolBarKind

// Split drop-down (the arrow part sends the drop-down command), whole
// drop-down (any click sends it), selectable (the toolbar keeps one of them
// selected) and check item (highlighted while its button is on).
bool LToolBarKindIsSplit(std::uint8_t kind);
bool LToolBarKindIsWhole(std::uint8_t kind);
bool LToolBarKindIsSelectable(std::uint8_t kind);
bool LToolBarKindIsCheckItem(std::uint8_t kind);

// The darkened copy of a small button's icon: the colour controls with
// saturation 0.25, brightness -0.35 and contrast 0.25 on every pixel's
// straight (not premultiplied) colour, alpha kept. With components in 0..1
// and the luma weights 0.2125, 0.7154, 0.0721:
//   c1 = luma + 0.25 x (c - luma); c2 = c1 - 0.35; c3 = (c2 - 0.5) x 0.25 + 0.5
// each clamped to 0..1. The result is ARGB32 (not premultiplied).
QImage LDarkenToolbarImage(const QImage& image);

// A button of the bar. A check item paints the highlight colour behind its
// icon while it is on; only a selectable item changes its state by a click
// (the others by LToolBar::SelectItem).
class LCocoaToolbarButton : public QToolButton {
public:
    LCocoaToolbarButton(QWidget* parent, std::uint8_t kind);
    std::uint8_t Kind() const { return m_kind; }

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint8_t m_kind;
};

// A drop-down button of the bar: split (the arrow part right of the divider
// sends the drop-down command, the left part the command) or whole (any
// click sends the drop-down command). Draws its own arrow and divider.
class LCocoaDropDownButton : public LCocoaToolbarButton {
public:
    LCocoaDropDownButton(QWidget* parent, std::uint8_t kind);
    bool IsWholeType() const { return m_wholeType; }
    // Set by the last press: the arrow part was hit (always so for the whole type).
    bool ArrowClicked() const { return m_arrowClicked; }
    std::int32_t DropDownCommand() const { return m_dropDownCommand; }
    void SetDropDownCommand(std::int32_t command) { m_dropDownCommand = command; }
    // The x (points) where the arrow part of a split button begins.
    int ArrowPartLeft() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_wholeType;
    bool m_arrowClicked = false;
    std::int32_t m_dropDownCommand = -1;
};

// The Qt toolbar of the bar form.
class LCocoaToolbarImpl : public QToolBar {
public:
    LCocoaToolbarImpl(LToolBar* owner, const char* identifier);
    // The button of the first item with the command, or null.
    QToolButton* ButtonOf(std::int32_t command) const;

private:
    friend class LToolBar;
    struct Entry {
        std::size_t item;        // index into the toolbar's items
        QPointer<QWidget> view;  // the item's widget (button or spacer)
        QAction* action = nullptr;
    };
    std::vector<Entry> m_entries;
    QButtonGroup* m_selectable = nullptr;
};

// A small square button of the painted bar: the normal image inset by 3
// pixels; pressed (or marked down by a plain association on its view) a grey
// gradient, the darkened image and a 1-pixel frame. A release while pressed
// posts the command to the window.
class LSmallToolBarButton : public LPaintControl {
public:
    LSmallToolBarButton(const QImage& normal, const QImage& darkened);
    // A picture that draws itself at the button's size in pixels (sharp at
    // every scale) and greys itself while the button is disabled; the
    // images above are then made from it.
    explicit LSmallToolBarButton(const QIcon& picture);
    const QIcon& Picture() const { return m_picture; }
    bool IsPressed() const { return m_pressed; }
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnMouseLeave() override;
    void Paint(LPaintContext& context) override;

private:
    QIcon m_picture;
    QImage m_normal;
    QImage m_darkened;
    QIcon::Mode m_normalMode = QIcon::Normal;
    bool m_pressed = false;
};

// Fills the bar control behind the small buttons with a grey gradient.
class LCustomToolBarSmallIconsBackgroundPainter : public LPaintControl {
public:
    void Paint(LPaintContext& context) override;
};

class LToolBar {
public:
    // One row of a window's static item table.
    struct ToolBarItem {
        std::uint8_t kind = 0;
        std::int32_t command = 0;
        std::int32_t iconId = 0;
        const char* signatureName = "";
        const char* label = "";
        const char* tooltip = "";
        bool reserved = false;
        bool tooltipOwned = false;
    };

    LToolBar() = default;
    // The background painter goes first, then the Qt toolbar (hidden at
    // once, deleted by the event loop), the pop-up menu and the images, then
    // the small buttons with their views and the item copies.
    ~LToolBar();
    LToolBar(const LToolBar&) = delete;
    LToolBar& operator=(const LToolBar&) = delete;

    // The settings name of the signature and the toolbar's identifier (cut
    // to 259 bytes); set before creating.
    void SetName(const char* name);
    void SetIdentifier(const char* identifier);
    const char* Name() const { return m_name; }

    // The bar form: the items, the signature check, and the bar shown on the
    // window once it is open. false (nothing made) when count is 0, the
    // window is null or a toolbar was made already.
    bool Create(LWindow* window, const ToolBarItem* items, std::size_t count, const LKeyToCommandMap* keys,
                std::size_t keyCount);
    // As Create, then a flexible space and "Help".
    bool CreateWithHelp(LWindow* window, const ToolBarItem* items, std::size_t count, const LKeyToCommandMap* keys,
                        std::size_t keyCount);
    // As Create, then a flexible space, "Share" (a whole drop-down whose
    // drop-down command is 9303), the maker's products and "Help"; the share
    // menu becomes the pop-up menu.
    bool CreateMainToolbar(LWindow* window, const ToolBarItem* items, std::size_t count, const LKeyToCommandMap* keys,
                           std::size_t keyCount);
    // Appends copies of the rows, their tooltips with shortcuts.
    void AddItems(const ToolBarItem* items, std::size_t count, const LKeyToCommandMap* keys, std::size_t keyCount);
    // Builds the bar's buttons and shows it on the window; deferred (nothing
    // happens) while the window is not open. Create calls it.
    void CreateItems();

    // The small form inside the bar control barId of the window (a
    // paint-control view). false when the window or the bar is missing.
    bool CreateSmallIconBar(LWindow* window, std::int64_t barId, const ToolBarItem* items, std::size_t count,
                            const LKeyToCommandMap* keys, std::size_t keyCount);
    // Places the small buttons again, left to right, 6 pixels apart where a
    // row has command 0.
    void LayoutSmallIconBar();

    void ShowItem(std::int32_t command, bool shown);
    bool IsItemVisible(std::int32_t command) const;
    // Command 0 does nothing.
    void EnableItem(std::int32_t command, bool enabled);
    bool IsItemEnabled(std::int32_t command) const;
    void SelectItem(std::int32_t command, bool selected);
    bool IsItemSelected(std::int32_t command) const;
    void SetItemTooltip(std::int32_t command, const char* text);
    void SetItemLabel(std::int32_t command, const char* label);
    void SetDropDownCommand(std::int32_t command, std::int32_t dropDownCommand);
    // The item's rectangle in client pixels (left, top, right, bottom; top 0
    // is the toolbar's top edge); false with an empty rectangle when there is
    // no window or no such item.
    bool GetDropDownItemRect(std::int32_t command, LRectangle& rect) const;
    // Opens the pop-up menu under the item (the main window does so when
    // the share item's command arrives); false when there is no menu or item.
    bool ShowPopupMenuAtItem(std::int32_t command);

    // The signature of the items: their signature names, kind 2 left out,
    // joined with " ".
    std::string Signature() const;
    // The items (owned copies; an owned tooltip is the composed one).
    std::size_t ItemCount() const { return m_items.size(); }
    const ToolBarItem& Item(std::size_t index) const { return m_items[index]->row; }
    LCocoaToolbarImpl* Bar() const { return m_bar; }
    LPopupMenu& PopupMenu() { return m_popupMenu; }
    bool IsSmallBar() const { return m_smallBar; }
    // A small button by command, or null.
    LSmallToolBarButton* SmallButton(std::int32_t command) const;
    void SetBackgroundPainterWanted(bool wanted) { m_backgroundPainterWanted = wanted; }

    // The item click (button tag, arrow part): sends the command.
    void HandleItemClick(QToolButton* button);

private:
    struct OwnedItem {
        ToolBarItem row;
        std::string tooltip;  // the composed tooltip when row.tooltipOwned
        std::int32_t dropDownCommand = -1;
    };
    bool CreateCommon(LWindow* window, const ToolBarItem* items, std::size_t count, const LKeyToCommandMap* keys,
                      std::size_t keyCount);
    void CheckSignature();
    void ResetItems();
    QWidget* MakeItemView(std::size_t index);
    const LCocoaToolbarImpl::Entry* EntryOf(std::int32_t command) const;

    bool m_smallBar = false;
    std::int64_t m_barId = 801;
    std::vector<std::unique_ptr<LSmallToolBarButton>> m_smallButtons;
    bool m_backgroundPainterWanted = true;
    std::unique_ptr<LCustomToolBarSmallIconsBackgroundPainter> m_backgroundPainter;
    QPointer<LWindowAnchor> m_window;
    std::vector<std::unique_ptr<OwnedItem>> m_items;
    char m_name[260] = {};
    char m_identifier[260] = {};
    QPointer<LCocoaToolbarImpl> m_bar;
    LPopupMenu m_popupMenu;
    LGuiJPG m_shareImages[4];
    bool m_created = false;
    bool m_itemsMade = false;
};
