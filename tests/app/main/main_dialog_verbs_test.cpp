// The verbs a second start hands to the running window: each run as a table
// of command lines with the status and reply they give, the records they
// change read back by the independent Python reader, tags checked against
// Python's XML parser, and the whole road from a Python AF_UNIX client
// writing the raw argument block to the instance socket of a running
// program.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/main/app_delegate.h"
#include "app/main/argument_dispatch.h"
#include "app/main/startup.h"
#include "foundation/instance_socket.h"
#include "foundation/result.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/app/main/main_dialog_list_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/ui/window/window_test_support.h"

namespace {

using namespace vd::test;

// Outcome of one remote run: the status RunRemoteCommand returns and the reply text cut at its
// first NUL.
struct VerbResult {
    int status;
    std::string reply;
};

// Points each argv entry into the strings of args, so args must outlive the call. The status and
// trimmed reply come back together, letting the tables below compare both in one case.
VerbResult RunVerbs(MainDialog& dialog, const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    // The buffer starts filled with a non-NUL byte, so the reply ends only where the command
    // itself wrote a terminator.
    std::string reply(kLRemoteReplySize, '\xAA');
    const int status = dialog.RunRemoteCommand(static_cast<int>(argv.size()), argv.data(), reply.data());
    // With no NUL at all, find gives npos and substr keeps the whole kLRemoteReplySize bytes, so a
    // missing terminator shows up as a long reply.
    return {status, reply.substr(0, reply.find('\0'))};
}

// A record written by the Python writer straight into the Current folder.
std::string WritePythonRecord(std::uint32_t fileNumber, const std::string& fields) {
    // For file number 7 this is "<Current folder>/7.ddf", the name the list reads records from.
    const std::string path = std::string(LGetCurrentFolder()) + "/" + std::to_string(fileNumber) + ".ddf";
    // The JSON is built by hand: fileNumber 7 with fields "\"name\": \"Seven\"" gives
    // {"file_number": 7, "name": "Seven"}. Empty fields give {"file_number": 7} with no stray
    // comma.
    const ToolResult r =
        RunTool({SystemPython(), VD_TEST_SOURCE_ROOT "/dictation/data/ddf_record.py", "write", path},
                "{\"file_number\": " + std::to_string(fileNumber) + (fields.empty() ? "" : ", ") + fields + "}");
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only compile in functions returning
    // void. The path comes back even when the writer failed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

// Lists the names ending in ".ddf" in the Current folder. A name of exactly ".ddf" is skipped, and
// a folder that cannot be opened gives an empty list. Callers only compare counts, so readdir
// order does not matter.
std::vector<std::string> RecordFiles() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(LGetCurrentFolder())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".ddf") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Each test gets a fresh data folder and two records, Memo with notes and Letter without. Both are
// made before the dialog opens, so its list holds them from the start.
class RemoteVerbs : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        UseFreshDataFolder();
        // All four tone settings are written as "0" before the dialog opens.
        for (const char* tone : {"RecordTone", "StoppedTone", "NewTone", "ErrorTone"})
            LSettingsWrite("Settings", tone, "0");
        memo = MakeDictation("Memo", 50, "old notes");
        letter = MakeDictation("Letter", 50, "");
        dialog = OpenMainDialog();
        // A failed open stops the test here, before any verb runs against a null dialog.
        ASSERT_TRUE(dialog);
    }
    void TearDown() override { CloseMainDialog(dialog); }

    // Decimal form of the file number, which is what -dictselect accepts.
    std::string Id(const MadeDictation& made) const { return std::to_string(made.fileNumber); }

    MadeDictation memo, letter;
    std::unique_ptr<MainDialog> dialog;
};

