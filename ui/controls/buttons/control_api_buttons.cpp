/*
 * Creates button-family controls in a window's root view and works on them by control id. Every
 * button goes through MakeButton (root view, id, title, shown), then a type setter; StyledButton
 * maps an LButtonStyle onto the button's type and text placement. Lookups go through ButtonOf,
 * which gives null for a missing window or id and for a control of another class, so each setter
 * and getter then does nothing. Default and cancel buttons get key shortcuts from ClickOnKey. A
 * radio button joins the pane manager's current radio group, and a group box starts a new one, so
 * a group box must be made before the radio buttons it frames.
 */
#include "ui/controls/buttons/control_api_buttons.h"

#include <QKeySequence>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#include "ui/controls/buttons/button_controls.h"
#include "ui/controls/control_utilities.h"
#include "ui/controls/buttons/image_control.h"
#include "ui/window/dialog.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"
#include "ui/window/window_manager.h"

namespace {

// Height of the OK, Cancel and Help push buttons; the Help button uses it for its width too.
constexpr int kButtonHeight = 21;

// The dynamic_cast gives null when the control with this id is not a button, such as a group box
// or separator carrying the same id.
LCocoaButtonImpl* ButtonOf(LWindow* window, std::int64_t id) {
    return window ? dynamic_cast<LCocoaButtonImpl*>(LGetControl(window->RootView(), id)) : nullptr;
}

// Null without a window or root view. The button is a child of the root view, so Qt deletes it
// with that view. The id is set before the title and before showing.
LCocoaButtonImpl* MakeButton(LWindow* window, std::int64_t id, const char* text, const QRect& rect) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    auto* button = new LCocoaButtonImpl(rect, window, root);
    button->SetId(id);
    button->SetText(text);
    button->show();
    return button;
}

// Type checks run in order and the first match wins: a button tagged kCommandHelp is always a help
// button, then checkButton, then type 1 or 2. Example: {type = 2, checkButton = true} gives a
// check button, not a cool button.
void ApplyStyle(LCocoaButtonImpl* button, const LButtonStyle& style) {
    if (LViewTag(button) == kCommandHelp)
        button->SetTypeHelpButton();
    else if (style.checkButton)
        button->SetTypeCheckButton();
    else if (style.type == 1 || style.type == 2)
        button->SetTypeCoolButton();
    else
        button->SetTypePushButton();
    // With an empty title no alignment call is made, so the type's own text placement stays.
    if (button->text().isEmpty()) return;
    if (style.textPosition == 0)
        button->SetTextAlignmentLeft();
    else if (style.textPosition == 1 || style.textPosition == 2)
        button->SetTextBelowImage();
    else
        button->SetTextLeftOfImage();
}

LCocoaButtonImpl* StyledButton(LWindow* window, std::int64_t id, const char* text, const LButtonStyle* style,
                               const QRect& rect) {
    LCocoaButtonImpl* button = MakeButton(window, id, text, rect);
    // A null style means a default LButtonStyle: type 0 and textPosition 1, so a push button with
    // text below the image.
    if (button) ApplyStyle(button, style ? *style : LButtonStyle());
    return button;
}

// Check boxes and radio buttons skip ApplyStyle, and their rects are used as given, without
// backing alignment.
LCocoaButtonImpl* CheckBox(LWindow* window, std::int64_t id, const char* text, const QRect& rect) {
    LCocoaButtonImpl* button = MakeButton(window, id, text, rect);
    if (!button) return nullptr;
    button->SetTypeCheckBox();
    button->SetTextAlignmentLeft();
    return button;
}

LCocoaButtonImpl* RadioButton(LWindow* window, std::int64_t id, const char* text, const QRect& rect) {
    LCocoaButtonImpl* button = MakeButton(window, id, text, rect);
    if (!button) return nullptr;
    button->SetTypeRadioButton();
    button->SetTextAlignmentLeft();
    // Without a pane manager the radio button is still made but joins no group, and
    // LSelectRadioButton then only sets its own checked state.
    if (LMacWindowManager* manager = LPaneManager(window)) {
        manager->addRadioButton(button, window);
        button->SetRadioButtonGroup(manager->currentRadioButtonGroup());
    }
    return button;
}

LCocoaGroupImpl* GroupBox(LWindow* window, std::int64_t id, const char* title, const QRect& rect) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    auto* box = new LCocoaGroupImpl(rect, LCStringToNSString(title), root);
    LSetViewTag(box, id);
    box->lower();  // the controls it frames are drawn over it
    box->show();
    // Radio buttons created after this box fall into the fresh group, not the one before the box.
    LNewRadioGroup(window);
    return box;
}

