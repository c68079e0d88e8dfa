/*
 * Provides a numeric input made of a text field and a small two-arrow stepper. LCocoaStepperImpl
 * keeps a value clamped between its minimum and maximum and moves it by an increment on each arrow
 * click, calling onAction only when the value changes. LCocoaInputUpDownImpl reads its value from
 * the field's text, using an integer formatter until setFormatDouble switches it to decimals.
 * Typing pushes the parsed number into the stepper, stepping writes the stepper's value back into
 * the text and sends the field's command, and ending the editing clamps the text to the limits.
 * After each command it sends, it checks the control still exists before going on.
 */
#include "ui/controls/choices/up_down.h"

#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "ui/controls/text/text_input.h"
#include "ui/controls/text/value_formatter.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

// ---- stepper -------------------------------------------------------------------------------

namespace {
// Width of the stepper, and gap between field and stepper, in points.
constexpr int kStepperWidth = 13;
constexpr int kStepperGap = 3;
}  // namespace

LCocoaStepperImpl::LCocoaStepperImpl(QWidget* parent)
    : QWidget(parent),
      m_up(new QToolButton(this)),
      m_down(new QToolButton(this)) {
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    // The arrows never take the focus, so it stays in the field, and holding an arrow repeats its
    // clicks.
    for (QToolButton* arrow : {m_up, m_down}) {
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setAutoRepeat(true);
    }
    QObject::connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    QObject::connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

// Raising the minimum also raises the maximum when needed, so min <= max always holds, as
// std::clamp requires. With min 0, max 10 and value 5, setMinimum(20) gives max 20 and value 20.
void LCocoaStepperImpl::setMinimum(double value) {
    m_minimum = value;
    m_maximum = std::max(m_maximum, value);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
}

void LCocoaStepperImpl::setMaximum(double value) {
    m_maximum = value;
    m_minimum = std::min(m_minimum, value);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
}

void LCocoaStepperImpl::setValue(double value) {
    m_value = std::clamp(value, m_minimum, m_maximum);
}

// A height of 23 gives 22, with both arrows 11 high. A height of 5 gives an up arrow 2 high and a
// down arrow 3 high, the odd point going to the lower arrow.
void LCocoaStepperImpl::sizeToFit() {
    // Two arrows one above the other, together at most 22 points high.
    const int total = std::clamp(height(), 2, 22);
    resize(kStepperWidth, total);
    m_up->setGeometry(0, 0, kStepperWidth, total / 2);
    m_down->setGeometry(0, total / 2, kStepperWidth, total - total / 2);
}

// At a limit the clamped value does not move, so a click there calls no onAction.
void LCocoaStepperImpl::Step(double direction) {
    const double before = m_value;
    setValue(m_value + direction * m_increment);
    if (m_value != before && onAction) onAction();
}

// ---- up-down -------------------------------------------------------------------------------

LCocoaInputUpDownImpl::LCocoaInputUpDownImpl(LWindow* window, QWidget* parent, const QRect& rect)
    : QWidget(parent),
      m_field(new LCocoaTextInputImpl(window, this, QRect(QPoint(0, 0), rect.size()))),
      m_stepper(new LCocoaStepperImpl(this)),
      m_window(window ? window->Anchor() : nullptr) {
    // The field is first given the whole rect, and Layout then narrows it to make room for the
    // stepper.
    LMarkCompoundControl(this);
    m_field->setSendsOwnId(false);
    m_field->setValidator(new LIntegerValueFormatter(m_field));
    m_field->setTextQuietly(Format(0));
    m_field->installEventFilter(this);
    m_field->onChanged = [this] { OnTextChanged(); };
    m_field->onEndEditing = [this] { OnEndEditing(); };
    m_stepper->onAction = [this] { OnStepperAction(); };
    setGeometry(rect);
    Layout();
    show();
}

LWindow* LCocoaInputUpDownImpl::llibWindow() const {
    return m_window ? m_window->Window() : nullptr;
}

void LCocoaInputUpDownImpl::setID(std::int64_t id) {
    m_tag = id;
    LSetViewTag(this, id);
    // The field takes id + 1 both as its id and as its control command, so the field's commands
    // are kept apart from the control's own id.
    m_field->setID(id + 1);
    LSetViewCommandId(m_field, static_cast<std::uint32_t>(id + 1), LCommandKey::kControl);
}

// The new formatter starts from the stepper's current minimum, and the text is rewritten in the
// new format, so a shown 3 becomes, for example, 3.0 with one digit.
void LCocoaInputUpDownImpl::setFormatDouble(int fractionDigits) {
    auto* formatter = new LDoubleValueFormatter(m_field);
    formatter->setMaximumFractionDigits(fractionDigits);
    formatter->setMinimumValue(m_stepper->minimum());
    const double shown = value();
    m_field->setValidator(formatter);
    m_field->setTextQuietly(Format(shown));
}

// Does nothing while the integer formatter is in place, and the text keeps its old digits until it
// is next written.
void LCocoaInputUpDownImpl::setDecimalPlaces(int fractionDigits) {
    if (auto* formatter = dynamic_cast<const LDoubleValueFormatter*>(m_field->validator())) {
        const_cast<LDoubleValueFormatter*>(formatter)->setMaximumFractionDigits(fractionDigits);
    }
}

void LCocoaInputUpDownImpl::setReadOnly(bool readOnly) {
    m_field->setReadOnly(readOnly);
}

bool LCocoaInputUpDownImpl::isInputEnabled() const {
    return m_field->isEnabled();
}

void LCocoaInputUpDownImpl::setInputEnabled(bool enabled) {
    m_field->setEnabled(enabled);
    m_stepper->setEnabled(enabled);
}

// The minimum reaches both the stepper and the validator, truncated to int for the integer one;
// setMax reaches only the stepper, and OnEndEditing applies the maximum to typed text.
void LCocoaInputUpDownImpl::setMin(double value) {
    m_stepper->setMinimum(value);
    const QValidator* formatter = m_field->validator();
    if (auto* integers = dynamic_cast<const LIntegerValueFormatter*>(formatter)) {
        const_cast<LIntegerValueFormatter*>(integers)->setMinimumValue(static_cast<std::int32_t>(value));
    } else if (auto* decimals = dynamic_cast<const LDoubleValueFormatter*>(formatter)) {
        const_cast<LDoubleValueFormatter*>(decimals)->setMinimumValue(value);
    }
}

void LCocoaInputUpDownImpl::setMax(double value) {
    m_stepper->setMaximum(value);
}

double LCocoaInputUpDownImpl::min() const {
    return m_stepper->minimum();
}

double LCocoaInputUpDownImpl::max() const {
    return m_stepper->maximum();
}

void LCocoaInputUpDownImpl::setStep(double step) {
    m_stepper->setIncrement(step);
}

double LCocoaInputUpDownImpl::step() const {
    return m_stepper->increment();
}

// Without a decimal formatter the number is rounded half away from zero: 2.5 shows as "3", and
// -2.5 as "-3".
QString LCocoaInputUpDownImpl::Format(double number) const {
    if (auto* decimals = dynamic_cast<const LDoubleValueFormatter*>(m_field->validator())) {
        return decimals->Display(number);
    }
    return QString::number(static_cast<long long>(std::llround(number)));
}

// Unlike setValue, this leaves the stepper alone; it is used when the stepper already holds the
// value.
void LCocoaInputUpDownImpl::setTextFieldValue(double number) {
    QPointer<LCocoaInputUpDownImpl> alive(this);
    m_field->setTextQuietly(Format(number));
    LViewSendCommand(llibWindow(), static_cast<std::uint32_t>(LViewTag(m_field)));
    if (alive && m_notify) m_notify->OnValueChanged();
}

// The text shows the number as given, while the stepper clamps it: with max 10, setValue(15) shows
// "15" but the stepper holds 10, until editing ends and the text is clamped.
void LCocoaInputUpDownImpl::setValue(double number) {
    QPointer<LCocoaInputUpDownImpl> alive(this);
    m_field->setTextQuietly(Format(number));
    LViewSendCommand(llibWindow(), static_cast<std::uint32_t>(LViewTag(m_field)));
    if (!alive) return;
    m_stepper->setValue(number);
    if (m_notify) m_notify->OnValueChanged();
}

void LCocoaInputUpDownImpl::setStepperValue(double number) {
    m_stepper->setValue(number);
    if (m_notify) m_notify->OnValueChanged();
}

// Text that cannot be read as a number counts as 0.
double LCocoaInputUpDownImpl::value() const {
    double number = 0;
    return LDoubleValueFormatter::ScanLocalized(m_field->text(), number) ? number : 0;
}

// Every change of the text moves the stepper, so the arrows step from the number just typed.
void LCocoaInputUpDownImpl::OnTextChanged() {
    setStepperValue(value());
}

// With min 1 and max 10, typed "25" becomes "10", and unreadable text (0) becomes "1". The command
// is sent only when the shown text actually changes.
void LCocoaInputUpDownImpl::OnEndEditing() {
    const double typed = value();
    const double clamped = typed <= min() ? min() : std::min(typed, max());
    const QString before = m_field->text();
    const QString shown = Format(clamped);
    if (shown == before) return;
    m_field->setTextQuietly(shown);
    m_stepper->setValue(clamped);
    m_field->sendGenericCommand();
}

void LCocoaInputUpDownImpl::OnStepperAction() {
    // The focus moves into the field first, so the later end of editing clamps the stepped value.
    if (!m_field->hasFocus()) m_field->setFocus(Qt::OtherFocusReason);
    QPointer<LCocoaInputUpDownImpl> alive(this);
    setTextFieldValue(m_stepper->value());
    // The command sent by setTextFieldValue may have destroyed the control, so nothing more is
    // touched in that case.
    if (!alive) return;
    m_field->setTextChanged(true);
    m_field->sendGenericCommand();
}

bool LCocoaInputUpDownImpl::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the focused field are handled here; everything else takes the usual
    // path.
    if (watched != m_field || event->type() != QEvent::KeyPress || !m_field->hasFocus()) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_notify) m_notify->OnReturnPressed();
        return false;  // the field ends its editing as well
    // Up and Down step the shown value through setValue and are consumed, so the field never
    // handles them itself.
    case Qt::Key_Up: setValue(value() + step()); return true;
    case Qt::Key_Down: setValue(value() - step()); return true;
    default: return QWidget::eventFilter(watched, event);
    }
}

void LCocoaInputUpDownImpl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

// Width 80 and height 30: the stepper is 13 by 22, the field is 80 - 16 = 64 wide, and the stepper
// sits at x 67, y 4, centred vertically.
void LCocoaInputUpDownImpl::Layout() {
    m_field->setGeometry(0, 0, width(), height());
    m_stepper->setGeometry(0, 0, kStepperWidth, height());
    m_stepper->sizeToFit();
    const int fieldWidth = std::max(0, width() - (m_stepper->width() + kStepperGap));
    m_field->resize(fieldWidth, height());
    m_stepper->move(fieldWidth + kStepperGap, (height() - m_stepper->height()) / 2);
    update();
}
