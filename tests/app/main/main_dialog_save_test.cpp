// Saving from the main window as a user does: Save As to MP3 through
// Debian's lame with the saved MP3 options (read back by ffprobe), to WAV
// named in capitals, and the attachment warning that follows the name
// actually written; the dictation edited in the user's sound editor (stub
// programs first on PATH): unchanged, broken and rewritten by sox, with Undo
// bringing the old audio back, and a name full of shell syntax reaching the
// editor as one argument; the audio backup through the "Backup Audio" dialog
// in each format (read back by ffprobe and ffmpeg) and cancelled; the report
// of the list (read by pdftotext) and the notes file, each handed to a
// recording xdg-open.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "audio/formats/mp3_encoder_sink.h"
#include "dictation/paper_sizes.h"
#include "foundation/standard_folders.h"
#include "tests/app/dialogs/backup_audio_dialog_support.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/main/main_dialog_files_support.h"
#include "tests/app/main/start_test_support.h"

namespace {

using namespace vd::test;

// The dictation's audio as the program plays it, in 16-bit samples.
std::vector<int16_t> PlayedSamples(const LDictation& dictation) {
    // The source hands out 32-bit values, and each one is divided by 16 before it is narrowed to
    // 16 bits. Integer division truncates toward zero, so 32000 becomes 2000 and -17 becomes -1.
    // Two dictations compare equal here only if their sources give the same values after this
    // step.
    LSoundSource source;
    dictation.CreateSoundSource(source);
    std::vector<int32_t> wide(static_cast<size_t>(source->GetLength()));
    // The whole length is read in one call. An empty source skips the Read, so data() of an empty
    // vector is never passed on.
    if (!wide.empty()) source->Read(wide.data(), source->GetLength());
    std::vector<int16_t> samples;
    for (const int32_t s : wide)
        samples.push_back(static_cast<int16_t>(s / 16));
    return samples;
}

std::string Probe(const std::string& path, const std::string& entry) {
    // With "nw=1:nk=1", ffprobe prints bare values, one per line, with no section wrappers or key
    // names. Only the first line is kept, so a file with several streams is judged by its first
    // one. A failed run still returns its output, which may be empty, after recording the failure.
    const ToolResult r = RunTool({"ffprobe", "-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

class MainDialogSave : public ::testing::Test {
protected:
    // The order matters. The fresh data folder comes before the dictation is made, and the
    // dictation exists before the window opens, so it is listed. "Letter" is selected so that
    // every command in these tests acts on it.
    void SetUp() override {
        GuiApp();
        UseFreshDataFolder();
        folder = MakeTempDir("save");
        made = MakeDictation("Letter", 50, "notes", 2.0);
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
        ClickRow(w, RowNamed(w, "Letter"));
        ASSERT_TRUE(w->GetSelectedDictation());
    }
    void TearDown() override {
        CloseMainDialog(dialog);
        // PATH is restored only if a stub changed it. oldPath holds the value from before the
        // first stub, so one restore undoes any number of stubs.
        if (!oldPath.empty()) setenv("PATH", oldPath.c_str(), 1);
    }

    // A stub program first on PATH: a shell script whose body is given.
    void UseStub(const std::string& name, const std::string& body) {
        // Each stub gets its own new folder, put in front of PATH. The stub made last is therefore
        // the one found first.
        const std::string bin = MakeTempDir("bin");
        const std::string stub = bin + "/" + name;
        ASSERT_TRUE(WriteFileBytes(stub, "#!/bin/sh\n" + body + "\n"));
        ASSERT_EQ(chmod(stub.c_str(), 0700), 0);
        // The original PATH is saved only on the first call, so later stubs do not save a PATH
        // that already holds a stub folder.
        if (oldPath.empty()) oldPath = std::getenv("PATH");
        setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
    }
    void UseEditor(const std::string& body) {
        // The setting names the editor by its bare name, so the program finds the stub through
        // PATH.
        UseStub("vdeditstub", body);
        LSettingsWrite("Settings", "ExternalEditor", "vdeditstub");
    }
    // An xdg-open that writes its arguments, one a line, to the returned
    // file; OpenedWith waits for the detached stub.
    std::string UseRecordingXdgOpen() {
        const std::string log = MakeTempDir("opened") + "/args";
        // The stub writes to a ".part" file and renames it when done. The log therefore appears
        // complete all at once, and OpenedWith, which waits only for it to exist, never reads a
        // half-written list.
        UseStub("xdg-open", "printf '%s\\n' \"$@\" > '" + log + ".part' && mv '" + log + ".part' '" + log + "'");
        return log;
    }
    static std::vector<std::string> OpenedWith(const std::string& log) {
        // The wait lasts up to 10 s. On a timeout the failure is recorded, and the missing file
        // reads as an empty list.
        EXPECT_TRUE(WaitWhileRunning([&] { return FileExists(log); }, 10000)) << log;
        std::vector<std::string> args;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            args.push_back(line);
        return args;
    }
    // Opens the window again on the dictations made since.
    void Reopen() {
        // The old window is closed before a new one opens on the current data folder. The new
        // window has no selection, so callers click the rows again.
        CloseMainDialog(dialog);
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
    }

    std::string folder;
    std::string oldPath;
    MadeDictation made;
    std::unique_ptr<MainDialog> dialog;
    MainDialog* w = nullptr;
};

TEST_F(MainDialogSave, save_as_mp3_uses_lame_with_the_saved_options_and_wav_keeps_a_capital_extension) {
    LMp3EncoderSettings options;
    // A constant 64 kb/s is what ffprobe reports below as a bit_rate of 64000.
    options.cbrBitRate = 64;
    ASSERT_TRUE(options.Save());
    LDictation* d = w->GetSelectedDictation();
    // Recipient 3 is saved on the record, so the checks below can show that Save As ignores the
    // recipient's format and leaves the field alone.
    d->header.recipient = 3;
    ASSERT_TRUE(d->Save());
    // The two panel answers and the two message-box answers are used in order, one of each per
    // SaveDictationAs call.
    FilePanelAnswers panels({{folder, "x.mp3"}, {folder, "X.WAV"}});
    // The panel asks about a name that is not of the default type.
    MessageBoxAnswers boxes({"Use .mp3", "Use .WAV"});
    EXPECT_TRUE(w->SaveDictationAs());
    EXPECT_TRUE(w->SaveDictationAs());
    EXPECT_EQ(panels.titles, (std::vector<std::string>{"Save File As", "Save File As"}));
    EXPECT_EQ(boxes.seen.size(), 2u);

    const std::string mp3 = folder + "/x.mp3";
    EXPECT_EQ(Probe(mp3, "stream=codec_name"), "mp3");
    EXPECT_EQ(Probe(mp3, "stream=bit_rate"), "64000");
    // The length as ffmpeg decodes it (lame's delay and padding taken off).
    const ToolResult decoded = RunTool({"ffmpeg", "-v", "error", "-i", mp3, "-ac", "1", "-f", "s16le", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const double rate = std::atof(Probe(mp3, "stream=sample_rate").c_str());
    ASSERT_GT(rate, 0);
    // Decoded bytes divided by 2 bytes per sample and by the rate give seconds. For example, 32000
    // bytes at 8000 Hz give 2.0 s, which matches the 2-second dictation within 0.05 s.
    EXPECT_NEAR(static_cast<double>(decoded.out.size()) / 2 / rate, 2.0, 0.05);
    // The capitalised name is written as given, with no ".dct" added after it.
    EXPECT_FALSE(FileExists(folder + "/X.WAV.dct"));
    EXPECT_EQ(Probe(folder + "/X.WAV", "format=format_name"), "wav");
    EXPECT_NEAR(std::atof(Probe(folder + "/X.WAV", "format=duration").c_str()), 2.0, 0.05);
    char remembered[260] = {};
    LSettingsRead("Settings", "SaveFolder", "", remembered);
    EXPECT_EQ(std::string(remembered), folder);
    // The saves used no recipient's format, and the record keeps its own.
    EXPECT_EQ(Probe(folder + "/X.WAV", "stream=codec_name"), "pcm_s16le");
    EXPECT_EQ(w->GetSelectedDictation()->header.recipient, 3);
    EXPECT_EQ(RecordField(made.record, "recipient"), "3");
}

// The user picks "Wave Files" in the panel's format list and saves: the
// list reads as the program names its formats, a ".wav" name for the Wave
// format asks nothing, and the main window has the keys again afterwards.
TEST_F(MainDialogSave, choosing_wave_files_in_the_panel_saves_a_wav_without_a_question) {
    QStringList formats;
    QString proposedAfterChoice;
    bool answered = false;
    QTimer poll;
    poll.setInterval(20);
    // The timer checks every 20 ms for the file panel as the active modal widget while
    // SaveDictationAs runs it. The flag makes it act only once, since the timer keeps firing until
    // it is stopped.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel || !panel->isVisible() || answered) return;
        answered = true;
        // The format list and the name field are looked up by their object names inside the panel.
        auto* combo = panel->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_TRUE(combo);
        for (int i = 0; i < combo->count(); ++i)
            formats << combo->itemText(i);
        // Activating the panel and focusing the list makes the Down key land in the list, moving
        // from its first entry to the second.
        QApplication::setActiveWindow(panel);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);  // Dictation Files -> Wave Files
        if (auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposedAfterChoice = edit->text();
        panel->setDirectory(QString::fromStdString(folder));
        TypeAndAccept(panel, QStringLiteral("Letter.wav"));
    });
    poll.start();
    // If any question appeared, this answer would cancel it, and SaveDictationAs would then return
    // false.
    MessageBoxAnswers boxes({"Cancel"});  // a question would stop the save
    EXPECT_TRUE(w->SaveDictationAs());
    poll.stop();
    EXPECT_EQ(formats, (QStringList{"Dictation Files(*.dct)", "Wave Files(*.wav)", "Mp3 Files(*.mp3)"}));
    EXPECT_EQ(proposedAfterChoice, "Letter.wav");
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().title << " / " << boxes.seen.front().text;
    EXPECT_EQ(Probe(folder + "/Letter.wav", "format=format_name"), "wav");
    // Up to 3 s are allowed for the main window to become active again after the panel closes.
    EXPECT_TRUE(WaitWhileRunning([&] { return QApplication::activeWindow() == w->NativeWindow(); }, 3000))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
}

TEST_F(MainDialogSave, attachments_warn_when_the_written_format_is_not_a_container) {
    const std::string attached = folder + "/report.txt";
    ASSERT_TRUE(WriteFileBytes(attached, "report"));
    ASSERT_TRUE(w->GetSelectedDictation()->AddAttachment(attached.c_str()));
    // The "Dictation Files" group stays chosen; the name says WAV.
    FilePanelAnswers panels({{folder, "x.wav"}, {folder, "y.dct"}});
    MessageBoxAnswers boxes({"Use .wav", "Cancel"});
    EXPECT_FALSE(w->SaveDictationAs());
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].title, "Confirm Dictation Save");
    EXPECT_FALSE(FileExists(folder + "/x.wav"));
    EXPECT_TRUE(w->SaveDictationAs());
    EXPECT_EQ(boxes.seen.size(), 2u);
    EXPECT_TRUE(FileExists(folder + "/y.dct"));
}

TEST_F(MainDialogSave, exported_notes_are_the_pane_text_in_a_private_file) {
    const std::string path = folder + "/notes.txt";
    FilePanelAnswers panels({{folder, "notes.txt"}});
    MessageBoxAnswers boxes;
    w->OnCommand(MainDialog::kVDCommandExportNotes, 0);
    EXPECT_EQ(panels.titles, std::vector<std::string>{"Export Notes"});
    EXPECT_TRUE(boxes.seen.empty());
    // Python prints the permission bits in octal, then the file's text. The expected
    // "0o600\nnotes" means owner read/write only, with the pane's "notes" and no trailing newline.
    const ToolResult r = RunTool({SystemPython(), "-c",
                                  "import os,sys\nprint(oct(os.stat(sys.argv[1]).st_mode & 0o777))\n"
                                  "sys.stdout.write(open(sys.argv[1]).read())",
                                  path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0o600\nnotes");
    char remembered[260] = {};
    LSettingsRead("Settings", "ExportNotesSaveFolder", "", remembered);
    EXPECT_EQ(std::string(remembered), folder);
}

TEST_F(MainDialogSave, an_editor_that_changes_nothing_or_breaks_the_file_leaves_the_audio_and_undo_list) {
    const std::vector<int16_t> before = PlayedSamples(*w->GetSelectedDictation());
    const std::size_t undoBefore = w->GetSelectedDictation()->undoHistory.GetCount();
    struct Case {
        const char* body;
        std::size_t messages;
    };
    // "exit 0" leaves the file untouched, and no message is expected. Truncating to 30 bytes,
    // shorter than a 44-byte canonical WAV header, is expected to give exactly one message. In
    // both cases the audio and the undo list must stay as they were.
    for (const Case& c : {Case{"exit 0", 0}, Case{"truncate -s 30 \"$1\"", 1}}) {
        UseEditor(c.body);
        MessageBoxAnswers boxes;
        w->OnCommand(MainDialog::kVDCommandEditAudio, 0);
        LDictation* d = w->GetSelectedDictation();
        ASSERT_TRUE(d);
        EXPECT_EQ(PlayedSamples(*d), before) << c.body;
        EXPECT_EQ(d->undoHistory.GetCount(), undoBefore) << c.body;
        EXPECT_EQ(boxes.seen.size(), c.messages) << c.body;
        char caches[260] = {};
        LGetCachesFolder(caches);
        // The file handed to the editor sits in the caches folder under the dictation's name, and
        // it is gone after each run.
        EXPECT_FALSE(FileExists(std::string(caches) + "/Letter.wav")) << c.body;
    }
}

TEST_F(MainDialogSave, an_editor_that_rewrites_the_file_gives_new_audio_and_undo_brings_the_old_back) {
    LDictation* d = w->GetSelectedDictation();
    const std::vector<int16_t> before = PlayedSamples(*d);
    const std::string kept = folder + "/edited.wav";
    const std::string rate = std::to_string(d->header.sampleRate);
    // sox makes a 1.5 s, 880 Hz mono 16-bit sine at the dictation's own rate in a side file, then
    // moves it over the original. The copy in "kept" survives the removal of the caches file, so
    // it can serve as the expected audio.
    UseEditor("sox -n -r " + rate +
              " -c 1 -b 16 \"$1.new.wav\" synth 1.5 sine 880 vol 0.5 && mv \"$1.new.wav\" \"$1\"" + " && cp \"$1\" '" +
              kept + "'");
    MessageBoxAnswers boxes;
    w->OnCommand(MainDialog::kVDCommandEditAudio, 0);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
    d = w->GetSelectedDictation();
    ASSERT_TRUE(d);
    const ToolResult raw = RunTool({"sox", kept, "-t", "raw", "-e", "signed", "-b", "16", "-"});
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    // The raw output of sox is copied byte for byte into 16-bit samples, two bytes each.
    std::vector<int16_t> expected(raw.out.size() / 2);
    std::memcpy(expected.data(), raw.out.data(), expected.size() * 2);
    EXPECT_EQ(PlayedSamples(*d), expected);
    // The new 1.5 s of audio shows as a duration of "00:01".
    EXPECT_EQ(DurationOf(w, "Letter"), "00:01");

    w->OnCommand(9401, 0);  // Undo
    EXPECT_EQ(PlayedSamples(*w->GetSelectedDictation()), before);
    // Undo must restore exactly the first samples, and Redo the edited ones.
    w->OnCommand(9402, 0);  // Redo
    EXPECT_EQ(PlayedSamples(*w->GetSelectedDictation()), expected);
}

TEST_F(MainDialogSave, a_name_with_shell_syntax_reaches_the_editor_as_one_argument) {
    // The name holds command substitutions, double and single quotes, and backticks. The stub
    // prints its argument count and first argument, so a count of 1 shows no word splitting took
    // place.
    const std::string name = "Memo $(touch vd-ran) \"q\" 'x' `touch vd-ran2`";
    w->GetSelectedDictation()->SetName(name.c_str());
    const std::string args = folder + "/args.txt";
    UseEditor("printf '%s\\n' \"$#\" \"$1\" > '" + args + "'");
    MessageBoxAnswers boxes;
    w->OnCommand(MainDialog::kVDCommandEditAudio, 0);
    std::ifstream in(args);
    std::string count, first;
    std::getline(in, count);
    std::getline(in, first);
    char caches[260] = {};
    LGetCachesFolder(caches);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(first, std::string(caches) + "/" + name + ".wav");
    // None of the marker files exists in the working folder, the caches folder or the test folder,
    // so neither substitution ran.
    for (const std::string& where : {std::string("."), std::string(caches), folder})
        for (const char* file : {"vd-ran", "vd-ran2"})
            EXPECT_FALSE(FileExists(where + "/" + file)) << where << "/" << file;
}

// Decodes the file as ffmpeg does into 16-bit mono at 8000 Hz: its length
// in seconds.
double DecodedSeconds(const std::string& path) {
    const ToolResult r = RunTool({"ffmpeg", "-v", "error", "-i", path, "-ac", "1", "-ar", "8000", "-f", "s16le", "-"});
    EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
    // Mono 16-bit output at 8000 Hz means seconds = bytes / 2 / 8000. For example, 16000 bytes
    // give 1.0 s.
    return static_cast<double>(r.out.size()) / 2 / 8000;
}

TEST_F(MainDialogSave, back_up_audio_writes_the_selected_dictations_as_the_dialog_chose_and_cancel_writes_nothing) {
    const MadeDictation memo = MakeDictation("Memo", 50, "", 1.0);
    MakeDictation("Not chosen", 50, "", 1.0);
    Reopen();
    ClickRow(w, RowNamed(w, "Letter"));
    ASSERT_TRUE(w->GetSelectedDictation());
    const double rate = w->GetSelectedDictation()->header.sampleRate;
    // The Control-click adds "Memo" to "Letter". "Not chosen" stays unselected and must not appear
    // in the backup folder.
    ClickRow(w, RowNamed(w, "Memo"), Qt::ControlModifier);
    ASSERT_EQ(LListViewGetSelectedCount(w, kListId), 2);
    // The expected lengths are sample counts divided by the selected dictation's rate. Both
    // dictations are assumed to share that rate.
    const std::map<std::string, double> seconds = {{"Letter", made.samples.size() / rate},
                                                   {"Memo", memo.samples.size() / rate}};
    struct Case {
        const char* format;  // as picked in the dialog; null: Cancel
        const char* extension;
        const char* codec;  // as ffprobe names it
        const char* bitRate;
        // The upper tolerance per format is an example of this: 3 × 576 / 8000 = 0.216 s for the 8
        // kb/s MP3, and 0.108 s for 16 kb/s. The lower bound is always length minus 0.02 s.
        double slack;  // seconds: a GSM block, or three MP3 frames of the encoder's delay and padding
    } cases[] = {
        {"WAV: (GSM 6.10) 4kb/sec", ".wav", "gsm_ms", "13000", 0.04},
        {"MP3: Constant BitRate 8kb/sec", ".mp3", "mp3", "8000", 3 * 576 / 8000.0},
        {"MP3: Constant BitRate 16kb/sec", ".mp3", "mp3", "16000", 3 * 576 / 16000.0},
        {"GSM", ".gsm", "gsm", "13200", 0.02},
        {nullptr, "", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format ? c.format : "Cancel");
        // Each case gets a new empty folder, so the entry list shows only what that case wrote.
        const std::string target = MakeTempDir("backup");
        bool shown = false;
        WhenDialogShows([&](LWindow* d) {
            shown = true;
            if (!c.format) return Click(d, kCommandCancel);
            Type(d, LBackupAudioDialog::kFolder, target.c_str());
            PickFormat(d, c.format);
            Click(d, kCommandOK);
        });
        // "Backup" answers the "Files Will Be Overwritten" notice. In the Cancel case no box may
        // appear at all.
        MessageBoxAnswers boxes({"Backup"});
        w->OnCommand(MainDialog::kVDCommandBackupAudio, 0);
        EXPECT_TRUE(shown);
        if (!c.format) {
            EXPECT_TRUE(boxes.seen.empty());
            EXPECT_TRUE(AllEntriesIn(target).empty());
            continue;
        }
        ASSERT_GE(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Files Will Be Overwritten");
        const std::string ext = c.extension;
        EXPECT_EQ(AllEntriesIn(target), (std::vector<std::string>{"Letter" + ext, "Memo" + ext}));
        for (const auto& [name, length] : seconds) {
            const std::string out = target + "/" + name + ext;
            EXPECT_EQ(Probe(out, "stream=codec_name"), c.codec) << out;
            EXPECT_EQ(Probe(out, "stream=bit_rate"), c.bitRate) << out;
            const double decoded = DecodedSeconds(out);
            EXPECT_GE(decoded, length - 0.02) << out;
            EXPECT_LE(decoded, length + c.slack) << out;
        }
    }
}

TEST_F(MainDialogSave, the_report_lists_every_dictation_of_the_list_and_opens_in_the_viewer) {
    VD_REQUIRE_TOOLS("pdftotext");
    // The paper sizes are set up before the report is laid out.
    LInitPaperSizes();  // as start-up does
    MakeDictation("Memo", 20, "call back\r\nsecond line", 1.0);
    MakeDictation("Urgent", 90, "", 3.0);
    Reopen();
    const std::string log = UseRecordingXdgOpen();
    char data[260];
    LGetProgramDataFolder(data);
    const std::string report = std::string(data) + "/report.pdf";
    MessageBoxAnswers boxes;
    w->OnCommand(MainDialog::kVDCommandReport, 0);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
    EXPECT_EQ(OpenedWith(log), std::vector<std::string>{report});
    const ToolResult text = RunTool({"pdftotext", "-layout", report, "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // One block per row, with the row's name and duration; the notes line by line.
    std::size_t blocks = 0;
    // Each match of "Duration: " counts as one block. The ++at moves the search past the current
    // match, so no match is counted twice.
    for (std::size_t at = 0; (at = text.out.find("Duration: ", at)) != std::string::npos; ++at)
        ++blocks;
    EXPECT_EQ(blocks, RowNames(w).size()) << text.out;
    struct Expected {
        const char* name;
        const char* priority;
        std::vector<std::string> notes;
    } expected[] = {
        {"Letter", "Normal", {"notes"}}, {"Memo", "Low", {"call back", "second line"}}, {"Urgent", "High", {}}};
    for (const Expected& e : expected) {
        const std::size_t at = text.out.find(e.name);
        ASSERT_NE(at, std::string::npos) << e.name << "\n" << text.out;
        // Up to the next block's creation line.
        const std::size_t next = text.out.find("Created Date Time", text.out.find("Created Date Time", at) + 1);
        const std::string block = text.out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        EXPECT_NE(block.find("Duration: " + DurationOf(w, e.name)), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("Priority: ") + e.priority), std::string::npos) << block;
        EXPECT_EQ(block.find("Notes:") != std::string::npos, !e.notes.empty()) << block;
        for (const std::string& line : e.notes)
            EXPECT_NE(block.find(line), std::string::npos) << block;
    }
}

TEST_F(MainDialogSave, notes_in_the_editor_are_the_typed_notes_in_a_private_file_handed_to_xdg_open) {
    const std::string log = UseRecordingXdgOpen();
    char data[260];
    LGetProgramDataFolder(data);
    const std::string notes = std::string(data) + "/DictationNotes.txt";
    // Left from an earlier run, readable by others.
    ASSERT_TRUE(WriteFileBytes(notes, "an older dictation's notes, longer than these"));
    ASSERT_EQ(chmod(notes.c_str(), 0644), 0);
    // Typed into the pane just before the command.
    auto* pane = LGetEditViewImpl(w, kNotesId);
    ASSERT_TRUE(pane);
    // The click gives the pane focus, and Control+End puts the caret at the end, so " and more" is
    // appended to "notes".
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, pane->viewport()->rect().center());
    QTest::keyClick(pane, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(pane, " and more");
    MessageBoxAnswers boxes;
    w->OnCommand(MainDialog::kVDCommandNotesInEditor, 0);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
    EXPECT_EQ(OpenedWith(log), std::vector<std::string>{notes});
    EXPECT_EQ(ReadFileBytes(notes), "notes and more");
    // The typed text is also saved to the record before the file is handed over.
    EXPECT_EQ(RecordField(made.record, "notes"), "notes and more");
    struct stat st = {};
    ASSERT_EQ(stat(notes.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MainDialogSave, a_second_backup_asks_once_for_all_files_and_skip_keeps_the_earlier_ones) {
    MakeDictation("Memo", 50, "", 1.0);
    Reopen();
    ClickRow(w, RowNamed(w, "Letter"));
    ClickRow(w, RowNamed(w, "Memo"), Qt::ControlModifier);
    // With this set, the first backup below shows no box at all.
    LSettingsWrite("Backup", "HideBackupMessage", "1");
    const std::string target = MakeTempDir("backup");
    // Each run fills the folder field, accepts the dialog, answers boxes in order from the given
    // list, and returns the boxes seen.
    auto backUp = [&](std::vector<std::string> answers) {
        WhenDialogShows([&](LWindow* d) {
            Type(d, LBackupAudioDialog::kFolder, target.c_str());
            Click(d, kCommandOK);
        });
        BoxAnswers boxes(std::move(answers));
        boxes.picture = "main_dialog_backup_overwrite";
        w->OnCommand(MainDialog::kVDCommandBackupAudio, 0);
        return boxes.seen;
    };
    EXPECT_TRUE(backUp({}).empty());
    const std::vector<std::string> outputs = {"Letter.wav", "Memo.wav"};
    ASSERT_EQ(AllEntriesIn(target), outputs);

    struct Case {
        // Both cases tick "Do this for all", so one question must cover both existing files.
        const char* answer;  // "+": with "Do this for all" ticked
        bool kept;
    } cases[] = {{"+Skip", true}, {"+Overwrite", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        for (const std::string& name : outputs)
            ASSERT_TRUE(WriteFileBytes(target + "/" + name, "an earlier backup of " + name));
        const std::string keep = MakeTempDir("keep");
        // The "/." form copies the folder's contents, hidden entries included, into keep, with
        // attributes preserved.
        ASSERT_EQ(RunTool({"cp", "-a", target + "/.", keep}).exitCode, 0);
        const auto seen = backUp({c.answer});
        ASSERT_EQ(seen.size(), 1u);
        // Only the part before the "|" separator is compared.
        EXPECT_EQ(seen[0].text.substr(0, seen[0].text.find('|')), "Overwrite File?");
        EXPECT_EQ(seen[0].checkBox, "Do this for all");
        EXPECT_EQ(seen[0].buttons, (std::vector<std::string>{"Overwrite", "Skip", "Cancel"}));
        EXPECT_EQ(AllEntriesIn(target), outputs);
        for (const std::string& name : outputs) {
            // With Skip, cmp finds each file byte-identical to its saved copy. With Overwrite, the
            // files differ and now hold GSM WAV audio.
            const bool same = RunTool({"cmp", "-s", keep + "/" + name, target + "/" + name}).exitCode == 0;
            EXPECT_EQ(same, c.kept) << name;
            if (!c.kept) {
                EXPECT_EQ(Probe(target + "/" + name, "stream=codec_name"), "gsm_ms") << name;
            }
        }
    }
}

}  // namespace
