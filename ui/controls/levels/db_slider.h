// The dB slider (LDBEdit): a painted control on which the user sets a level
// in whole decibels. It shows a bar from the minimum to the value (green up
// to 0 dB, red above), a knob in the focus colour and the value as text
// ("-6dB"). A press or a drag sets the value from the pointer's place and
// sends the slider's command at every step; the wheel steps it by a tenth of
// half the range (at least 1 dB) and sends nothing.
//
// Value, minimum, maximum (whole dB, -127..127) and command (0: none) are
// kept with the view, so they live as long as it does; the control API
// (control_api_views.h) makes the slider for a paint-control view with an
// LDBEditDestroyer that owns it, and reads and sets them. A view narrower
// than the knob margins or an empty range still computes and paints: no
// division by zero, and rectangles that come out with a negative size are
// painted turned the right way round.
//
// Main thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

#include "ui/controls/painting/paint_control.h"
#include "ui/window/gui_color.h"
#include "ui/window/gui_font.h"

namespace LDBEditKey {
inline constexpr char kDestroyer[] = "_vd_dbEditDestroyer";
inline constexpr char kCommand[] = "_vd_dbEditCommand";
inline constexpr char kMinimum[] = "_vd_dbEditMinimum";
inline constexpr char kMaximum[] = "_vd_dbEditMaximum";
inline constexpr char kValue[] = "_vd_dbEditValue";
}  // namespace LDBEditKey

class LDBEdit : public LPaintControl {
public:
    LDBEdit() = default;
    ~LDBEdit() override = default;

    // The stored value, range and command of the view; 0 without a view.
    int Value() const;
    int Minimum() const;
    int Maximum() const;
    std::uint32_t Command() const;
    // Clamps to minimum..maximum, stores and redraws.
    void SetValue(int value);
    // Both cut to -127..127 and stored; the value is left as stored.
    void SetRange(int minimum, int maximum);
    void SetCommand(std::uint32_t command);

    // The label's font (its size is the label size).
    void SetLabelFont(const LGuiFont& font);
    const LGuiFont& LabelFont() const { return m_labelFont; }

    bool IsDragging() const { return m_dragging; }
    // Pixels from the left, as the last paint placed it.
    int KnobPosition() const { return m_knobPosition; }

    // The system's focus colour (the palette's highlight): 8-bit components in
    // the high bytes.
    static LRGBColor FocusColour(const QWidget* view);

    void OnMouseLeave() override;
    void OnMouseMove(int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnMouseWheel(int x, int y, int delta) override;
    void OnMouseHWheel(int x, int y, int delta) override;
    void Paint(LPaintContext& context) override;

private:
    // The measures of the drawing in pixels, for the current size and range.
    struct Geometry {
        int unit;       // frame unit
        int track;      // track length
        int barHeight;  // bar height
        float perDb;    // pixels per dB
        int zero;       // position of 0 dB
        int knobWidth;
    };
    Geometry Measure() const;
    bool Usable() const;
    void Wheel(int delta);
    void SetCursorShape(Qt::CursorShape shape);

    bool m_dragging = false;
    int m_knobPosition = 0;
    LGuiFont m_labelFont;
    float m_labelSize = 0;
};

// Owns a dB slider and deletes it with the view it hangs from (as the view's
// child).
class LDBEditDestroyer : public QObject {
public:
    LDBEditDestroyer(QObject* view, std::unique_ptr<LDBEdit> edit);
    ~LDBEditDestroyer() override;
    LDBEdit* dbEdit() const { return m_edit.get(); }
    void setDbEdit(std::unique_ptr<LDBEdit> edit);

private:
    std::unique_ptr<LDBEdit> m_edit;
};

// The dB slider kept with the view, or null.
LDBEdit* LDBEditOfView(const QObject* view);
