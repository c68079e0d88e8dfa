// Multi-line edit views made through the control API and driven with keys,
// clicks and the real clipboard: the input filters on a table of cases, the
// commands a change, a selection and the focus send, files and RTF that
// cannot be read leaving the text alone, the line arithmetic, the prompt on
// screen, and bounded reads of the text.
#include "ui/controls/text/edit_view.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QTest>
#include <QTextBlock>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/run_loop_wait.h"
#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/text/rtf_document.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

// The two control ids: the view under test and the plain view used to take the focus away.
constexpr std::int64_t kEditId = 6400;
constexpr std::int64_t kOtherId = 6401;
// Command numbers the views send; each lands in m_window->commands, where Count finds it.
constexpr std::uint32_t kChange = 7100;
constexpr std::uint32_t kSelection = 7101;
constexpr std::uint32_t kLimit = 7102;
constexpr std::uint32_t kFocusLost = 7103;

class EditViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(420, 300);
        ASSERT_TRUE(m_window);
        // The window is activated so that setFocus on its views can take effect and be waited for.
        m_window->NativeWindow()->activateWindow();
    }
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // A view at the top of the window with these flags, and a second plain
    // one below it to move the focus to.
    LCocoaEditViewImpl* Make(const LEditFlags& flags) {
        EXPECT_TRUE(LCreateEditView(m_window.get(), kEditId, flags, 10, 10, 300, 120));
        // The second view exists so that focus can move off the first one.
        EXPECT_TRUE(LCreateEditView(m_window.get(), kOtherId, LEditFlagsDefault(), 10, 150, 300, 60));
        // Both views are raised above the window's other children.
        for (std::int64_t id : {kEditId, kOtherId})
            LGetControl(m_window->RootView(), id)->raise();
        LCocoaEditViewImpl* view = View();
        LSetEditViewChangeCommand(m_window.get(), kEditId, kChange);
        // The limit command is bound to the view directly through LSetViewCommandId with its
        // command key.
        LSetViewCommandId(view, kLimit, LCommandKey::kLimitReached);
        // Commands sent while the views were being made are dropped, so counts start from zero.
        m_window->commands.clear();
        return view;
    }
    LCocoaEditViewImpl* View(std::int64_t id = kEditId) { return LGetEditViewImpl(m_window.get(), id); }
    void Focus(std::int64_t id) {
        View(id)->setFocus();
        // The focus may arrive only after events are processed, so the wait polls until it has.
        VD_WAIT_UNTIL(View(id)->hasFocus());
    }
    int Count(std::uint32_t command) const {
        // Counts how often one command number was sent since the last clear.
        return static_cast<int>(std::count(m_window->commands.begin(), m_window->commands.end(), command));
    }

    std::unique_ptr<CountingWindow> m_window;
};