TEST_F(RemoteVerbs, each_command_line_gives_its_status_and_reply) {
    // The four getters read these values: -useridget gives ID, -usernameget Name, -useremailget
    // Email and -usercompanyget Location.
    LSettingsWrite("Registration", "ID", "4000000000");
    LSettingsWrite("Registration", "Name", "Dr Test");
    LSettingsWrite("Registration", "Email", "doctor@example.com");
    LSettingsWrite("Registration", "Location", "Leeds");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string reply;
    };
    const std::string memoId = Id(memo);
    // Worked edges of the ID parse: a leading zero, a trailing letter, a sign and a leading space
    // are all refused as invalid. 4294967296 (2^32) is invalid, while 4294967295 (2^32-1) parses
    // and is merely not found. Several getters in one run reply with the last one, and a lone
    // -dictselect replies "OK". Priority names are lower case, so "High" is refused.
    const Case cases[] = {
        {{}, -2, "Command Not Specified."},
        {{"-testapi"}, -1, "API Test Fail (No data)."},
        {{"-testapi", "abc"}, 0, "API Test OK [abc]."},
        {{"-version"}, 0, "8.02"},
        {{"-dictselect", "007"}, -1, "Invalid dictation ID: 007"},
        {{"-dictselect", "7x"}, -1, "Invalid dictation ID: 7x"},
        {{"-dictselect", "-1"}, -1, "Invalid dictation ID: -1"},
        {{"-dictselect", " 7"}, -1, "Invalid dictation ID:  7"},
        {{"-dictselect", "4294967296"}, -1, "Invalid dictation ID: 4294967296"},
        {{"-dictselect", "4294967295"}, -1, "Dictation with ID not found: 4294967295"},
        {{"-dictselect"}, -1, "Argument missing"},
        {{"-dictselect", memoId, "-dictpriorityset", "High"}, -1, "Invalid priority: High"},
        {{"-dictselect", memoId, "-dictidget"}, 0, memoId},
        {{"-dictselect", memoId, "-dictnameset"}, -1, "Argument missing"},
        {{"-dictselect", memoId, "-dictdataset", "", "x"}, -1, "Invalid tag"},
        {{"-dictselect", memoId, "-dictdataset", "a b", "x"}, -1, "Invalid tag"},
        {{"-dictselect", memoId, "-dictdataset", "Client"}, -1, "Argument missing"},
        {{"-dictselectnone", "-dictidget"}, -1, "No dictation selected"},
        {{"-dictselectnone", "-dictpriorityset", "low"}, -1, "No dictation selected"},
        {{"-dictselectall", "-dictidget"}, -1, "Too many dictations selected"},
        {{"-dictselectall", "-audiodurationget"}, -1, "Too many dictations selected"},
        {{"-useridget"}, 0, "4000000000"},
        {{"-usernameget"}, 0, "Dr Test"},
        {{"-useremailget"}, 0, "doctor@example.com"},
        {{"-usercompanyget"}, 0, "Leeds"},
        {{"-dictselect", memoId, "-useridget", "-usernameget"}, 0, "Dr Test"},
        {{"-dictselect", memoId}, 0, "OK"},
        {{"/nowhere/dictation.wav"}, -2, "Couldn't load file: /nowhere/dictation.wav"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += "[" + a + "]";
        // Bracketing each argument makes the empty command line and the " 7" case readable in a
        // failure trace, for example "[-dictselect][ 7]".
        SCOPED_TRACE(line);
        const VerbResult r = RunVerbs(*dialog, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reply, c.reply);
    }
    // Verbs before a failing one took effect; the failing one changed nothing.
    EXPECT_EQ(RecordField(memo.record, "priority"), "50");
    RunVerbs(*dialog, {"-dictselect", Id(letter)});
    // Once UserInfo Company is set, -usercompanyget answers with it instead of the Registration
    // Location "Leeds".
    LSettingsWrite("UserInfo", "Company", "Smith & Co");
    EXPECT_EQ(RunVerbs(*dialog, {"-usercompanyget"}).reply, "Smith & Co");
}

