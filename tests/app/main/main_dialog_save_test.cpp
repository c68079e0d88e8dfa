// Saving from the main window as a user does: Save As to MP3 through
// Debian's lame with the saved MP3 options (read back by ffprobe), to WAV
// named in capitals, and the attachment warning that follows the name
// actually written; the dictation edited in the user's sound editor (stub
// programs first on PATH): unchanged, broken and rewritten by sox, with Undo
// bringing the old audio back, and a name full of shell syntax reaching the
// editor as one argument.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "audio/formats/mp3_encoder_sink.h"
#include "foundation/standard_folders.h"
#include "tests/app/main/main_dialog_files_support.h"

namespace {

using namespace vd::test;

// The dictation's audio as the program plays it, in 16-bit samples.
std::vector<int16_t> PlayedSamples(const LDictation& dictation) {
    LSoundSource source;
    dictation.CreateSoundSource(source);
    std::vector<int32_t> wide(static_cast<size_t>(source->GetLength()));
    if (!wide.empty()) source->Read(wide.data(), source->GetLength());
    std::vector<int16_t> samples;
    for (const int32_t s : wide)
        samples.push_back(static_cast<int16_t>(s / 16));
    return samples;
}

std::string Probe(const std::string& path, const std::string& entry) {
    const ToolResult r = RunTool({"ffprobe", "-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

class MainDialogSave : public ::testing::Test {
protected:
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
        if (!oldPath.empty()) setenv("PATH", oldPath.c_str(), 1);
    }

    // A stub editor first on PATH: a shell script whose body is given.
    void UseEditor(const std::string& body) {
        const std::string bin = MakeTempDir("bin");
        const std::string stub = bin + "/vdeditstub";
        ASSERT_TRUE(WriteFileBytes(stub, "#!/bin/sh\n" + body + "\n"));
        ASSERT_EQ(chmod(stub.c_str(), 0700), 0);
        if (oldPath.empty()) oldPath = std::getenv("PATH");
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
        LSettingsWrite("Settings", "ExternalEditor", "vdeditstub");
    }

    std::string folder;
    std::string oldPath;
    MadeDictation made;
    std::unique_ptr<MainDialog> dialog;
    MainDialog* w = nullptr;
};

TEST_F(MainDialogSave, save_as_mp3_uses_lame_with_the_saved_options_and_wav_keeps_a_capital_extension) {
    LMp3EncoderSettings options;
    options.cbrBitRate = 64;
    ASSERT_TRUE(options.Save());
    LDictation* d = w->GetSelectedDictation();
    d->header.recipient = 3;
    ASSERT_TRUE(d->Save());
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
    EXPECT_NEAR(static_cast<double>(decoded.out.size()) / 2 / rate, 2.0, 0.05);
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
        EXPECT_FALSE(FileExists(std::string(caches) + "/Letter.wav")) << c.body;
    }
}

TEST_F(MainDialogSave, an_editor_that_rewrites_the_file_gives_new_audio_and_undo_brings_the_old_back) {
    LDictation* d = w->GetSelectedDictation();
    const std::vector<int16_t> before = PlayedSamples(*d);
    const std::string kept = folder + "/edited.wav";
    const std::string rate = std::to_string(d->header.sampleRate);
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
    std::vector<int16_t> expected(raw.out.size() / 2);
    std::memcpy(expected.data(), raw.out.data(), expected.size() * 2);
    EXPECT_EQ(PlayedSamples(*d), expected);
    EXPECT_EQ(DurationOf(w, "Letter"), "00:01");

    w->OnCommand(9401, 0);  // Undo
    EXPECT_EQ(PlayedSamples(*w->GetSelectedDictation()), before);
    w->OnCommand(9402, 0);  // Redo
    EXPECT_EQ(PlayedSamples(*w->GetSelectedDictation()), expected);
}

TEST_F(MainDialogSave, a_name_with_shell_syntax_reaches_the_editor_as_one_argument) {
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
    for (const std::string& where : {std::string("."), std::string(caches), folder})
        for (const char* file : {"vd-ran", "vd-ran2"})
            EXPECT_FALSE(FileExists(where + "/" + file)) << where << "/" << file;
}

}  // namespace
