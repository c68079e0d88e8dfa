/*
 * Implements the window layer's button widget on top of QPushButton, and the container that sets
 * up custom buttons by control id. A button's kind is a pair: a button type and a bezel number,
 * set together by the SetType methods. The IsType tests read that pair back, and sizeHint,
 * paintEvent, nextCheckState and HandleClick branch on it. A left press sends the down command
 * before Qt's own press handling runs. Qt's clicked signal then reaches HandleClick, which either
 * hands a radio button to its group or sends the click command. LCoolButtonContainer finds each
 * button through its window's root view by id and changes it in place.
 */
#include "ui/controls/buttons/button_controls.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <cstring>
#include <string>

#include "ui/controls/control_utilities.h"
#include "ui/controls/painting/paint_context.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_font.h"
#include "ui/window/pictures.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"
#include "ui/window/window_manager.h"

namespace {

// The picture of a help button.
constexpr const char* kHelpPicture = "302";

// The style option of a check box or radio button drawn as one.
QStyleOptionButton IndicatorOption(const LCocoaButtonImpl& button) {
    // initFrom copies the widget's state, palette, direction and rect. The check state becomes
    // State_On or State_Off, and a held-down button adds State_Sunken. sizeHint and paintEvent
    // both build this option, so measuring and drawing agree.
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    option.state |= button.isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (button.isDown()) option.state |= QStyle::State_Sunken;
    return option;
}

}  // namespace

// m_window holds the window's anchor in a QPointer. Window() therefore yields null once that
// anchor object is deleted, as well as when no window was given.
LCocoaButtonImpl::LCocoaButtonImpl(const QRect& rect, LWindow* window, QWidget* parent)
    : QPushButton(parent),
      m_window(window ? window->Anchor() : nullptr) {
    setGeometry(rect);
    setText(QString());
    QFont label = font();
    label.setPointSizeF(LSystemFontSize());
    setFont(label);
    // Without autoDefault the button does not become a dialog's default button when it takes
    // focus.
    setAutoDefault(false);
    setMouseTracking(true);
    LSetControlKind(this, LControlKind::kPushButton);
    // Qt emits clicked on a release over the button, or when the shortcut fires. By then
    // nextCheckState has already run, so isChecked holds the new state.
    connect(this, &QAbstractButton::clicked, this, [this] { HandleClick(); });
}

LCocoaButtonImpl* LCocoaButtonImpl::CoolButtonWithId(std::int64_t id, LWindow* window, QWidget* parent) {
    auto* button = new LCocoaButtonImpl(LUnplacedRect(), window, parent);
    // SetId writes the click command, so a later SetCommandUp is needed to give the button a
    // different one.
    button->SetId(id);
    button->SetTypeCoolButton();
    return button;
}

LCocoaButtonImpl* LCocoaButtonImpl::CheckButtonWithId(std::int64_t id, LWindow* window, QWidget* parent) {
    auto* button = new LCocoaButtonImpl(LUnplacedRect(), window, parent);
    button->SetId(id);
    button->SetTypeCheckButton();
    return button;
}

LWindow* LCocoaButtonImpl::Window() const {
    return m_window ? m_window->Window() : nullptr;
}

// Tag and click command share the key slot that SetCommandUp writes. Calling SetId after
// SetCommandUp replaces that command.
void LCocoaButtonImpl::SetId(std::int64_t id) {
    LSetViewTag(this, id);
    LSetViewCommandId(this, static_cast<std::uint32_t>(id), LCommandKey::kButtonClick);
}

void LCocoaButtonImpl::SetCommandUp(std::int32_t command) {
    if (command == -1) return;
    LSetViewCommandId(this, static_cast<std::uint32_t>(command), LCommandKey::kButtonClick);
}

void LCocoaButtonImpl::SetCommandDown(std::int32_t command) {
    LSetViewCommandId(this, static_cast<std::uint32_t>(command), LCommandKey::kButtonDown);
}

// The command is stored unsigned, so a stored 0xFFFFFFFF (from -1) reads back as -1.
std::int32_t LCocoaButtonImpl::CommandUp() const {
    return static_cast<std::int32_t>(LGetViewCommandId(this, LCommandKey::kButtonClick));
}

std::int32_t LCocoaButtonImpl::CommandDown() const {
    return static_cast<std::int32_t>(LGetViewCommandId(this, LCommandKey::kButtonDown));
}

void LCocoaButtonImpl::SetText(const char* text) {
    setText(LCStringToNSString(text));
    updateGeometry();
}