// One run can select twice, and each -dictpriorityset acts on the dictation selected last before
// it. Here high is stored as 100 and low as 20, and the name " Renamed " is stored trimmed.
TEST_F(RemoteVerbs, verbs_act_on_the_dictation_the_run_selected) {
    const VerbResult r = RunVerbs(*dialog, {"-dictselect", Id(memo), "-dictpriorityset", "high", "-dictnameset",
                                            " Renamed ", "-dictselect", Id(letter), "-dictpriorityset", "low"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.reply, "OK");
    EXPECT_EQ(RecordField(memo.record, "priority"), "100");
    EXPECT_EQ(RecordField(memo.record, "name"), "Renamed");
    EXPECT_EQ(RecordField(letter.record, "priority"), "20");
    // The list row itself shows the change: column 4 of the renamed row reads "High".
    EXPECT_EQ(Cell(dialog.get(), RowNamed(dialog.get(), "Renamed"), 4), "High");

    // A name the file-name check refuses is no success.
    const VerbResult refused = RunVerbs(*dialog, {"-dictselect", Id(memo), "-dictnameset", "a/b"});
    // The refused name fails the run with -1 and leaves the stored name as it was.
    EXPECT_EQ(refused.status, -1);
    EXPECT_EQ(refused.reply, "Invalid dictation name: a/b");
    EXPECT_EQ(RecordField(memo.record, "name"), "Renamed");

    // Several selected: the priority goes to each.
    EXPECT_EQ(RunVerbs(*dialog, {"-dictselectall", "-dictpriorityset", "normal"}).status, 0);
    EXPECT_EQ(RecordField(memo.record, "priority"), "50");
    EXPECT_EQ(RecordField(letter.record, "priority"), "50");

    // Deleting goes without the question.
    EXPECT_EQ(RunVerbs(*dialog, {"-dictselect", Id(letter), "-dictdelete"}).status, 0);
    EXPECT_FALSE(FileExists(letter.record));
    // Only the renamed Memo row is left in the list.
    EXPECT_EQ(RowNames(dialog.get()), std::vector<std::string>{"Renamed"});
}

TEST_F(RemoteVerbs, a_data_element_stands_once_at_the_start_of_the_notes_as_xml_reads_it) {
    const std::string memoId = Id(memo);
    // The second value replaces the first and carries every XML special character, so it only
    // survives the parse at the end if it is written escaped.
    for (const char* value : {"Jones", "Smith & <Sons> \"Ltd\""}) {
        const VerbResult r = RunVerbs(*dialog, {"-dictselect", memoId, "-dictdataset", "Client", value});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.reply, "OK");
    }
    const std::string notes = RecordField(memo.record, "notes");
    // The element sits on the first line, and the old notes follow after one newline.
    const std::string firstLine = notes.substr(0, notes.find('\n'));
    // The text after the first newline is exactly "old notes", so the earlier "Jones" element left
    // no line of its own behind.
    EXPECT_EQ(notes.substr(notes.find('\n') + 1), "old notes");
    EXPECT_EQ(notes.find("<Client>"), 0u);
    EXPECT_EQ(notes.find("<Client>", 1), std::string::npos);
    // Python's XML parser reads the value back from the element.
    const ToolResult parsed = RunTool({SystemPython(), "-c",
                                       "import sys, xml.etree.ElementTree as E\n"
                                       "e = E.fromstring(sys.argv[1]); sys.stdout.write(e.tag + '=' + e.text)",
                                       firstLine});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "Client=Smith & <Sons> \"Ltd\"");
}

TEST(RemoteVerbTags, a_tag_is_taken_exactly_when_python_parses_it_as_an_element_name) {
    // The cases cover spaces, a leading digit, underscore, hyphen, dot, colon, multi-byte text,
    // markup characters, slash and tab.
    const std::vector<std::string> tags = {
        "Client", "a b", "1abc", "_x", "a-b.c", "-a",  ".a",  "x:y", "\xc3\xa9t\xc3\xa9",
        "a<b",    "a&b", "a\"b", "a>", "A9",    "a/b", "a\tb"};
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag);
        // The tag fills both the opening and the closing tag. Python exits 0 whether it prints yes
        // or no, so a non-zero exit means the script itself broke.
        const ToolResult r =
            RunTool({SystemPython(), "-c",
                     "import sys, xml.etree.ElementTree as E\n"
                     "try:\n    E.fromstring('<%s>v</%s>' % (sys.argv[1], sys.argv[1])); print('yes')\n"
                     "except E.ParseError:\n    print('no')",
                     tag});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // print adds a newline, hence the comparison with "yes\n".
        EXPECT_EQ(MainDialog::IsNotesTagName(tag.c_str()), r.out == "yes\n");
    }
}

