// LCocoaInputUpDownImpl: a numeric text input beside a stepper (up and down
// arrows).
//
// The up-down's tag is its id; its field's is id + 1 and every command from
// the field carries id + 1 (the field's generic command). Typing moves the
// stepper along; when editing ends the typed value is clamped to the
// stepper's range and, only when that changed the text, the field sends its
// command once. The Up and Down keys in the field, and the arrows, step the
// value and send the command. Values are shown by the field's formatter
// (whole numbers by default, decimals after setFormatDouble). Main thread
// only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

class LCocoaTextInputImpl;
class LWindow;
class LWindowAnchor;
class QToolButton;

// Told about the up-down's Return key and its value changes.
class LDecimalInputControlNotify {
public:
    virtual void OnReturnPressed() = 0;
    virtual void OnValueChanged() = 0;

protected:
    ~LDecimalInputControlNotify() = default;
};

// The arrows: a value kept within minimum..maximum, moved by the increment,
// not wrapping. onAction runs after a click changed the value.
class LCocoaStepperImpl : public QWidget {
public:
    explicit LCocoaStepperImpl(QWidget* parent);
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double increment() const { return m_increment; }
    double value() const { return m_value; }
    void setMinimum(double value);
    void setMaximum(double value);
    void setIncrement(double value) { m_increment = value; }
    void setValue(double value);
    void sizeToFit();
    std::function<void()> onAction;

private:
    void Step(double direction);
    QToolButton* m_up;
    QToolButton* m_down;
    double m_minimum = 0;
    double m_maximum = 59;
    double m_increment = 1;
    double m_value = 0;
};

class LCocoaInputUpDownImpl : public QWidget {
public:
    // At rect (points) in parent; an integer formatter and the value 0.
    LCocoaInputUpDownImpl(LWindow* window, QWidget* parent, const QRect& rect);

    LWindow* llibWindow() const;
    LCocoaTextInputImpl* textField() const { return m_field; }
    LCocoaStepperImpl* stepper() const { return m_stepper; }
    std::int64_t tag() const { return m_tag; }
    // The up-down's id; the field gets id + 1 as its id and generic command.
    void setID(std::int64_t id);
    LDecimalInputControlNotify* notify() const { return m_notify; }
    void setNotify(LDecimalInputControlNotify* notify) { m_notify = notify; }

    // Decimals with that many fraction digits from now on.
    void setFormatDouble(int fractionDigits);
    void setDecimalPlaces(int fractionDigits);
    void setReadOnly(bool readOnly);
    bool isInputEnabled() const;
    void setInputEnabled(bool enabled);
    void setMin(double value);
    void setMax(double value);
    double min() const;
    double max() const;
    void setStep(double step);
    double step() const;

    // The field shows the value, the field's command goes out, the stepper
    // follows and the notify hears of it.
    void setValue(double value);
    // The same without moving the stepper.
    void setTextFieldValue(double value);
    void setStepperValue(double value);
    // The value the field shows (0 when it shows no number).
    double value() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString Format(double value) const;
    void Layout();
    void OnTextChanged();
    void OnEndEditing();
    void OnStepperAction();

    LCocoaTextInputImpl* m_field;
    LCocoaStepperImpl* m_stepper;
    LDecimalInputControlNotify* m_notify = nullptr;
    QPointer<LWindowAnchor> m_window;
    std::int64_t m_tag = 0;
};
