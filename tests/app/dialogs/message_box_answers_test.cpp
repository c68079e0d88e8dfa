// The message-box answers' own guard: a test that requires a box to answer
// (a way out) fails when a notice comes up in its place, and one that
// requires a notice fails when a box comes up; a box of the kind required,
// or of either kind where the test does not say, passes.
#include "tests/app/dialogs/message_box_answers.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "tests/ui/window/window_test_support.h"
#include "ui/window/message_box.h"

namespace {

using namespace vd::test;

// Shows a notice or runs a box as the program does, with the answers
// requiring it to come up as required; returns once it was answered.
void ShowAnswered(bool notice, ShownAs required) {
    MessageBoxAnswers answers;
    answers.expect = required;
    LMessageBox box(nullptr, "The dictation \"Memo\" was not sent.", "Mail host server error");
    if (notice) {
        QPointer<QWidget> up = box.ShowNotice();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.seen.empty() && (!up || !up->isVisible()); }, 10000))
            << "the notice to be answered";
    } else {
        EXPECT_EQ(box.Run(), kMessageBoxButton1);
    }
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].notice, notice);
}

TEST(MessageBoxAnswersGuard, a_box_that_comes_up_as_the_other_kind_fails_the_test) {
    GuiApp();
    // First the kinds that pass: once a test has failed, the test support
    // closes every box it opens at once.
    for (const bool notice : {true, false}) {
        SCOPED_TRACE(notice ? "a notice" : "a box");
        ShowAnswered(notice, notice ? ShownAs::kNotice : ShownAs::kBox);
        ShowAnswered(notice, ShownAs::kEither);
    }
    EXPECT_NONFATAL_FAILURE(ShowAnswered(true, ShownAs::kBox),
                            "\"Mail host server error\" came up as a notice, where a box to answer must");
    EXPECT_NONFATAL_FAILURE(ShowAnswered(false, ShownAs::kNotice),
                            "\"Mail host server error\" came up as a box, where a notice must");
}

}  // namespace
