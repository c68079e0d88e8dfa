// LCocoaButtonImpl: every clickable button of the window layer, one class
// whose kind (push button, check box, latching check button, image ("cool")
// button, radio button, help button, disclosure triangle) is set after
// creation. A button belongs to one LWindow and reports the user's actions
// to it as commands: its click command (LCommandKey::kButtonClick, set with
// its id) when clicked, its down command on a mouse press, before the click.
// A button without a down command makes its window refresh its controls on a
// press. A disabled button sends nothing. A radio button's click goes to its
// group (LCocoaRadioButtonGroupImpl), which keeps the group exclusive.
//
// Kinds keep the platform's button type and bezel numbers so that callers can
// test them as before. Main thread only.
#pragma once

#include <QPointer>
#include <QPushButton>

#include <cstdint>

class LWindow;
class LWindowAnchor;
class LPaintContext;
class LCocoaRadioButtonGroupImpl;
class LCocoaButtonImpl;

// The custom push buttons of one window, set up by control id: latched
// buttons (Record and Play stay pressed while active), buttons that show
// their border only while the mouse is over them, and buttons that send one
// command when pressed and another when released (transport buttons held
// down). It also paints the buttons whose custom drawing is on. A member or
// base of its window; every setter does nothing without a window or when the
// id names no LCocoaButtonImpl.
class LCoolButtonContainer {
public:
    LCoolButtonContainer() = default;
    explicit LCoolButtonContainer(LWindow* window)
        : m_window(window) {}
    virtual ~LCoolButtonContainer() { m_window = nullptr; }
    LCoolButtonContainer(const LCoolButtonContainer&) = delete;
    LCoolButtonContainer& operator=(const LCoolButtonContainer&) = delete;

    // Paints the button with the control id (nothing by default).
    virtual void PaintButton(LPaintContext& context, std::int64_t id);
    LWindow* Window() const { return m_window; }

    void SetWindow(LWindow* window) { m_window = window; }
    void Detach() { m_window = nullptr; }
    // Makes the button a check button unless it is one, then latches it down
    // or releases it and redraws it.
    void SetButtonDown(std::int64_t id, bool down);
    void SetBorderOnHover(std::int64_t id, bool borderOnHover);
    // commandUp goes to the window when the button is released over itself
    // (-1 keeps the click command), commandDown when it is pressed.
    void SetupButton(std::int64_t id, std::int32_t commandUp, std::int32_t commandDown, bool borderOnHover);

private:
    LCocoaButtonImpl* Button(std::int64_t id) const;

    LWindow* m_window = nullptr;
};

// Button types and bezel styles by their platform numbers.
enum LButtonType : std::uint64_t {
    kLButtonMomentaryLight = 0,
    kLButtonPushOnPushOff = 1,
    kLButtonSwitch = 3,
    kLButtonRadio = 4,
    kLButtonOnOff = 6,
    kLButtonMomentaryPushIn = 7,
};
enum LBezelStyle : int {
    kLBezelRounded = 1,
    kLBezelRegularSquare = 2,
    kLBezelDisclosure = 5,
    kLBezelHelpButton = 9,
};

class LCocoaButtonImpl : public QPushButton {
public:
    // rect in points within parent; title "", the label font.
    LCocoaButtonImpl(const QRect& rect, LWindow* window, QWidget* parent);

    // A button at the unplaced rect (0, -300, 500, 30) in parent, with the id
    // and the kind set; the caller places it later.
    static LCocoaButtonImpl* CoolButtonWithId(std::int64_t id, LWindow* window, QWidget* parent);
    static LCocoaButtonImpl* CheckButtonWithId(std::int64_t id, LWindow* window, QWidget* parent);

    LWindow* Window() const;

    // Tag = id and click command = id.
    void SetId(std::int64_t id);
    // -1 is ignored (the command stays as it was).
    void SetCommandUp(std::int32_t command);
    // -1 included (a press then only refreshes the window).
    void SetCommandDown(std::int32_t command);
    std::int32_t CommandUp() const;
    std::int32_t CommandDown() const;

    // UTF-8 (or Mac OS Roman, see cocoa_string.h).
    void SetText(const char* text);
    // The title as UTF-8 into buffer of size bytes, cut on a character
    // boundary and always terminated (nothing for a null or empty buffer).
    void GetText(char* buffer, std::size_t size) const;
    void SetTextAlignmentLeft();
    void SetTextBelowImage();
    void SetTextLeftOfImage();
    // The resource image ("%d" of the id, or the name; see LLoadResourceImage);
    // a missing one leaves the button without an image.
    void SetImageWithResourceId(int id);
    void SetImageWithResourceName(const char* name);

    void SetButtonTypeInt(std::uint64_t type);
    std::uint64_t ButtonType() const { return m_buttonType; }
    void SetBezelStyle(int bezel);
    int BezelStyle() const { return m_bezel; }

    void SetTypePushButton();
    void SetTypeCheckBox();
    void SetTypeCheckButton();
    void SetTypeCoolButton();
    void SetTypeRadioButton();
    void SetTypeHelpButton();
    void SetTypeDisclosureTriangle();
    bool IsTypePushButton() const;
    bool IsTypeCheckBox() const;
    bool IsTypeCheckButton() const;
    bool IsTypeCoolButton() const;
    bool IsTypeRadioButton() const;
    bool IsTypeHelpButton() const;
    bool IsTypeDisclosureTriangle() const;

    void SetTextColor(const QColor& color);
    // A check button's title is in the highlight colour while on, in the
    // standard button text colour while off.
    void UpdateCheckTypeTextColor();

    // When enabled: the click / down command to the window.
    void SendCommandUp();
    void SendCommandDown();

    void HandleCustomDrawWith(LCoolButtonContainer* container);
    bool IsCustomDraw() const { return m_customDraw; }
    // Only a check button can be down.
    bool IsDown() const { return m_down && IsTypeCheckButton(); }
    void SetDown(bool down) { m_down = down; }
    // The border (bezel) shows only while the mouse is over the button, or
    // while it is pressed or latched.
    void SetShowsBorderOnlyWhileMouseInside(bool on);
    bool ShowsBorderOnlyWhileMouseInside() const { return m_borderOnHover; }

    LCocoaRadioButtonGroupImpl* RadioButtonGroup() const;
    void SetRadioButtonGroup(LCocoaRadioButtonGroupImpl* group);

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override;

private:
    void HandleClick();
    void ShowImage(const QPixmap& image);

    QPointer<LWindowAnchor> m_window;
    LCoolButtonContainer* m_container = nullptr;
    bool m_customDraw = false;
    bool m_down = false;
    QPointer<LCocoaRadioButtonGroupImpl> m_group;
    std::uint64_t m_buttonType = kLButtonMomentaryLight;
    int m_bezel = kLBezelRounded;
    bool m_textLeft = false;
    bool m_borderOnHover = false;
    bool m_flatWithoutHover = false;  // the look to return to when border-on-hover ends
};
