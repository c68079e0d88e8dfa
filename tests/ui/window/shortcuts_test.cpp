// Keys as code words: what key presses give, the shortcut texts and menu key
// sequences on the "us" and "de" layouts, and the shortcut look-up.
#include "ui/window/shortcuts.h"

#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "platform/windowing/keyboard_layout.h"
#include "platform/windowing/mac_keys.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/accelerators.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_base.h"
#include "ui/window/window_manager.h"

namespace {

using vd::test::CountingWindow;

// Writes the text for a key word with 0 as LKey's second field into a 260-byte buffer and returns
// it as a string.
std::string Text(std::uint32_t code) {
    char text[260];
    LGetShortcutText(LKey{code, 0}, text);
    return text;
}

class Layout : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    // Switches back to "us" after every test, so a test that chose "de" cannot change the texts
    // seen by the next test.
    void TearDown() override { vd::windowing::SetCurrentKeyboardLayout("us"); }
    // The ASSERT stops the test if the layout cannot be chosen.
    void Use(const char* name) { ASSERT_TRUE(vd::windowing::SetCurrentKeyboardLayout(name)); }
};

// The low bits of a key word hold a character. Modifiers sit above it: 0x10000 Ctrl, 0x20000
// Shift, 0x80000 Alt and 0x100000 Meta. For example, 0x190052 is Meta, Alt and Ctrl over 'R'. Key
// codes from LKeyWordForCode follow the layout: the key at code 6 types Z on "us" and Y on "de",
// and code 0x10 the reverse.
TEST_F(Layout, shortcut_texts_follow_the_layout) {
    struct Case {
        const char* layout;
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {"us", 0x1004E, "Ctrl+N"},
        {"us", 0x3004E, "Ctrl+Shift+N"},
        {"us", 0x10000 | LKeyWordForCode(6), "Ctrl+Z"},  // the key right of Shift
        {"de", 0x10000 | LKeyWordForCode(6), "Ctrl+Y"},
        {"us", 0x10000 | LKeyWordForCode(0x10), "Ctrl+Y"},
        {"de", 0x10000 | LKeyWordForCode(0x10), "Ctrl+Z"},
        {"de", 0x1005A, "Ctrl+Z"},  // a character stays itself
        {"us", 0x3002F, "Ctrl+?"},  // Shift makes "?": no "Shift+"
        {"us", 0x1002C, "Ctrl+,"},
        {"us", 0x10000, "Ctrl"},
        {"us", 0x190052, "Meta+Ctrl+Alt+R"},
        {"us", kKeyEscape, "Esc"},
        {"us", kKeyDelete, "Backspace"},
        {"us", kKeyCommandDelete, "Ctrl+Backspace"},
        {"us", LKeyWordForCode(117), "Del"},
        {"us", LKeyWordForCode(122), "F1"},
        {"us", LKeyWordForCode(111, kKeyShift), "Shift+F12"},
        {"us", LKeyWordForCode(123), "Left"},
        {"us", LKeyWordForCode(76), "Enter"},
        {"us", 0x20020, "Shift+Space"},
        {"us", LKeyWordForCode(0x3F), "Unknown"},
        {"us", 0, ""},
    };
    // The cases mix layouts, so each one switches to its own layout first.
    for (const Case& c : cases) {
        Use(c.layout);
        EXPECT_EQ(Text(c.code), c.text) << c.layout << " " << std::hex << c.code;
    }
}

