// The integer and decimal formatters on tables of typed texts, under the "C"
// and the de_DE.UTF-8 numeric locales of the C library (de_DE compiled with
// localedef when the system has not got it): what is accepted while typing,
// what is refused, what a commit accepts and how numbers show.
#include "ui/controls/text/value_formatter.h"

#include <gtest/gtest.h>

#include "tests/ui/controls/locale_test_support.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <string>

namespace {

using vd::test::EnsureGermanLocale;
using vd::test::NumericLocale;

using State = QValidator::State;
// These aliases name the three QValidator states as they are used here: accepted, possibly
// completed by further typing, and refused.
constexpr State kOk = QValidator::Acceptable;
constexpr State kOnTheWay = QValidator::Intermediate;
constexpr State kRefused = QValidator::Invalid;

// Validation runs with the cursor at the end, as when each character has just been typed.
State Partial(const QValidator& formatter, const char* text) {
    QString value = QString::fromUtf8(text);
    int position = static_cast<int>(value.size());
    return formatter.validate(value, position);
}

TEST(IntegerFormatter, partial_texts_and_commits) {
    LIntegerValueFormatter formatter;
    // The maximum limit defaults to 0x7FFFFFFF and the minimum value to 0.
    EXPECT_EQ(formatter.maximumLimit(), 0x7FFFFFFF);
    EXPECT_EQ(formatter.minimumValue(), 0);
    struct Case {
        const char* text;
        State partial;
        bool commits;
        int value;
    } cases[] = {
        {"", kOnTheWay, false, 0},
        {"-", kOnTheWay, false, 0},
        {"-x", kRefused, false, 0},
        {"1.5", kRefused, false, 0},
        {"1,5", kRefused, false, 0},
        {"123", kOk, true, 123},
        {"-42", kOk, true, -42},
        {"+7", kOk, true, 7},
        {"12a", kRefused, false, 0},
        {" 1", kRefused, false, 0},
        {"99999999999", kRefused, false, 0},
    };
    // Each text is checked both as a partial edit and as a commit, so a text can be accepted while
    // typing yet refused at commit, like "-".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Partial(formatter, c.text), c.partial);
        // The value is seeded with -1, so a successful commit must overwrite it.
        std::int32_t value = -1;
        EXPECT_EQ(formatter.Commit(QString::fromUtf8(c.text), &value), c.commits);
        if (c.commits) {
            EXPECT_EQ(value, c.value);
        }
    }
    // Commit fails when there is no place to store the value.
    EXPECT_FALSE(formatter.Commit("5", nullptr));
    formatter.setMaximumLimit(3);
    // With a limit of 3, "123" is still accepted, while "1234" is refused.
    EXPECT_EQ(Partial(formatter, "123"), kOk);
    EXPECT_EQ(Partial(formatter, "1234"), kRefused);
}

struct DecimalCase {
    const char* text;
    int fractionDigits;
    State partial;
};

// A fresh formatter per case keeps one case's fraction digits from affecting the next.
void CheckDecimalTable(const DecimalCase* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const DecimalCase& c = cases[i];
        SCOPED_TRACE(std::string(c.text) + " with " + std::to_string(c.fractionDigits) + " digits");
        LDoubleValueFormatter formatter;
        formatter.setMaximumFractionDigits(c.fractionDigits);
        EXPECT_EQ(Partial(formatter, c.text), c.partial);
    }
}

// With two fraction digits 1.2345 shows cut to 1<sep>23 and 2 padded to 2<sep>00.
void CheckShown(LDoubleValueFormatter& formatter, const char* separator) {
    const QString sep = QString::fromUtf8(separator);
    EXPECT_EQ(formatter.decimalSeparator(), sep);
    formatter.setMaximumFractionDigits(2);
    EXPECT_EQ(formatter.Display(1.2345), "1" + sep + "23");
    EXPECT_EQ(formatter.Display(2.0), "2" + sep + "00");
}

TEST(DecimalFormatter, C_locale_takes_a_point) {
    NumericLocale locale("C");
    ASSERT_TRUE(locale.ok());
    const DecimalCase cases[] = {
        {"", 2, kOnTheWay},     {"3", 2, kOk},        {"3.", 2, kOk},       {"3.5", 2, kOk},       {"3.25", 2, kOk},
        {"3.251", 2, kRefused}, {"3,5", 2, kRefused}, {"1.5", 0, kRefused}, {"15", 0, kOk},        {"-2.5", 1, kOk},
        {"-", 1, kOnTheWay},    {"abc", 2, kRefused}, {"inf", 2, kRefused}, {"0x10", 2, kRefused}, {"1e3", 2, kOk},
    };
    CheckDecimalTable(cases, std::size(cases));

    LDoubleValueFormatter formatter;
    CheckShown(formatter, ".");
    // Values are padded to the two fraction digits CheckShown set, so 0.5 shows as 0.50.
    EXPECT_EQ(formatter.Display(0.5), "0.50");
    formatter.setMaximumFractionDigits(0);
    // With zero fraction digits, no separator is shown at all.
    EXPECT_EQ(formatter.Display(7.0), "7");
}

