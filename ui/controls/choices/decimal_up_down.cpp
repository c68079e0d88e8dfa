/*
 * Implements LDecimalUpDown and LInitVolumeSlider, both finding their control by id under the
 * window's root view and checking its class by dynamic_cast. LDecimalUpDown stores places, range
 * and step whether or not it is bound, so setters called before Bind take effect when Bind copies
 * them to the control. After binding, each setter also forwards straight to the control. The view
 * is held through a QPointer, so a destroyed control reads as unbound.
 */
#include "ui/controls/choices/decimal_up_down.h"

#include <algorithm>

#include "ui/controls/choices/up_down.h"
#include "ui/controls/levels/volume_slider.h"
#include "ui/window/associated_data.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window.h"

namespace {

// The volume icons of the slider's two ends.
constexpr int kIconVolumeMin = 366;
constexpr int kIconVolumeMax = 367;

// Null when the window is null, the id is missing or the control is of another class.
template <typename Control> Control* FindControl(LWindow* window, std::uint32_t id) {
    return window ? dynamic_cast<Control*>(LGetControl(window->RootView(), id)) : nullptr;
}

}  // namespace

void LDecimalUpDown::Bind(LWindow* window, std::uint32_t controlId) {
    m_window = window ? window->Anchor() : nullptr;
    m_controlId = controlId;
    m_view = FindControl<LCocoaInputUpDownImpl>(window, controlId);
    if (!m_view) return;
    m_view->setFormatDouble(m_places);
    m_view->setMin(m_minimum);
    m_view->setMax(m_maximum);
    m_view->setStep(m_step);
}

void LDecimalUpDown::SetDecimalPlaces(int places) {
    // Zero or negative means the default of 3; larger values are capped to fit the byte field, so
    // 300 becomes 255.
    m_places = static_cast<std::uint8_t>(places <= 0 ? kDefaultPlaces : std::min(places, 255));
    if (m_view) m_view->setDecimalPlaces(m_places);
}

void LDecimalUpDown::SetMin(double minimum) {
    m_minimum = minimum;
    if (m_view) m_view->setMin(minimum);
}

void LDecimalUpDown::SetMax(double maximum) {
    m_maximum = maximum;
    if (m_view) m_view->setMax(maximum);
}

void LDecimalUpDown::SetStep(double step) {
    m_step = step;
    if (m_view) m_view->setStep(step);
}

void LDecimalUpDown::SetValue(double value) {
    if (!m_view) return;
    m_view->setValue(value);
    if (m_view) m_view->updateGeometry();
}

double LDecimalUpDown::GetValue() const {
    if (!m_view) return m_minimum;
    const double value = m_view->value();
    // Clamps the control's value to the kept range: with 0..100, -5 reads 0 and 120 reads 100.
    return value <= m_minimum ? m_minimum : std::min(value, m_maximum);
}

void LInitVolumeSlider(const LVolumeSliderBinding& binding, LWindow* window, std::uint32_t controlId) {
    auto* slider = FindControl<LCocoaVolumeSliderImpl>(window, controlId);
    if (!slider) return;
    slider->InitializeControl(window, kIconVolumeMin, kIconVolumeMax);
    slider->SetMinLevel(binding.minLevel);
    slider->SetMaxLevel(binding.maxLevel);
}
