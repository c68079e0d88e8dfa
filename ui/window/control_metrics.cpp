/*
 * Places, sizes and measures controls in pixels. Each call finds its control by id among the
 * window's root view subviews and converts between pixels and points with the window's scale
 * factor. Text measuring uses Qt font metrics for widths and QTextLayout for wrapped heights, all
 * through LWrappedTextHeight's line-plus-gap rule. Read-back texts are copied into fixed UTF-8
 * buffers. No state is kept between calls.
 */
#include "ui/window/control_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QAbstractButton>
#include <QCommandLinkButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTextLayout>

#include "foundation/formatter.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_font.h"
#include "ui/window/window.h"

namespace {

// A null window gives a null control, so each caller's missing-control path also covers a missing
// window.
QWidget* Control(LWindow* window, std::int64_t id) {
    return window ? LGetControl(window->RootView(), id) : nullptr;
}

// Falls back to 1.0 when there is no window.
double Scale(LWindow* window) {
    return window ? window->GetScaleFactor() : 1.0;
}

// Rounds halves away from zero: 301 pixels at scale 2 is 150.5 points, which becomes 151.
int Round(double value) {
    return static_cast<int>(std::lround(value));
}

// LGetTextWidth and LGetTextHeight measure in this font, resized to the system font size.
QFont LabelFont() {
    QFont font = LGuiFont(0, false, false, false, nullptr, false).Font();
    font.setPointSizeF(LSystemFontSize());
    return font;
}

// The text a control shows: a button's title, a label's text, an input's
// string; false for a control without text.
bool ControlText(const QWidget* control, QString& text) {
    // Push and command-link buttons are QAbstractButtons, so they take this first branch.
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
        text = button->text();
    } else if (auto* label = qobject_cast<const QLabel*>(control)) {
        text = label->text();
    } else if (auto* line = qobject_cast<const QLineEdit*>(control)) {
        text = line->text();
    } else if (auto* edit = qobject_cast<const QTextEdit*>(control)) {
        text = edit->toPlainText();
    } else if (auto* plain = qobject_cast<const QPlainTextEdit*>(control)) {
        text = plain->toPlainText();
    } else {
        return false;
    }
    // An empty text also counts as no text, so the width and height getters answer 0 for it.
    return !text.isEmpty();
}

// Into a 260-byte buffer, cut between whole characters.
void CopyText(char* buffer, const QString& text) {
    if (!buffer) return;
    QByteArray utf8 = text.toUtf8();
    // One byte is kept for the terminator.
    qsizetype length = std::min<qsizetype>(utf8.size(), kLTextBufferSize - 1);
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut never splits a character. If
    // a 3-byte character starts at byte 258, the cut at 259 moves to 258. A text that fits whole
    // is not trimmed.
    while (length > 0 && length < utf8.size() && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(buffer, utf8.constData(), static_cast<std::size_t>(length));
    // An empty or missing text leaves just the terminator, which reads as "".
    buffer[length] = 0;
}

}  // namespace

// ---- geometry -------------------------------------------------------------------

void LSetControlPosition(LWindow* window, std::int64_t id, int x, int y) {
    QWidget* control = Control(window, id);
    if (!control) return;
    double scale = Scale(window);
    // Pixels become points: x 301 at scale 2 moves to 151.
    control->move(Round(x / scale), Round(y / scale));
    control->update();
}

void LGetControlRect(LWindow* window, std::int64_t id, int& x, int& y, int& width, int& height) {
    // The outputs are zeroed first so that a missing control answers all zeros.
    x = y = width = height = 0;
    QWidget* control = Control(window, id);
    if (!control) return;
    double scale = Scale(window);
    // Mapping to the root view gives the position relative to the root even for a control nested
    // in a container.
    QPointF topLeft = control->mapTo(window->RootView(), QPointF(0, 0));
    // Adding 0.5 and then truncating rounds the origin, while the size below is only truncated. A
    // width of 101 points at scale 1.5 is 151.5, which truncates to 151.
    x = static_cast<int>(topLeft.x() * scale + 0.5);
    y = static_cast<int>(topLeft.y() * scale + 0.5);
    width = static_cast<int>(control->width() * scale);
    height = static_cast<int>(control->height() * scale);
}