TEST_F(EditViews, filters_on_a_table_of_cases) {
    struct Case {
        const char* name;
        std::function<void(LEditFlags&)> flags;
        std::uint32_t limit;
        const char* before;
        std::function<void(LCocoaEditViewImpl*)> act;
        QString expected;
        int limitCommands;
    };
    const auto type = [](const char* keys) {
        return [keys](LCocoaEditViewImpl* view) { QTest::keyClicks(view, keys); };
    };
    // The selection runs from selectFrom to the end of the text, so paste("xy", 2) on "abcd"
    // replaces "cd"; a negative selectFrom pastes at the caret.
    const auto paste = [](const char* text, int selectFrom) {
        return [text, selectFrom](LCocoaEditViewImpl* view) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
            if (selectFrom >= 0) view->setSelectionRange({selectFrom, view->toPlainText().size() - selectFrom});
            QTest::keySequence(view, QKeySequence::Paste);
        };
    };
    const auto none = [](LEditFlags&) {};
    const std::vector<Case> cases = {
        {"the limit refuses the character that would reach it", none, 5, "abcd", type("e"), "abcd", 1},
        {"a paste over the last two stays below the limit", none, 5, "abcd", paste("xy", 2), "abxy", 0},
        {"a paste that would reach the limit is refused whole", none, 5, "ab", paste("xyz", -1), "ab", 1},
        {"digits only pastes the digits of a1b2", [](LEditFlags& f) { f.digitsOnly = true; }, 32767, "",
         paste("a1b2", -1), "12", 0},
        {"digits only ignores a typed letter", [](LEditFlags& f) { f.digitsOnly = true; }, 32767, "7", type("x8"), "78",
         0},
        {"upper case typing", [](LEditFlags& f) { f.uppercase = true; }, 32767, "", type("dr smith"), "DR SMITH", 0},
        {"lower case paste", [](LEditFlags& f) { f.lowercase = true; }, 32767, "", paste("MRI Scan", -1), "mri scan",
         0},
        {"the limit counts the upper-cased text", [](LEditFlags& f) { f.uppercase = true; }, 4, "ab",
         paste("\xc3\x9f", -1), "ab", 1},
        {"a single line ignores Return and Tab", [](LEditFlags& f) { f.singleLine = true; }, 32767, "",
         [](LCocoaEditViewImpl* view) {
             QTest::keyClicks(view, "a");
             QTest::keyClick(view, Qt::Key_Return);
             QTest::keyClick(view, Qt::Key_Enter);
             QTest::keyClick(view, Qt::Key_Tab);
             QTest::keyClicks(view, "b");
         },
         "ab", 0},
        {"a multi-line view takes Return and Tab", none, 32767, "",
         [](LCocoaEditViewImpl* view) {
             QTest::keyClicks(view, "a");
             QTest::keyClick(view, Qt::Key_Return);
             QTest::keyClick(view, Qt::Key_Tab);
             QTest::keyClicks(view, "b");
         },
         "a\n\tb", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LEditFlags flags = LEditFlagsDefault();
        c.flags(flags);
        LCocoaEditViewImpl* view = Make(flags);
        // The limit is set before the starting text, which is put in by the program rather than
        // typed.
        view->setMaximumTextLength(c.limit);
        view->setTextUtf8(c.before);
        Focus(kEditId);
        view->moveCursor(QTextCursor::End);
        // The changed flag and the commands are reset so that only the case's own action is
        // measured.
        view->setTextChanged(false);
        m_window->commands.clear();
        c.act(view);
        EXPECT_EQ(view->toPlainText(), c.expected);
        EXPECT_EQ(Count(kLimit), c.limitCommands);
        // Filtered or not, a change the user made marks the text changed.
        EXPECT_EQ(view->isTextChanged(), c.expected != QString::fromUtf8(c.before));
        // Both controls are deleted so that the next case's Make can create them again under the
        // same ids.
        for (std::int64_t id : {kEditId, kOtherId})
            delete LGetControl(m_window->RootView(), id);
    }
}

TEST_F(EditViews, one_typed_key_sends_one_change_command_and_the_program_unfocused_none) {
    LCocoaEditViewImpl* view = Make(LEditFlagsDefault());
    // Text set by the program while the view lacks focus sends no change command and does not mark
    // the text changed.
    LSetControlText(m_window.get(), kEditId, "set while unfocused");
    EXPECT_EQ(Count(kChange), 0);
    EXPECT_FALSE(view->isTextChanged());

    Focus(kEditId);
    view->selectAll();
    m_window->commands.clear();
    QTest::keyClicks(view, "x");  // replaces the selection: still one change
    EXPECT_EQ(Count(kChange), 1);
    QTest::keyClicks(view, "yz");
    // "yz" adds one change command per key, three in all counting "x".
    EXPECT_EQ(Count(kChange), 3);
    EXPECT_TRUE(view->isTextChanged());

    // A digits view: the letter changes nothing and sends nothing.
    LEditFlags digits = LEditFlagsDefault();
    digits.digitsOnly = true;
    for (std::int64_t id : {kEditId, kOtherId})
        delete LGetControl(m_window->RootView(), id);
    view = Make(digits);
    Focus(kEditId);
    // In "a1" the letter is refused without a command, and the digit sends exactly one.
    QTest::keyClicks(view, "a1");
    EXPECT_EQ(Count(kChange), 1);
    EXPECT_EQ(view->toPlainText(), "1");

    // A rich-text view reports the program's changes too.
    LEditFlags rich = LEditFlagsDefault();
    rich.richText = true;
    for (std::int64_t id : {kEditId, kOtherId})
        delete LGetControl(m_window->RootView(), id);
    view = Make(rich);
    Focus(kOtherId);
    // The rich view has no focus here, yet the program's change is still reported once.
    LSetControlText(m_window.get(), kEditId, "notes");
    EXPECT_EQ(Count(kChange), 1);
}

