/*
 * Tests the launcher, URL, mail and elevation calls against stub xdg-open, xdg-email and pkexec
 * scripts placed first on PATH. Each stub writes its argument vector to a record file, and tests
 * compare those vectors exactly. Text a shell would expand is passed throughout, and TearDown
 * fails any test after which the marker file such an expansion would create exists. Failures are
 * checked through the task context's messages and LFailureText; the calls return 0 on success and
 * 2 (kLFailed) on failure, and a dismissed pkexec prompt returns 1.
 */
#include "foundation/program_launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/result.h"
#include "foundation/task_context.h"
#include "tests/foundation/process_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

// Each part ends at a NUL, and text after the last NUL is dropped. Because every recorded argument
// ends with a NUL, "a\0\0" splits into {"a", ""}, keeping the empty argument.
std::vector<std::string> SplitNul(const std::string& bytes) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            parts.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Adds the shebang line and makes the file readable, writable and runnable by its owner only.
void WriteScript(const std::string& path, const std::string& body) {
    ASSERT_TRUE(WriteFileBytes(path, "#!/bin/sh\n" + body));
    chmod(path.c_str(), 0700);
}

// A script body that records its arguments, NUL-separated, in record (made
// whole in one rename, so a reader never sees half of it).
std::string RecordArgs(const std::string& record) {
    // printf repeats the format for each argument. With no arguments it still runs once with an
    // empty %s, so the record holds one NUL and reads back as one empty string.
    return "printf '%s\\0' \"$@\" > '" + record + ".part'; mv '" + record + ".part' '" + record + "'\n";
}

// Stub xdg-open, xdg-email and pkexec first on PATH; each records its
// arguments in <records>/<name>. The marker is what a shell would create if
// it ever ran the text "$(cd;touch pwned)": $HOME/pwned.
class Desktop : public ::testing::Test {
protected:
    // The pkexec stub first records its arguments, then reads VD_PKEXEC. "noagent" prints the
    // polkit error and exits 127, and "dismiss" exits 126. Otherwise it execs the command, so the
    // command's own exit status comes through. Any marker left from an earlier run is removed so
    // it cannot fail this test.
    void SetUp() override {
        m_bin = MakeTempDir("bin");
        m_records = MakeTempDir("records");
        for (const char* name : {"xdg-open", "xdg-email"})
            WriteScript(m_bin + "/" + name, RecordArgs(Record(name)));
        WriteScript(m_bin + "/pkexec", RecordArgs(Record("pkexec")) +
                                           "case \"$VD_PKEXEC\" in\n"
                                           "  noagent) echo 'Error executing command as another user: No "
                                           "authentication agent found.' >&2; exit 127;;\n"
                                           "  dismiss) exit 126;;\n"
                                           "esac\n"
                                           "exec \"$@\"\n");
        m_oldPath = getenv("PATH");
        setenv("PATH", (m_bin + ":" + m_oldPath).c_str(), 1);
        m_marker = std::string(getenv("HOME")) + "/pwned";
        unlink(m_marker.c_str());
    }
    // PATH and VD_PKEXEC belong to the whole process, so they are restored here to keep them from
    // leaking into later tests.
    void TearDown() override {
        setenv("PATH", m_oldPath.c_str(), 1);
        unsetenv("VD_PKEXEC");
        EXPECT_FALSE(PathExists(m_marker)) << "a shell ran a name";
    }
    std::string Record(const char* name) const { return m_records + "/" + name; }
    // Waits up to 20 s for the stub's record, splits it into arguments, then deletes it. The next
    // call to the same stub must therefore write a fresh file.
    std::vector<std::string> Recorded(const char* name) {
        EXPECT_TRUE(WaitForFile(Record(name))) << name;
        auto args = SplitNul(ReadFileBytes(Record(name)));
        unlink(Record(name).c_str());
        return args;
    }

    std::string m_bin, m_records, m_oldPath, m_marker;
    // Holds both command-substitution forms, $() and backticks.
    const std::string m_hostile = "$(cd;touch pwned)`cd;touch pwned`";
};