void LSetControlHeight(LWindow* window, std::int64_t id, int height) {
    QWidget* control = Control(window, id);
    if (!control) return;
    // Only the height changes; the control keeps its current width.
    control->resize(control->width(), Round(height / Scale(window)));
    control->update();
}

void LSetControlWidth(LWindow* window, std::int64_t id, int width) {
    QWidget* control = Control(window, id);
    if (!control) return;
    control->resize(Round(width / Scale(window)), control->height());
    control->update();
}

// ---- text measuring ---------------------------------------------------------------

int LWrappedTextHeight(const QFont& font, const QString& text, double widthPixels, double scale) {
    if (text.isEmpty()) return 0;
    // A scale below 1 measures as 1.
    scale = std::max(1.0, scale);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The pixel width becomes a line width in points, clamped at 0.
    const double lineWidth = std::max(0.0, widthPixels / scale);
    int lines = 0;
    layout.beginLayout();
    // Each createLine takes the next stretch of text until none is left, and setting its width
    // wraps it. Only the number of lines is kept.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        ++lines;
    }
    layout.endLayout();
    if (lines == 0) return 0;
    // A font set by pixel size has no point size, so its metrics line height stands in.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontMetricsF(font).height();
    // For 2 lines at 13 pt and scale 2, the gap is floor(13 / 3) = 4. That gives 2 × 13 + 3 × 4 =
    // 38, times 2 = 76 pixels.
    return static_cast<int>(std::ceil(scale * (lines * points + (lines + 1) * std::floor(points / 3))));
}

int LGetTextWidth(LWindow* window, const char* text) {
    if (!window) return 0;
    double width = QFontMetricsF(LabelFont()).horizontalAdvance(LCStringToNSString(text));
    // Rounded up after scaling so the measure is never narrower than the text.
    return static_cast<int>(std::ceil(width * Scale(window)));
}

int LGetTextHeight(LWindow* window, const char* text, int width) {
    if (!window) return 0;
    return LWrappedTextHeight(LabelFont(), LCStringToNSString(text), width, Scale(window));
}

int LGetTextHeightForControl(LWindow* window, std::int64_t id, const char* text, int width) {
    QWidget* control = Control(window, id);
    if (!control) return 0;
    // The given text is measured in the control's font, not the control's own text.
    return LWrappedTextHeight(control->font(), LCStringToNSString(text), width, Scale(window));
}

int LGetControlTextWidth(LWindow* window, std::int64_t id) {
    QWidget* control = Control(window, id);
    QString text;
    if (!control || !ControlText(control, text)) return 0;
    double width = QFontMetricsF(control->font()).horizontalAdvance(text);
    return static_cast<int>(std::ceil(width * Scale(window)));
}

int LGetControlTextHeight(LWindow* window, std::int64_t id, int width) {
    QWidget* control = Control(window, id);
    QString text;
    if (!control || !ControlText(control, text)) return 0;
    return LWrappedTextHeight(control->font(), text, width, Scale(window));
}

int LGetPushButtonWidth(LWindow* window, const char* text) {
    if (!window) return 0;
    // A temporary, never-shown button takes the root view's font so that its size hint matches the
    // window's buttons. The hint width is scaled and then truncated.
    QPushButton button(LCStringToNSString(text));
    if (QWidget* root = window->RootView()) button.setFont(root->font());
    return static_cast<int>(std::round(button.sizeHint().width()) * Scale(window));
}

void LGetCommandLinkButtonSize(LWindow* window, std::int64_t id, int& width, int& height) {
    width = height = 0;
    // qobject_cast of a missing control gives null, so a missing control and one of another kind
    // both answer 0, 0.
    auto* button = qobject_cast<QCommandLinkButton*>(Control(window, id));
    if (!button) return;
    QSize size = button->sizeHint();
    double scale = Scale(window);
    width = static_cast<int>(size.width() * scale);
    height = static_cast<int>(size.height() * scale);
}

void LGetButtonText(LWindow* window, std::int64_t id, char* buffer) {
    auto* button = qobject_cast<QAbstractButton*>(Control(window, id));
    // A control that is not a button writes "".
    CopyText(buffer, button ? button->text() : QString());
}

void LGetStaticText(LWindow* window, std::int64_t id, char* buffer) {
    auto* label = qobject_cast<QLabel*>(Control(window, id));
    CopyText(buffer, label ? label->text() : QString());
}