// 3000000000 is above 2147483647, the largest signed 32-bit value.
TEST_F(RemoteVerbs, numbers_dates_and_durations_of_a_record_come_back_as_written) {
    // Above 2^31 the file number would print negative as a signed number.
    const std::string path = WritePythonRecord(3000000000u, "\"duration\": 3725, \"created\": 1700000000");
    // The record was written behind the dialog's back, so the list is refreshed before the ID can
    // be selected.
    dialog->RefreshList();
    const std::string id = "3000000000";
    EXPECT_EQ(RunVerbs(*dialog, {"-dictselect", id, "-dictidget"}).reply, id);
    // 3725 seconds is 62 * 60 + 5, so the minutes are not wrapped into hours.
    EXPECT_EQ(RunVerbs(*dialog, {"-dictselect", id, "-audiodurationget"}).reply, "62:05");
    // Python's localtime turns the same timestamp into the expected strings, keeping the test
    // independent of the machine's time zone.
    const ToolResult local = RunTool({SystemPython(), "-c",
                                      "import time\nt = time.localtime(1700000000)\n"
                                      "print(time.strftime('%Y-%m-%d', t)); print(time.strftime('%H:%M:%S', t))"});
    ASSERT_EQ(local.exitCode, 0) << local.err;
    // The two replies are joined with newlines to match the two lines Python printed.
    EXPECT_EQ(RunVerbs(*dialog, {"-dictselect", id, "-dictcreatedateget"}).reply + "\n" +
                  RunVerbs(*dialog, {"-dictselect", id, "-dictcreatetimeget"}).reply + "\n",
              local.out);
    // Reading the fields leaves the record file in place.
    EXPECT_TRUE(FileExists(path));
}