void LCocoaButtonImpl::GetText(char* buffer, std::size_t size) const {
    // A null buffer or a size of 0 leaves nothing to write, not even the terminator.
    if (!buffer || size == 0) return;
    QByteArray utf8 = text().toUtf8();
    // Example: the title "né" is the UTF-8 bytes 6E C3 A9, and size is 3. length = min(3, 2) = 2.
    // utf8[2] is A9, a continuation byte, so length steps back to 1. The buffer gets "n" and a
    // terminator.
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(utf8.size()), size - 1);
    // Never end inside a character: step back over continuation bytes.
    if (length < static_cast<std::size_t>(utf8.size()))
        while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(buffer, utf8.constData(), length);
    buffer[length] = '\0';
}

void LCocoaButtonImpl::SetTextAlignmentLeft() {
    m_textLeft = true;
    // setStyleSheet replaces any style sheet set on this button before.
    setStyleSheet(QStringLiteral("text-align: left"));
}

void LCocoaButtonImpl::SetTextBelowImage() {
    // Qt's push button has one layout, the image before the title; the flag
    // is kept for the painted kinds.
    setLayoutDirection(Qt::LeftToRight);
}

void LCocoaButtonImpl::SetTextLeftOfImage() {
    // Mirroring the layout direction draws the icon after the title.
    setLayoutDirection(Qt::RightToLeft);
}

void LCocoaButtonImpl::SetImageWithResourceId(int id) {
    // The id becomes its decimal name; for example, 302 becomes "302".
    SetImageWithResourceName(std::to_string(id).c_str());
}

void LCocoaButtonImpl::SetImageWithResourceName(const char* name) {
    // A drawn picture paints itself at every scale and greys itself when the
    // button is disabled.
    if (LPictureIsDrawn(name)) {
        setIcon(LPictureIcon(name));
        setIconSize(LPictureSize(name));
        return;
    }
    ShowImage(LResourcePixmap(name));
}

void LCocoaButtonImpl::ShowImage(const QPixmap& image) {
    setIcon(image.isNull() ? QIcon() : QIcon(image));
    // The size is in device-independent pixels: a 64-pixel pixmap at device pixel ratio 2 shows at
    // 32. A null image clears the icon but keeps the last icon size.
    if (!image.isNull()) setIconSize(image.deviceIndependentSize().toSize());
}

void LCocoaButtonImpl::SetButtonTypeInt(std::uint64_t type) {
    m_buttonType = type;
    // Only the latching types are checkable. autoExclusive stays off, so Qt never unchecks sibling
    // buttons; exclusivity is left to the radio group.
    bool latching =
        type == kLButtonPushOnPushOff || type == kLButtonSwitch || type == kLButtonRadio || type == kLButtonOnOff;
    setCheckable(latching);
    setAutoExclusive(false);
    update();
}

void LCocoaButtonImpl::SetBezelStyle(int bezel) {
    m_bezel = bezel;
    update();
}

void LCocoaButtonImpl::SetTypePushButton() {
    SetButtonTypeInt(kLButtonMomentaryLight);
    SetBezelStyle(kLBezelRounded);
    LSetControlKind(this, LControlKind::kPushButton);
}

// The check box and radio button kinds leave the bezel as it was. Their IsType tests look at the
// type alone.
void LCocoaButtonImpl::SetTypeCheckBox() {
    SetButtonTypeInt(kLButtonSwitch);
    LSetControlKind(this, LControlKind::kCheckBox);
}

void LCocoaButtonImpl::SetTypeCheckButton() {
    SetButtonTypeInt(kLButtonPushOnPushOff);
    SetBezelStyle(kLBezelRegularSquare);
    LSetControlKind(this, LControlKind::kPushButton);
}

void LCocoaButtonImpl::SetTypeCoolButton() {
    SetButtonTypeInt(kLButtonMomentaryPushIn);
    SetBezelStyle(kLBezelRegularSquare);
    setFlat(true);
    LSetControlKind(this, LControlKind::kCoolButton);
}

void LCocoaButtonImpl::SetTypeRadioButton() {
    SetButtonTypeInt(kLButtonRadio);
    LSetControlKind(this, LControlKind::kRadioButton);
}

