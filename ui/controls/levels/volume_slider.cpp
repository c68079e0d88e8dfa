/*
 * Lays out a volume control: a minimum-volume icon, a horizontal slider and a maximum-volume icon
 * in one 17-pixel row. The parts exist only after InitializeControl; before then the getters
 * return 0 and the setters do nothing. Layout places the parts and runs again on every resize. A
 * value change made by the user sends the view's tag as a command. Quietly wraps each setter
 * called by the program so no command goes out. An event filter on the slider takes focus from the
 * text field on each press.
 */
#include "ui/controls/levels/volume_slider.h"

#include <QEvent>
#include <QPixmap>

#include "ui/window/gui_image.h"
#include "ui/window/view_commands.h"

namespace {

// Side of each icon square, and also the height of the row.
constexpr int kIconSide = 17;

// A label is returned even when the image fails to load, so the layout keeps a blank slot.
QLabel* MakeIcon(QWidget* parent, int resource) {
    auto* label = new QLabel(parent);
    LGuiCocoaImage image;
    char name[16];
    snprintf(name, sizeof name, "%d", resource);
    if (LLoadResourceImage(image, name) && !image.Image().isNull()) {
        // Scaled in device pixels: a picture made for a 2x screen stays sharp there.
        QPixmap pixmap = QPixmap::fromImage(image.Image());
        const double ratio = pixmap.devicePixelRatio();
        // Scaled in device pixels with the ratio kept: at ratio 2 the pixmap becomes 34 x 34 and
        // still shows as 17 x 17.
        pixmap = pixmap.scaled(QSize(kIconSide, kIconSide) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
        label->setPixmap(pixmap);
    }
    label->setAlignment(Qt::AlignCenter);
    label->show();
    return label;
}

}  // namespace

LCocoaVolumeSliderImpl::LCocoaVolumeSliderImpl(QWidget* parent, const QRect& rect)
    : QWidget(parent) {
    setGeometry(rect);
}

void LCocoaVolumeSliderImpl::InitializeControl(LWindow* window, int iconVolMin, int iconVolMax) {
    // A second call does nothing; the window and icons from the first call stay.
    if (m_slider) return;
    m_window = window;
    m_viewVolMin = MakeIcon(this, iconVolMin);
    m_viewVolMax = MakeIcon(this, iconVolMax);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(-48, 0);
    // With tracking on, valueChanged fires on every step of a drag, not only on release.
    m_slider->setTracking(true);
    m_slider->installEventFilter(this);
    m_slider->show();
    connect(m_slider, &QSlider::valueChanged, this, [this](int) {
        // The command number is the view's tag cut to 32 bits.
        if (!m_quiet) LViewSendCommand(m_window, std::uint32_t(LViewTag(this)));
    });
    Layout();
}

void LCocoaVolumeSliderImpl::Layout() {
    if (!m_slider) return;
    // A 200-wide control gives a 166-wide slider at x 17 and the maximum icon at x 183; below 34
    // the slider's width is 0.
    int w = width() - 2 * kIconSide;
    if (w < 0) w = 0;
    m_viewVolMin->setGeometry(0, 0, kIconSide, kIconSide);
    m_slider->setGeometry(kIconSide, 0, w, kIconSide);
    m_viewVolMax->setGeometry(w + kIconSide, 0, kIconSide, kIconSide);
}

void LCocoaVolumeSliderImpl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

bool LCocoaVolumeSliderImpl::eventFilter(QObject* watched, QEvent* event) {
    // The press is only observed: the base result lets it still reach the slider.
    if (watched == m_slider && (event->type() == QEvent::MouseButtonPress)) LLoseEditControlFocus(this);
    return QWidget::eventFilter(watched, event);
}

void LCocoaVolumeSliderImpl::SetID(std::int64_t id) {
    LSetViewTag(this, id);
}

void LCocoaVolumeSliderImpl::Quietly(void (QAbstractSlider::*set)(int), int level) {
    if (!m_slider) return;
    // setMinimum and setMaximum can pull the value into range and emit valueChanged, so they are
    // muted as well as setValue.
    m_quiet = true;
    (m_slider->*set)(level);
    m_quiet = false;
}

void LCocoaVolumeSliderImpl::SetLevel(int level) {
    Quietly(&QSlider::setValue, level);
}

int LCocoaVolumeSliderImpl::Level() const {
    return m_slider ? m_slider->value() : 0;
}

void LCocoaVolumeSliderImpl::SetMinLevel(int level) {
    Quietly(&QSlider::setMinimum, level);
}

int LCocoaVolumeSliderImpl::MinLevel() const {
    return m_slider ? m_slider->minimum() : 0;
}

void LCocoaVolumeSliderImpl::SetMaxLevel(int level) {
    Quietly(&QSlider::setMaximum, level);
}

int LCocoaVolumeSliderImpl::MaxLevel() const {
    return m_slider ? m_slider->maximum() : 0;
}

void LCocoaVolumeSliderImpl::SetEnabled(bool enabled) {
    setEnabled(enabled);
}
