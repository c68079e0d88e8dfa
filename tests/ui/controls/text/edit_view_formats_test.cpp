// Character and paragraph formats of a rich-text edit view: a change over
// mixed runs, undone, leaves every run exactly as it was; bold keeps each
// run's family and size; the getters answer for the whole range; paragraph
// formats reach every touched paragraph; "no colour" draws in the palette's
// text colour; an empty range changes only what is typed next.
#include "ui/controls/text/edit_view_formats.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTextBlock>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/text/control_api_edit.h"

namespace {

using vd::test::CountingWindow;

// The view is found again by this id through LGetEditViewImpl.
constexpr std::int64_t kEditId = 6500;

class EditFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(420, 260);
        ASSERT_TRUE(m_window);
        LEditFlags flags = LEditFlagsDefault();
        // Character and paragraph formats need a rich-text view.
        flags.richText = true;
        ASSERT_TRUE(LCreateEditView(m_window.get(), kEditId, flags, 10, 10, 380, 200));
        m_view = LGetEditViewImpl(m_window.get(), kEditId);
        ASSERT_TRUE(m_view);
        // The view sits two widgets deep; its outer container is raised above the window's other
        // children.
        m_view->parentWidget()->parentWidget()->raise();
        // The formats object is made from the view, so TearDown drops it before the window that
        // holds the view.
        m_formats = std::make_unique<LEditViewFormats>(*m_view);
    }
    void TearDown() override {
        // Resetting the formats object first means it never outlives the view the window deletes.
        m_formats.reset();
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // The format of every character.
    std::vector<QTextCharFormat> Formats() const {
        // One format per character, so two lists compare equal only when every character's format
        // matches.
        std::vector<QTextCharFormat> formats;
        QTextCursor cursor(m_view->document());
        // A cursor at position p reports the format of the character before p, so the loop starts
        // at 1; characterCount counts the closing paragraph separator, so for "ab" it is 3 and the
        // positions read are 1 and 2.
        for (int position = 1; position < m_view->document()->characterCount(); ++position) {
            cursor.setPosition(position);
            formats.push_back(cursor.charFormat());
        }
        return formats;
    }
    // "plain " then "Courier 18" then " serif" in Times, as runs of their own.
    void ThreeRuns() {
        // Ranges are {location, length}: {6, 10} covers indices 6 to 15, "Courier 18", and {16, 6}
        // covers 16 to 21, " serif".
        m_view->setPlainText("plain Courier 18 serif");
        m_formats->setFont("Courier", {6, 10});
        m_formats->setFontSize(18, {6, 10});
        m_formats->setFont("Times", {16, 6});
        m_formats->setItalic(true, {16, 6});
        // With the set-up edits cleared from the undo stack, an undo in a test can only take back
        // that test's own changes.
        m_view->document()->clearUndoRedoStacks();
    }

    std::unique_ptr<CountingWindow> m_window;
    LCocoaEditViewImpl* m_view = nullptr;
    std::unique_ptr<LEditViewFormats> m_formats;
};

TEST_F(EditFormats, bold_over_half_of_mixed_runs_then_undo_leaves_each_run_as_it_was) {
    ThreeRuns();
    const std::vector<QTextCharFormat> before = Formats();
    // {12, 8} covers indices 12 to 19, "r 18 ser", which crosses from the Courier run into the
    // Times run.
    m_formats->setBold(true, {12, 8});  // half of the text: the end of Courier and most of Times
    char family[260];
    EXPECT_TRUE(m_formats->getBoldForRange({12, 8}));
    // {5, 8} starts at index 5, the space of the plain run, which is not bold.
    EXPECT_FALSE(m_formats->getBoldForRange({5, 8}));
    // Each run kept its family and size.
    EXPECT_TRUE(m_formats->getFontForRange({12, 4}, family));
    EXPECT_STREQ(family, "Courier");
    EXPECT_DOUBLE_EQ(m_formats->getFontSizeForRange({12, 4}), 18);
    EXPECT_TRUE(m_formats->getFontForRange({16, 4}, family));
    EXPECT_STREQ(family, "Times");
    EXPECT_TRUE(m_formats->getItalicForRange({16, 4}));
    // {0, 12} spans the plain run and the Courier run, whose families differ, so the getter
    // answers false and leaves an empty family.
    EXPECT_FALSE(m_formats->getFontForRange({0, 12}, family));
    EXPECT_STREQ(family, "");

    m_view->undo();
    // One undo puts back every character's full format, not just the bold flag.
    EXPECT_TRUE(Formats() == before);
    // Indices 12 and 19 are the first and last characters the bold change touched.
    EXPECT_FALSE(m_formats->getBoldForRange({12, 1}));
    EXPECT_FALSE(m_formats->getBoldForRange({19, 1}));
}

