// LGuiFont: the window layer's font value, a Qt font with the program's
// underline and strike-through flags, and the functions that make one from a
// control, derive one from another and put one on a view.
//
// Sizes: the font's size is its Qt point size. The window layer keeps fonts
// in pixels (a control's point size x the backing scale of its screen); a
// font put on a view is divided by that scale again (LSetViewFont). Weights
// 100..900 are Qt's font weights. Tri-state flags of the derived fonts: 0
// keeps the base font's setting, 1 turns it off, 2 on.
//
// Main thread only (Qt fonts consult the application's font database).
#pragma once

#include <QFont>

class LWindow;
class QWidget;

enum LFontFlag : int {
    kLFontKeep = 0,
    kLFontOff = 1,
    kLFontOn = 2,
};

// The size of the system (label) font in points; 13 without a GUI application.
float LSystemFontSize();

class LGuiFont {
public:
    LGuiFont() = default;
    // Create(faceName, bold, italic, 0, size) with the two flags; valid.
    LGuiFont(int sizePixels, bool bold, bool underline, bool italic, const char* faceName, bool strikethrough);

    // A family name (empty or null: the system font, bold or the label font,
    // then italic when asked; the weight is ignored then) with bold and italic
    // and, when not 0, a weight of 100..900; the size in the window layer's
    // unit. Replaces the old font; valid afterwards.
    void Create(const char* family, bool bold, bool italic, int weight, float size);
    // The same font at |size|.
    void SetSize(float size);
    // The label font (bold system font when bold) of the system font size x
    // the view's backing scale, plus delta; underline as given.
    void CreateSystemFont(const QWidget* view, int delta, bool bold, bool underline);
    // Forgets the font; not valid afterwards.
    void Destroy();

    // A control's font in pixels with its underline and strike-through (the
    // label font at the system size when the view has none).
    static void FromControl(const QWidget* view, LGuiFont& out);
    // A font from the control's (or, without a control, the system font at
    // its size): tri-state bold, italic, underline and strike-through, the
    // base size x factor, the face name (empty: the system font).
    static void CreateDerived(LGuiFont& out, const QWidget* control, const char* faceName, int bold, int italic,
                              int underline, int strikethrough, float factor);
    // CreateDerived without a control, the factor multiplied by the view's
    // backing scale.
    static void CreateScaled(LGuiFont& out, const QWidget* view, const char* faceName, int bold, int italic,
                             int underline, int strikethrough, float factor);

    bool IsValid() const { return m_valid; }
    bool IsSystemFont() const { return m_systemFont; }
    bool Underline() const { return m_underline; }
    bool Strikethrough() const { return m_strikethrough; }
    void SetUnderline(bool on);
    void SetStrikethrough(bool on);
    bool IsBold() const;
    bool IsItalic() const;
    // The font's size (its point size); 0 when not valid.
    float Size() const;
    // The Qt font, underline and strike-out included.
    const QFont& Font() const { return m_font; }
    // The same font at size / scale (scale below 1 counts as 1): what a view
    // of that backing scale shows.
    QFont FontForScale(double scale) const;

private:
    QFont m_font;
    bool m_valid = false;
    bool m_systemFont = false;
    bool m_underline = false;
    bool m_strikethrough = false;
};

// Puts the font on a view (the document view of a scroll view) at its size /
// the view's scale, underline and strike-through included. Nothing for a null
// view or an invalid font.
void LSetViewFont(LWindow* window, QWidget* view, const LGuiFont& font);
