/*
 * Judges and formats text typed into input fields: the integer and decimal formatters check
 * partial text in validate(), finished text in Commit() and shown text in Display(), and three
 * small validators judge by a caller's filter, a length or digits alone. The decimal formatter's
 * Commit() sets a flag that FixFraction() and Display() read, so a commit must come before the
 * display meant to reflect it. The free functions convert text between QString and C strings and
 * configure a QLineEdit.
 */
#include "ui/controls/text/value_formatter.h"

#include <QLineEdit>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "foundation/unicode.h"

namespace {

// std::from_chars takes no '+', so one is skipped here and "+12" scans as 12; "+-5" is refused
// because from_chars would read the rest as negative. Leading spaces, trailing characters and
// out-of-range values such as "2147483648" return false with value unchanged.
bool ScanInt32(const QString& text, std::int32_t& value) {
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-') return false;
    }
    if (begin == end) return false;
    std::int32_t scanned = 0;
    auto [stop, error] = std::from_chars(begin, end, scanned);
    if (error != std::errc() || stop != end) return false;
    value = scanned;
    return true;
}

}  // namespace

// ---- integers -------------------------------------------------------------------------

LIntegerValueFormatter::LIntegerValueFormatter(QObject* parent)
    : QValidator(parent) {}

QValidator::State LIntegerValueFormatter::validate(QString& text, int& /*position*/) const {
    // A lone '+' is not treated as unfinished: it falls through to the scan, which refuses it.
    if (text.isEmpty() || text == QStringLiteral("-")) return Intermediate;
    if (text.size() > m_maximumLimit) return Invalid;
    std::int32_t value = 0;
    return ScanInt32(text, value) ? Acceptable : Invalid;
}

bool LIntegerValueFormatter::Commit(const QString& text, std::int32_t* value) const {
    std::int32_t scanned = 0;
    if (!value || !ScanInt32(text, scanned)) return false;
    *value = scanned;
    return true;
}

// ---- decimals -------------------------------------------------------------------------

LDoubleValueFormatter::LDoubleValueFormatter(QObject* parent)
    : QValidator(parent) {
    // The separator is read once, here, while strtod in ScanLocalized reads the locale on each
    // call; a null or empty decimal_point falls back to '.'.
    const lconv* conventions = std::localeconv();
    const char* point =
        conventions && conventions->decimal_point && *conventions->decimal_point ? conventions->decimal_point : ".";
    m_decimalSeparator = QString::fromUtf8(point);
}

bool LDoubleValueFormatter::ScanLocalized(const QString& text, double& value) {
    const QByteArray bytes = text.toUtf8();
    // strtod would skip leading white space by itself, so such text is refused here.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front()))) return false;
    // Only the notation of plain decimal numbers: no hex, inf or nan words.
    for (char c : bytes) {
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') return false;
    }
    char* stop = nullptr;
    errno = 0;
    const double scanned = std::strtod(bytes.constData(), &stop);
    // The scan must reach the end of the bytes, so "12x" fails; an out-of-range value such as
    // "1e999" sets ERANGE and fails too.
    if (stop != bytes.constData() + bytes.size() || errno == ERANGE) return false;
    value = scanned;
    return true;
}

QValidator::State LDoubleValueFormatter::validate(QString& text, int& /*position*/) const {
    if (text.isEmpty()) return Intermediate;
    if (static_cast<double>(text.size()) > m_maximumLimit) return Invalid;
    const qsizetype at = text.indexOf(m_decimalSeparator);
    if (at >= 0) {
        if (m_maximumFractionDigits == 0) return Invalid;
        // Fraction digits are the characters after the first separator: with a limit of 2 and ".",
        // "1.234" gives 5 - 1 - 1 = 3 and is refused while typing.
        if (text.size() - at - m_decimalSeparator.size() > m_maximumFractionDigits) return Invalid;
    }
    double value = 0;
    if (ScanLocalized(text, value)) return Acceptable;
    // "-" and "12" plus the separator are on their way to a number.
    if (text == QStringLiteral("-")) return Intermediate;
    if (at >= 0 && at + m_decimalSeparator.size() == text.size() && ScanLocalized(text.left(at), value)) {
        return Intermediate;
    }
    return Invalid;
}

