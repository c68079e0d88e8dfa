/*
 * Keeps the slider's value, range and command as associated data on its view, so every read goes
 * back to the view and gives 0 without one. Paint works out the geometry from the view's current
 * size and range each time, fills the bar, knob and label, and records where the knob landed.
 * OnMouseMove uses that recorded position to decide the hover cursor, and while dragging it turns
 * the pointer's x into a value and sends the command. LDBEditDestroyer owns the slider as a child
 * of the view, and LDBEditOfView finds it through the destroyer key.
 */
#include "ui/controls/levels/db_slider.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/controls/painting/gui_brush.h"
#include "ui/window/associated_data.h"
#include "ui/window/gui_image.h"

namespace {

constexpr int kLowestDb = -127;
constexpr int kHighestDb = 127;

int ClampDb(int value) {
    return std::clamp(value, kLowestDb, kHighestDb);
}

// Boxed associations hold 64 bits; a dB figure is kept as a signed byte.
int ReadDb(const QObject* view, const char* key) {
    // Only the low byte counts, read back as signed: a stored 0xFA reads as -6.
    return static_cast<std::int8_t>(LAssociatedData::GetData(view, key) & 0xFF);
}

void StoreDb(QObject* view, const char* key, int value) {
    // The value is clamped to -127..127 first and then kept as its byte pattern, so -6 goes in as
    // 250.
    LAssociatedData::SetData(static_cast<std::uint8_t>(static_cast<std::int8_t>(ClampDb(value))), view, key);
}

LGuiColorAlpha Opaque(int r, int g, int b) {
    return LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(r, g, b));
}

// A rectangle with a negative width or height is filled as its mirror, the
// way a standardised rectangle covers the same pixels.
void FillNormalised(LPaintContext& context, const LGuiColorAlpha& colour, int x, int y, int width, int height) {
    // Worked case: x = 10 and width = -4 become x = 6 and width = 4, the same four columns.
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    // A zero width or height leaves nothing to fill, so no brush is made.
    if (width == 0 || height == 0) return;
    LGuiBrush brush = LGuiBrush::Solid(colour);
    context.FillRect(&brush, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                     static_cast<float>(height));
}

// A cursor the program hid comes back before the slider sets its own.
void ShowHiddenCursor() {
    const QCursor* over = QGuiApplication::overrideCursor();
    // Only a blank override cursor counts as hidden; any other override is left alone.
    if (over && over->shape() == Qt::BlankCursor) LGuiCursor::RestoreArrow();
}

}  // namespace

// ---- stored state ------------------------------------------------------------------

int LDBEdit::Value() const {
    return View() ? ReadDb(View(), LDBEditKey::kValue) : 0;
}

int LDBEdit::Minimum() const {
    return View() ? ReadDb(View(), LDBEditKey::kMinimum) : 0;
}

int LDBEdit::Maximum() const {
    return View() ? ReadDb(View(), LDBEditKey::kMaximum) : 0;
}

std::uint32_t LDBEdit::Command() const {
    return View() ? static_cast<std::uint32_t>(LAssociatedData::GetData(View(), LDBEditKey::kCommand)) : 0;
}

void LDBEdit::SetValue(int value) {
    if (!View()) return;
    // max before min: a range set upside down keeps its minimum.
    StoreDb(View(), LDBEditKey::kValue, std::max(Minimum(), std::min(value, Maximum())));
    Redraw();
}

void LDBEdit::SetRange(int minimum, int maximum) {
    if (!View()) return;
    StoreDb(View(), LDBEditKey::kMinimum, minimum);
    StoreDb(View(), LDBEditKey::kMaximum, maximum);
    Redraw();
}

void LDBEdit::SetCommand(std::uint32_t command) {
    if (View()) LAssociatedData::SetData(command, View(), LDBEditKey::kCommand);
}

void LDBEdit::SetLabelFont(const LGuiFont& font) {
    m_labelFont = font;
    // The size is kept apart because Paint sets it back on the font before every label.
    m_labelSize = font.Size();
}

LRGBColor LDBEdit::FocusColour(const QWidget* view) {
    QColor focus = view ? view->palette().color(QPalette::Active, QPalette::Highlight) : QColor();
    // Without a view, or with a palette colour that is not valid, the result is a
    // default-constructed colour.
    if (!focus.isValid()) return {};
    QColor rgb = focus.toRgb();
    return LRGBColor::FromBytes(rgb.red(), rgb.green(), rgb.blue());
}