TEST_F(RemoteVerbs, a_file_path_alone_loads_the_file_as_a_new_dictation) {
    const std::string wav = MakeTempDir("load") + "/Visit.wav";
    // sox writes a real 1.5 second, 440 Hz, mono, 16-bit, 22050 Hz wave file to load.
    const ToolResult sox =
        RunTool({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", wav, "synth", "1.5", "sine", "440", "vol", "0.5"});
    ASSERT_EQ(sox.exitCode, 0) << sox.err;
    const size_t before = RecordFiles().size();
    const VerbResult r = RunVerbs(*dialog, {wav});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.reply, "OK");
    EXPECT_EQ(RecordFiles().size(), before + 1);
    // The load adds exactly one record file and one list row.
    EXPECT_EQ(LListViewGetRowCount(dialog.get(), kListId), static_cast<int>(before + 1));
}

// A second start handing over a named pipe with a sound file's name is told
// the file did not load, and the window goes on: the open never waits on it.
TEST_F(RemoteVerbs, a_named_pipe_handed_over_is_refused_at_once_with_a_message) {
    LInitStaticTables();  // the program's own box shows why a file did not open
    const std::string fifo = MakeTempDir("load") + "/Visit.wav";
    // The pipe is given a .wav name, so only its file type sets it apart from a sound file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const size_t before = RecordFiles().size();
    // Records every box shown while it lives, so the message can be checked without anyone
    // answering it.
    MessageBoxAnswers boxes;
    VerbResult r{};
    // The run is wrapped in EndsHereWithoutWaitingOnFifo, whose result must be true. The status
    // and reply are captured for the checks below.
    EXPECT_TRUE(EndsHereWithoutWaitingOnFifo(fifo, [&] { r = RunVerbs(*dialog, {fifo}); }));
    EXPECT_EQ(r.status, -2);
    EXPECT_EQ(r.reply, "Couldn't load file: " + fifo);
    // Exactly one box is shown. Its title and text are joined so the phrase can be found in
    // either.
    ASSERT_EQ(boxes.seen.size(), 1u);
    const std::string shown = boxes.seen[0].title + "\n" + boxes.seen[0].text;
    EXPECT_NE(shown.find("Cannot open \"" + fifo + "\": it is a named pipe, not a regular file"), std::string::npos)
        << shown;
    // The refused pipe adds no record and no row.
    EXPECT_EQ(RecordFiles().size(), before);
    EXPECT_EQ(LListViewGetRowCount(dialog.get(), kListId), static_cast<int>(before));
}

// ---- the whole road: a client on the instance socket -------------------------------------------

class RemoteVerbsOverSocket : public ::testing::Test {
protected:
    // Runs once for the suite, so the GUI app and the static tables are shared by every test in
    // it.
    static void SetUpTestSuite() {
        GuiApp();
        LInitStaticTables();
    }
    void SetUp() override {
        PresetFeedbackDone();
        // The instance lock is taken under kLInstanceSocketName before any launch. If another
        // holder has it, the test stops with the failure text.
        ASSERT_EQ(LTryInstanceLock(&m_lock, kLInstanceSocketName), kLDone) << LFailureText();
        UseFreshDataFolder();
        for (const char* tone : {"RecordTone", "StoppedTone", "NewTone", "ErrorTone"})
            LSettingsWrite("Settings", tone, "0");
    }
    // The order is: cancel the open window and wait for its close to finish, tell the delegate it
    // will terminate, settle, and release the lock last so the next SetUp can take it.
    void TearDown() override {
        if (m_delegate) {
            if (MainDialog* dialog = m_delegate->Dialog(); dialog && dialog->IsOpen()) {
                // A box the close shows fails the test; nobody answers it here.
                QuestionsFailTheCleanUp questions;
                dialog->Cancel();
                EXPECT_TRUE(WaitWhileRunning([dialog] { return dialog->IsCloseDone(); }, 20000))
                    << "waited for the window to finish closing";
            }
            m_delegate->WillTerminate();
        }
        SettleAndSweep();
        m_lock.Reset();
    }

    // The only argument is the program name, so the start itself carries no verbs. The terminate
    // hook is replaced with one that does nothing.
    void Launch() {
        static const char* const kArgs[] = {"vantrel-dictate"};
        m_delegate = std::make_unique<LAppDelegate>(1, kArgs);
        m_delegate->SetTerminate([] {});
        ASSERT_TRUE(m_delegate->WillFinishLaunching());
        ASSERT_TRUE(m_delegate->DidFinishLaunching());
        SettleAndSweep();
    }

    // Python writes the block as the wire form has it: a host-order i32 count
    // and 128 slots of 260 bytes, one send of 33,284 bytes.
    void SendWithPython(const std::vector<std::string>& args) {
        char path[260];
        // The socket path is looked up under the same name the lock was taken on.
        ASSERT_TRUE(LPipeSocketPath(path, kLInstanceSocketName));
        // '=i' packs the count as a 4-byte int in native byte order. Each argument is cut to 259
        // bytes and padded to 260, so every slot keeps at least one NUL. The block is padded to
        // 128 slots: 4 + 128 * 260 = 33284. More than 128 arguments would make the assert fail.
        std::vector<std::string> argv = {SystemPython(), "-c",
                                         "import socket, struct, sys\n"
                                         "args = [a.encode() for a in sys.argv[2:]]\n"
                                         "block = struct.pack('=i', len(args)) + b''.join("
                                         "a[:259].ljust(260, b'\\0') for a in args)\n"
                                         "block = block.ljust(4 + 128 * 260, b'\\0')\n"
                                         "assert len(block) == 33284\n"
                                         "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                                         "s.connect(sys.argv[1]); s.sendall(block); s.close()",
                                         path};
        // The arguments come after the socket path, so the script reads them as sys.argv[2:]. The
        // first one takes slot 0, as a program name would.
        argv.insert(argv.end(), args.begin(), args.end());
        const ToolResult r = RunTool(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    LUniqueFd m_lock;
    std::unique_ptr<LAppDelegate> m_delegate;
};

TEST_F(RemoteVerbsOverSocket, a_python_client_creates_a_dictation_and_sets_a_priority) {
    // Record 7 is written before the launch, so the window lists it from the start.
    const std::string seven = WritePythonRecord(7, "\"name\": \"Seven\", \"priority\": 50");
    Launch();
    ASSERT_TRUE(m_delegate->Dialog() && m_delegate->Dialog()->IsOpen());
    const size_t before = RecordFiles().size();

    // The verbs arrive on their own, so the test polls the folder until one new record appears.
    SendWithPython({"vantrel-dictate", "-dictcreate"});
    EXPECT_TRUE(WaitWhileRunning([&] { return RecordFiles().size() == before + 1; }, 1000));
    SettleAndSweep();
    EXPECT_EQ(RecordFiles().size(), before + 1);

    SendWithPython({"vantrel-dictate", "-dictselect", "7", "-dictpriorityset", "high"});
    // The priority change is polled until it reads 100. The name is checked afterwards to show the
    // rest of the record was kept.
    EXPECT_TRUE(WaitWhileRunning([&] { return RecordField(seven, "priority") == "100"; }, 5000));
    EXPECT_EQ(RecordField(seven, "name"), "Seven");
}

}  // namespace