TEST_F(Layout, menu_key_sequences) {
    struct Case {
        std::uint32_t code;
        QKeySequence sequence;
    } cases[] = {
        {0x1004E, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {0x3004E, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
        {0x3002F, QKeySequence(Qt::CTRL | Qt::Key_Question)},
        {kKeyCommandDelete, QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {LKeyWordForCode(117), QKeySequence(Qt::Key_Delete)},
        {LKeyWordForCode(53), QKeySequence(Qt::Key_Escape)},
        {LKeyWordForCode(98, kKeyOption), QKeySequence(Qt::ALT | Qt::Key_F7)},
        {LKeyWordForCode(126, kKeyControl), QKeySequence(Qt::META | Qt::Key_Up)},
        {0x10000, QKeySequence()},
    };
    for (const Case& c : cases) {
        // Each word must give the listed QKeySequence. Ctrl alone, 0x10000, gives an empty
        // sequence.
        EXPECT_EQ(LKeyToKeySequence(LKey{c.code, 0}), c.sequence) << std::hex << c.code;
        // The reverse is not checked for empty sequences or for 0x3002F: the sequence Ctrl+?
        // carries no Shift, so it cannot give back the Shift bit of 0x3002F.
        if (!c.sequence.isEmpty() && c.code != 0x3002F) {
            EXPECT_EQ(LKeyWordFromKeySequence(c.sequence), c.code) << std::hex << c.code;
        }
    }
}

// After a switch to "de", a KeyboardLayoutChange event sent to the application must bump the
// layout generation, so the next text look-up reads the system layout again.
TEST_F(Layout, a_layout_change_is_seen_at_the_next_look_up) {
    CountingWindow window;  // the window layer's event pump watches for the change
    Use("de");
    EXPECT_EQ(Text(0x10000 | LKeyWordForCode(6)), "Ctrl+Y");
    std::uint32_t generation = vd::windowing::KeyboardLayoutGeneration();
    // The system's layout (no X server here: xkbcommon's default, "us") comes back.
    unsetenv("XKB_DEFAULT_LAYOUT");
    unsetenv("DISPLAY");
    QEvent change(QEvent::KeyboardLayoutChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    // A new generation number shows that the change event was seen.
    EXPECT_NE(vd::windowing::KeyboardLayoutGeneration(), generation);
    EXPECT_EQ(Text(0x10000 | LKeyWordForCode(6)), "Ctrl+Z");
}

// On "us" no key types ß, so the look-up gives kMacKeyUnknown.
TEST_F(Layout, a_character_no_key_types_has_no_key_code) {
    EXPECT_EQ(LCharToKeyCodeForCurrentLayout(U'ß'), vd::windowing::kMacKeyUnknown);
    Use("de");
    // On "de", Z maps to code 0x10, the same key that the text test above shows as Ctrl+Z on "de".
    EXPECT_EQ(LCharToKeyCodeForCurrentLayout(U'ß'), 0x1B);
    EXPECT_EQ(LCharToKeyCodeForCurrentLayout(U'Z'), 0x10);
}

// ---- key events through a view --------------------------------------------------

struct Recorder : LKeyHandler {
    // Records every call in arrival order; states keeps the state passed with each key down.
    std::vector<std::uint32_t> downs, ups;
    std::vector<char32_t> chars;
    std::vector<std::uint32_t> states;
    // Every callback returns this flag, so a test can set it to false to let keys travel on to the
    // next handler.
    bool handle = true;
    bool OnChar(char32_t ch) override {
        chars.push_back(ch);
        return handle;
    }
    bool OnKeyDown(std::uint32_t code, std::uint32_t state, std::uint32_t) override {
        downs.push_back(code);
        states.push_back(state);
        return handle;
    }
    bool OnKeyUp(std::uint32_t code, std::uint32_t, std::uint32_t) override {
        ups.push_back(code);
        return handle;
    }
};

class Keys : public Layout {
protected:
    // Derives from Layout, so its TearDown still resets the layout to "us". The view needs a focus
    // policy before setFocus can give it the key events that QTest sends.
    void SetUp() override {
        m_view = vd::test::ShowWindowWithView(m_window, 300, 200, QRect(0, 0, 100, 100));
        ASSERT_TRUE(m_view);
        m_view->setFocusPolicy(Qt::StrongFocus);
        m_view->setKeyHandler(&m_keys);
        m_view->setFocus();
    }
    void TearDown() override {
        // Detaches the recorder before the fixture's members are destroyed. The QPointer is null
        // if the view was already deleted with its window.
        if (m_view) m_view->setKeyHandler(nullptr);
        Layout::TearDown();
    }

    CountingWindow m_window;
    QPointer<LCocoaViewBase> m_view;
    Recorder m_keys;
};

// Characters keep their code in the low bits, with modifiers above them. Other keys put their key
// code in the top byte and the modifiers in the byte below it: F12 with Ctrl is 0x6F010000. That
// is why keypad 5 (0x35) and Escape (0x35000000) stay apart.
TEST_F(Keys, key_presses_give_the_key_words) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::uint32_t word;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, 0x41},
        {Qt::Key_A, Qt::ControlModifier, 0x10041},
        {Qt::Key_A, Qt::ShiftModifier, 0x20041},
        {Qt::Key_A, Qt::AltModifier, 0x80041},
        {Qt::Key_A, Qt::MetaModifier, 0x100041},
        {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, 0x3004E},
        {Qt::Key_F1, Qt::NoModifier, 0x7A000000},
        {Qt::Key_F12, Qt::ControlModifier, 0x6F010000},
        {Qt::Key_Left, Qt::NoModifier, 0x7B000000},
        {Qt::Key_Up, Qt::ShiftModifier, 0x7E020000},
        {Qt::Key_Escape, Qt::NoModifier, 0x35000000},
        {Qt::Key_Backspace, Qt::NoModifier, 0x33000000},
        {Qt::Key_Backspace, Qt::ControlModifier, 0x33010000},
        {Qt::Key_Delete, Qt::NoModifier, 0x75000000},
        {Qt::Key_Enter, Qt::KeypadModifier, 0x4C000000},
        {Qt::Key_5, Qt::KeypadModifier, 0x35},
        {Qt::Key_Slash, Qt::NoModifier, 0x2F},
    };
    for (const Case& c : cases) {
        m_keys.downs.clear();
        QTest::keyPress(m_view, static_cast<Qt::Key>(c.key), c.modifiers);
        // QTest presses the modifier keys first: they report as modifier changes.
        ASSERT_FALSE(m_keys.downs.empty()) << std::hex << c.key;
        // The last key down is the key itself, because the modifier presses come first.
        EXPECT_EQ(m_keys.downs.back(), c.word) << std::hex << c.key << " " << c.modifiers.toInt();
        QTest::keyRelease(m_view, static_cast<Qt::Key>(c.key), c.modifiers);
    }
}

TEST_F(Keys, typed_characters_arrive_whole_and_not_with_command) {
    for (const char* text : {"é", "ß", "a"}) {
        QString typed = QString::fromUtf8(text);
        // The event has key 0 and only text, as a composed or layout-typed character arrives.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(m_view, &press);
    }
    EXPECT_EQ(m_keys.chars, (std::vector<char32_t>{U'é', U'ß', U'a'}));
    // é arrives as a character U+00E9, but its key down word holds upper-case É, 0xC9.
    EXPECT_EQ(m_keys.downs[0], 0xC9u);  // the word holds the upper case
    m_keys.chars.clear();
    QTest::keyClick(m_view, Qt::Key_A, Qt::ControlModifier);
    // With Ctrl held, no character is delivered.
    EXPECT_TRUE(m_keys.chars.empty());
}

TEST_F(Keys, modifier_keys_report_their_bit_down_and_up) {
    QTest::keyPress(m_view, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyRelease(m_view, Qt::Key_Shift, Qt::NoModifier);
    ASSERT_EQ(m_keys.downs.size(), 1u);
    // A Shift press reports kKeyShift as its code and kKeyStateShift as its state; the release
    // reports kKeyShift once as a key up.
    EXPECT_EQ(m_keys.downs[0], kKeyShift);
    EXPECT_EQ(m_keys.states[0], kKeyStateShift);
    ASSERT_EQ(m_keys.ups.size(), 1u);
    EXPECT_EQ(m_keys.ups[0], kKeyShift);
}

TEST_F(Keys, a_second_key_handler_does_not_replace_the_first) {
    Recorder other;
    // While a handler is set, setting another is ignored; the old one must be cleared with nullptr
    // first.
    m_view->setKeyHandler(&other);
    EXPECT_EQ(m_view->keyHandler(), &m_keys);
    m_view->setKeyHandler(nullptr);
    m_view->setKeyHandler(&other);
    EXPECT_EQ(m_view->keyHandler(), &other);
    m_view->setKeyHandler(nullptr);
    // Restores m_keys, so TearDown detaches the handler the fixture expects.
    m_view->setKeyHandler(&m_keys);
}

// Escape goes first to the view's handler, which declines it, then to the root view's handler.
// Only when that handler also declines does setCloseWindowByEsc close the window.
TEST_F(Keys, unhandled_esc_reaches_the_root_view_handler_then_closes_the_window) {
    m_keys.handle = false;
    Recorder root;
    root.handle = true;
    auto* content = static_cast<LCocoaViewBase*>(m_window.RootView());
    content->setKeyHandler(&root);
    m_window.Manager()->setCloseWindowByEsc(true);
    QTest::keyClick(m_view, Qt::Key_Escape);
    ASSERT_FALSE(root.downs.empty());
    EXPECT_EQ(root.downs[0], kKeyEscape);
    // The root view's handler took the key, so the window stays open.
    EXPECT_TRUE(m_window.IsOpen());  // the root view's handler took it
    root.handle = false;
    QTest::keyClick(m_view, Qt::Key_Escape);
    EXPECT_FALSE(m_window.IsOpen());
    content = nullptr;
}

// A panel beside a main window: the keys its views leave go on to the main
// window's root view, down and up; none while the panel is the modal window,
// and none that the panel's handler took.
TEST_F(Keys, a_panels_unhandled_keys_reach_the_parent_windows_root_view) {
    // The main window's root view records whatever the panels pass on.
    Recorder main;
    auto* mainRoot = static_cast<LCocoaViewBase*>(m_window.RootView());
    mainRoot->setKeyHandler(&main);
    struct Case {
        const char* name;
        bool panelHandler;  // the panel's view has a handler (it handles nothing)
        bool modal;
        std::vector<std::uint32_t> downs, ups;  // what the main window's root view got
    } cases[] = {
        {"no handler in the panel", false, false, {0x46}, {0x46}},
        {"the panel's handler left the key", true, false, {0x46}, {0x46}},
        {"the panel is the modal window", false, true, {}, {}},
    };
    // Each case builds its own panel and destroys it at the end, so keys from one case cannot
    // reach the next. Modality is set before FinishCreate.
    for (const Case& c : cases) {
        CountingWindow panel;
        ASSERT_TRUE(panel.CreateNativeWindow(200, 100, kWindowStyleTitled, true, nullptr));
        panel.SetParentWindow(&m_window);
        if (c.modal) panel.NativeWindow()->setWindowModality(Qt::ApplicationModal);
        panel.FinishCreate(kPlacementNone, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.NativeWindow()));
        auto* view = new LCocoaViewBase(&panel, panel.RootView());
        view->setGeometry(0, 0, 50, 50);
        view->setFocusPolicy(Qt::StrongFocus);
        view->show();
        Recorder own;
        own.handle = false;
        // The panel's own handler declines every key, so a key it sees must still go on to the
        // main window.
        if (c.panelHandler) view->setKeyHandler(&own);
        main.downs.clear();
        main.ups.clear();
        // F gives the key word 0x46, its character code.
        QTest::keyPress(view, Qt::Key_F);
        QTest::keyRelease(view, Qt::Key_F);
        EXPECT_EQ(main.downs, c.downs) << c.name;
        EXPECT_EQ(main.ups, c.ups) << c.name;
        if (c.panelHandler) {
            EXPECT_EQ(own.downs, std::vector<std::uint32_t>{0x46}) << c.name;
            EXPECT_EQ(own.ups, std::vector<std::uint32_t>{0x46}) << c.name;
        }
        // Detaches own before it goes out of scope at the end of the pass; destroying and settling
        // clears the panel before the next case.
        view->setKeyHandler(nullptr);
        panel.Destroy();
        vd::test::SettleAndSweep();
    }

    // A key the panel's handler takes stays there.
    CountingWindow panel;
    ASSERT_TRUE(panel.CreateNativeWindow(200, 100, kWindowStyleTitled, true, nullptr));
    panel.SetParentWindow(&m_window);
    panel.FinishCreate(kPlacementNone, true);
    auto* panelRoot = static_cast<LCocoaViewBase*>(panel.RootView());
    Recorder taking;
    // This recorder keeps handle at true, so it takes each key and nothing should reach the main
    // window.
    panelRoot->setKeyHandler(&taking);
    main.downs.clear();
    main.ups.clear();
    QTest::keyPress(panelRoot, Qt::Key_F);
    QTest::keyRelease(panelRoot, Qt::Key_F);
    EXPECT_EQ(taking.ups, std::vector<std::uint32_t>{0x46});
    EXPECT_TRUE(main.downs.empty());
    EXPECT_TRUE(main.ups.empty());
    panelRoot->setKeyHandler(nullptr);
    panel.Destroy();
    mainRoot->setKeyHandler(nullptr);
}

// Only a main window takes the keys a child window left: a parent that is a
// panel itself gets none of them.
TEST_F(Keys, a_parent_that_is_a_panel_takes_no_keys_of_its_child) {
    const struct Case {
        bool parentIsPanel;
        std::vector<std::uint32_t> downs, ups;  // what the parent's root view got
    } cases[] = {
        {false, {0x46}, {0x46}},
        {true, {}, {}},
    };
    for (const Case& c : cases) {
        CountingWindow parent;
        // The fourth argument chooses a panel or a main window for the parent. The child is always
        // created as a main window, so only the parent's kind differs between the two cases.
        ASSERT_TRUE(parent.CreateNativeWindow(200, 100, kWindowStyleTitled, c.parentIsPanel, nullptr));
        parent.FinishCreate(kPlacementNone, true);
        Recorder parentKeys;
        auto* parentRoot = static_cast<LCocoaViewBase*>(parent.RootView());
        parentRoot->setKeyHandler(&parentKeys);
        CountingWindow child;
        ASSERT_TRUE(child.CreateNativeWindow(200, 100, kWindowStyleTitled, false, nullptr));
        child.SetParentWindow(&parent);
        child.FinishCreate(kPlacementNone, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(child.NativeWindow()));
        // The keys go straight to the child's root view, which has no handler, so they travel on
        // towards the parent.
        QTest::keyPress(child.RootView(), Qt::Key_F);
        QTest::keyRelease(child.RootView(), Qt::Key_F);
        EXPECT_EQ(parentKeys.downs, c.downs) << "panel parent: " << c.parentIsPanel;
        EXPECT_EQ(parentKeys.ups, c.ups) << "panel parent: " << c.parentIsPanel;
        parentRoot->setKeyHandler(nullptr);
        child.Destroy();
        parent.Destroy();
        vd::test::SettleAndSweep();
    }
}

// ---- the shortcut look-up ----------------------------------------------------------

class Accelerator : public Layout {
protected:
    // A plain resizable window that receives the commands sent by LTranslateAccelerator.
    void SetUp() override {
        ASSERT_TRUE(m_window.CreateNativeWindowResizable(200, 100, nullptr));
        m_window.FinishCreate(kPlacementNone, false);
    }
    CountingWindow m_window;
};

TEST_F(Accelerator, a_key_is_handled_only_when_a_command_was_sent) {
    // Maps Delete to 700 and Ctrl+W (0x10057) to 701.
    const LKeyToCommandMap withDelete[] = {{{kKeyDelete, 0}, 700}, {{0x10057, 0}, 701}};
    const LKeyToCommandMap withCommandDelete[] = {{{kKeyCommandDelete, 0}, 702}};
    struct Case {
        const LKeyToCommandMap* table;
        std::size_t count;
        std::uint32_t code;
        bool handled;
        std::uint32_t sent;
    } cases[] = {
        {withDelete, 2, kKeyDelete, true, 700},
        {withDelete, 2, kKeyCommandDelete, true, 700},  // Delete's entry serves Command-Delete
        {withCommandDelete, 1, kKeyDelete, true, 702},  // and the other way round
        {nullptr, 0, kKeyDelete, false, 0},             // nothing sent: not swallowed
        {nullptr, 0, kKeyCommandDelete, false, 0},
        {withDelete, 2, 0x10057, true, 701},  // the table's Command-W, not 'not!'
        {nullptr, 0, 0x1002C, true, LFourCharCode("pref")},
        {nullptr, 0, 0x190052, true, 9400},
        {nullptr, 0, kKeyEscape, false, 0},  // not a modal window
        {nullptr, 0, 0x10041, false, 0},
    };
    // Handled is true only where a command went to the window. Without a table, Ctrl+, still sends
    // LFourCharCode("pref") and 0x190052 sends 9400, while Escape and Ctrl+A in a window that is
    // not modal go unhandled.
    for (const Case& c : cases) {
        m_window.commands.clear();
        EXPECT_EQ(LTranslateAccelerator(&m_window, c.code, c.table, c.count), c.handled) << std::hex << c.code;
        // A sent value of 0 means no command may reach the window.
        if (c.sent)
            EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{c.sent}) << std::hex << c.code;
        else
            EXPECT_TRUE(m_window.commands.empty()) << std::hex << c.code;
    }
}

TEST_F(Accelerator, esc_in_a_modal_window_cancels_it) {
    // Modality is the only difference from the Escape case above, which went unhandled.
    m_window.NativeWindow()->setWindowModality(Qt::ApplicationModal);
    m_window.allowClose = false;  // 'not!' arrives but the window stays
    EXPECT_TRUE(LTranslateAccelerator(&m_window, kKeyEscape, nullptr, 0));
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{kCommandCancel});
}

}  // namespace