LCocoaSeparatorImpl* Separator(LWindow* window, std::int64_t id, const QRect& rect) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    auto* line = new LCocoaSeparatorImpl(rect, root);
    LSetViewTag(line, id);
    line->show();
    return line;
}

// A key that clicks the button while its window is active. A key the
// button has already is not added again: two shortcuts of one key would
// both stay silent as ambiguous.
void ClickOnKey(LCocoaButtonImpl* button, std::initializer_list<int> keys) {
    if (!button) return;
    // Only shortcuts parented directly to this button are compared, which are the ones this
    // function adds.
    const QList<QShortcut*> present = button->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly);
    for (int key : keys) {
        if (std::any_of(present.begin(), present.end(),
                        [key](const QShortcut* shortcut) { return shortcut->key() == QKeySequence(key); }))
            continue;
        auto* shortcut = new QShortcut(QKeySequence(key), button);
        shortcut->setContext(Qt::WindowShortcut);
        // The button is the connection's context, so the connection goes when the button is
        // deleted.
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            // Checked when the key fires, not when it was added: a button disabled or hidden later
            // ignores its key.
            if (button->isEnabled() && button->isVisible()) button->click();
        });
    }
}

}  // namespace

LCocoaButtonImpl* LCreateButtonDefaultRect(LWindow* window, std::int64_t id, const char* text,
                                           const LButtonStyle* style) {
    return StyledButton(window, id, text, style, LUnplacedRect());
}

LCocoaButtonImpl* LCreateButtonEmptyDefaultRect(LWindow* window, std::int64_t id) {
    return StyledButton(window, id, "", nullptr, LUnplacedRect());
}

LCocoaButtonImpl* LCreatePushButtonDefaultRect(LWindow* window, std::int64_t id, const char* text) {
    return StyledButton(window, id, text, nullptr, LUnplacedRect());
}

LCocoaButtonImpl* LCreatePushButton(LWindow* window, std::int64_t id, const char* text, const LButtonStyle* style,
                                    int x, int y, int w, int h) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    // The root view is needed here, not only in MakeButton, because LBackingAlignedRect aligns
    // against it.
    return StyledButton(window, id, text, style, LBackingAlignedRect(root, x, y, w, h));
}

void LCreateOKCancelButtons(LWindow* window, const char* okText) {
    // Each button is created before it is made default or cancel, because those setters look it up
    // by id. If creation fails, they find nothing and do nothing.
    LCreateButtonDefaultRect(window, kCommandOK, okText, nullptr);
    LSetDefaultButton(window, kCommandOK);
    LCreateButtonDefaultRect(window, kCommandCancel, "Cancel", nullptr);
    LSetCancelButton(window, kCommandCancel);
}

void LCreateOKCancelHelpButtons(LWindow* window) {
    LCreateOKCancelButtons(window, "OK");
    // Created with an empty title; ApplyStyle chooses the help type when the button's view tag is
    // kCommandHelp.
    LCreateButtonDefaultRect(window, kCommandHelp, "", nullptr);
}

LCocoaButtonImpl* LCreateOKButtonWithText(LWindow* window, int x, int y, int w, const char* text) {
    LCocoaButtonImpl* button = LCreatePushButton(window, kCommandOK, text, nullptr, x, y, w, kButtonHeight);
    LSetDefaultButton(window, kCommandOK);
    return button;
}

LCocoaButtonImpl* LCreateOKButton(LWindow* window, int x, int y, int w) {
    return LCreateOKButtonWithText(window, x, y, w, "OK");
}

LCocoaButtonImpl* LCreateCancelButton(LWindow* window, int x, int y, int w) {
    LCocoaButtonImpl* button = LCreatePushButton(window, kCommandCancel, "Cancel", nullptr, x, y, w, kButtonHeight);
    LSetCancelButton(window, kCommandCancel);
    return button;
}

LCocoaButtonImpl* LCreateHelpButton(LWindow* window, int x, int y) {
    // The help button is a 21 x 21 square.
    return LCreatePushButton(window, kCommandHelp, "", nullptr, x, y, kButtonHeight, kButtonHeight);
}

LCocoaButtonImpl* LCreateCoolButton(LWindow* window, std::int64_t id) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    LCocoaButtonImpl* button = LCocoaButtonImpl::CoolButtonWithId(id, window, root);
    button->show();
    return button;
}

LCocoaButtonImpl* LCreateCheckBoxDefaultRect(LWindow* window, std::int64_t id, const char* text) {
    return CheckBox(window, id, text, LUnplacedRect());
}

LCocoaButtonImpl* LCreateCheckBox(LWindow* window, std::int64_t id, const char* text, int x, int y, int w, int h) {
    return CheckBox(window, id, text, QRect(x, y, w, h));
}

