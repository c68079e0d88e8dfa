/*
 * Implements the shared frame for small option dialogs and two helpers for refusing OK and
 * enabling controls. The constructor fills a template whose builder is the static Build. Build
 * asks the subclass for its page and adds the separator and standard buttons at placeholder
 * positions. OnCreate lays the buttons out at the scaled window size, then calls LoadPage.
 * "Restore Defaults" hides any bubble and calls RestoreDefaults, then passes the command on.
 */
#include "app/dialogs/preferences/options_dialog.h"

#include <cmath>
#include <cstdio>

#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/window/cocoa_window.h"

namespace {

constexpr std::int64_t kSeparatorId = 90;

}  // namespace

bool LRefuseAtControl(LWindow* window, std::int64_t id, const char* text, const char* title) {
    // Focus is moved first so the bubble appears beside the control being refused.
    LSetFocus(window, id);
    window->ShowBubbleTip(window->GetBubbleTip(), id, text, 2, title);
    return false;
}

void LEnableControl(LWindow* window, std::int64_t id, bool enable) {
    // A null window does nothing.
    if (window) LEnableView(LGetControl(window->RootView(), id), enable);
}

LOptionsDialog::LOptionsDialog(const char* title, int width, int height, int pageHeight, const char* helpTopic)
    : m_pageHeight(pageHeight),
      m_helpTopic(helpTopic) {
    m_template.width = width;
    m_template.height = height;
    // snprintf cuts a long title to the template's buffer and keeps it terminated.
    std::snprintf(m_template.title, sizeof m_template.title, "%s", title);
    m_template.closeBox = true;
    m_template.builder = &LOptionsDialog::Build;
}

void LOptionsDialog::Build(LWindow* window, int, int, int) {
    // The cast holds because this builder is set only in LOptionsDialog's own template.
    auto* self = static_cast<LOptionsDialog*>(window);
    self->BuildPage();
    // The separator sits 8 points under the page, leaving 20 points of margin on each side.
    LCreateSeparator(self, kSeparatorId, 20, self->m_pageHeight + 8, self->m_template.width - 40);
    LCreatePushButtonDefaultRect(self, kCommandRestoreDefaults, "Restore Defaults");
    // Buttons are made at 0, 0 and only take their places in OnCreate's layout.
    LCreateOKButton(self, 0, 0, 100);
    LCreateCancelButton(self, 0, 0, 100);
    LCreateHelpButton(self, 0, 0);
}

bool LOptionsDialog::Run(LWindow* parent) {
    if (!CreateFromTemplate(m_template)) return false;
    // With no parent the dialog is centred on the screen.
    return DoModal(parent, parent ? kPlacementCenterOnParent : kPlacementCenterOnScreen);
}

void LOptionsDialog::OnCreate() {
    // The root view has no size of its own before the window shows.
    const double scale = GetScaleFactor();
    // The template sizes are in points and the layout takes pixels, so a width of 480 at scale 1.5
    // gives 720.
    LayoutStandardButtonsAndExtra(kCommandRestoreDefaults, 0, 0,
                                  static_cast<int>(std::lround(m_template.width * scale)),
                                  static_cast<int>(std::lround(m_template.height * scale)));
    LoadPage();
    LSetFocus(this, kCommandOK);
}

void LOptionsDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    if (command == kCommandRestoreDefaults) {
        // Any refusal bubble is hidden before the values change under it; the command still goes
        // on to LDialog.
        HideBubbleTip(GetBubbleTip());
        RestoreDefaults();
    }
    LDialog::OnCommand(command, detail);
}

void LOptionsDialog::OnHelp() {
    LShowHelpTopic(RootView(), m_helpTopic);
}
