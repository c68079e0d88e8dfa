// The start-up call: every table it builds and every hook it installs. Each
// hook is probed through the service that uses it, so a hook start-up forgets
// fails here rather than degrading silently in the program.
#include "app/main/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main/key_tables.h"
#include "audio/core/sound_source.h"
#include "audio/formats/open_by_type.h"
#include "devices/input_device_models.h"
#include "dictation/paper_sizes.h"
#include "dictation/sending/sendable_file_builder.h"
#include "foundation/growable_string.h"
#include "foundation/notice_list.h"
#include "foundation/program_launcher.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "tests/app/main/start_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/pasteboard_types.h"
#include "ui/window/tip_panel.h"
#include "ui/window/window.h"

namespace {

using vd::test::TestHome;

// Closes every modal window that shows up (Escape, or the message box's
// second button) and notes the message boxes' texts and the other windows.
class Closer {
public:
    // The 20 ms timer fires from the event loop, so it also runs inside the modal loop of a
    // blocking call under test. The Closer must stay alive on the stack across that call.
    Closer() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(20);
    }
    // The informative text of each message box seen, in the order seen. The main text is not
    // recorded.
    std::vector<std::string> messages;
    // Modal windows that are not message boxes, counted each time one is seen.
    int otherWindows = 0;

private:
    // Each tick handles at most the active modal widget. If Escape does not close it, the next
    // tick records it again, so the probes' counts of exactly one show it closed at once.
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(box->informativeText().toStdString());
        } else {
            ++otherWindows;
        }
        // The blocking call under test returns only once its modal window ends, and Escape is what
        // ends it here.
        QTest::keyClick(modal, Qt::Key_Escape);
    }
    QTimer m_timer;
};

// Suite-level setup runs once, so every test shares one start-up and one replaced PATH.
class StartUp : public ::testing::Test {
protected:
    // PATH is replaced before LInitStaticTables, so start-up runs with only the test bin folder
    // searchable, the same PATH the probes see.
    static void SetUpTestSuite() {
        vd::test::GuiApp();
        // A recording browser, and nothing else, on PATH: no "lame" either.
        const std::string bin = TestHome() + "/bin";
        s_browserLog = vd::test::InstallRecordingBrowser(bin);
        // The PATH in force before the suite, put back by TearDownTestSuite.
        s_path = std::getenv("PATH");
        setenv("PATH", bin.c_str(), 1);
        LInitStaticTables();
    }
    static void TearDownTestSuite() { setenv("PATH", s_path.c_str(), 1); }
    static std::string s_path;
    static std::string s_browserLog;
};
std::string StartUp::s_path;
std::string StartUp::s_browserLog;

// A hook's name, printed on failure, and a call that returns true when the hook behaves as
// installed.
struct HookProbe {
    const char* hook;
    std::function<bool()> installed;
};

// Each hook is judged through the service that uses it. Every probe is an EXPECT, so all of them
// run and each failure names its hook.
TEST_F(StartUp, installs_every_hook_the_lower_layers_leave) {
    const std::string browserLog = s_browserLog;
    const std::vector<HookProbe> probes = {
        {"help opener",
         [&] {
             // The log size before the call is the baseline. Growth past it within 10 s is taken
             // as the help opener having started the browser.
             const size_t before = vd::test::ReadFileBytes(browserLog).size();
             QWidget view;
             LShowHelpTopic(&view, "index");
             return vd::test::WaitWhileRunning([&] { return vd::test::ReadFileBytes(browserLog).size() > before; },
                                               10000);
         }},
        {"web getter",
         [] {
             char reply[256];
             // Nothing is expected to answer on port 1, so the request fails. Only the failure
             // text is checked, and it must not say that no web client is installed.
             LHttpGetToBuffer(nullptr, "http://127.0.0.1:1/", reply, sizeof reply, 2000);
             return std::string(LFailureText()).find("No web client") == std::string::npos;
         }},
        {"folder chooser",
         [] {
             Closer closer;
             char folder[260] = {};
             // The chooser must show exactly one modal window that is not a message box. Escape
             // closes it and the call returns.
             LBrowseForFolder(nullptr, folder, "Choose a Folder", nullptr);
             return closer.otherWindows == 1;
         }},
        {"open-file message box",
         [] {
             Closer closer;
             uint8_t ask = 1;
             LOpenFileContext context(&ask, nullptr);
             context.ReportMessage("The file cannot be opened.");
             // The message must reach one message box's informative text exactly once and
             // unchanged.
             return closer.messages == std::vector<std::string>{"The file cannot be opened."};
         }},
        {"raw options dialog",
         [] {
             // A headerless file asks how to read it; Escape cancels the open.
             const std::string path = vd::test::MakeTempDir("raw") + "/headerless.raw";
             // 4000 identical bytes with no header, so opening the file must ask how to read it.
             vd::test::WriteFileBytes(path, std::string(4000, '\x10'));
             Closer closer;
             uint8_t ask = 1;
             LOpenFileContext context(&ask, nullptr);
             LSoundSource source;
             const int result = LOpenSoundFileByType(source, path.c_str(), context, false, nullptr);
             // Both the one dialog and the cancelled result are required, so a silent failure to
             // open does not pass.
             return closer.otherWindows == 1 && result == kOpenSoundFileCancelled;
         }},
        {"bubble tips", [] { return LMakeTipPanel(true) != nullptr; }},
        {"component installer",
         [] {
             Closer closer;
             char program[260];
             // With no lame on PATH, the installer hook must show one message box carrying the
             // install instruction, and the lookup must fail.
             const bool found = LIsComponentInstalled("mp3el4", program);
             return !found && closer.messages.size() == 1 &&
                    closer.messages[0].find("Install the Debian package \"lame\"") != std::string::npos;
         }},
    };
    for (const HookProbe& probe : probes)
        EXPECT_TRUE(probe.installed()) << probe.hook;
}