TEST_F(Desktop, url_opener_hands_only_web_and_mail_links_to_xdg_open_as_one_argument) {
    struct Case {
        std::string text;
        std::string opened;  // "" refused
    } cases[] = {
        {"http://example.com/a?q=" + m_hostile, "http://example.com/a?q=" + m_hostile},
        {"example.com/" + m_hostile, "http://example.com/" + m_hostile},
        {"HTTPS://example.com/x", "HTTPS://example.com/x"},
        {"mailto:typist@example.com?subject=Hi", "mailto:typist@example.com?subject=Hi"},
        {"MailTo:typist@example.com", "MailTo:typist@example.com"},
        {"file:///etc/passwd", ""},
        {"javascript://alert(1)", ""},
        {"ftp://example.com/", ""},
        {"http://example.com/\nsecond", ""},
        {"", ""},
        {"http://example.com/" + std::string(2100, 'a'), ""},
    };
    // The literal form of the attack, with a path of this run.
    const std::string target = "/tmp/vd-url-" + std::to_string(getpid());
    const std::string literal = "http://example.com/$(touch " + target + ")";
    // The substitution names an absolute path, so if it were ever run, target would exist.
    EXPECT_TRUE(LOpenUrlInBrowser(literal.c_str()));
    EXPECT_EQ(Recorded("xdg-open"), std::vector<std::string>{literal});
    EXPECT_FALSE(PathExists(target));

    for (const Case& c : cases) {
        const bool opened = LOpenUrlInBrowser(c.text.c_str());
        EXPECT_EQ(opened, !c.opened.empty()) << c.text;
        if (opened) {
            EXPECT_EQ(Recorded("xdg-open"), std::vector<std::string>{c.opened});
        }
    }
    // Every accepted URL's record was consumed by Recorded, so a record left now would mean a
    // refused URL reached xdg-open.
    EXPECT_FALSE(PathExists(Record("xdg-open")));
}

// Expected order: --subject, --body, one --attach per file, then the address last. An empty body
// is passed as " ". The first attachment's name contains a space and shell text and must still
// arrive as one argument.
TEST_F(Desktop, mail_composer_passes_subject_body_every_attachment_and_address_literally) {
    const std::string dir = MakeTempDir("mail");
    const std::string first = dir + "/dictation " + m_hostile + ".dct";
    const std::string second = dir + "/notes.txt";
    ASSERT_TRUE(WriteFileBytes(first, "a"));
    ASSERT_TRUE(WriteFileBytes(second, "b"));
    const char* attachments[] = {first.c_str(), second.c_str()};
    RecordingContext context;
    const std::string subject = "Dictation " + m_hostile;
    EXPECT_EQ(LSendEmailWithMailApp(&context, "typist@example.com", subject.c_str(), "", attachments, 2, false), 0);
    EXPECT_TRUE(context.messages.empty());
    EXPECT_EQ(Recorded("xdg-email"), (std::vector<std::string>{"--subject", subject, "--body", " ", "--attach", first,
                                                               "--attach", second, "typist@example.com"}));

    // Without attachments an address may be empty when only composing.
    EXPECT_EQ(LSendEmailWithMailApp(&context, "", "Hello", "Body", nullptr, 0, false), 0);
    // With no attachments and an empty address, no address argument is passed at all.
    EXPECT_EQ(Recorded("xdg-email"), (std::vector<std::string>{"--subject", "Hello", "--body", "Body"}));
}

// Each request fails validation with exactly one message, and xdg-email never runs. The missing
// third attachment is named, so every attachment is checked. An empty address is refused when
// there are attachments or when sending, and an address that looks like an xdg-email option is
// refused.
TEST_F(Desktop, mail_composer_checks_its_request_first) {
    const std::string dir = MakeTempDir("mailcheck");
    const std::string a = dir + "/a", b = dir + "/b", missing = dir + "/missing";
    ASSERT_TRUE(WriteFileBytes(a, "a"));
    ASSERT_TRUE(WriteFileBytes(b, "b"));
    const char* threeWithLastMissing[] = {a.c_str(), b.c_str(), missing.c_str()};
    const char* one[] = {a.c_str()};
    struct Case {
        const char* address;
        const char* subject;
        const char* const* attachments;
        int count;
        bool send;
        std::string message;
    } cases[] = {
        {"t@example.com", "", nullptr, 0, false, "Subject must not be empty"},
        {"t@example.com", "S", threeWithLastMissing, 3, false, "The attachment \"" + missing + "\" does not exist"},
        {"", "S", one, 1, false, "Email address must not be empty"},
        {"", "S", nullptr, 0, true, "Email address must not be empty when we are using the send action"},
        {"--attach=/etc/passwd", "S", nullptr, 0, false, "\"--attach=/etc/passwd\" is not an email address"},
    };
    for (const Case& c : cases) {
        RecordingContext context;
        EXPECT_EQ(LSendEmailWithMailApp(&context, c.address, c.subject, "b", c.attachments, c.count, c.send), 2);
        EXPECT_EQ(context.messages, std::vector<std::string>{c.message});
    }
    EXPECT_FALSE(PathExists(Record("xdg-email")));
}

