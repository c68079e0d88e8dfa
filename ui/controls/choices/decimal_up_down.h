// LDecimalUpDown turns an up-down input (up_down.h) of a window into a
// bounded decimal field: it keeps the places, range and step and hands them
// to the control once bound; the value read back always lies within the
// range. LInitVolumeSlider sets up a volume slider with its icons and level
// range. Both are kept by a window beside its controls. Main thread only.
#pragma once

#include <QPointer>

#include <cstdint>

class LCocoaInputUpDownImpl;
class LWindow;
class LWindowAnchor;

class LDecimalUpDown {
public:
    // Places used when 0 is asked for.
    static constexpr int kDefaultPlaces = 3;

    // Keeps window and id; when the control is an up-down input it takes
    // the decimal format, places, range and step.
    void Bind(LWindow* window, std::uint32_t controlId);
    bool IsBound() const { return !m_view.isNull(); }

    // Kept, and passed on to a bound control. Places 0 means 3.
    void SetDecimalPlaces(int places);
    void SetMin(double minimum);
    void SetMax(double maximum);
    void SetStep(double step);
    // Shown by a bound control (nothing when unbound).
    void SetValue(double value);
    // The bound control's value within minimum..maximum; unbound: the
    // minimum.
    double GetValue() const;

    int DecimalPlaces() const { return m_places; }
    double Min() const { return m_minimum; }
    double Max() const { return m_maximum; }
    double Step() const { return m_step; }
    std::uint32_t ControlId() const { return m_controlId; }

private:
    std::uint8_t m_places = kDefaultPlaces;
    double m_minimum = 0;
    double m_maximum = 100;
    double m_step = 1;
    QPointer<LWindowAnchor> m_window;
    std::uint32_t m_controlId = 0;
    QPointer<LCocoaInputUpDownImpl> m_view;
};

// The level range (dB) a volume slider gets.
struct LVolumeSliderBinding {
    std::int8_t maxLevel = 0;
    std::int8_t minLevel = -48;
};

// When the control is a volume slider: its icons (image resources 366 and
// 367, minimum and maximum volume), then the binding's level range.
void LInitVolumeSlider(const LVolumeSliderBinding& binding, LWindow* window, std::uint32_t controlId);