TEST_F(EditViews, selection_and_focus_commands_and_the_kept_selection) {
    LCocoaEditViewImpl* view = Make(LEditFlagsDefault());
    LSetEditViewSelectionCommand(m_window.get(), kEditId, kSelection);
    LSetEditViewFocusLostCommand(m_window.get(), kEditId, kFocusLost);
    view->setTextUtf8("Patient notes");
    Focus(kEditId);
    m_window->commands.clear();
    // In "Patient notes", {8, 5} selects indices 8 to 12, "notes".
    view->setSelectionRange({8, 5});
    EXPECT_EQ(Count(kSelection), 1);
    Focus(kOtherId);
    EXPECT_EQ(Count(kFocusLost), 1);
    // Clicking back into the kept selection keeps it.
    const QRect inside = view->cursorRect(QTextCursor(view->document()->findBlock(0)));
    QTextCursor at(view->document());
    // Position 10 lies inside the kept selection, so this first click returns focus without moving
    // the caret.
    at.setPosition(10);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(at).center());
    VD_WAIT_UNTIL(view->hasFocus());
    EXPECT_EQ(view->textCursor().selectedText(), "notes");
    // The next click places the caret as usual.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, inside.center());
    EXPECT_FALSE(view->textCursor().hasSelection());

    std::int64_t start = -1, end = -1;
    view->setSelectionRange({2, 3});
    // The end is location plus length: {2, 3} gives start 2 and end 5.
    LEditViewGetSelection(m_window.get(), kEditId, start, end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);
}

TEST_F(EditViews, select_all_on_an_empty_view_only_sends_its_selection_command) {
    Make(LEditFlagsDefault());
    LSetEditViewSelectionCommand(m_window.get(), kEditId, kSelection);
    // On an empty view, select-all still sends its selection command, although there is nothing to
    // select.
    LEditViewSelectAll(m_window.get(), kEditId);
    EXPECT_EQ(Count(kSelection), 1);
    EXPECT_FALSE(View()->textCursor().hasSelection());
    LSetControlText(m_window.get(), kEditId, "abc");
    m_window->commands.clear();
    LEditViewSelectAll(m_window.get(), kEditId);
    EXPECT_EQ(View()->textCursor().selectedText(), "abc");
    EXPECT_EQ(Count(kSelection), 1);
    // The length counts the three characters of "abc".
    EXPECT_EQ(LEditViewGetTextLength(m_window.get(), kEditId), 3);
}

