/*
 * Builds LGuiFont values on QFont and puts them on widgets. Create is where every font is made.
 * The constructor, CreateSystemFont, FromControl and CreateDerived set the underline and
 * strike-through members before calling it, because Create copies those members onto the QFont.
 * Sizes stay in the window layer's pixels until LSetViewFont divides them by a backing scale
 * through FontForScale. Without a GUI application the system font is a default QFont of size 13.
 */
#include "ui/window/gui_font.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QWidget>

#include "ui/window/scroll_view.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

namespace {

constexpr float kFallbackSystemFontSize = 13;

bool HaveGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QFont SystemFont() {
    return HaveGuiApplication() ? QGuiApplication::font() : QFont();
}

// A font with no point size but a pixel size reports the pixel count as points; with neither, it
// reports 13.
float PointSizeOf(const QFont& font) {
    if (font.pointSizeF() > 0) return static_cast<float>(font.pointSizeF());
    if (font.pixelSize() > 0) return static_cast<float>(font.pixelSize());
    return kFallbackSystemFontSize;
}

// A tri-state flag over the base font's setting.
bool Resolve(int flag, bool baseValid, bool baseSetting) {
    if (flag == kLFontKeep) return baseValid && baseSetting;
    return flag == kLFontOn;
}

}  // namespace

float LSystemFontSize() {
    return HaveGuiApplication() ? PointSizeOf(QGuiApplication::font()) : kFallbackSystemFontSize;
}

LGuiFont::LGuiFont(int sizePixels, bool bold, bool underline, bool italic, const char* faceName, bool strikethrough)
    : m_underline(underline),
      m_strikethrough(strikethrough) {
    Create(faceName, bold, italic, 0, static_cast<float>(sizePixels));
}

void LGuiFont::Create(const char* family, bool bold, bool italic, int weight, float size) {
    QFont font;
    if (family && *family) {
        m_systemFont = false;
        font = QFont(QString::fromUtf8(family));
        font.setBold(bold);
        // The weight applies only to a named family, is clamped to 1..1000 and then overrides
        // setBold.
        if (weight != 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    } else {
        m_systemFont = true;
        font = SystemFont();
        font.setBold(bold);
    }
    font.setItalic(italic);
    // A size of 0 means the system size; a negative one its absolute value.
    float points = std::fabs(size);
    // Example: size -12 gives 12 points; size 0 gives LSystemFontSize().
    font.setPointSizeF(points > 0 ? points : LSystemFontSize());
    font.setUnderline(m_underline);
    font.setStrikeOut(m_strikethrough);
    m_font = font;
    m_valid = true;
}

void LGuiFont::SetSize(float size) {
    float points = std::fabs(size);
    // A size of 0 leaves the font's size unchanged.
    if (points > 0) m_font.setPointSizeF(points);
}

void LGuiFont::CreateSystemFont(const QWidget* view, int delta, bool bold, bool underline) {
    m_underline = underline;
    // Example: delta 1, system size 13 and scale 2 give 27. The strike-through member keeps its
    // earlier value.
    float size = static_cast<float>(delta + LSystemFontSize() * LGetBackingScaleFactor(view));
    Create(nullptr, bold, false, 0, size);
}

void LGuiFont::Destroy() {
    m_font = QFont();
    m_valid = false;
    m_systemFont = false;
}

void LGuiFont::SetUnderline(bool on) {
    m_underline = on;
    m_font.setUnderline(on);
}

void LGuiFont::SetStrikethrough(bool on) {
    m_strikethrough = on;
    m_font.setStrikeOut(on);
}

bool LGuiFont::IsBold() const {
    return m_valid && m_font.bold();
}

bool LGuiFont::IsItalic() const {
    return m_valid && m_font.italic();
}

float LGuiFont::Size() const {
    return m_valid ? PointSizeOf(m_font) : 0;
}

QFont LGuiFont::FontForScale(double scale) const {
    QFont font = m_font;
    // Example: Size 26 on a scale-2 screen shows 13 points; a scale of 0.5 counts as 1 and leaves
    // 26.
    font.setPointSizeF(Size() / std::max(1.0, scale));
    return font;
}

void LGuiFont::FromControl(const QWidget* view, LGuiFont& out) {
    QFont font = view ? view->font() : SystemFont();
    double scale = LGetBackingScaleFactor(view);
    LGuiFont made;
    made.m_underline = font.underline();
    made.m_strikethrough = font.strikeOut();
    // The family name is cut to 259 bytes of UTF-8.
    QByteArray family = font.family().toUtf8().left(259);
    made.Create(family.constData(), font.bold(), font.italic(), 0,
                static_cast<float>(static_cast<int>(PointSizeOf(font) * scale)));
    out = made;
}

void LGuiFont::CreateDerived(LGuiFont& out, const QWidget* control, const char* faceName, int bold, int italic,
                             int underline, int strikethrough, float factor) {
    LGuiFont base;
    if (control) FromControl(control, base);
    LGuiFont made;
    made.m_underline = Resolve(underline, base.m_valid, base.m_underline);
    made.m_strikethrough = Resolve(strikethrough, base.m_valid, base.m_strikethrough);
    // Without a control the base is invalid, so the size is the system size times factor and every
    // kLFontKeep flag resolves to off.
    float size = (base.m_valid ? base.Size() : LSystemFontSize()) * factor;
    made.Create(faceName, Resolve(bold, base.m_valid, base.IsBold()), Resolve(italic, base.m_valid, base.IsItalic()), 0,
                size);
    out = made;
}

void LGuiFont::CreateScaled(LGuiFont& out, const QWidget* view, const char* faceName, int bold, int italic,
                            int underline, int strikethrough, float factor) {
    // Example: factor 1.2 on a scale-2 view passes 2.4, so a system size of 13 gives 31.2.
    CreateDerived(out, nullptr, faceName, bold, italic, underline, strikethrough,
                  static_cast<float>(LGetBackingScaleFactor(view) * factor));
}

void LSetViewFont(LWindow* window, QWidget* view, const LGuiFont& font) {
    if (!view || !font.IsValid()) return;
    QWidget* target = view;
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(view); scroll && scroll->DocumentView())
        target = scroll->DocumentView();
    // A given window's scale wins; otherwise the target view's own backing scale is used.
    double scale = window ? window->GetScaleFactor() : LGetBackingScaleFactor(target);
    target->setFont(font.FontForScale(scale));
    target->update();
}