// xdg-email can only compose, so a send request still runs it, with the address last, but returns
// 2 with a message telling the user to send the mail themselves.
TEST_F(Desktop, mail_program_cannot_send_so_a_send_request_composes_and_fails) {
    RecordingContext context;
    EXPECT_EQ(LSendEmailWithMailApp(&context, "t@example.com", "S", "B", nullptr, 0, true), 2);
    ASSERT_EQ(context.messages.size(), 1u);
    EXPECT_NE(context.messages[0].find("send it from your mail program"), std::string::npos);
    EXPECT_EQ(Recorded("xdg-email").back(), "t@example.com");
}

// PATH now holds no xdg-email. TearDown restores the saved PATH.
TEST_F(Desktop, mail_composer_without_xdg_email_fails_with_a_message) {
    setenv("PATH", "/nonexistent", 1);
    RecordingContext context;
    EXPECT_EQ(LSendEmailWithMailApp(&context, "t@example.com", "S", "B", nullptr, 0, false), 2);
    ASSERT_EQ(context.messages.size(), 1u);
    EXPECT_NE(context.messages[0].find("xdg-email"), std::string::npos);
}

// The line is split with double quotes grouping words, so the program path with spaces and "two
// words" each stay one argument. Single quotes are not special: the last argument arrives with its
// quotes and text unchanged.
TEST_F(Desktop, launcher_runs_a_command_line_without_a_shell) {
    const std::string dir = MakeTempDir("launch");
    const std::string program = dir + "/tool " + m_hostile + ".sh";
    WriteScript(program, RecordArgs(Record("tool")));
    RecordingContext context;
    const std::string line = "\"" + program + "\" plain \"two words\" " + "'$(cd;touch${IFS}pwned)'";
    EXPECT_EQ(LLaunchApplicationAndWait(&context, line.c_str()), 0);
    EXPECT_EQ(Recorded("tool"), (std::vector<std::string>{"plain", "two words", "'$(cd;touch${IFS}pwned)'"}));

    // An argument vector goes as it is.
    EXPECT_EQ(LLaunchApplicationAndWait(&context, LArgv{program, m_hostile}), 0);
    EXPECT_EQ(Recorded("tool"), std::vector<std::string>{m_hostile});

    // Not waiting: started and left to run.
    LLaunchRequest request;
    request.arguments = {program, "later"};
    // LLaunchApplication returns without waiting; Recorded then waits for the started program's
    // record.
    EXPECT_EQ(LLaunchApplication(&context, request), 0);
    EXPECT_EQ(Recorded("tool"), std::vector<std::string>{"later"});

    // A missing program and an empty line both fail with 2.
    EXPECT_EQ(LLaunchApplicationAndWait(&context, (dir + "/missing-tool").c_str()), 2);
    EXPECT_EQ(LLaunchApplicationAndWait(&context, ""), 2);
}

// The system's reason Python's exec gives for the program (empty when it would run).
std::string ExecReason(const std::string& program) {
    // Python's execvp hits the same system error the launcher meets for this path, and it prints
    // only the error's text, which is the part LFailureText must end with.
    const auto r = RunTool({SystemPython(), "-c",
                            "import os,sys\n"
                            "try:\n"
                            "    os.execvp(sys.argv[1], [sys.argv[1]])\n"
                            "except OSError as e:\n"
                            "    print(e.strerror, end='')\n",
                            program});
    return r.out;
}

