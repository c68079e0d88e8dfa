// The button detection of the controller setup wizard: the user presses each
// button or pedal once and lets go, and each new combination of held buttons
// becomes the mask of the next button. A mask seen before (the same button
// pressed again) is not counted; a button counts once everything is
// released again (the mask is back at the baseline read on entry).
//
// Fed with the device's current mask every 100 ms by the wizard's detection
// page. Any thread, one owner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LControllerButtonDetector {
public:
    // Starts over for buttonCount buttons with the mask held now.
    void Start(std::uint64_t buttonCount, std::uint64_t baseline);
    // One reading of the held buttons; true when it finished a button.
    bool Step(std::uint64_t mask);

    // Every button has been recorded.
    bool Done() const { return m_recorded >= m_masks.size(); }
    std::uint64_t Recorded() const { return m_recorded; }
    bool WaitingForRelease() const { return m_waiting; }
    // One mask per button, 0 for those not recorded yet.
    const std::vector<std::uint64_t>& Masks() const { return m_masks; }
    // "Please release all buttons / pedals" or "Please press controller
    // button / pedal: n of count".
    std::string Prompt() const;

private:
    std::vector<std::uint64_t> m_masks;
    std::uint64_t m_baseline = 0;
    std::uint64_t m_recorded = 0;
    bool m_waiting = false;
};