// ---- drawing ------------------------------------------------------------------------

bool LDBEdit::Usable() const {
    return View() && IsEnabled();
}

LDBEdit::Geometry LDBEdit::Measure() const {
    double s = ScaleFactor();
    double w = View() ? View()->width() : 0;
    double h = View() ? View()->height() : 0;
    Geometry g{};
    g.unit = static_cast<int>(2 * s);
    // Worked case at scale 2 with a view 110 points wide: unit 4 and track (110 - 10) * 2 = 200
    // pixels.
    g.track = static_cast<int>((w - 10) * s + 0.5);
    g.barHeight = static_cast<int>((h - 4) * s + 0.5);
    // An empty (or upside-down) range counts as one dB wide.
    int span = std::max(Maximum() - Minimum(), 1);
    // A range of -60..12 spans 72 dB, so perDb = 200 / 72 ≈ 2.78; a track shorter than the span
    // still gets 1 pixel per dB.
    g.perDb = std::max(1.0f, static_cast<float>(g.track) / static_cast<float>(span));
    // The 0 dB mark sits at -minimum * perDb, here 60 * 2.78 = 166 pixels after truncation.
    g.zero = static_cast<int>(-Minimum() * g.perDb);
    g.knobWidth = static_cast<int>(s * 8.0);
    return g;
}

void LDBEdit::Paint(LPaintContext& context) {
    if (!View()) return;
    const Geometry g = Measure();
    const int u = g.unit;
    const int v = Value();
    // Negative values give negative pixel offsets, which the branches below add to the zero
    // position.
    const int valuePx = static_cast<int>(v * g.perDb);
    const int z = g.zero;
    const int hp = g.barHeight;

    QRectF area = context.area.normalized();
    LGuiBrush back = LGuiBrush::Solid(Opaque(167, 174, 166));
    context.FillRect(&back, static_cast<float>(area.x()), static_cast<float>(area.y()),
                     static_cast<float>(area.width()), static_cast<float>(area.height()));

    int knob = u;
    // Above 0 dB the green part fills up to the zero mark and the red part starts there, value
    // pixels plus one unit wide; the knob goes to zero + valuePx.
    if (v > 0) {
        FillNormalised(context, Opaque(102, 153, 51), u, u, z, hp);
        FillNormalised(context, Opaque(153, 204, 102), 2 * u, 2 * u, z - 2 * u, hp - 2 * u);
        FillNormalised(context, Opaque(135, 10, 22), z, u, valuePx + u, hp);
        FillNormalised(context, Opaque(192, 0, 85), z + u, 2 * u, valuePx - 3 * u, hp - 2 * u);
        knob = z + valuePx;
    } else if (v > Minimum()) {
        FillNormalised(context, Opaque(102, 153, 51), u, u, valuePx + z, hp);
        FillNormalised(context, Opaque(153, 204, 102), 2 * u, 2 * u, valuePx + z - u, hp - 2 * u);
        knob = valuePx + z + u;
    }
    // The knob never goes past the end of the track, and OnMouseMove hit-tests against the stored
    // position.
    knob = std::min(knob, g.track);
    m_knobPosition = knob;

    LRGBColor focus = FocusColour(View());
    FillNormalised(context, LGuiColorAlpha::FromRGB(focus), knob, u, g.knobWidth, hp);
    LRGBColor inner = focus;
    // The knob's inner fill is the focus colour with its 16-bit blue raised by 8000, capped at
    // 65535.
    inner.blue = static_cast<std::uint16_t>(std::min(inner.blue + 8000, 65535));
    FillNormalised(context, LGuiColorAlpha::FromRGB(inner), knob + u, 2 * u, g.knobWidth - 2 * u, hp - 2 * u);

    char label[16];
    std::snprintf(label, sizeof label, "%ddB", ClampDb(v));
    // Sets the label size back each time, and keeps the context's current font in savedFont before
    // the label font replaces it.
    m_labelFont.SetSize(m_labelSize);
    context.savedFont = context.font;
    context.font = m_labelFont;
    // The label starts two characters' width plus one unit from the left, a quarter of the bar's
    // height down.
    context.DrawTextInRect(label, 0, 0, 0, 0, false, static_cast<float>(CharsToPixels(2) + u),
                           static_cast<float>(hp / 4), 2147483648.0f, 2147483648.0f);
}