TEST_F(EditFormats, undo_of_a_format_change_restores_mixed_runs_exactly) {
    // Each change covers ranges that cross the runs' borders, including the bold and yellow parts
    // added below.
    const std::vector<std::function<void()>> changes = {
        [&] {
            m_formats->setFont("Helvetica", {0, 22});
        },
        [&] {
            m_formats->setFontSize(30, {3, 15});
        },
        [&] {
            m_formats->setBold(false, {0, 22});
        },
        [&] {
            m_formats->setItalic(false, {10, 12});
        },
        [&] {
            m_formats->setUnderline(true, {2, 10});
        },
        [&] {
            m_formats->setFontColor(QColor(200, 0, 0), {4, 10});
        },
        [&] {
            // A null back colour removes the yellow background that was set on {2, 14}.
            m_formats->setBackColor(std::nullopt, {0, 22});
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // Each pass rebuilds the runs, and the undo stack is cleared there, so every pass starts
        // from the same text and formats.
        ThreeRuns();
        m_formats->setBold(true, {0, 9});
        m_formats->setBackColor(QColor(255, 255, 0), {2, 14});
        const std::vector<QTextCharFormat> before = Formats();
        changes[i]();
        // This checks that the change really did something; without it the undo check could pass
        // trivially.
        EXPECT_FALSE(Formats() == before);
        // Only the change's own step is undone, so the bold and yellow edits must still be present
        // afterwards.
        m_view->undo();
        EXPECT_TRUE(Formats() == before);
    }
}

TEST_F(EditFormats, alignment_over_three_paragraphs_reads_back_per_paragraph) {
    m_view->setPlainText("one\ntwo\nthree\nfour");
    // In "one\ntwo\nthree\nfour", {2, 7} covers indices 2 to 8, touching "one", "two" and "three"
    // but not "four", which starts at 14.
    m_formats->setAlignmentX(1, {2, 7});  // from "one" into "three"
    const std::vector<int> expected = {1, 1, 1, 0};
    std::vector<int> got;
    for (QTextBlock block = m_view->document()->begin(); block.isValid(); block = block.next())
        got.push_back(m_formats->getAlignmentX({block.position(), 0}));
    EXPECT_EQ(got, expected);
    m_formats->setAlignmentX(2, {14, 4});
    EXPECT_EQ(m_formats->getAlignmentX({14, 1}), 2);
    // A range covering several paragraphs answers with the alignment of its first paragraph.
    EXPECT_EQ(m_formats->getAlignmentX({0, 18}), 1);  // the first paragraph's
    // Each setAlignmentX is its own undo step, so two undos take back both changes.
    m_view->undo();
    m_view->undo();
    for (QTextBlock block = m_view->document()->begin(); block.isValid(); block = block.next())
        EXPECT_EQ(m_formats->getAlignmentX({block.position(), 0}), 0);
    // The picture: the middle lines centred.
    m_formats->setAlignmentX(1, {4, 9});
    vd::test::KeepPicture(m_view->viewport()->grab().toImage(), "edit-view-centred");
}

TEST_F(EditFormats, paragraph_spacing_gives_touched_paragraphs_the_first_ones_format) {
    m_view->setPlainText("one\ntwo\nthree");
    // Only the first paragraph gets the indent; the loop below shows that the later spacing change
    // carries it to paragraphs 4 and 8 as well.
    m_formats->setFirstLineHeadIndent(20, {0, 1});
    m_formats->setParagraphSpaceAfter(6, {0, 13});
    // 0, 4 and 8 are the start positions of "one", "two" and "three".
    for (int start : {0, 4, 8}) {
        EXPECT_FLOAT_EQ(m_formats->getParagraphSpaceAfter({start, 1}), 6);
        EXPECT_FLOAT_EQ(m_formats->getFirstLineHeadIndent({start, 1}), 20);
    }
    // An empty range at index 5 still reaches its paragraph, "two", which starts at 4; the first
    // paragraph keeps 0.
    m_formats->setParagraphSpaceBefore(3, {5, 0});
    EXPECT_FLOAT_EQ(m_formats->getParagraphSpaceBefore({4, 1}), 3);
    EXPECT_FLOAT_EQ(m_formats->getParagraphSpaceBefore({0, 1}), 0);
    m_view->setPlainText("");
    m_formats->setParagraphSpaceAfter(9, {0, 0});  // no paragraph: nothing
    // The getter answers 0 on the emptied view.
    EXPECT_FLOAT_EQ(m_formats->getParagraphSpaceAfter({0, 0}), 0);
}

TEST_F(EditFormats, no_colour_draws_in_the_palettes_text_colour) {
    QPalette palette = m_view->palette();
    // The palette's text colour is set to blue so that blue pixels can be counted apart from the
    // red font colour.
    palette.setColor(QPalette::Text, QColor(0, 0, 220));
    m_view->setPalette(palette);
    m_view->setPlainText("WWWWWWWW");
    m_formats->setFontColor(QColor(220, 0, 0), {0, 8});
    EXPECT_EQ(m_formats->getFontColorForRange({0, 8}), QColor(220, 0, 0));
    // A null font colour removes the colour, and the getter then reports null rather than the
    // palette colour.
    m_formats->setFontColor(std::nullopt, {0, 8});
    EXPECT_EQ(m_formats->getFontColorForRange({0, 8}), std::nullopt);
    m_formats->setBackColor(QColor(255, 255, 0), {0, 4});
    EXPECT_EQ(m_formats->getBackColorForRange({0, 2}), QColor(255, 255, 0));
    m_formats->setBackColor(std::nullopt, {0, 8});
    EXPECT_EQ(m_formats->getBackColorForRange({0, 2}), std::nullopt);
    const QImage picture = m_view->viewport()->grab().toImage();
    vd::test::KeepPicture(picture, "edit-view-no-colour");
    // A pixel counts as blue or red only when that channel is strong and the other is weak, so
    // anti-aliased grey edges count as neither.
    int blue = 0, red = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            blue += c.blue() > 150 && c.red() < 80;
            red += c.red() > 150 && c.blue() < 80;
        }
    // More than 20 blue pixels show the text is drawn in the palette colour, and no red pixels
    // show the removed red is gone.
    EXPECT_GT(blue, 20);
    EXPECT_EQ(red, 0);
}

