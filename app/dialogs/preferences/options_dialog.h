// LOptionsDialog: the frame shared by the program's small option dialogs
// (raw and wave encoder options, MP3 encoder options): a modal dialog with
// the page's controls on top, a separator, then the help button, "Restore
// Defaults", Cancel and OK along the bottom. A subclass builds and fills its
// page, restores its defaults and checks its values in CanOK; a refused OK
// leaves the dialog open with the focus and a bubble on the named control.
//
// Also LRefuseAtControl, the same refusal for pages that are not built on
// this frame (the e-mail settings page). Main thread only.
#pragma once

#include <cstdint>

#include "ui/window/dialog.h"

// The first item of the source-matching choices.
inline constexpr const char* kLMatchSource = "Match Source";

// The "Restore Defaults" button's id (and command).
inline constexpr std::uint32_t kCommandRestoreDefaults = LFourCharCode("rdef");

// Focuses the control and shows the text (and title, where given) in the
// window's bubble beside it; always false, so a can-OK returns it.
bool LRefuseAtControl(LWindow* window, std::int64_t id, const char* text, const char* title = nullptr);

// Enables or disables the control with the id (nothing for a missing one).
void LEnableControl(LWindow* window, std::int64_t id, bool enable);

class LOptionsDialog : public LDialog {
public:
    // Runs the dialog modally over the parent (may be null); true for OK.
    bool Run(LWindow* parent);

protected:
    // Client and page sizes in points; the help topic is opened by Help.
    LOptionsDialog(const char* title, int width, int height, int pageHeight, const char* helpTopic);

    // Makes the page's controls (points, from the top-left of the client
    // area); called once before the dialog shows.
    virtual void BuildPage() = 0;
    // Puts the values into the controls (when the dialog opens).
    virtual void LoadPage() = 0;
    virtual void RestoreDefaults() = 0;

    void OnCreate() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void OnHelp() override;

private:
    static void Build(LWindow* window, int, int, int);

    OpenGenData m_template{};
    int m_pageHeight;
    const char* m_helpTopic;
};
