/*
 * Checks expansion of %name% variables from a table of name/value pairs. A known name is replaced
 * by its value, an unknown name expands to nothing, a doubled percent sign expands to nothing, and
 * an unclosed percent sign stays as written. An expansion that would not fit the 260-byte output
 * is refused: the output is emptied and the status is set to too long. The scanner test walks the
 * same syntax one variable at a time and lets the caller append each value.
 */
#include "foundation/template_expand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The table ends at the first unset entry. Both entries named name contribute, so %name% expands
// to the two values joined: "Job 12+again".
struct Table {
    LTemplateVar vars[4];
    Table() {
        LTemplateVarSet(vars[0], "filepath", "'/home/u/Dictations/Job 12.wav'");
        LTemplateVarSet(vars[1], "name", "Job 12");
        LTemplateVarSet(vars[2], "name", "+again");  // every pair with the name adds its value
        // vars[3] stays empty: the end of the table
    }
};

TEST(TemplateExpand, variables_and_literal_percent_signs) {
    const Table t;
    struct Case {
        const char* templ;
        const char* out;
        bool nonEmpty;
    };
    // The return value tells whether the output is non-empty, not whether expansion worked:
    // "%unknown%" gives false, yet the status is still kDone.
    const Case cases[] = {
        {"%filepath% -x", "'/home/u/Dictations/Job 12.wav' -x", true},
        {"send %name%.", "send Job 12+again.", true},
        {"50%", "50%", true},
        {"%%", "", false},
        {"100%% sure", "100 sure", true},
        {"%unknown%", "", false},
        {"a%unknown%b", "ab", true},
        {"%name", "%name", true},
        {"%filepath%%name%", "'/home/u/Dictations/Job 12.wav'Job 12+again", true},
        {"%FILEPATH%", "", false},  // names compare exactly
        {"", "", false},
    };
    for (const Case& c : cases) {
        char out[260];
        // The status starts at kTooLong so the check below proves that each call writes kDone
        // itself.
        LTemplateStatus status = LTemplateStatus::kTooLong;
        EXPECT_EQ(LTemplateExpand(out, c.templ, t.vars, &status), c.nonEmpty) << c.templ;
        EXPECT_STREQ(out, c.out) << c.templ;
        EXPECT_EQ(status, LTemplateStatus::kDone);
    }
    char out[260];
    // A null table is accepted and the status pointer may be left out; every variable is then
    // unknown and expands to nothing.
    EXPECT_TRUE(LTemplateExpand(out, "no table %x%!", nullptr));
    EXPECT_STREQ(out, "no table !");
}

// A command line or file name cut at 259 bytes would name something else, so
// an expansion that does not fit is refused.
TEST(TemplateExpand, refuses_a_result_longer_than_its_buffer) {
    LTemplateVar vars[2];
    const std::string path(200, 'p');
    LTemplateVarSet(vars[0], "filepath", path.c_str());
    char out[260];
    LTemplateStatus status = LTemplateStatus::kDone;
    // 59 literal bytes plus the 200-byte path make 259, exactly the room in the buffer before its
    // terminator, so this result fits.
    EXPECT_TRUE(LTemplateExpand(out, (std::string(59, 'c') + "%filepath%").c_str(), vars, &status));
    EXPECT_EQ(std::string(out).size(), 259u);

    // One more literal byte makes 260, leaving no room for the terminator, so the whole result is
    // refused rather than cut.
    EXPECT_FALSE(LTemplateExpand(out, (std::string(60, 'c') + "%filepath%").c_str(), vars, &status));
    EXPECT_STREQ(out, "");
    EXPECT_EQ(status, LTemplateStatus::kTooLong);

    // Literal text alone is refused the same way once it passes 259 bytes, even when no variable
    // is used.
    EXPECT_FALSE(LTemplateExpand(out, std::string(300, 'l').c_str(), vars, &status));
    EXPECT_EQ(status, LTemplateStatus::kTooLong);
}

TEST(TemplateExpand, a_value_cut_when_set_is_never_used) {
    LTemplateVar vars[2];
    // Setting a value longer than a variable can hold returns false. Any later template that uses
    // this variable is then refused with kTooLong rather than expanding a cut value.
    EXPECT_FALSE(LTemplateVarSet(vars[0], "filepath", std::string(300, 'v').c_str()));
    char out[260];
    LTemplateStatus status = LTemplateStatus::kDone;
    EXPECT_FALSE(LTemplateExpand(out, "run %filepath%", vars, &status));
    EXPECT_EQ(status, LTemplateStatus::kTooLong);
    EXPECT_STREQ(out, "");
    // Templates that do not use it are unaffected.
    EXPECT_TRUE(LTemplateExpand(out, "run", vars, &status));
    EXPECT_EQ(status, LTemplateStatus::kDone);
}

TEST(TemplateExpand, scanner_stops_at_each_variable) {
    char out[16];
    // The capacity passed is one less than the buffer so the terminator always has room. Next
    // stops at each %name%, after copying the literal text before it.
    LTemplateScanner scanner(out, sizeof out - 1, "a%one%b%two%c");
    std::string names;
    while (scanner.Next()) {
        names += scanner.Name();
        names += ';';
        // Each call puts "-" where the variable stood; without it the variable would add nothing
        // to the output.
        scanner.AppendValue("-");
    }
    EXPECT_EQ(names, "one;two;");
    EXPECT_STREQ(out, "a-b-c");
    EXPECT_FALSE(scanner.Overflowed());
}

}  // namespace