// The four programs are a missing absolute path, a name not on PATH, a file without execute
// permission and a directory. Each must give kLFailed, with LFailureText naming the program and
// the system's reason, while the context gets only the shorter not-found message.
TEST_F(Desktop, a_program_that_cannot_start_records_its_name_and_the_systems_reason) {
    const std::string dir = MakeTempDir("cannot start");
    const std::string plain = dir + "/plain file";
    ASSERT_TRUE(WriteFileBytes(plain, "#!/bin/sh\n"));
    chmod(plain.c_str(), 0600);
    const std::string programs[] = {dir + "/missing-tool", "no-such-program-vd", plain, dir};
    for (const std::string& program : programs) {
        const std::string reason = ExecReason(program);
        ASSERT_FALSE(reason.empty()) << program;
        RecordingContext context;
        EXPECT_EQ(LLaunchApplicationAndWait(&context, LArgv{program}), kLFailed) << program;
        EXPECT_EQ(std::string(LFailureText()), "Cannot find the program \"" + program + "\": " + reason);
        // The task's message stays as it was.
        EXPECT_EQ(context.messages, std::vector<std::string>{"The program \"" + program + "\" was not found."});
    }
}

// For a missing bundle and for a send with no address, the message given to the task and
// LFailureText are the same text.
TEST_F(Desktop, the_task_message_of_a_failure_is_also_its_record) {
    RecordingContext context;
    const std::string missing = MakeTempDir("gone") + "/Nowhere.app";
    EXPECT_EQ(LLaunchApplicationAndWait(&context, LArgv{missing}), kLFailed);
    EXPECT_EQ(std::string(LFailureText()), missing + " doesn't exist");
    EXPECT_EQ(context.messages, std::vector<std::string>{missing + " doesn't exist"});

    RecordingContext mail;
    EXPECT_EQ(LSendEmailWithMailApp(&mail, "", "S", "B", nullptr, 0, true), kLFailed);
    EXPECT_EQ(std::string(LFailureText()), "Email address must not be empty when we are using the send action");
    EXPECT_EQ(mail.messages, std::vector<std::string>{LFailureText()});
}

// Makes <dir>/<name>.app with an identifier and a program that records its
// arguments and starts a helper of the same bundle that sleeps a while.
std::string MakeBundle(const std::string& dir, const std::string& name, const std::string& identifier,
                       const std::string& record) {
    // Python's plistlib writes an Info.plist holding only the bundle identifier.
    const std::string bundle = dir + "/" + name + ".app";
    const auto r = RunTool({SystemPython(), "-c",
                            "import os,plistlib,sys\n"
                            "os.makedirs(sys.argv[1]+'/Contents/MacOS')\n"
                            "with open(sys.argv[1]+'/Contents/Info.plist','wb') as f:\n"
                            "    plistlib.dump({'CFBundleIdentifier': sys.argv[2]}, f)\n",
                            bundle, identifier});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string sleepPath;
    EXPECT_TRUE(LFindProgramOnPath("sleep", &sleepPath));
    // A copy of sleep under a hidden name becomes the helper, and the script is the bundle's
    // program.
    RunTool({"cp", sleepPath, bundle + "/Contents/MacOS/.vdhelper"});
    // The program: records, then leaves the helper running for 1.5 s. The
    // helper's name is hidden, so the bundle's program is the script.
    WriteScript(bundle + "/Contents/MacOS/" + name,
                RecordArgs(record) + "helper=\"$(cd \"$(dirname \"$0\")\" && pwd)/.vdhelper\"\n"
                                     "\"$helper\" 1.5 </dev/null >/dev/null 2>&1 &\n"
                                     // Leave only once the helper runs as itself.
                                     "while [ \"$(readlink /proc/$!/exe)\" != \"$helper\" ]; do sleep 0.01; done\n");
    return bundle;
}

TEST_F(Desktop, launcher_runs_a_bundle_program_and_waits_for_the_bundle_to_end) {
    const std::string dir = MakeTempDir("bundles");
    struct Case {
        const char* name;
        const char* identifier;
        bool statusLines;
    } cases[] = {
        {"Korvane Tool", "com.korvanesoftware.tool", false},
        {"Other Tool", "org.example.tool", true},
    };
    for (const Case& c : cases) {
        const std::string bundle = MakeBundle(dir, c.name, c.identifier, Record("bundle"));
        RecordingContext context;
        const std::string line = "\"" + bundle + "\" " + "document.wav";
        EXPECT_EQ(LLaunchApplicationAndWait(&context, line.c_str()), 0) << c.name;
        EXPECT_EQ(Recorded("bundle"), std::vector<std::string>{"document.wav"});
        // The helper the program left behind was waited for.
        EXPECT_FALSE(LIsProcessRunning(".vdhelper")) << c.name;
        if (c.statusLines) {
            EXPECT_EQ(context.status[0], std::string("Waiting for ") + c.name);
            EXPECT_EQ(context.status[1], std::string("VantrelDictate will resume when ") + c.name + " has exited.");
        } else {
            EXPECT_EQ(context.status[0], "");
        }
        EXPECT_TRUE(context.messages.empty());
    }
}