void LCocoaButtonImpl::SetTypeHelpButton() {
    SetButtonTypeInt(kLButtonMomentaryLight);
    SetBezelStyle(kLBezelHelpButton);
    // The help picture; a "?" only when there is none. F1 presses it.
    if (text().isEmpty() && icon().isNull()) {
        QIcon picture = LPictureIcon(kHelpPicture);
        if (picture.isNull())
            setText(QStringLiteral("?"));
        else
            setIcon(picture);
    }
    setShortcut(QKeySequence(Qt::Key_F1));
    LSetControlKind(this, LControlKind::kPushButton);
}

void LCocoaButtonImpl::SetTypeDisclosureTriangle() {
    SetButtonTypeInt(kLButtonOnOff);
    SetBezelStyle(kLBezelDisclosure);
    LSetControlKind(this, LControlKind::kCustomButton);
}

bool LCocoaButtonImpl::IsTypePushButton() const {
    return m_buttonType == kLButtonMomentaryLight && m_bezel == kLBezelRounded;
}
bool LCocoaButtonImpl::IsTypeCheckBox() const {
    return m_buttonType == kLButtonSwitch;
}
bool LCocoaButtonImpl::IsTypeCheckButton() const {
    return m_buttonType == kLButtonPushOnPushOff;
}
bool LCocoaButtonImpl::IsTypeCoolButton() const {
    return m_buttonType == kLButtonMomentaryPushIn;
}
bool LCocoaButtonImpl::IsTypeRadioButton() const {
    return m_buttonType == kLButtonRadio;
}
bool LCocoaButtonImpl::IsTypeHelpButton() const {
    // Requires the tag to equal kCommandHelp as well. SetTypeHelpButton alone makes this true only
    // for a button whose id is that command.
    return m_buttonType == kLButtonMomentaryLight && m_bezel == kLBezelHelpButton && LViewTag(this) == kCommandHelp;
}
bool LCocoaButtonImpl::IsTypeDisclosureTriangle() const {
    return m_buttonType == kLButtonOnOff && m_bezel == kLBezelDisclosure;
}

void LCocoaButtonImpl::SetTextColor(const QColor& color) {
    QPalette colours = palette();
    // Both roles are set, so the title takes the colour whichever role the style draws it with.
    colours.setColor(QPalette::ButtonText, color);
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
}

void LCocoaButtonImpl::UpdateCheckTypeTextColor() {
    // Reads the application palette for this widget, not the button's own palette. Colours set
    // earlier by SetTextColor therefore do not feed back into the choice.
    const QPalette& standard = QApplication::palette(this);
    SetTextColor(isChecked() ? standard.color(QPalette::Highlight) : standard.color(QPalette::ButtonText));
}

void LCocoaButtonImpl::SendCommandUp() {
    if (isEnabled()) LViewSendCommandWithKey(this, LCommandKey::kButtonClick, Window());
}

void LCocoaButtonImpl::SendCommandDown() {
    if (isEnabled()) LViewSendCommandWithKey(this, LCommandKey::kButtonDown, Window());
}

void LCocoaButtonImpl::SetShowsBorderOnlyWhileMouseInside(bool on) {
    // Repeat calls return early. Otherwise a second "on" would save the hover-driven flat state as
    // the look to restore.
    if (on == m_borderOnHover) return;
    if (on) m_flatWithoutHover = isFlat();
    m_borderOnHover = on;
    // Example: a flat cool button is turned on. The saved look is flat, and the button stays flat
    // until the mouse enters. Turning it off restores flat.
    setFlat(on ? !underMouse() : m_flatWithoutHover);
}

void LCocoaButtonImpl::HandleCustomDrawWith(LCoolButtonContainer* container) {
    // The container is not owned. paintEvent checks that its window still maps this button's tag
    // to this button before using it.
    m_container = container;
    m_customDraw = true;
    update();
}

LCocoaRadioButtonGroupImpl* LCocoaButtonImpl::RadioButtonGroup() const {
    return m_group;
}

void LCocoaButtonImpl::SetRadioButtonGroup(LCocoaRadioButtonGroupImpl* group) {
    m_group = group;
}

QSize LCocoaButtonImpl::sizeHint() const {
    // Check boxes and radio buttons are measured as the style's indicator plus the mnemonic-aware
    // text size. Every other kind uses QPushButton's hint.
    if (!IsTypeCheckBox() && !IsTypeRadioButton()) return QPushButton::sizeHint();
    QStyleOptionButton option = IndicatorOption(*this);
    QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
    return style()->sizeFromContents(IsTypeRadioButton() ? QStyle::CT_RadioButton : QStyle::CT_CheckBox, &option,
                                     textSize, this);
}