TEST_F(EditViews, a_file_that_cannot_be_read_keeps_the_text_and_is_reported) {
    LCocoaEditViewImpl* view = Make(LEditFlagsDefault());
    const std::string folder = vd::test::MakeTempDir("edit");
    const std::string latin1 = folder + "/latin1.txt";
    ASSERT_TRUE(vd::test::WriteFileBytes(latin1, "caf\xe9"));
    const std::string notRtf = folder + "/plain.rtf";
    ASSERT_TRUE(vd::test::WriteFileBytes(notRtf, "just text"));
    const std::string table = std::string(VD_TEST_DATA_DIR) + "/table_cells.rtf";
    struct Case {
        std::string path;
        bool rtf;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {folder + "/missing.txt", false, "missing.txt"},
        {folder, false, folder.c_str()},  // a folder opens but cannot be read
        {latin1, false, "not UTF-8"},
        {folder + "/missing.rtf", true, "missing.rtf"},
        {notRtf, true, "not RTF"},
        {table, true, "table"},
    };
    // The debug log is pointed into the temporary folder, so each failure's text can be found
    // written there too.
    LDebugLog::Program().SetPath((folder + "/debug.log").c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        view->setTextUtf8("Keep me");
        // Clearing the failure stops the previous case's text from satisfying this case's checks.
        LClearFailure();
        const LResult result = c.rtf ? view->setRTFTextFromFile(c.path.c_str()) : view->setTextFromFile(c.path.c_str());
        EXPECT_EQ(result, kLFailed);
        EXPECT_EQ(view->toPlainText(), "Keep me");
        EXPECT_NE(std::string(LFailureText()).find(c.reason), std::string::npos) << LFailureText();
        EXPECT_NE(vd::test::ReadFileBytes(folder + "/debug.log").find(LFailureText()), std::string::npos);
    }
    // The log path is reset before the readable files, which are expected to succeed.
    LDebugLog::Program().SetPath("");
    const std::string notes = folder + "/notes.txt";
    // These bytes are valid UTF-8 across two lines, so this file must read in whole.
    ASSERT_TRUE(vd::test::WriteFileBytes(notes, "line \xe2\x82\xac\nsecond"));
    ASSERT_EQ(view->setTextFromFile(notes.c_str()), kLDone);
    EXPECT_EQ(view->toPlainText(), QString::fromUtf8("line \xe2\x82\xac\nsecond"));
    const std::string cocoa = std::string(VD_TEST_DATA_DIR) + "/cocoa_style_paragraphs.rtf";
    ASSERT_EQ(view->setRTFTextFromFile(cocoa.c_str()), kLDone) << LFailureText();
    // The RTF's paragraphs come back as plain-text lines joined by "\n".
    EXPECT_EQ(view->toPlainText(), "Dear Dr. Smith,\nThe patient is well, very well and not red.\nBig");
}

