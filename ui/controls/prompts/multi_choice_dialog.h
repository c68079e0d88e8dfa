// LChoiceDialog: a modal dialog that states a message and offers a column of
// large choice buttons (command-link buttons, a title and a note each),
// optionally a check box ("Show this dialog again" unless set otherwise) and
// a Cancel or Close button. The update check offers a new version's choices
// with it. The caller reads the chosen id and the check box state after Run.
//
// Every text is copied at construction, so the caller's may go right after.
// With the can-close flag off the dialog has no Cancel button and neither
// the close box nor Esc closes it; with it on, the close box acts as Cancel.
// Return takes the default choice. The layout is computed in the dialog
// font's character units. Main thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/result.h"
#include "ui/window/dialog.h"

// One choice of the caller's array; an entry whose id is 0 or negative ends
// the array.
struct LChoiceEntry {
    std::int32_t id;
    const char* title;
    const char* note;  // null: none; used up to 259 bytes
};

// Control ids of the dialog.
constexpr std::int64_t kChoiceMessageId = 101;
constexpr std::int64_t kChoiceDetailId = 102;
constexpr std::int64_t kChoiceCheckBoxId = 104;
constexpr std::int64_t kChoiceFirstButtonId = 200;  // + the entry's index

class LChoiceDialog : public LDialog {
public:
    // parent may be null; detail may be "" or null. The choice whose id is
    // defaultId is the default one (the first when none has it).
    // closeWording: the cancel button reads "Close" instead of "Cancel".
    LChoiceDialog(LWindow* parent, const char* title, const char* message, const char* detail,
                  const LChoiceEntry* choices, std::int32_t defaultId, bool closeWording);
    ~LChoiceDialog() override;

    // Set before Run.
    void SetCanClose(bool canClose) { m_canClose = canClose; }
    void SetShowCancel(bool show) { m_showCancel = show; }
    void SetShowCheckBox(bool show) { m_showCheckBox = show; }
    void SetCheckState(bool on) { m_checkState = on; }
    void SetCheckText(const char* text);

    // Shows the dialog modally over the parent window: kLDone when a choice
    // was taken, kLCancelled when it was closed without one, kLFailed (with
    // its reason recorded) when it could not be shown.
    LResult Run();

    int ChoiceCount() const { return static_cast<int>(m_choices.size()); }
    // The chosen entry's id; -1 until a choice is taken.
    std::int32_t ChosenId() const { return m_chosenId; }
    bool CheckState() const { return m_checkState; }
    bool CanCloseFlag() const { return m_canClose; }

    void OnCreate() override;
    bool CanOK() override;
    bool CanClose() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;

private:
    struct Choice {
        std::int32_t id;
        std::string title;
        std::string note;
    };

    void StoreCheckState();

    QPointer<LWindowAnchor> m_parent;
    std::string m_title;
    std::string m_message;
    std::string m_detail;
    std::vector<Choice> m_choices;
    std::int32_t m_chosenId = -1;
    std::int32_t m_defaultId;
    bool m_canClose = true;
    bool m_showCancel = true;
    bool m_showCheckBox = false;
    bool m_checkState = true;
    char m_checkText[260] = "Show this dialog again";
    bool m_closeWording;
};