void LCocoaButtonImpl::HandleClick() {
    // A radio button without a group falls through and sends its click command itself.
    if (IsTypeRadioButton() && m_group) {
        m_group->HandleClick(this);
        return;
    }
    SendCommandUp();
    // Runs after Qt toggled the checked state, so the colour matches the new state.
    if (IsTypeCheckButton()) UpdateCheckTypeTextColor();
}

void LCocoaButtonImpl::nextCheckState() {
    // A radio button is turned on by its group (or, alone, by its click);
    // clicking it again never turns it off.
    if (IsTypeRadioButton()) {
        // In a group the button stays as it is here; its group sets it from HandleClick.
        if (!m_group) setChecked(true);
        return;
    }
    QPushButton::nextCheckState();
}

void LCocoaButtonImpl::mousePressEvent(QMouseEvent* event) {
    // Every press still reaches QPushButton::mousePressEvent at the end, so Qt tracks the press
    // and later emits clicked.
    if (event->button() == Qt::LeftButton) {
        // An edit in progress is finished before the button acts.
        LLoseEditControlFocus(this);
        SendCommandDown();
        // Custom-drawn buttons are repainted to show the pressed look.
        if (m_customDraw) update();
    } else if (event->button() == Qt::RightButton) {
        LLoseEditControlFocus(this);
    }
    QPushButton::mousePressEvent(event);
}

void LCocoaButtonImpl::enterEvent(QEnterEvent* event) {
    if (m_borderOnHover) setFlat(false);
    if (m_customDraw) update();
    QPushButton::enterEvent(event);
}

void LCocoaButtonImpl::leaveEvent(QEvent* event) {
    // Leaving always makes a border-on-hover button flat, whatever look was saved.
    if (m_borderOnHover) setFlat(true);
    if (m_customDraw) update();
    QPushButton::leaveEvent(event);
}

void LCocoaButtonImpl::paintEvent(QPaintEvent* event) {
    if (m_customDraw) {
        LWindow* window = m_container ? m_container->Window() : nullptr;
        // Nothing at all is painted when there is no container window, or when the window's
        // control with this tag is some other widget.
        if (!window || LGetControl(window->RootView(), LViewTag(this)) != this) return;
        QPainter painter(this);
        LPaintContext context;
        context.Attach(&painter, this);
        // The container draws the title in the button's own font.
        LGuiFont::CreateDerived(context.font, this, "", kLFontKeep, kLFontKeep, kLFontKeep, kLFontKeep, 1.0f);
        m_container->PaintButton(context, LViewTag(this));
        return;
    }
    if (IsTypeCheckBox() || IsTypeRadioButton()) {
        QStylePainter painter(this);
        // The check box and radio button kinds are drawn as the style's indicator controls, not as
        // a push button.
        painter.drawControl(IsTypeRadioButton() ? QStyle::CE_RadioButton : QStyle::CE_CheckBox, IndicatorOption(*this));
        return;
    }
    QPushButton::paintEvent(event);
}

// ---- the button container ------------------------------------------------------

void LCoolButtonContainer::PaintButton(LPaintContext&, std::int64_t) {}

LCocoaButtonImpl* LCoolButtonContainer::Button(std::int64_t id) const {
    if (!m_window) return nullptr;
    // dynamic_cast yields null when the id names a control of another class, so every setter then
    // does nothing.
    return dynamic_cast<LCocoaButtonImpl*>(LGetControl(m_window->RootView(), id));
}

void LCoolButtonContainer::SetButtonDown(std::int64_t id, bool down) {
    LCocoaButtonImpl* button = Button(id);
    if (!button) return;
    if (!button->IsTypeCheckButton()) button->SetTypeCheckButton();
    // setChecked emits toggled, not clicked, so latching a button this way sends no command.
    button->SetDown(down);
    button->setChecked(down);
    button->update();
}

void LCoolButtonContainer::SetBorderOnHover(std::int64_t id, bool borderOnHover) {
    if (LCocoaButtonImpl* button = Button(id)) button->SetShowsBorderOnlyWhileMouseInside(borderOnHover);
}

void LCoolButtonContainer::SetupButton(std::int64_t id, std::int32_t commandUp, std::int32_t commandDown,
                                       bool borderOnHover) {
    LCocoaButtonImpl* button = Button(id);
    if (!button) return;
    // The down command is set before the up command. A -1 commandUp leaves the click command that
    // SetId stored.
    button->SetShowsBorderOnlyWhileMouseInside(borderOnHover);
    button->SetCommandDown(commandDown);
    button->SetCommandUp(commandUp);
}