TEST_F(EditViews, lines_and_the_reported_selection_follow_paragraphs) {
    LCocoaEditViewImpl* view = Make(LEditFlagsDefault());
    struct Case {
        const char* text;
        int lines;
        std::int64_t startOfLine1;
        std::int64_t lengthAt0;
        int lineOfLast;  // of the last character
    };
    const std::vector<Case> cases = {
        {"", 0, 0, 0, 0},    {"a", 1, 0, 1, 0},    {"a\nb", 2, 2, 2, 1},
        {"a\n", 1, 0, 2, 0}, {"\n\n", 2, 1, 1, 1}, {"ab\ncd\nef", 3, 3, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        view->setTextUtf8(c.text);
        EXPECT_EQ(view->numberOfLinesBasedOnLineBreaks(), c.lines);
        EXPECT_EQ(view->charIndexOfLine(1), c.startOfLine1);
        EXPECT_EQ(view->lineLength(0), c.lengthAt0);
        // For the empty text the max keeps the index at 0.
        EXPECT_EQ(view->lineFromCharIndex(std::max<std::int64_t>(0, std::strlen(c.text) - 1)), c.lineOfLast);
        EXPECT_EQ(view->lineFromCharIndex(std::strlen(c.text)), 0);  // at the end
        // The wrapped-line count is zero exactly when there are no lines.
        EXPECT_EQ(view->numberOfLinesWrappedText() == 0, c.lines == 0);
    }
    view->setTextUtf8("abcd");
    view->setSelectionRange({3, 0});
    // An empty selection at 3 is reported as {2, 1}, the character before the caret; at 0 it
    // becomes {0, 1}, and only an empty text gives {0, 0}.
    EXPECT_EQ(view->selectionRange(), (LEditRange{2, 1}));
    view->setSelectionRange({0, 0});
    EXPECT_EQ(view->selectionRange(), (LEditRange{0, 1}));
    view->setTextUtf8("");
    EXPECT_EQ(view->selectionRange(), (LEditRange{0, 0}));
    // A long line wraps into several laid-out lines.
    view->setTextUtf8(std::string(400, 'w').insert(200, " ").c_str());
    EXPECT_GT(view->numberOfLinesWrappedText(), 1);
}

TEST_F(EditViews, text_read_into_a_buffer_is_bounded_and_cut_on_a_character_boundary) {
    LCocoaEditViewImpl* view = Make(LEditFlagsDefault());
    std::string note;
    for (int i = 0; i < 100; ++i)
        note += "\xe2\x82\xac";  // 3 bytes each
    LSetControlText(m_window.get(), kEditId, note.c_str());
    char buffer[262];
    // Filling with 'X' shows afterwards how far the reader wrote.
    std::memset(buffer, 'X', sizeof buffer);
    ASSERT_TRUE(LGetControlText(m_window.get(), kEditId, buffer));
    // 86 whole characters are 258 bytes and the NUL goes at 258; buffer[259] still holding 'X'
    // shows nothing was written past the terminator.
    EXPECT_EQ(std::strlen(buffer), 258u);  // 86 whole characters
    EXPECT_EQ(buffer[259], 'X');
    char small[5];
    // Five bytes hold one 3-byte character and its NUL; a second character would need seven.
    EXPECT_STREQ(view->getText(small, sizeof small), "\xe2\x82\xac");
    LStringLongTemplate<char> whole;
    LGetControlTextLongEntry(m_window.get(), kEditId, whole);
    // The long reader is unbounded and gets all 300 bytes.
    EXPECT_EQ(whole.Length(), 300u);
    EXPECT_TRUE(LIsTextInput(m_window.get(), kEditId));
    view->setTextUtf8("  -42 apples");
    // getInt skips leading spaces, takes the sign and stops at the first non-digit, so "  -42
    // apples" gives -42; too large a number is clamped to 2147483647, and text with no number
    // gives 0.
    EXPECT_EQ(view->getInt(), -42);
    view->setTextUtf8("99999999999");
    EXPECT_EQ(view->getInt(), 2147483647);
    view->setTextUtf8("none");
    EXPECT_EQ(view->getInt(), 0);
    LClearControlText(m_window.get(), kEditId);
    EXPECT_TRUE(view->toPlainText().isEmpty());
}

TEST_F(EditViews, the_prompt_shows_grey_while_the_view_is_empty) {
    LCocoaEditViewImpl* view = Make(LEditFlagsDefault());
    LSetEditViewPrompt(m_window.get(), kEditId, "Notes for the typist");
    // Returns the darkest grey level found anywhere in the image, 255 when it is all white.
    const auto darkest = [](const QImage& image) {
        int dark = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark = std::min(dark, qGray(image.pixel(x, y)));
        return dark;
    };
    QImage empty = view->viewport()->grab().toImage();
    vd::test::KeepPicture(empty, "edit-view-prompt");
    // The prompt's ink is grey, darker than 230 but no darker than 120.
    EXPECT_GE(darkest(empty), 120);  // light grey ink only
    EXPECT_LT(darkest(empty), 230);
    Focus(kEditId);
    QTest::keyClicks(view, "W");
    QImage typed = view->viewport()->grab().toImage();
    vd::test::KeepPicture(typed, "edit-view-typed");
    EXPECT_LT(darkest(typed), 100);
    // The one typed "W" reaches less than a third as far right as the prompt, so the prompt is no
    // longer drawn.
    EXPECT_GT(vd::test::RightmostInk(empty), 3 * vd::test::RightmostInk(typed));  // the prompt is gone
}

TEST_F(EditViews, a_right_click_sends_its_command_instead_of_the_menu) {
    LCocoaEditViewImpl* view = Make(LEditFlagsDefault());
    LSetEditViewRightClickCommand(m_window.get(), kEditId, 7200);
    // The event is sent straight to the viewport, as a right click would deliver it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &event);
    EXPECT_EQ(Count(7200), 1);
}

TEST_F(EditViews, a_view_without_input_shows_and_selects_but_takes_no_change) {
    LCocoaEditViewImpl* view = Make(LEditFlagsDefault());
    view->setTextUtf8("fixed");
    // With input off, the typed key and the paste below are ignored while selecting still works.
    view->setInputEnabled(false);
    Focus(kEditId);
    QTest::keyClicks(view, "x");
    view->selectAll();
    QTest::keySequence(view, QKeySequence::Paste);
    EXPECT_EQ(view->toPlainText(), "fixed");
    EXPECT_EQ(view->textCursor().selectedText(), "fixed");
    // Turning input back on accepts typing again at the end of the text.
    view->setInputEnabled(true);
    view->moveCursor(QTextCursor::End);
    QTest::keyClicks(view, "!");
    EXPECT_EQ(view->toPlainText(), "fixed!");
}

TEST_F(EditViews, rtf_written_by_the_view_reads_back_with_its_runs) {
    LEditFlags rich = LEditFlagsDefault();
    rich.richText = true;
    LCocoaEditViewImpl* view = Make(rich);
    const std::string cocoa = vd::test::ReadFileBytes(std::string(VD_TEST_DATA_DIR) + "/cocoa_style_paragraphs.rtf");
    ASSERT_EQ(view->setRTFText(cocoa.data(), cocoa.size()), kLDone);
    LStringLongTemplate<char> rtf;
    ASSERT_EQ(view->getRTFTextLong(rtf), kLDone);
    LRtfDocument again;
    ASSERT_EQ(LRtfRead(rtf.c_str(), again), kLDone) << LFailureText();
    LRtfDocument original;
    ASSERT_EQ(LRtfRead(cocoa, original), kLDone);
    ASSERT_EQ(again.paragraphs.size(), original.paragraphs.size());
    for (std::size_t p = 0; p < again.paragraphs.size(); ++p) {
        EXPECT_EQ(again.paragraphs[p].alignment, original.paragraphs[p].alignment);
        ASSERT_EQ(again.paragraphs[p].runs.size(), original.paragraphs[p].runs.size());
        for (std::size_t r = 0; r < again.paragraphs[p].runs.size(); ++r) {
            const LRtfRun& a = again.paragraphs[p].runs[r];
            const LRtfRun& b = original.paragraphs[p].runs[r];
            EXPECT_EQ(a.text, b.text);
            EXPECT_EQ(a.format.bold, b.format.bold);
            EXPECT_EQ(a.format.italic, b.format.italic);
            EXPECT_EQ(a.format.underline, b.format.underline);
            EXPECT_EQ(a.format.strike, b.format.strike);
            EXPECT_EQ(a.format.family, b.format.family);
            EXPECT_TRUE(a.format.color == b.format.color);
        }
    }
}

}  // namespace

