// LStatusBar: the strip along the bottom of a window (control 800) with up
// to eight parts of text and an optional image, each with its own tooltip and
// the command a click on it sends, and room for one small embedded control
// (805) after a given number of parts.
//
// The bar is a painted control (LStatusBarPainter draws it and hears its
// mouse); the window's layout places control 800, the bar lays its parts out
// inside it. Part widths are pixels, counted from the left edge. Every
// operation does nothing until Create has made the bar's view, and an index
// outside the parts does nothing. Texts are UTF-8, cut at 259 bytes between
// characters. Main thread only.
#pragma once

#include <cstdint>

#include <QPointer>

#include "ui/controls/painting/paint_control.h"
#include "ui/window/gui_font.h"
#include "ui/window/gui_image.h"

class LStatusBar;

constexpr std::int64_t kStatusBarEmbeddedControlId = 805;

struct LStatusBarPart {
    char text[260] = {};
    char tooltip[260] = {};
    std::uint32_t width = 2000;  // pixels
    LGuiImage image;             // may be empty
    std::int32_t command = -1;   // sent by a click; -1: none
};

// The paint control of a status bar: draws it and hands its mouse to it.
class LStatusBarPainter : public LPaintControl {
public:
    explicit LStatusBarPainter(LStatusBar* owner)
        : m_owner(owner) {}

    void Paint(LPaintContext& context) override;
    void OnMouseMove(int x, int y) override;
    void OnMouseLeave() override;
    void OnLButtonUp(int x, int y) override;
    void OnSizeChanged() override;

    LGuiFont font;
    float fontSize = 0;

private:
    LStatusBar* m_owner;
};

class LStatusBar {
public:
    static constexpr int kMaxParts = 8;

    LStatusBar();
    LStatusBar(const LStatusBar&) = delete;
    LStatusBar& operator=(const LStatusBar&) = delete;

    // Makes paint control 800 in the window of the root view (or takes the
    // one there), binds the painter and its font, and starts with one part as
    // wide as the window. false when the view has no window.
    bool Create(QWidget* rootView);
    QWidget* View() const;
    LStatusBarPainter& Painter() { return m_painter; }

    // count (clamped to 0..8) parts whose right edges are given in pixels;
    // an edge of -1 takes what remains of the window's width. An edge left
    // of the one before gives an empty part.
    void SetParts(int count, const int* rightEdges);
    // Index 0..7: the text, and the part count rises to index + 1 when needed.
    void SetText(const char* text, int index);
    // Index 0..7: the part's tooltip.
    void SetPartTooltip(const char* text, int index);
    void SetPartImage(const LGuiImage& image, int index);
    void ClearPartImage(int index);
    void SetPartCommand(int index, int command);
    // The shared icon (SetIcon) becomes the part's image, with its command.
    void SetPartIcon(int index, int command);
    void SetIcon(const LGuiIcon& icon) { m_icon = icon; }

    // The embedded control (805) sits after this many parts; -1: none.
    void SetEmbeddedControlPartCount(int count);
    int EmbeddedControlPartCount() const { return m_embeddedParts; }
    void PlaceEmbeddedControl();
    // PlaceEmbeddedControl when the control sits after at least one part.
    void RelayoutEmbeddedControl();

    int PartCount() const { return m_partCount; }
    const LStatusBarPart& Part(int index) const { return m_parts[index]; }
    // The part under pixel x, -1 beyond the last one.
    int PartAt(int x) const;

private:
    friend class LStatusBarPainter;
    void Paint(LPaintContext& context);
    void OnMouseMove(int x);
    void OnMouseLeave();
    void OnClick(int x, int y);
    bool IsIndex(int index) const { return index >= 0 && index < kMaxParts; }
    bool IsPart(int index) const { return index >= 0 && index < m_partCount; }
    // The left edge of the part in pixels.
    int PartLeft(int index) const;
    QWidget* EmbeddedControl() const;
    void RemoveTooltip();

    LStatusBarPainter m_painter{this};
    QPointer<QWidget> m_rootView;
    LStatusBarPart m_parts[kMaxParts];
    int m_partCount = 1;
    int m_embeddedParts = -1;
    LGuiIcon m_icon;
    bool m_tooltipSet = false;
};
