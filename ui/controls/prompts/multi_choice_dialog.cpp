/*
 * Builds and runs a modal dialog whose choices are command-link buttons, each with a title and an
 * optional note, above an optional check box and cancel button. The constructor copies the
 * caller's entry array. Run creates a tiny native window and runs it modally, and OnCreate then
 * makes and measures every control and sizes the window to fit. A choice button records its id and
 * ends the modal loop. The check box state is saved by StoreCheckState at each command, OK and
 * close, so it can be read after the window is gone.
 */
#include "ui/controls/prompts/multi_choice_dialog.h"

#include <QKeySequence>
#include <QLabel>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#include "foundation/unicode.h"
#include "ui/controls/buttons/command_link_button.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/control_utilities.h"
#include "ui/controls/buttons/image_control.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/control_metrics.h"
#include "ui/window/window_geometry.h"

namespace {

// The check box is at most 300 pixels wide; longer text wraps onto more lines.
constexpr int kMaxCheckTextWidth = 300;
constexpr int kMaxWidth = 100000;

int Nearest(double value) {
    return static_cast<int>(std::lround(value));
}

std::string Copy(const char* text) {
    return text ? std::string(text) : std::string();
}

// A wrapping label with the text, made unplaced.
void MakeWrappingText(LWindow* window, std::int64_t id, const std::string& text) {
    QWidget* view = LCreateStaticTextStyledDefaultRect(window, id, text.c_str(), nullptr);
    if (auto* label = qobject_cast<QLabel*>(view)) label->setWordWrap(true);
}

}  // namespace

LChoiceDialog::LChoiceDialog(LWindow* parent, const char* title, const char* message, const char* detail,
                             const LChoiceEntry* choices, std::int32_t defaultId, bool closeWording)
    : m_parent(parent ? parent->Anchor() : nullptr),
      m_title(Copy(title)),
      m_message(Copy(message)),
      m_detail(Copy(detail)),
      m_defaultId(defaultId),
      m_closeWording(closeWording) {
    // The entry array ends at the first id of 0 or below; a null array gives no choices.
    for (const LChoiceEntry* entry = choices; entry && entry->id > 0; ++entry) {
        char note[260] = {};
        if (entry->note) LUtf8CopyBounded(note, entry->note, sizeof note);
        m_choices.push_back({entry->id, Copy(entry->title), note});
    }
}

LChoiceDialog::~LChoiceDialog() {
    Destroy();
}

void LChoiceDialog::SetCheckText(const char* text) {
    LUtf8CopyBounded(m_checkText, text ? text : "", sizeof m_checkText);
}

LResult LChoiceDialog::Run() {
    LWindow* parent = m_parent ? m_parent->Window() : nullptr;
    if (parent && !parent->IsOpen()) parent = nullptr;  // shown free-standing, as a message box would be
    m_chosenId = -1;
    std::uint32_t style = kWindowStyleTitled | (m_canClose ? kWindowStyleClosable : 0);
    // OnCreate resizes the window once the controls are measured.
    if (!CreateNativeWindow(1, 1, style, false, parent ? parent->RootView() : nullptr))
        return LFail("Cannot show the dialog", m_title.c_str());
    DoModal(parent, kPlacementCenterOnScreen);
    // Only a choice button sets m_chosenId, so Cancel and the close box leave -1 and give
    // kLCancelled.
    return m_chosenId > 0 ? kLDone : kLCancelled;
}