namespace {

TEST_F(EditViews, a_click_sends_its_command_after_the_double_click_time_and_a_double_click_at_once) {
    LCocoaEditViewImpl* view = Make(LEditFlagsDefault());
    view->setTextUtf8("one two three");
    LSetViewCommandId(view, 7300, LCommandKey::kSingleClick);
    LSetViewCommandId(view, 7301, LCommandKey::kDoubleClick);
    LSetViewCommandId(view, 7302, LCommandKey::kFocusGained);
    Focus(kOtherId);
    m_window->commands.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 8));
    // Focus-gained is sent at once, while the single-click command waits out the double-click time
    // and is then sent once.
    EXPECT_EQ(Count(7302), 1);
    EXPECT_EQ(Count(7300), 0);  // not before the double-click time
    VD_WAIT_EQ(Count(7300), 1);
    m_window->commands.clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_EQ(Count(7301), 1);
    // Waiting past the double-click interval shows that no single-click command follows the double
    // click.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(Count(7300), 0);
}

TEST_F(EditViews, focus_and_prompt_by_control_id) {
    Make(LEditFlagsDefault());
    // The text input is made with a null style.
    ASSERT_TRUE(LCreateTextInput(m_window.get(), 6402, nullptr, 10, 230, 200));
    LSetTextInputPrompt(m_window.get(), 6402, "Typist");
    EXPECT_EQ(qobject_cast<QLineEdit*>(LGetControl(m_window->RootView(), 6402))->placeholderText(), "Typist");
    Focus(kEditId);
    EXPECT_TRUE(LIsControlFocused(m_window.get(), kEditId));
    EXPECT_FALSE(LIsControlFocused(m_window.get(), kOtherId));
    EXPECT_FALSE(LIsControlFocused(m_window.get(), 6402));
    LGetControl(m_window->RootView(), 6402)->setFocus();
    VD_WAIT_UNTIL(LIsControlFocused(m_window.get(), 6402));
    EXPECT_FALSE(LIsControlFocused(m_window.get(), kEditId));
    // An id with no control answers false.
    EXPECT_FALSE(LIsControlFocused(m_window.get(), 9999));
}

}  // namespace