LCocoaButtonImpl* LCreateRadioButtonDefaultRect(LWindow* window, std::int64_t id, const char* text) {
    return RadioButton(window, id, text, LUnplacedRect());
}

LCocoaButtonImpl* LCreateRadioButton(LWindow* window, std::int64_t id, const char* text, int x, int y, int w, int h) {
    return RadioButton(window, id, text, QRect(x, y, w, h));
}

LCocoaGroupImpl* LCreateGroupBoxDefaultRect(LWindow* window, std::int64_t id, const char* title) {
    // The default group box rect is an empty QRect, not LUnplacedRect.
    return GroupBox(window, id, title, QRect());
}

LCocoaGroupImpl* LCreateGroupBox(LWindow* window, std::int64_t id, const char* title, int x, int y, int w, int h) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    return GroupBox(window, id, title, LBackingAlignedRect(root, x, y, w, h));
}

void LNewRadioGroup(LWindow* window) {
    LMacWindowManager* manager = LPaneManager(window);
    // The new group goes to the manager and becomes its current group; without a pane manager
    // nothing happens.
    if (manager) manager->addRadioButtonGroupAndMakeCurrent(new LCocoaRadioButtonGroupImpl(window, manager));
}

LCocoaSeparatorImpl* LCreateSeparatorDefaultRect(LWindow* window, std::int64_t id) {
    return Separator(window, id, LUnplacedRect());
}

LCocoaSeparatorImpl* LCreateSeparator(LWindow* window, std::int64_t id, int x, int y, int w) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    // With a height of 1 and a width of at least 1, LCocoaSeparatorImpl chooses a horizontal line.
    return Separator(window, id, LBackingAlignedRect(root, x, y, w, 1));
}

void LSetButtonText(LWindow* window, std::int64_t id, const char* text) {
    if (LCocoaButtonImpl* button = ButtonOf(window, id)) button->SetText(text);
}

// For a missing button the buffer becomes "" only when it is non-null and size is greater than 0.
void LGetButtonText(LWindow* window, std::int64_t id, char* buffer, std::size_t size) {
    LCocoaButtonImpl* button = ButtonOf(window, id);
    if (button)
        button->GetText(buffer, size);
    else if (buffer && size > 0)
        buffer[0] = '\0';
}

void LClickButton(LWindow* window, std::int64_t id) {
    LCocoaButtonImpl* button = ButtonOf(window, id);
    if (!button) return;
    // The state is cleared before the command goes out, so a handler reading the button sees it
    // unchecked.
    button->setChecked(false);
    button->SendCommandUp();
}

void LSetButtonImageById(LWindow* window, std::int64_t id, int resourceId) {
    if (LCocoaButtonImpl* button = ButtonOf(window, id)) button->SetImageWithResourceId(resourceId);
}

void LSetButtonImage(LWindow* window, std::int64_t id, int resourceId) {
    LSetButtonImageById(window, id, resourceId);
}

void LSetDefaultButton(LWindow* window, std::int64_t id) {
    LCocoaButtonImpl* button = ButtonOf(window, id);
    if (!button) return;
    // Return and the keypad Enter key both click the button. Repeated calls add no second
    // shortcut, because ClickOnKey skips keys the button already has.
    button->setDefault(true);
    ClickOnKey(button, {Qt::Key_Return, Qt::Key_Enter});
}

void LSetCancelButton(LWindow* window, std::int64_t id) {
    ClickOnKey(ButtonOf(window, id), {Qt::Key_Escape});
}

void LSetCheck(LWindow* window, std::int64_t id, bool on) {
    LCocoaButtonImpl* button = ButtonOf(window, id);
    if (!button) return;
    // Radio buttons go through their group so the group can uncheck the other buttons in it.
    if (button->IsTypeRadioButton()) {
        LSelectRadioButton(window, id, on);
        return;
    }
    button->setChecked(on);
    // The title colour follows the new state, so it is updated after setChecked.
    if (button->IsTypeCheckButton()) button->UpdateCheckTypeTextColor();
}

void LSelectRadioButton(LWindow* window, std::int64_t id, bool on) {
    LCocoaButtonImpl* button = ButtonOf(window, id);
    if (!button) return;
    // Without a group, only this button's state changes.
    if (LCocoaRadioButtonGroupImpl* group = button->RadioButtonGroup())
        group->Select(on, button);
    else
        button->setChecked(on);
}

bool LIsButtonChecked(LWindow* window, std::int64_t id) {
    LCocoaButtonImpl* button = ButtonOf(window, id);
    // false for a missing button or one of another class.
    return button && button->isChecked();
}

bool LGetButtonCheck(LWindow* window, std::int64_t id) {
    return LIsButtonChecked(window, id);
}