// ---- mouse ---------------------------------------------------------------------------

void LDBEdit::SetCursorShape(Qt::CursorShape shape) {
    ShowHiddenCursor();
    SetCursor(shape);
}

void LDBEdit::OnMouseMove(int x, int /*y*/) {
    if (!Usable()) return;
    const Geometry g = Measure();
    if (!m_dragging) {
        // When not dragging, the cursor is an open hand only inside [knob, knob + knobWidth). A
        // knob position below 1 counts as no knob.
        if (m_knobPosition < 1 || m_knobPosition > x || x >= m_knobPosition + g.knobWidth) {
            LGuiCursor::RestoreArrow();
            SetCursor(Qt::ArrowCursor);
        } else {
            SetCursorShape(Qt::OpenHandCursor);
        }
        return;
    }
    double s = ScaleFactor();
    // The drag length; a view too narrow for one pixel of it maps every
    // point past the margin to the maximum rather than divide by zero.
    int length = std::max(static_cast<int>(s * (View()->width() - 4) + 0.5), 1);
    long long offset = static_cast<long long>(Maximum() - Minimum()) * (x - g.unit);
    long long steps = std::llround(static_cast<double>(offset) / length);
    // Any point at or left of the margin gives the minimum, and steps past the range stop at the
    // maximum.
    int value = steps < 1 ? Minimum() : static_cast<int>(std::min<long long>(steps + Minimum(), Maximum()));
    SetValue(ClampDb(value));
    Redraw();
    // The command goes out at every drag step, with 0 as its second argument, and only when one is
    // set.
    if (std::uint32_t command = Command()) SendCommand(command, 0);
    // The command may have taken the view away.
    if (View()) SetCursorShape(Qt::PointingHandCursor);
}

void LDBEdit::OnLButtonDown(int x, int y) {
    if (!Usable()) return;
    // A press starts the drag, captures the mouse and applies the value under the pointer at once,
    // so a plain click sets the value.
    m_dragging = true;
    CaptureMouse();
    OnMouseMove(x, y);
}

void LDBEdit::OnLButtonUp(int /*x*/, int /*y*/) {
    // The drag ends and the mouse is released even when the slider is no longer usable; only the
    // cursor change depends on it.
    m_dragging = false;
    if (Usable()) SetCursorShape(Qt::OpenHandCursor);
    ReleaseMouse();
}

void LDBEdit::OnMouseLeave() {
    // Leaving the view cancels any drag and puts the plain arrow back.
    m_dragging = false;
    LGuiCursor::RestoreArrow();
    SetCursor(Qt::ArrowCursor);
    ReleaseMouse();
}

void LDBEdit::Wheel(int delta) {
    if (!Usable()) return;
    // Worked case: a range of 72 dB gives (72 / 2) * 0.1 = 3.6, truncated to 3. The wheel delta is
    // clamped to ±3, so one event moves at most 3 dB whatever its size. A range of 10 gives 0.5,
    // which becomes the floor of 1.
    int step = std::max(static_cast<int>(((Maximum() - Minimum()) / 2) * 0.1), 1);
    SetValue(ClampDb(Value() + std::clamp(delta, -step, step)));
}

void LDBEdit::OnMouseWheel(int /*x*/, int /*y*/, int delta) {
    Wheel(delta);
}

void LDBEdit::OnMouseHWheel(int /*x*/, int /*y*/, int delta) {
    Wheel(delta);
}

// ---- ownership ------------------------------------------------------------------------

LDBEditDestroyer::LDBEditDestroyer(QObject* view, std::unique_ptr<LDBEdit> edit)
    : QObject(view),
      m_edit(std::move(edit)) {}

LDBEditDestroyer::~LDBEditDestroyer() = default;

void LDBEditDestroyer::setDbEdit(std::unique_ptr<LDBEdit> edit) {
    // Assigning to the unique_ptr deletes any slider held before.
    m_edit = std::move(edit);
}

LDBEdit* LDBEditOfView(const QObject* view) {
    // The dynamic_cast gives null when the key holds nothing or holds some other object.
    auto* destroyer = dynamic_cast<LDBEditDestroyer*>(LAssociatedData::GetDataDirect(view, LDBEditKey::kDestroyer));
    return destroyer ? destroyer->dbEdit() : nullptr;
}