TEST(DecimalFormatter, de_DE_takes_a_comma_and_refuses_the_point) {
    ASSERT_TRUE(EnsureGermanLocale());
    NumericLocale locale("de_DE.UTF-8");
    ASSERT_TRUE(locale.ok());
    // The C library itself writes the comma: the formatter follows it.
    char written[16] = {};
    // This check makes sure the C library's LC_NUMERIC is really German before the formatter is
    // tested.
    std::snprintf(written, sizeof written, "%.1f", 1.5);
    ASSERT_STREQ(written, "1,5");

    const DecimalCase cases[] = {
        {"3", 2, kOk},          {"3,", 2, kOk},       {"3,5", 2, kOk},      {"3,25", 2, kOk},
        {"3,251", 2, kRefused}, {"3.5", 2, kRefused}, {"1,5", 0, kRefused}, {"-0,5", 1, kOk},
    };
    CheckDecimalTable(cases, std::size(cases));

    LDoubleValueFormatter formatter;
    CheckShown(formatter, ",");
    QString committed;
    EXPECT_TRUE(formatter.Commit("12,5", &committed));
    // The committed text is kept exactly as typed, with its comma.
    EXPECT_EQ(committed, "12,5");
    // A point is refused under de_DE.
    EXPECT_FALSE(formatter.Commit("12.5", &committed));
}

TEST(DecimalFormatter, commits_keep_a_trailing_separator_and_refuse_below_the_minimum) {
    NumericLocale locale("C");
    LDoubleValueFormatter formatter;
    formatter.setMaximumFractionDigits(2);
    formatter.setMinimumValue(1);
    QString committed;
    EXPECT_TRUE(formatter.Commit("3.", &committed));
    // A trailing separator survives the commit, and the flag records it so that Display shows "3."
    // again.
    EXPECT_EQ(committed, "3.");
    EXPECT_TRUE(formatter.isSeparatorLastSign());
    EXPECT_EQ(formatter.Display(committed), "3.");
    // 0.5 is below the minimum of 1, so the commit fails and the trailing-separator flag is
    // cleared.
    EXPECT_FALSE(formatter.Commit("0.5", &committed));
    EXPECT_FALSE(formatter.isSeparatorLastSign());
    EXPECT_TRUE(formatter.Commit("1000000", &committed));  // no upper bound
    EXPECT_FALSE(formatter.Commit("x", &committed));
}

TEST(FilterFormatters, filter_function_length_and_digits) {
    LEditControlFormatter filter;
    EXPECT_EQ(Partial(filter, "a"), kRefused);  // no filter: every edit refused
    filter.setFilterFunction(
        [](LWindow*, const char* text) { return std::string(text).find('!') == std::string::npos; });
    EXPECT_EQ(Partial(filter, "héllo"), kOk);
    EXPECT_EQ(Partial(filter, "hi!"), kRefused);

    LCocoaTextFieldFormatter length;
    // At most three characters are allowed, so "abcd" is refused.
    length.setMaximumTextLength(3);
    EXPECT_EQ(Partial(length, "abc"), kOk);
    EXPECT_EQ(Partial(length, "abcd"), kRefused);

    LPositiveIntegersFormatter digits;
    EXPECT_EQ(Partial(digits, "123"), kOk);
    EXPECT_EQ(Partial(digits, "12a"), kRefused);
    EXPECT_EQ(Partial(digits, "-1"), kRefused);
    // An empty field is acceptable for digits only, because deleting everything must be possible.
    EXPECT_EQ(Partial(digits, ""), kOk);
}

TEST(TextFieldText, reads_are_bounded_and_cut_on_a_character_boundary) {
    // 258 ASCII bytes then "é" (2 bytes): 260 bytes do not fit in 259.
    const QString text = QString(258, u'a') + QString::fromUtf8("é");
    char buffer[260];
    std::memset(buffer, 'X', sizeof buffer);
    // 260 bytes hold at most 259 bytes of text. The two-byte "é" would end at byte 260, so it is
    // dropped and 258 remain.
    LTextFieldGetText(text, buffer, sizeof buffer);
    EXPECT_EQ(std::strlen(buffer), 258u);
    // The length counts every UTF-8 byte of the text, 258 + 2, without any bound.
    EXPECT_EQ(LTextFieldGetTextLength(text), 260u);
    const QString longText(400, u'b');
    LTextFieldGetText(longText, buffer, sizeof buffer);
    // Plain ASCII is cut at exactly 259 bytes.
    EXPECT_EQ(std::strlen(buffer), 259u);
    char small[4];
    // With a size of 3, only two bytes of text fit. "é" needs two of them after the "a" plus room
    // for the terminator, so only "a" is kept.
    LTextFieldGetText(QString::fromUtf8("aé"), small, 3);
    EXPECT_STREQ(small, "a");
    EXPECT_EQ(LTextFieldStringFromC("caf\xe9"), QString::fromUtf8("café"));  // not UTF-8: Latin-1
    EXPECT_EQ(LTextFieldStringFromC("café"), QString::fromUtf8("café"));
}

}  // namespace
