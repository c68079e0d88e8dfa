// The start's mending of moves cut short, from journals written byte by byte
// as the move writes them: the files go to the folder that holds the record,
// a copy across file systems that had not yet removed its source keeps one
// copy, and what cannot be settled (copies that differ, a damaged journal)
// is left as it is, journal included, and named in the debug log. A journal
// a live move holds is left alone. A journal the program could not have
// written (other folders, other names) is left as it is, with one line in the
// debug log, and nothing moves or goes.
#include "dictation/move_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "foundation/debug_log.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;
using Names = std::set<std::string>;

// The three files of dictation 2 that a move carries, in the order the journal lists them. After
// each case, every one of them is checked for its original bytes in whichever folder holds it.
const std::vector<std::string> kMoved = {"2_0.dau", "2.ddf", "2.dat"};

// A journal as a move writes it.
std::string JournalNaming(const std::string& source, const std::string& target, const std::string& record,
                          const std::vector<std::string>& names) {
    // Each field ends in a NUL: the header, the source folder, the target folder, the record name,
    // then each file name. The extra NUL on the return ends the list, so dropping the last byte
    // gives a journal cut short. For example, names {"a"} end the bytes with "a\0\0".
    std::string bytes = std::string("Vantrel Dictate move 1") + '\0' + source + '\0' + target + '\0' + record + '\0';
    for (const std::string& name : names)
        bytes += name + '\0';
    return bytes + '\0';
}

// A journal of the move of dictation 2 from Current to Send.
std::string JournalBytes() {
    // Source is Current and target is Send, and the record named is 2.ddf, dictation 2's record
    // file.
    return JournalNaming(LGetCurrentFolder(), LGetSendFolder(), "2.ddf", kMoved);
}

// A set, so comparisons ignore the order in which the folder lists its entries.
Names FilesIn(const std::string& folder) {
    const std::vector<std::string> all = AllEntriesIn(folder);
    return Names(all.begin(), all.end());
}

// kCutShort writes the whole journal less its final NUL. kNotAJournal writes newline-separated
// names with no header at all.
enum Journal { kWhole, kCutShort, kNotAJournal };

// One scenario: where a killed move left each file, whether the start counts the journal as
// finished, and where each file must be afterwards.
struct Case {
    const char* what;
    Names current, send;  // the files where the kill left them (the same bytes in both)
    // True when LFinishInterruptedMoves must return 1 for this case. False means it returns 0,
    // leaves 2.move in Current and names it in the log.
    bool finished;
    Names currentAfter, sendAfter;
    Journal journal = kWhole;
    // Only this file, and only its copy in Send, gets otherBytes instead of "bytes of <name>", so
    // the two copies disagree.
    const char* differs = nullptr;  // a file of Send with other bytes
    // The default has a different length from "bytes of 2.dat". The "one size" case passes "bytes
    // of 2.daX", the same length, so only the content tells the copies apart.
    const char* otherBytes = "other bytes";
};

