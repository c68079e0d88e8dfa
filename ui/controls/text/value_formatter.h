// Formatters that restrict what the user may type into a text input, and the
// small set of text operations every input of the window layer shares.
//
// Each formatter is a QValidator: validate() is the check of a partial text
// while typing (it never proposes another text), Commit() the check of the
// text when editing ends, Display() what a value shows as. The decimal
// formatter reads the C library's current numeric locale (LC_NUMERIC): its
// separator is copied when it is made, its numbers scanned with strtod.
// Main thread only.
#pragma once

#include <QValidator>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

class LWindow;
class QLineEdit;

// Whole numbers: optional '-' then digits, as one 32-bit integer. The
// maximum limit is the largest accepted number of characters; the minimum is
// kept for callers and never tested here.
class LIntegerValueFormatter : public QValidator {
public:
    explicit LIntegerValueFormatter(QObject* parent = nullptr);

    State validate(QString& text, int& position) const override;
    // The whole text as one integer; false (value untouched) otherwise or
    // without a value to fill.
    bool Commit(const QString& text, std::int32_t* value) const;

    std::int32_t maximumLimit() const { return m_maximumLimit; }
    void setMaximumLimit(std::int32_t limit) { m_maximumLimit = limit; }
    std::int32_t minimumValue() const { return m_minimumValue; }
    void setMinimumValue(std::int32_t value) { m_minimumValue = value; }

private:
    std::int32_t m_maximumLimit = 0x7FFFFFFF;
    std::int32_t m_minimumValue = 0;
};

// Decimal numbers in the locale's notation, with at most maximumFractionDigits
// digits after the separator (0: no separator at all). A committed value below
// minimumValue is refused; there is no upper value bound.
class LDoubleValueFormatter : public QValidator {
public:
    explicit LDoubleValueFormatter(QObject* parent = nullptr);

    State validate(QString& text, int& position) const override;
    // Accepts "12" plus the separator while fraction digits are allowed (and
    // remembers it ended so); else the whole text must scan as a number not
    // below the minimum. The accepted value is the text itself.
    bool Commit(const QString& text, QString* value);
    // A text shows unchanged (plus the separator after a commit that ended
    // with it); a number in the locale's notation, its fraction cut or padded
    // to maximumFractionDigits.
    QString Display(const QString& text) const;
    QString Display(double number) const;

    const QString& decimalSeparator() const { return m_decimalSeparator; }
    bool isSeparatorLastSign() const { return m_separatorLast; }
    std::int32_t maximumFractionDigits() const { return m_maximumFractionDigits; }
    void setMaximumFractionDigits(std::int32_t digits) { m_maximumFractionDigits = digits; }
    double maximumLimit() const { return m_maximumLimit; }
    void setMaximumLimit(double limit) { m_maximumLimit = limit; }
    double minimumValue() const { return m_minimumValue; }
    void setMinimumValue(double value) { m_minimumValue = value; }

    // The whole text as one number in the current numeric locale.
    static bool ScanLocalized(const QString& text, double& value);

private:
    QString FixFraction(QString text) const;

    bool m_separatorLast = false;
    QString m_decimalSeparator;
    std::int32_t m_maximumFractionDigits = 0;
    double m_maximumLimit = std::numeric_limits<double>::max();
    double m_minimumValue = 0;
};

// Every partial text goes, as UTF-8, with the window to the filter, whose
// answer decides; without a filter every edit is refused.
using LEditFilterFunction = bool (*)(LWindow* window, const char* text);
class LEditControlFormatter : public QValidator {
public:
    explicit LEditControlFormatter(QObject* parent = nullptr)
        : QValidator(parent) {}
    State validate(QString& text, int& position) const override;
    LEditFilterFunction filterFunction() const { return m_filter; }
    void setFilterFunction(LEditFilterFunction filter) { m_filter = filter; }
    LWindow* llibWindow() const { return m_window; }
    void setLlibWindow(LWindow* window) { m_window = window; }

private:
    LEditFilterFunction m_filter = nullptr;
    LWindow* m_window = nullptr;
};

// A text is valid while it has at most maximumTextLength characters.
class LCocoaTextFieldFormatter : public QValidator {
public:
    explicit LCocoaTextFieldFormatter(QObject* parent = nullptr)
        : QValidator(parent) {}
    State validate(QString& text, int& position) const override;
    std::uint64_t maximumTextLength() const { return m_maximumTextLength; }
    void setMaximumTextLength(std::uint64_t length) { m_maximumTextLength = length; }

private:
    std::uint64_t m_maximumTextLength = 0x7FFFFFFF;
};

// Only the digits 0-9 (an empty text, what a deletion leaves, is accepted):
// a paste of "12a" is refused whole.
class LPositiveIntegersFormatter : public QValidator {
public:
    explicit LPositiveIntegersFormatter(QObject* parent = nullptr)
        : QValidator(parent) {}
    State validate(QString& text, int& position) const override;
};

// ---- text operations of an input or a label -----------------------------------
// The text as UTF-8 into buffer (size bytes), cut to whole characters that fit
// in size - 1 bytes and always terminated; "" for null. Returns buffer.
char* LTextFieldGetText(const QString& text, char* buffer, std::size_t size);
// Length in UTF-8 bytes.
std::size_t LTextFieldGetTextLength(const QString& text);
// A C string as a QString: UTF-8, or Latin-1 when it is not valid UTF-8.
QString LTextFieldStringFromC(const char* text);
// Alignment 0 left, 1 right, 2 centre (other values: left).
void LTextFieldSetAlignment(QLineEdit* field, int alignment);
// Installs a new integer formatter (the field owns it).
void LTextFieldSetNumberOnly(QLineEdit* field);