TEST_F(EditFormats, an_empty_range_changes_only_what_is_typed_next) {
    m_view->setPlainText("ab");
    m_view->moveCursor(QTextCursor::End);
    const std::vector<QTextCharFormat> before = Formats();
    // An empty range at the caret changes only the typing format: the characters stay as they were
    // and no undo step is added.
    m_formats->setItalic(true, {2, 0});
    m_formats->setUnderline(true, {2, 0});
    m_formats->setFontSize(20, {2, 0});
    EXPECT_TRUE(Formats() == before);
    EXPECT_FALSE(m_view->document()->isUndoAvailable());
    // Getters on that empty range report the pending typing format.
    EXPECT_TRUE(m_formats->getItalicForRange({2, 0}));
    EXPECT_TRUE(m_formats->getUnderlineForRange({2, 0}));
    EXPECT_DOUBLE_EQ(m_formats->getFontSizeForRange({2, 0}), 20);
    m_view->setFocus();
    VD_WAIT_UNTIL(m_view->hasFocus());
    // The typed "c" takes the pending format, so {2, 1} is italic while {0, 3} is mixed and
    // answers false.
    QTest::keyClicks(m_view, "c");
    EXPECT_TRUE(m_formats->getItalicForRange({2, 1}));
    EXPECT_FALSE(m_formats->getItalicForRange({0, 3}));
    EXPECT_TRUE(m_formats->getUnderlineForRange({2, 1}));
    m_formats->setStrikeOut(true, {0, 3});
    EXPECT_TRUE(m_formats->getStrikeOutForRange({0, 3}));
}

}  // namespace

namespace {

TEST_F(EditFormats, a_selection_is_one_run_only_within_one_format) {
    ThreeRuns();
    const std::vector<std::pair<LEditRange, bool>> cases = {
        {{0, 5}, true}, {{6, 10}, true}, {{4, 4}, false}, {{6, 11}, false}, {{3, 0}, true}};
    for (const auto& [range, same] : cases) {
        m_view->setSelectionRange(range);
        EXPECT_EQ(m_view->isSelectionSameCharProperties(), same) << range.location << "+" << range.length;
    }
}

TEST_F(EditFormats, rtf_put_over_a_range_keeps_the_rest_and_is_one_undo_step) {
    m_view->setPlainText("Before middle after");
    const char* rtf = "{\\rtf1 {\\b bold} and {\\i italic}}";
    // {7, 6} is "middle"; the RTF's bold and italic runs replace it, leaving "Before " and "
    // after" as they were.
    ASSERT_EQ(m_view->replaceCharactersWithRTF({7, 6}, rtf, std::strlen(rtf)), kLDone);
    EXPECT_EQ(m_view->toPlainText(), "Before bold and italic after");
    // "bold" lands at 7 to 10 and "italic" at 16 to 21 in the new text.
    EXPECT_TRUE(m_formats->getBoldForRange({7, 4}));
    EXPECT_TRUE(m_formats->getItalicForRange({16, 6}));
    EXPECT_FALSE(m_formats->getBoldForRange({0, 7}));
    // 18 is the length of the table-row RTF; it is refused with kLFailed and leaves the text as it
    // was.
    EXPECT_EQ(m_view->replaceCharactersWithRTF({0, 0}, "{\\rtf1 {\\trowd x}}", 18), kLFailed);
    EXPECT_EQ(m_view->toPlainText(), "Before bold and italic after");
    // A single undo brings back "middle", so the replacement was one step and the refused call
    // added none.
    m_view->undo();
    EXPECT_EQ(m_view->toPlainText(), "Before middle after");
}

}  // namespace