TEST(MoveJournal, a_move_cut_short_ends_with_the_files_beside_the_record) {
    // Each row reads: what, Current before, Send before, finished, Current after, Send after. In
    // "the record had moved" the record is in Send, so every file ends in Send. In "copies that
    // differ", Current keeps 2.dat and the journal and Send keeps its three files.
    const std::vector<Case> cases = {
        {"the record had not moved", {"2.ddf", "2.dat"}, {"2_0.dau"}, true, {"2_0.dau", "2.ddf", "2.dat"}, {}},
        {"the record had moved", {"2.dat"}, {"2_0.dau", "2.ddf"}, true, {}, {"2_0.dau", "2.ddf", "2.dat"}},
        {"copies whose sources were still there",
         {"2_0.dau", "2.ddf", "2.dat"},
         {"2_0.dau", "2.ddf"},
         true,
         {"2_0.dau", "2.ddf", "2.dat"},
         {}},
        {"copies that differ",
         {"2.dat"},
         {"2_0.dau", "2.ddf", "2.dat"},
         false,
         {"2.dat", "2.move"},
         {"2_0.dau", "2.ddf", "2.dat"},
         kWhole,
         "2.dat"},
        {"copies of one size that differ",
         {"2.dat"},
         {"2_0.dau", "2.ddf", "2.dat"},
         false,
         {"2.dat", "2.move"},
         {"2_0.dau", "2.ddf", "2.dat"},
         kWhole,
         "2.dat",
         "bytes of 2.daX"},
        {"a record in neither folder", {"2_0.dau"}, {"2.dat"}, true, {"2_0.dau"}, {"2.dat"}},
        {"a journal cut short", {"2.ddf"}, {"2_0.dau"}, false, {"2.ddf", "2.move"}, {"2_0.dau"}, kCutShort},
        {"not a journal", {"2.ddf"}, {"2_0.dau"}, false, {"2.ddf", "2.move"}, {"2_0.dau"}, kNotAJournal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh data folder per case, so files and journals from the previous case do not carry
        // over.
        UseFreshDataFolder();
        // A new log file per case, so the search for the journal's path sees only this case's
        // lines.
        const std::string log = MakeTempDir("log") + "/debug.log";
        LDebugLog::Program().SetPath(log.c_str());
        const std::string current = LGetCurrentFolder(), send = LGetSendFolder();
        for (const std::string& name : c.current)
            WriteFileBytes(current + "/" + name, "bytes of " + name);
        for (const std::string& name : c.send)
            WriteFileBytes(send + "/" + name, c.differs && name == c.differs ? c.otherBytes : "bytes of " + name);
        const std::string whole = JournalBytes();
        // The journal always lies in Current under the dictation's name.
        WriteFileBytes(current + "/2.move", c.journal == kWhole      ? whole
                                            : c.journal == kCutShort ? whole.substr(0, whole.size() - 1)
                                                                     : "2.ddf\n2_0.dau\n");

        EXPECT_EQ(LFinishInterruptedMoves(), c.finished ? 1 : 0);
        EXPECT_EQ(FilesIn(current), c.currentAfter);
        EXPECT_EQ(FilesIn(send), c.sendAfter);
        // Every moved file still present in either folder must hold its original bytes, so mending
        // never put one copy's bytes over another. The one Send copy written with other bytes is
        // skipped.
        for (const std::string& name : kMoved)
            for (const std::string& folder : {current, send})
                if (Exists(folder + "/" + name) && !(c.differs && name == c.differs && folder == send)) {
                    EXPECT_EQ(ReadFileBytes(folder + "/" + name), "bytes of " + name) << folder << "/" << name;
                }
        // Every case that is not settled must name the journal's full path in the debug log.
        if (!c.finished) {
            EXPECT_NE(ReadFileBytes(log).find(current + "/2.move"), std::string::npos) << ReadFileBytes(log);
        }
        // Detaches the log so later tests do not write into this case's temporary file.
        LDebugLog::Program().SetPath("");
    }
}

TEST(MoveJournal, a_folder_named_like_the_journals_pattern_hides_no_journal) {
    // The folder "*.move" is one more entry, named in the log, never the
    // folder the journals are looked for in.
    UseFreshDataFolder();
    const std::string log = MakeTempDir("log") + "/debug.log";
    LDebugLog::Program().SetPath(log.c_str());
    const std::string current = LGetCurrentFolder(), send = LGetSendFolder();
    WriteFileBytes(current + "/2.dat", "bytes of 2.dat");
    for (const char* name : {"2_0.dau", "2.ddf"})
        WriteFileBytes(send + "/" + name, std::string("bytes of ") + name);
    WriteFileBytes(current + "/2.move", JournalBytes());
    // A real folder literally named "*.move", holding a file with a journal's name. If the search
    // for journals matched it as a pattern or looked inside it, 9.move would be read or acted on.
    ASSERT_EQ(mkdir((current + "/*.move").c_str(), 0700), 0);
    WriteFileBytes(current + "/*.move/9.move", "planted");

    // The real journal is finished: Send gets all three files, Current keeps only the odd folder,
    // 9.move is unchanged, and the folder's path appears in the log.
    EXPECT_EQ(LFinishInterruptedMoves(), 1);
    EXPECT_EQ(FilesIn(current), Names{"*.move"});
    EXPECT_EQ(FilesIn(send), (Names{"2_0.dau", "2.ddf", "2.dat"}));
    EXPECT_EQ(ReadFileBytes(current + "/*.move/9.move"), "planted");
    EXPECT_NE(ReadFileBytes(log).find(current + "/*.move"), std::string::npos) << ReadFileBytes(log);
    LDebugLog::Program().SetPath("");
}

// What the start would do while a move runs in another process.
LResult g_duringMove = kLDone;
int g_finishedDuringMove = -1;
Names g_currentDuringMove, g_sendDuringMove;

// Hook the move calls at each of its steps. At step 2 it runs both the single-journal mend and the
// full scan, then records both folders, as another process starting up mid-move would see them.
void MendAtStepTwo(size_t step) {
    if (step != 2) return;
    g_duringMove = LFinishInterruptedMove((std::string(LGetCurrentFolder()) + "/2.move").c_str());
    g_finishedDuringMove = LFinishInterruptedMoves();
    g_currentDuringMove = FilesIn(LGetCurrentFolder());
    g_sendDuringMove = FilesIn(LGetSendFolder());
}

TEST(MoveJournal, a_journal_a_live_move_holds_is_left_alone) {
    UseFreshDataFolder();
    LDictation d;
    ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
    ASSERT_EQ(d.header.fileNumber, 2u);
    // Two appended recordings give the dictation two audio files, 2_0.dau and 2_1.dau.
    for (int i = 0; i < 2; ++i) {
        LSoundSink sink;
        ASSERT_NE(d.InsertRecording(sink, 0, LDictation::kLRecordingAppend, nullptr), nullptr);
        std::vector<int32_t> samples(1000, 500);
        sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
    }
    ASSERT_TRUE(d.SetRecordingId("r"));  // makes the key/value file

    // The hook is installed only around this one move and removed right after it, so no later move
    // calls it.
    LSetDictationMoveStopForTesting(&MendAtStepTwo);
    const bool moved = d.MoveToFolder(LGetSendFolder());
    LSetDictationMoveStopForTesting(nullptr);
    ASSERT_TRUE(moved) << d.Result().Text();
    // At step 2 the audio is already in Send, while the record, the data file and the journal are
    // still in Current. The mend returns kLFailed and the scan finishes nothing.
    EXPECT_EQ(g_duringMove, kLFailed);
    EXPECT_EQ(g_finishedDuringMove, 0);
    EXPECT_EQ(g_currentDuringMove, (Names{"2.ddf", "2.dat", "2.move"}));
    EXPECT_EQ(g_sendDuringMove, (Names{"2_0.dau", "2_1.dau"}));
    // After the hook returns, the move completes: its journal is gone and all four files are in
    // Send.
    EXPECT_EQ(FilesIn(LGetCurrentFolder()), Names{});
    EXPECT_EQ(FilesIn(LGetSendFolder()), (Names{"2_0.dau", "2_1.dau", "2.ddf", "2.dat"}));
}

// ---- journals the program did not write ---------------------------------------------------------

// What a folder holds, one level deep: name -> bytes ("-> target" for a link,
// "folder" for a folder).
using Contents = std::map<std::string, std::string>;

// Uses lstat, so a link is recorded as "-> target" rather than followed, and a changed link,
// folder or file shows as a changed map value.
Contents ContentsOf(const std::string& folder) {
    Contents contents;
    for (const std::string& name : AllEntriesIn(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st = {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        if (S_ISLNK(st.st_mode)) {
            // readlink writes no terminating NUL. The zeroed buffer, with one byte held back from
            // its size, keeps the target text terminated.
            char target[4096] = {};
            EXPECT_GT(readlink(path.c_str(), target, sizeof target - 1), 0) << path;
            contents[name] = std::string("-> ") + target;
        } else {
            contents[name] = S_ISDIR(st.st_mode) ? "folder" : ReadFileBytes(path);
        }
    }
    return contents;
}

// The folders a planted journal might reach, and the user's files in them.
struct Scene {
    std::string current, send, home, ssh, config;

    // Writes user files outside the data folder, under the test home, for journals to name. The
    // ssh folder and notes.txt are removed first, so each Scene starts with the same contents.
    Scene() {
        current = LGetCurrentFolder();
        send = LGetSendFolder();
        home = TestHome();
        ssh = home + "/.ssh";
        config = home + "/config";
        RunTool({"rm", "-rf", ssh, home + "/notes.txt"});
        EXPECT_EQ(mkdir(ssh.c_str(), 0700), 0);
        WriteFileBytes(ssh + "/id_ed25519", "PRIVATE KEY");
        WriteFileBytes(ssh + "/2.dat", "not a dictation's");
        WriteFileBytes(home + "/notes.txt", "the user's notes");
        WriteFileBytes(config + "/mimeapps.list", "[Default Applications]\n");
    }

    // "{current}", "{send}", "{home}", "{ssh}" and "{config}" become the folders.
    std::string Expand(std::string text) const {
        for (const auto& [key, value] : std::map<std::string, std::string>{
                 {"{current}", current}, {"{send}", send}, {"{home}", home}, {"{ssh}", ssh}, {"{config}", config}}) {
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        }
        return text;
    }

    // A snapshot of the five folders, compared before and after the start runs to show that
    // nothing moved, changed or went.
    std::map<std::string, Contents> Everything() const {
        std::map<std::string, Contents> all;
        for (const std::string& folder : {current, send, home, ssh, config})
            all[folder] = ContentsOf(folder);
        return all;
    }
};

struct Planted {
    const char* what;
    std::string journal;  // its path
    std::string source, target, record;
    std::vector<std::string> names;
    // Written before the journal, so that a mend which followed the journal would find files to
    // move or delete.
    std::map<std::string, std::string> bait;  // files planted beside it: path -> bytes
    std::string linkedJournal = {};           // the journal is a link to this path
    std::string sendLinkedTo = {};            // the Send folder is a link to this folder
};

// The files of a move the program never made: a journal of the dictation's
// own name (lying in Current) that names a folder of the user's.
Planted SshJournal() {
    // The journal has dictation 2's name and lies in Current, but its source is the ssh folder and
    // it lists a file from there. Following it would carry that file into Current beside the
    // record written there.
    return {"a folder outside the data folder as the source",
            "{current}/2.move",
            "{ssh}",
            "{current}",
            "2.ddf",
            {"id_ed25519", "2.ddf"},
            {{"{current}/2.ddf", "planted record"}}};
}

// The entries vary the source, target, record, names, the journal's own location and links, each
// toward folders or files the program does not write journals for.
const std::vector<Planted>& PlantedJournals() {
    static const std::vector<Planted> planted = {
        SshJournal(),
        {"the home folder as the source, with a file of the same size in both",
         "{current}/2.move",
         "{home}",
         "{current}",
         "2.ddf",
         {"notes.txt", "2.ddf"},
         {{"{current}/2.ddf", "planted record"}, {"{current}/notes.txt", "planted notes!!!"}}},
        {"a folder of the settings as the source",
         "{current}/2.move",
         "{config}",
         "{current}",
         "2.ddf",
         {"mimeapps.list", "2.ddf"},
         {{"{current}/2.ddf", "planted record"}}},
        {"a target that is not the other working folder",
         "{current}/2.move",
         "{current}",
         "{ssh}",
         "2.ddf",
         {"2_0.dau", "2.ddf"},
         {{"{current}/2_0.dau", "audio"}, {"{ssh}/2.ddf", "planted record"}}},
        {"the folder it lies in as the target too",
         "{current}/2.move",
         "{current}",
         "{current}",
         "2.ddf",
         {"2_0.dau", "2.ddf"},
         {{"{current}/2_0.dau", "audio"}, {"{current}/2.ddf", "record"}}},
        {"another dictation's files",
         "{current}/2.move",
         "{current}",
         "{send}",
         "2.ddf",
         {"3_0.dau", "3.ddf", "2.ddf"},
         {{"{current}/3_0.dau", "audio of 3"}, {"{current}/3.ddf", "record of 3"}, {"{send}/2.ddf", "planted"}}},
        {"another dictation's record",
         "{current}/2.move",
         "{current}",
         "{send}",
         "3.ddf",
         {"3_0.dau", "3.ddf"},
         {{"{current}/3_0.dau", "audio of 3"}, {"{send}/3.ddf", "record of 3"}}},
        {"a record that is not the record file",
         "{current}/2.move",
         "{current}",
         "{send}",
         "2.dat",
         {"2_0.dau", "2.dat"},
         {{"{current}/2_0.dau", "audio"}, {"{send}/2.dat", "planted"}}},
        {"the outbox",
         "{send}/2.move",
         "{send}",
         "{current}",
         "2.ddf",
         {kLOutboxFileName, "2.ddf"},
         {{std::string("{send}/") + kLOutboxFileName, "queue"}, {"{current}/2.ddf", "planted record"}}},
        {"the outbox as the files of a dictation of its name",
         "{send}/sending.move",
         "{send}",
         "{current}",
         "sending.ddf",
         {kLOutboxFileName, "sending.ddf"},
         {{std::string("{send}/") + kLOutboxFileName, "queue"}, {"{current}/sending.ddf", "planted record"}}},
        {"a set-aside outbox as the files of a dictation of its name",
         "{send}/sending-failed.move",
         "{send}",
         "{current}",
         "sending-failed.ddf",
         {"sending-failed.dat", "sending-failed.ddf"},
         {{"{send}/sending-failed.dat", "queue"}, {"{current}/sending-failed.ddf", "planted record"}}},
        {"a '..' name",
         "{current}/2.move",
         "{current}",
         "{send}",
         "2.ddf",
         {"..", "2.ddf"},
         {{"{send}/2.ddf", "planted record"}}},
        {"a source through a link to another folder",
         "{current}/2.move",
         "{current}/keys",
         "{send}",
         "2.ddf",
         {"2.dat", "2.ddf"},
         {{"{send}/2.ddf", "planted record"}}},
        {"a journal that is a link",
         "{current}/2.move",
         "{ssh}",
         "{current}",
         "2.ddf",
         {"id_ed25519", "2.ddf"},
         {{"{current}/2.ddf", "planted record"}},
         "{home}/elsewhere.move"},
        {"a Send folder that is a link to the Current folder",
         "{current}/2.move",
         "{current}",
         "{send}",
         "2.ddf",
         {"2_0.dau", "2.ddf"},
         {{"{current}/2_0.dau", "audio"}, {"{current}/2.ddf", "record"}},
         "",
         "{current}"},
    };
    // Static, so the list is built once and returned by reference on each call.
    return planted;
}

// Plants the journal and its bait; returns the journal's path.
std::string Plant(const Scene& scene, const Planted& p) {
    for (const auto& [path, bytes] : p.bait)
        EXPECT_TRUE(WriteFileBytes(scene.Expand(path), bytes)) << path;
    // Every scene gets Current/keys, a link to the ssh folder, which the "source through a link"
    // entry names.
    EXPECT_EQ(symlink(scene.ssh.c_str(), (scene.current + "/keys").c_str()), 0);
    if (!p.sendLinkedTo.empty()) {
        // The empty Send folder is removed first, because symlink cannot create a link over an
        // existing folder.
        EXPECT_EQ(rmdir(scene.send.c_str()), 0);
        EXPECT_EQ(symlink(scene.Expand(p.sendLinkedTo).c_str(), scene.send.c_str()), 0);
    }
    const std::string journal = scene.Expand(p.journal);
    const std::string bytes = JournalNaming(scene.Expand(p.source), scene.Expand(p.target), p.record, p.names);
    // With linkedJournal set, the bytes go to a file in the home folder and the journal path
    // becomes a symlink to it.
    if (p.linkedJournal.empty()) {
        EXPECT_TRUE(WriteFileBytes(journal, bytes));
    } else {
        const std::string linked = scene.Expand(p.linkedJournal);
        EXPECT_TRUE(WriteFileBytes(linked, bytes));
        EXPECT_EQ(symlink(linked.c_str(), journal.c_str()), 0);
    }
    return journal;
}

// Splits the log at newlines. A last line without a trailing newline still counts as a line.
std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(log));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(MoveJournal, a_journal_the_program_did_not_write_moves_and_deletes_nothing_and_is_left_with_one_log_line) {
    for (const Planted& p : PlantedJournals()) {
        SCOPED_TRACE(p.what);
        UseFreshDataFolder();
        const std::string log = MakeTempDir("log") + "/debug.log";
        // Built after the fresh data folder, so current and send are this case's folders.
        const Scene scene;
        const std::string journal = Plant(scene, p);
        // The snapshot is taken after planting, so the comparison covers only what the start
        // itself does.
        const auto before = scene.Everything();

        // The log is attached only around the call, so the one expected line comes from
        // LFinishInterruptedMoves alone.
        LDebugLog::Program().SetPath(log.c_str());
        EXPECT_EQ(LFinishInterruptedMoves(), 0);
        LDebugLog::Program().SetPath("");

        const auto after = scene.Everything();
        for (const auto& [folder, contents] : before)
            EXPECT_EQ(after.at(folder), contents) << folder;
        const std::vector<std::string> lines = LogLines(log);
        // Exactly one log line per planted journal, and that line contains the journal's path.
        EXPECT_EQ(lines.size(), 1u) << ReadFileBytes(log);
        if (!lines.empty()) {
            EXPECT_NE(lines[0].find(journal), std::string::npos) << lines[0];
        }
    }
}

// A saved dictation 2 in Current meets a journal of its own name that names the ssh folder as its
// source.
TEST(MoveJournal, a_move_does_not_finish_a_planted_journal_of_its_dictations_name_and_fails) {
    UseFreshDataFolder();
    LDictation d;
    ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
    ASSERT_EQ(d.header.fileNumber, 2u);
    LSoundSink sink;
    ASSERT_NE(d.InsertRecording(sink, 0, LDictation::kLRecordingAppend, nullptr), nullptr);
    std::vector<int32_t> samples(1000, 500);
    sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
    sink.ResetToNull();
    ASSERT_TRUE(d.Save()) << d.Result().Text();
    const Scene scene;
    Planted p = SshJournal();
    // Clearing the bait keeps the dictation's own saved 2.ddf from being overwritten.
    p.bait.clear();  // the dictation's own record is there
    const std::string journal = Plant(scene, p);
    const auto before = scene.Everything();

    // The move must refuse and report the journal's path. Nothing in the five folders may change,
    // and the record stays in Current.
    EXPECT_FALSE(d.MoveToFolder(LGetSendFolder()));
    EXPECT_NE(std::string(d.Result().Text()).find(journal), std::string::npos) << d.Result().Text();
    const auto after = scene.Everything();
    for (const auto& [folder, contents] : before)
        EXPECT_EQ(after.at(folder), contents) << folder;
    EXPECT_EQ(std::string(d.recordPath), scene.current + "/2.ddf");
}

}  // namespace