namespace {

TEST_F(EditViews, a_default_view_placed_later_fills_its_scroll_view) {
    QWidget* scroll = LCreateEditViewDefault(m_window.get(), 6403);
    ASSERT_TRUE(scroll);
    LCocoaEditViewImpl* view = View(6403);
    ASSERT_TRUE(view);
    // A default view starts out of sight, above the window's top edge.
    EXPECT_LT(scroll->y(), 0);  // out of sight until placed
    const double scale = m_window->GetScaleFactor();
    // The position and size are given times the window's scale factor; the wait only needs 230 by
    // 80, leaving room for the scroll view's frame.
    LMoveControl(m_window.get(), 6403, static_cast<int>(20 * scale), static_cast<int>(20 * scale),
                 static_cast<int>(240 * scale), static_cast<int>(90 * scale));
    scroll->raise();
    VD_WAIT_UNTIL(view->width() >= 230 && view->height() >= 80);
    LSetControlText(m_window.get(), 6403, "Bordered notes\nsecond line");
    vd::test::KeepPicture(scroll->grab().toImage(), "edit-view-default");
    EXPECT_GT(vd::test::RightmostInk(view->viewport()->grab().toImage()), 40);
}

}  // namespace

namespace {

// Refuses any text holding a digit.
bool NoDigits(LWindow* window, const char* text) {
    // Each call must receive the window the input belongs to.
    EXPECT_NE(window, nullptr);
    return std::strpbrk(text, "0123456789") == nullptr;
}

TEST_F(EditViews, a_text_input_filter_decides_every_change_but_a_number_formatter_stays) {
    Make(LEditFlagsDefault());
    LTextInputStyle numbers;
    numbers.numbersOnly = true;
    ASSERT_TRUE(LCreateTextInput(m_window.get(), 6404, nullptr, 10, 230, 150));
    ASSERT_TRUE(LCreateTextInput(m_window.get(), 6405, &numbers, 170, 230, 150));
    for (std::int64_t id : {6404, 6405}) {
        // The same digit-refusing filter is set on both inputs, and "a1b" is typed into each.
        LSetTextInputFilter(m_window.get(), id, NoDigits);
        auto* input = qobject_cast<QLineEdit*>(LGetControl(m_window->RootView(), id));
        input->raise();
        input->setFocus();
        VD_WAIT_UNTIL(input->hasFocus());
        QTest::keyClicks(input, "a1b");
    }
    // On the plain input the filter refuses the change holding "1", leaving "ab".
    EXPECT_EQ(qobject_cast<QLineEdit*>(LGetControl(m_window->RootView(), 6404))->text(), "ab");
    // On the numbers-only input the letters are dropped and the digit kept, so the number
    // formatter still decides there rather than the filter.
    EXPECT_EQ(qobject_cast<QLineEdit*>(LGetControl(m_window->RootView(), 6405))->text(), "1");
}

}  // namespace