bool LDoubleValueFormatter::Commit(const QString& text, QString* value) {
    // Such a text is accepted without scanning, so neither the number nor the minimum is checked;
    // the flag set here makes later displays append the separator.
    if (m_maximumFractionDigits >= 1 && text.endsWith(m_decimalSeparator)) {
        m_separatorLast = true;
        if (value) *value = text;
        return true;
    }
    m_separatorLast = false;
    double number = 0;
    // Only the lower bound applies: with a minimum of 0, "-1" is refused and "1e300" accepted.
    if (!ScanLocalized(text, number) || number < m_minimumValue) return false;
    if (value) *value = text;
    return true;
}

// Cuts without rounding or pads with zeros: with 2 digits and '.', "3" becomes "3.00", "3.5"
// becomes "3.50" and "2.999" becomes "2.99"; with 0 digits "3.5" becomes "3".
QString LDoubleValueFormatter::FixFraction(QString text) const {
    if (m_separatorLast) return text + m_decimalSeparator;
    const qsizetype at = text.indexOf(m_decimalSeparator);
    if (at < 0) {
        if (m_maximumFractionDigits >= 1) text += m_decimalSeparator + QString(m_maximumFractionDigits, u'0');
        return text;
    }
    const qsizetype fractionStart = at + m_decimalSeparator.size();
    const qsizetype digits = text.size() - fractionStart;
    if (m_maximumFractionDigits == 0) return text.left(at);
    if (digits > m_maximumFractionDigits) return text.left(fractionStart + m_maximumFractionDigits);
    return text + QString(m_maximumFractionDigits - digits, u'0');
}

QString LDoubleValueFormatter::Display(const QString& text) const {
    // "12" committed with its separator keeps showing it (once).
    if (m_separatorLast && !text.endsWith(m_decimalSeparator)) return text + m_decimalSeparator;
    return text;
}

QString LDoubleValueFormatter::Display(double number) const {
    // The shortest text that reads back as the number, in the locale's notation.
    char buffer[64] = {};
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer - 1, number);
    if (error != std::errc()) return {};
    QString text = QString::fromLatin1(buffer, end - buffer);
    // to_chars writes '.', which is swapped for the locale's separator before FixFraction searches
    // for that separator.
    text.replace(u'.', m_decimalSeparator);
    return FixFraction(text);
}

// ---- filters --------------------------------------------------------------------------

QValidator::State LEditControlFormatter::validate(QString& text, int& /*position*/) const {
    if (!m_filter) return Invalid;
    // The UTF-8 temporary lives until the end of the full expression, so the pointer stays valid
    // for the whole filter call.
    return m_filter(m_window, text.toUtf8().constData()) ? Acceptable : Invalid;
}

QValidator::State LCocoaTextFieldFormatter::validate(QString& text, int& /*position*/) const {
    return static_cast<std::uint64_t>(text.size()) <= m_maximumTextLength ? Acceptable : Invalid;
}

QValidator::State LPositiveIntegersFormatter::validate(QString& text, int& /*position*/) const {
    for (QChar c : text) {
        // Only ASCII digits pass; an empty text runs no loop and is Acceptable, and no text is
        // ever Intermediate.
        if (c < u'0' || c > u'9') return Invalid;
    }
    return Acceptable;
}

// ---- text operations -----------------------------------------------------------------

char* LTextFieldGetText(const QString& text, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return buffer;
    LUtf8CopyBounded(buffer, text.toUtf8().constData(), size);
    return buffer;
}

std::size_t LTextFieldGetTextLength(const QString& text) {
    return static_cast<std::size_t>(text.toUtf8().size());
}

QString LTextFieldStringFromC(const char* text) {
    if (!text) return {};
    const QByteArray bytes(text);
    QString decoded = QString::fromUtf8(bytes);
    // Invalid UTF-8 decodes to replacement characters that do not encode back to the same bytes; a
    // lone byte 0xE9, for example, fails the round trip and reads as Latin-1 "é".
    if (decoded.toUtf8() == bytes) return decoded;
    return QString::fromLatin1(bytes);
}

void LTextFieldSetAlignment(QLineEdit* field, int alignment) {
    if (!field) return;
    const Qt::Alignment horizontal = alignment == 1   ? Qt::AlignRight
                                     : alignment == 2 ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
    field->setAlignment(horizontal | Qt::AlignVCenter);
}

void LTextFieldSetNumberOnly(QLineEdit* field) {
    // The field is the validator's parent, so Qt deletes it together with the field.
    if (field) field->setValidator(new LIntegerValueFormatter(field));
}
