/*
 * Implements three passive widgets. The image view keeps the full-size pixmap and builds a shrunk
 * copy from it on every set and resize. The group box keeps its own enabled flag, shows it with an
 * opacity effect and paints an opaque background. The separator picks horizontal or vertical from
 * its current shape.
 */
#include "ui/controls/buttons/image_control.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

#include "ui/window/cocoa_string.h"
#include "ui/window/gui_font.h"
#include "ui/controls/control_utilities.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_geometry.h"

// ---- image control ---------------------------------------------------------------------

LCocoaImageControlImpl::LCocoaImageControlImpl(const QRect& rect, QWidget* parent)
    : QLabel(parent) {
    setGeometry(rect);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
}

void LCocoaImageControlImpl::SetImageWithResourceId(int id) {
    SetImage(LResourcePixmap(id));
}

void LCocoaImageControlImpl::SetImageWithResourceName(const char* name) {
    SetImage(LResourcePixmap(name));
}

void LCocoaImageControlImpl::SetImage(const QPixmap& image) {
    m_image = image;
    // A zero-sized control first takes the image's logical size, so the image shows unscaled.
    if (!image.isNull() && (width() == 0 || height() == 0)) resize(image.deviceIndependentSize().toSize());
    ShowScaled();
}

void LCocoaImageControlImpl::ShowScaled() {
    if (m_image.isNull()) {
        clear();
        return;
    }
    QSizeF natural = m_image.deviceIndependentSize();
    // An image that already fits is shown as it is and is never enlarged.
    if (natural.width() <= width() && natural.height() <= height()) {
        setPixmap(m_image);
        return;
    }
    // Scaled down proportionally, never up.
    double ratio = m_image.devicePixelRatio();
    // The fit is worked out in logical units and then turned into device pixels. Example: a 128 x
    // 128 pixel image at ratio 2 (64 x 64 logical) in a 32 x 48 control gives 32 x 32 logical, so
    // 64 x 64 pixels, drawn at 32 x 32.
    QSize fit = natural.scaled(size(), Qt::KeepAspectRatio).toSize() * ratio;
    QPixmap scaled = m_image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    setPixmap(scaled);
}

void LCocoaImageControlImpl::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Each resize rescales from the kept original, so shrinking and then growing loses no quality.
    ShowScaled();
}

void LCocoaImageControlImpl::mousePressEvent(QMouseEvent* event) {
    // LLoseEditControlFocus runs before the label's own handling.
    LLoseEditControlFocus(this);
    QLabel::mousePressEvent(event);
}

// ---- group box -------------------------------------------------------------------------

LCocoaGroupImpl::LCocoaGroupImpl(const QRect& rect, const QString& title, QWidget* parent)
    : QGroupBox(title, parent) {
    setGeometry(rect);
    QFont small = font();
    // Two points smaller than the system font.
    small.setPointSizeF(LSystemFontSize() - 2);
    setFont(small);
    LSetControlKind(this, LControlKind::kGroupBox);
}

void LCocoaGroupImpl::SetTitle(const char* text) {
    setTitle(LCStringToNSString(text));
}

void LCocoaGroupImpl::SetEnabled(bool enabled) {
    // A repeated value returns early, so no effect is created twice.
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    // Half opacity for the box and what it draws; the effect goes again
    // when enabled, so the box draws directly.
    if (enabled) {
        setGraphicsEffect(nullptr);
    } else {
        // setGraphicsEffect takes ownership and deletes any earlier effect; passing nullptr above
        // deletes the current one.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.5);
        setGraphicsEffect(effect);
    }
    update();
}

void LCocoaGroupImpl::paintEvent(QPaintEvent* event) {
    {
        // The painter lives in its own scope so it ends before QGroupBox opens its own painter on
        // this widget.
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
    }
    QGroupBox::paintEvent(event);
}

// ---- separator -------------------------------------------------------------------------

LCocoaSeparatorImpl::LCocoaSeparatorImpl(const QRect& rect, QWidget* parent)
    : QFrame(parent) {
    setFrameShadow(QFrame::Sunken);
    setGeometry(rect);
    // A square rect counts as horizontal (width >= height); resizeEvent applies the same rule
    // again.
    setFrameShape(rect.width() >= rect.height() ? QFrame::HLine : QFrame::VLine);
}

void LCocoaSeparatorImpl::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    setFrameShape(width() >= height() ? QFrame::HLine : QFrame::VLine);
}