// Gone.app does not exist. Bare.app has its folders but no Info.plist, so its identifier cannot be
// read. The two messages must arrive in this order.
TEST_F(Desktop, launcher_reports_bundles_it_cannot_run) {
    const std::string dir = MakeTempDir("badbundles");
    RecordingContext context;
    EXPECT_EQ(LLaunchApplicationAndWait(&context, (dir + "/Gone.app").c_str()), 2);
    ASSERT_TRUE(RunTool({"mkdir", "-p", dir + "/Bare.app/Contents/MacOS"}).exitCode == 0);
    EXPECT_EQ(LLaunchApplicationAndWait(&context, (dir + "/Bare.app").c_str()), 2);
    EXPECT_EQ(context.messages, (std::vector<std::string>{
                                    dir + "/Gone.app doesn't exist",
                                    "Failed to get bundle identifier for application \"" + dir + "/Bare.app\"",
                                }));
}

// The command line is split and its program name resolved on PATH before pkexec gets it, so the
// stub records printf's full path with the shell text intact. exitStatus receives the command's
// own status, here 5. A dismissed prompt (126) gives 1, and the no-agent error (127) gives 2 with
// a polkit message.
TEST_F(Desktop, elevated_runs_go_through_pkexec_with_an_argument_vector) {
    const std::string dir = MakeTempDir("elevated");
    std::string printfPath;
    ASSERT_TRUE(LFindProgramOnPath("printf", &printfPath));
    int exitStatus = -2;
    const std::string line = "printf \"%s|\" \"" + m_hostile + "\" b";
    EXPECT_EQ(LRunElevatedCommand(line.c_str(), false, &exitStatus), 0) << LFailureText();
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(Recorded("pkexec"), (std::vector<std::string>{printfPath, "%s|", m_hostile, "b"}));

    EXPECT_EQ(LRunElevatedArgv({"sh", "-c", "exit 5"}, false, &exitStatus), 0);
    EXPECT_EQ(exitStatus, 5);
    // Each stub run leaves a record, so it is consumed before the next call.
    Recorded("pkexec");

    setenv("VD_PKEXEC", "dismiss", 1);
    EXPECT_EQ(LRunElevatedArgv({"true"}, false, &exitStatus), 1);
    Recorded("pkexec");

    setenv("VD_PKEXEC", "noagent", 1);
    EXPECT_EQ(LRunElevatedArgv({"true"}, false, &exitStatus), 2);
    EXPECT_NE(std::string(LFailureText()).find("no polkit authentication agent"), std::string::npos) << LFailureText();
    Recorded("pkexec");
    unsetenv("VD_PKEXEC");

    EXPECT_EQ(LRunElevatedArgv({"no-such-tool-vd"}, false, &exitStatus), 2);
    EXPECT_STREQ(LFailureText(), "The program \"no-such-tool-vd\" was not found.");

    // With the pkexec stub removed, elevation fails with 2 and text naming pkexec.
    unlink((m_bin + "/pkexec").c_str());
    EXPECT_EQ(LRunElevatedArgv({"true"}, false, &exitStatus), 2);
    EXPECT_NE(std::string(LFailureText()).find("pkexec"), std::string::npos) << LFailureText();
}

// The token goes into a 260-byte buffer and whatever follows goes into rest. For "/bin/tool -a b",
// one space is dropped and rest is "-a b". After a closing quote, rest starts right after it,
// keeping both spaces in "  -x". An unclosed quote runs to the end of the line. A trailing space
// leaves rest unset.
TEST(ProgramLauncher, split_command_line) {
    struct Case {
        const char* line;
        bool ok;
        const char* token;
        const char* rest;
    } cases[] = {
        {"", false, "", "(unset)"},
        {"/bin/tool", true, "/bin/tool", "(unset)"},
        {"/bin/tool -a b", true, "/bin/tool", "-a b"},
        {"\"/Apps/My Tool.app\"  -x", true, "/Apps/My Tool.app", "  -x"},
        {"\"/unterminated path", true, "/unterminated path", "(unset)"},
        {"tool ", true, "tool", "(unset)"},
    };
    for (const Case& c : cases) {
        char token[260];
        // "(unset)" shows whether LSplitCommandLine wrote rest at all.
        std::string rest = "(unset)";
        EXPECT_EQ(LSplitCommandLine(token, &rest, c.line), c.ok) << c.line;
        EXPECT_STREQ(token, c.token) << c.line;
        EXPECT_EQ(rest, c.rest) << c.line;
    }
    char token[260];
    std::string rest;
    const std::string longToken(300, 'p');
    EXPECT_TRUE(LSplitCommandLine(token, &rest, longToken.c_str()));
    // A 300-character token is cut to 259, leaving room for the terminator.
    EXPECT_EQ(strlen(token), 259u);
}