// All checks are EXPECTs, so the restore of PATH on the last line always runs.
TEST_F(StartUp, an_installed_component_is_found_on_path_and_nothing_is_asked) {
    const std::string bin = vd::test::MakeTempDir("lame");
    vd::test::WriteFileBytes(bin + "/lame", "#!/bin/sh\nexit 0\n");
    // Mode 0700 makes the stub executable for its owner, which the PATH search needs.
    chmod((bin + "/lame").c_str(), 0700);
    const std::string saved = std::getenv("PATH");
    // The stub folder goes before the suite's PATH, so it is found first.
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    Closer closer;
    char program[260];
    EXPECT_TRUE(LIsComponentInstalled("mp3el4", program));
    EXPECT_EQ(std::string(program), bin + "/lame");
    EXPECT_TRUE(closer.messages.empty());
    setenv("PATH", saved.c_str(), 1);
}

// Ids 0, 23 and -1 must give zero width and height.
TEST_F(StartUp, fills_the_paper_sizes) {
    struct Case {
        int id;
        double width;
        double height;
    } cases[] = {{0, 0, 0},    {23, 0, 0},     {-1, 0, 0},     {22, 127.54, 178.54},
                 {8, 75, 105}, {18, 216, 279}, {9, 1000, 1414}};
    for (const Case& c : cases) {
        // Starting at -1 shows that both outputs are written even for ids with no size.
        double width = -1;
        double height = -1;
        LGetPaperSize(c.id, &width, &height);
        EXPECT_DOUBLE_EQ(width, c.width) << c.id;
        EXPECT_DOUBLE_EQ(height, c.height) << c.id;
    }
    EXPECT_STREQ(LGetPaperSizeInfo(22)->key, "vidozazodizoz");
    // Entry 23 is the "max" entry, which the cases above show has no size.
    EXPECT_STREQ(LGetPaperSizeInfo(23)->key, "max");
}

TEST_F(StartUp, fills_the_key_tables) {
    const LKeyToCommandMap* play = LPlayDialogKeys();
    EXPECT_EQ(play[0].key.code, 0x20u);
    EXPECT_EQ(play[0].command, 124);
    EXPECT_EQ(play[3].key.code, 0x10057u);  // Command-W
    // The play table ends with an entry whose key code is 0, at index kLPlayDialogKeyCount.
    EXPECT_EQ(play[kLPlayDialogKeyCount].key.code, 0u);
    const LKeyToCommandMap* ftp = LFtpExplorerKeys();
    EXPECT_EQ(ftp[0].key.code, 0x1004Eu);
    EXPECT_EQ(ftp[3].key.code, kKeyCommandDelete);
    EXPECT_EQ(ftp[4].command, 1009);
}

// Index 0 is the "None" entry with interface -1. 24 is the last model, and 25 gives null.
TEST_F(StartUp, fills_the_input_device_catalogue) {
    EXPECT_STREQ(LGetInputDeviceModel(0)->displayName, "None");
    EXPECT_EQ(LGetInputDeviceModel(0)->interface, -1);
    EXPECT_EQ(LGetInputDeviceModel(1)->hidden, 1);
    const LInpDevModelInfo* brenmore = LGetInputDeviceModel(21);
    EXPECT_STREQ(brenmore->key, "BrenmoreUSBFootPedalFPBRUSB2");
    EXPECT_EQ(brenmore->modelFlag, 1);
    EXPECT_EQ(LGetInputDeviceModel(24)->buttons, 3u);
    EXPECT_EQ(LGetInputDeviceModel(25), nullptr);
}

// The first string must have the AAC notice, then the separator, then the MP3 notice, and no
// further run of equals signs. The second string must stay empty.
TEST_F(StartUp, registers_the_encoder_notices_newest_first_with_one_separator) {
    LStringLongTemplate<char> first;
    LStringLongTemplate<char> second;
    LGetRegisteredNotices(first, second);
    const std::string text = first.c_str();
    const size_t aac = text.find("AAC");
    const size_t separator = text.find("\r\n\r\n===================\r\n\r\n");
    const size_t mp3 = text.find("MP3");
    EXPECT_LT(aac, separator);
    EXPECT_LT(separator, mp3);
    // The search starts 23 characters past the separator's start, so only a later "===" fails this
    // check.
    EXPECT_EQ(text.find("===", separator + 23), std::string::npos);
    EXPECT_EQ(second.Length(), 0u);
}

TEST_F(StartUp, pasteboard_type_names_count_from_one) {
    // Resetting first makes ids count from 1. Registering a name again returns its first id, and
    // ids 0 and unknown ids give an empty name.
    LResetPasteboardTypeNames();
    EXPECT_EQ(LRegisterPasteboardTypeName("com.korvanesoftware.dictation"), 1u);
    EXPECT_EQ(LRegisterPasteboardTypeName("public.file-url"), 2u);
    EXPECT_EQ(LRegisterPasteboardTypeName("com.korvanesoftware.dictation"), 1u);
    EXPECT_EQ(LGetPasteboardTypeName(2), "public.file-url");
    EXPECT_EQ(LGetPasteboardTypeName(0), "");
    EXPECT_EQ(LGetPasteboardTypeName(7), "");
}

}  // namespace
