/*
 * Records one button mask per button for the setup wizard. Start resets the state; each Step
 * reading either records a new mask and waits, or, while waiting, finishes that button once the
 * readings are back at the baseline.
 */
#include "app/dialogs/controllers/controller_button_detection.h"

#include <algorithm>
#include <cstdio>

void LControllerButtonDetector::Start(std::uint64_t buttonCount, std::uint64_t baseline) {
    m_masks.assign(buttonCount, 0);
    m_baseline = baseline;
    m_recorded = 0;
    m_waiting = false;
}

bool LControllerButtonDetector::Step(std::uint64_t mask) {
    if (Done()) return false;
    if (m_waiting) {
        // While waiting, any reading other than the baseline is ignored, even a different
        // combination; the mask first recorded stands.
        if (mask != m_baseline) return false;
        ++m_recorded;
        m_waiting = false;
        return true;
    }
    const auto recordedEnd = m_masks.begin() + static_cast<std::ptrdiff_t>(m_recorded);
    // Only already-finished masks count as duplicates. Example, baseline 0, two buttons: 1 is
    // recorded, 0 finishes it, 1 again is ignored, and 2 becomes the second mask.
    if (mask == m_baseline || std::find(m_masks.begin(), recordedEnd, mask) != recordedEnd) return false;
    m_masks[m_recorded] = mask;
    m_waiting = true;
    return false;
}

std::string LControllerButtonDetector::Prompt() const {
    if (m_waiting) return "Please release all buttons / pedals";
    char text[96];
    std::snprintf(text, sizeof text, "Please press controller button / pedal: %llu of %llu",
                  static_cast<unsigned long long>(std::min<std::uint64_t>(m_recorded + 1, m_masks.size())),
                  static_cast<unsigned long long>(m_masks.size()));
    return text;
}