// A copy of sleep under its own name is polled for up to 100 times 20 ms. A shorter prefix of the
// name does not match, and the name is not found once the child has been ended and reaped.
TEST(ProgramLauncher, process_names_match_exactly) {
    const std::string dir = MakeTempDir("names");
    std::string sleepPath;
    ASSERT_TRUE(LFindProgramOnPath("sleep", &sleepPath));
    const std::string copy = dir + "/vdsleepnamed";
    ASSERT_EQ(RunTool({"cp", sleepPath, copy}).exitCode, 0);
    EXPECT_FALSE(LIsProcessRunning("vdsleepnamed"));
    LChildProcess child;
    ASSERT_TRUE(child.Start({copy, "30"}));
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        seen = LIsProcessRunning("vdsleepnamed");
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(LIsProcessRunning("vdsleepname"));
    EXPECT_FALSE(LIsProcessRunning("vdsleepnamedxxxxxxxx"));  // longer than a command name can be
    kill(child.Pid(), SIGTERM);
    child.Wait(nullptr, kLNoTimeLimit);
    EXPECT_FALSE(LIsProcessRunning("vdsleepnamed"));
}

// Before the program starts, the lookup fails and sets pid to 0. After it starts, pid is the
// child's id. A path that is only a prefix of the bundle's path does not match.
TEST(ProgramLauncher, finds_a_process_by_its_bundle) {
    const std::string dir = MakeTempDir("bybundle");
    const std::string bundle = dir + "/Finder Test.app";
    ASSERT_EQ(RunTool({"mkdir", "-p", bundle + "/Contents/MacOS"}).exitCode, 0);
    std::string sleepPath;
    ASSERT_TRUE(LFindProgramOnPath("sleep", &sleepPath));
    ASSERT_EQ(RunTool({"cp", sleepPath, bundle + "/Contents/MacOS/run"}).exitCode, 0);
    pid_t pid = -1;
    EXPECT_FALSE(LFindProcessByBundlePath(nullptr, &pid, bundle.c_str()));
    EXPECT_EQ(pid, 0);
    LChildProcess child;
    ASSERT_TRUE(child.Start({bundle + "/Contents/MacOS/run", "30"}));
    EXPECT_TRUE(LFindProcessByBundlePath(nullptr, &pid, bundle.c_str()));
    EXPECT_EQ(pid, child.Pid());
    EXPECT_FALSE(LFindProcessByBundlePath(nullptr, &pid, (dir + "/Finder").c_str()));
    kill(child.Pid(), SIGTERM);
    child.Wait(nullptr, kLNoTimeLimit);
}

// Writes a minimal HTTP reply whose body is the requested URL, cut to size by snprintf.
LResult FakeGet(LTaskContext*, const char* url, char* buffer, std::size_t size, uint32_t) {
    snprintf(buffer, size, "HTTP/1.0 200 OK\r\n\r\n%s", url);
    return kLDone;
}

// With no getter installed, the fetch returns 2, empties the buffer and reports one message. Once
// FakeGet is installed its reply lands in the buffer. Setting the getter back to null keeps it
// from reaching later tests.
TEST(ProgramLauncher, web_fetch_uses_the_installed_client) {
    char buffer[64] = "old";
    RecordingContext context;
    EXPECT_EQ(LHttpGetToBuffer(&context, "http://127.0.0.1/", buffer, sizeof buffer, 1000), 2);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(context.messages.size(), 1u);
    LSetHttpGetter(FakeGet);
    EXPECT_EQ(LHttpGetToBuffer(&context, "/x", buffer, sizeof buffer, 1000), 0);
    EXPECT_STREQ(buffer, "HTTP/1.0 200 OK\r\n\r\n/x");
    LSetHttpGetter(nullptr);
}

}  // namespace
