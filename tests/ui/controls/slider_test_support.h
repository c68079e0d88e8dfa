// Shared by the slider tests: the knob of a slider and a drag of it made
// through the native window, as the mouse would.
#pragma once

#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWindow>

#include <functional>

namespace vd::test {

inline QRect KnobRect(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.upsideDown = slider->invertedAppearance() != (slider->orientation() == Qt::Vertical);
    option.tickPosition = slider->tickPosition();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

// Presses the knob's centre, moves dx points right in steps (each step runs
// during), releases. Points are the native window's.
inline void DragKnob(QSlider* slider, int dx, int steps, const std::function<void()>& during = {}) {
    QWidget* top = slider->window();
    QWindow* native = top->windowHandle();
    QPoint start = slider->mapTo(top, KnobRect(slider).center());
    QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, start);
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(native, start + QPoint(dx * i / steps, 0));
        if (during) during();
    }
    QTest::mouseRelease(native, Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0));
}

}  // namespace vd::test