namespace {

TEST_F(EditViews, the_inputs_selection_calls_reach_an_edit_view) {
    Make(LEditFlagsDefault());
    LSetControlText(m_window.get(), kEditId, "abcdef");
    LSetControlSelection(m_window.get(), kEditId, 1, 3);
    int first = -1, last = -1;
    // The last index is inclusive: 1 to 3 selects "bcd".
    LGetControlSelection(m_window.get(), kEditId, first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(View()->textCursor().selectedText(), "bcd");
    LSelectAllText(m_window.get(), kEditId);
    EXPECT_EQ(View()->textCursor().selectedText(), "abcdef");
}

}  // namespace

namespace {

TEST_F(EditViews, a_rich_view_marks_typed_addresses_as_links_and_a_click_opens_one) {
    // A stub xdg-open first on PATH records its arguments.
    const std::string dir = vd::test::MakeTempDir("links");
    const std::string record = dir + "/record.txt";
    // The script writes its arguments to a ".part" file and renames it, so the record file appears
    // only once complete.
    ASSERT_TRUE(vd::test::WriteFileBytes(dir + "/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record +
                                                                ".part'\nmv '" + record + ".part' '" + record + "'\n"));
    ASSERT_EQ(chmod((dir + "/xdg-open").c_str(), 0755), 0);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Putting the folder first on PATH makes the script the xdg-open that a link click runs.
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);

    LEditFlags rich = LEditFlagsDefault();
    rich.richText = true;
    LCocoaEditViewImpl* view = Make(rich);
    Focus(kEditId);
    QTest::keyClicks(view, "see https://example.org/a?b=1, then more");
    // The cursor goes one past the position, so the format read is that of the character at the
    // position itself.
    const auto anchorAt = [&](int position) {
        QTextCursor cursor(view->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat().anchorHref();
    };
    // "see " fills 0 to 3, so the 25-character address covers 4 to 28 and the comma at 29 falls
    // outside it.
    EXPECT_EQ(anchorAt(4), "https://example.org/a?b=1");
    EXPECT_EQ(anchorAt(28), "https://example.org/a?b=1");
    EXPECT_EQ(anchorAt(29), "");  // the comma is not part of it
    EXPECT_EQ(anchorAt(35), "");
    vd::test::KeepPicture(view->viewport()->grab().toImage(), "edit-view-link");
    m_window->commands.clear();
    // Marking links sends no change of its own, so the one typed key yields exactly one change
    // command.
    QTest::keyClicks(view, "!");  // marking links adds no change of its own
    EXPECT_EQ(Count(kChange), 1);

    QTextCursor inLink(view->document());
    inLink.setPosition(10);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(inLink).center());
    // LWaitForCondition answers 1 once the record file exists, waiting at most 10000.
    EXPECT_EQ(LWaitForCondition([&] { return access(record.c_str(), F_OK) == 0; }, 10000), 1);
    // The address went to xdg-open as one argument, followed by the script's separator.
    EXPECT_EQ(vd::test::ReadFileBytes(record), "https://example.org/a?b=1|");
    // PATH is put back before the plain-view part of the test.
    setenv("PATH", oldPath.c_str(), 1);

    // A plain-text view marks nothing.
    for (std::int64_t id : {kEditId, kOtherId})
        delete LGetControl(m_window->RootView(), id);
    view = Make(LEditFlagsDefault());
    Focus(kEditId);
    QTest::keyClicks(view, "https://example.org ");
    // The plain view leaves the typed address without any anchor.
    EXPECT_EQ(anchorAt(3), "");
}

}  // namespace