void LChoiceDialog::OnCreate() {
    const double c = CharWidthPixels(), r = CharHeightPixels();
    // Spacing scales with the font: a 7-pixel character width gives a 14-pixel margin and a
    // 9-pixel gap (8.75 rounded).
    const int margin = Nearest(2 * c);
    const int gap = Nearest(1.25 * c);
    const int lineGap = Nearest(0.59 * r);
    if (!m_canClose) m_showCancel = false;
    SetTitle(m_title.c_str());
    SetClosable(m_canClose);
    MakeWrappingText(this, kChoiceMessageId, m_message);

    // Width starts at 50 character widths plus two margins and grows to the widest preferred
    // button width.
    int width = Nearest(50 * c) + 2 * margin;
    int defaultIndex = -1;
    std::vector<int> heights;
    for (int i = 0; i < ChoiceCount(); ++i) {
        const Choice& choice = m_choices[static_cast<std::size_t>(i)];
        LCocoaCommandLinkButton* view = LCreateCommandLinkButton(this, kChoiceFirstButtonId + i, choice.title.c_str(),
                                                                 choice.note.empty() ? nullptr : choice.note.c_str());
        int w = 0, h = 0;
        // A button that failed to be created counts as 0 by 0 but keeps its slot, so heights stays
        // aligned with the button ids.
        if (view) view->cmdLinkBtn()->GetPreferredSize(&w, &h);
        width = std::max(width, w);
        heights.push_back(h);
        if (defaultIndex < 0 && choice.id == m_defaultId) defaultIndex = i;
    }
    // Without a choice matching defaultId, the first choice is the default.
    if (defaultIndex < 0) defaultIndex = 0;

    // The bottom row: the check box (its text wraps at 300 pixels) and the
    // cancel button at the right.
    int rowWidth = 0, checkWidth = 0, checkHeight = 0, cancelWidth = 0;
    LCreateCheckBoxDefaultRect(this, kChoiceCheckBoxId, m_checkText);
    LSetCheck(this, kChoiceCheckBoxId, m_checkState);
    LShowControl(this, kChoiceCheckBoxId, m_showCheckBox);
    if (m_showCheckBox) {
        checkWidth = std::min(LGetCheckBoxWidth(this, kChoiceCheckBoxId), kMaxCheckTextWidth);
        checkHeight = LGetTextHeight(this, m_checkText, checkWidth);
        rowWidth += checkWidth + gap;
    }
    if (m_showCancel) {
        LCreatePushButtonDefaultRect(this, kCommandCancel, m_closeWording ? "Close" : "Cancel");
        LSetCancelButton(this, kCommandCancel);
        // The cancel button is at least 96 pixels at scale factor 1, growing with the scale.
        cancelWidth = std::max(LGetButtonWidth(this, kCommandCancel), static_cast<int>(96 * GetScaleFactor()));
        rowWidth += cancelWidth + gap;
    }
    width = std::min(std::max(width, rowWidth), kMaxWidth);
    const int x = margin;

    int y = Nearest(0.94 * r);
    int messageHeight = LGetTextHeightForControl(this, kChoiceMessageId, m_message.c_str(), width);
    LMoveControl(this, kChoiceMessageId, x, y, width, messageHeight);
    y += messageHeight + lineGap;
    if (!m_detail.empty()) {
        MakeWrappingText(this, kChoiceDetailId, m_detail);
        int detailHeight = LGetTextHeightForControl(this, kChoiceDetailId, m_detail.c_str(), width);
        LMoveControl(this, kChoiceDetailId, x, y, width, detailHeight);
        y += detailHeight + lineGap;
    }
    for (int i = 0; i < ChoiceCount(); ++i) {
        int h = heights[static_cast<std::size_t>(i)];
        LMoveControl(this, kChoiceFirstButtonId + i, x, y, width, h);
        y += h + lineGap;
    }

    int rowHeight = checkHeight;
    // The separator and bottom row exist only with a check box or cancel button; otherwise
    // rowHeight stays 0 and the window ends below the last choice.
    if (m_showCheckBox || m_showCancel) {
        // A sunken line needs two pixels to show.
        if (QWidget* line = LCreateSeparatorDefaultRect(this, -1)) LSetViewRect(this, line, x, y, width, 2);
        y += lineGap + 1;
        // A row holding the cancel button is at least 1.23 line heights tall.
        if (m_showCancel) rowHeight = std::max(rowHeight, Nearest(1.23 * r));
    }
    // Beside a cancel button, the check box gets only the width to its left.
    if (m_showCheckBox)
        LMoveControl(this, kChoiceCheckBoxId, x, y, width - (m_showCancel ? cancelWidth + gap : 0), rowHeight);

    const int clientWidth = width + 2 * margin;
    const int clientHeight = y + rowHeight + Nearest(0.94 * r);
    SetSize(clientWidth, clientHeight);
    LayoutStandardButtons(0, 0, clientWidth, clientHeight);
    CenterOnScreen();
    if (ChoiceCount() > 0) {
        // The default choice takes Return as a default button would.
        auto command = static_cast<std::uint32_t>(kChoiceFirstButtonId + defaultIndex);
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            auto* shortcut = new QShortcut(QKeySequence(key), RootView());
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, RootView(), [this, command] { PostCommand(command); });
        }
    }
}

bool LChoiceDialog::CanOK() {
    StoreCheckState();
    return true;
}

bool LChoiceDialog::CanClose() {
    if (!m_canClose) return false;
    StoreCheckState();
    return true;
}

void LChoiceDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    std::int64_t index = static_cast<std::int64_t>(command) - kChoiceFirstButtonId;
    // Commands in the choice-button range choose; all others go to LDialog's handling first, and
    // the check state is saved afterwards.
    if (index >= 0 && index < ChoiceCount()) {
        m_chosenId = m_choices[static_cast<std::size_t>(index)].id;
        StoreCheckState();
        EndModal(kCommandOK);
        return;
    }
    LDialog::OnCommand(command, detail);
    StoreCheckState();
}

void LChoiceDialog::StoreCheckState() {
    // The state is read only while the check box is shown and its control still exists, so a
    // closing window keeps the last stored value.
    if (m_showCheckBox && RootView() && LGetControl(RootView(), kChoiceCheckBoxId))
        m_checkState = LIsButtonChecked(this, kChoiceCheckBoxId);
}
