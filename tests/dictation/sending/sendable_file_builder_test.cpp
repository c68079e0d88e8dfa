// The sendable-file builder and the container load job with real
// dictations: containers are read by the independent Python reader, their
// embedded audio by ffprobe and sox, MP3 output comes from the system's
// lame, and received containers come back as dictations whose attachments
// equal the originals byte for byte.
#include "dictation/sending/sendable_file_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dictation/container_import.h"
#include "dictation/data_folders.h"
#include "dictation/dct_channel_audio.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_save_audio.h"
#include "dictation/sending/recipient_record.h"
#include "foundation/file_ops.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/dictation/dct_test_support.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;

constexpr int64_t kGsmBlock = 320;

// Speech-like test audio from sox: a gliding tone with a slow tremolo.
std::string MakeAudio(int rate, int channels, double seconds) {
    // The returned bytes are raw signed 16-bit samples, interleaved by channel when there are two,
    // so callers get frames as size / 2 / channels; for 22050 Hz mono and 3 seconds that is 132300
    // bytes and 66150 frames.
    const std::string dir = MakeTempDir("audio");
    const std::string path = dir + "/a.raw";
    const ToolResult r = RunTool({"sox",
                                  "-n",
                                  "-r",
                                  std::to_string(rate),
                                  "-c",
                                  std::to_string(channels),
                                  "-b",
                                  "16",
                                  "-e",
                                  "signed",
                                  "-t",
                                  "raw",
                                  path,
                                  "synth",
                                  std::to_string(seconds),
                                  "sine",
                                  "200-700",
                                  "tremolo",
                                  "3",
                                  "70",
                                  "vol",
                                  "0.5"});
    // EXPECT rather than ASSERT, so a failed sox run is recorded but the function still returns
    // whatever bytes the file holds.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFileBytes(path);
}

// Turns 16-bit little-endian byte pairs into the int32 samples the sink takes, scaled by 16; bytes
// 0x34 0x12 give 0x1234 = 4660 and then 74560, and 0xFF 0xFF gives -1 and then -16. The cast to
// int16_t keeps the sign, and a trailing odd byte is dropped.
void WriteRaw(LSoundSink& sink, const std::string& bytes) {
    std::vector<int32_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int16_t s =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        samples[i] = static_cast<int32_t>(s) * 16;
    }
    // The count passed is frames, not samples: one second of 16000 Hz stereo is 32000 samples and
    // so 16000 frames.
    sink->Write(samples.data(), static_cast<int64_t>(samples.size() / sink->Channels()));
}

// "sox --i -s" prints the sample count per channel, which the tests compare with frame counts;
// output that does not parse yields 0 from atoll.
int64_t SoxSamples(const std::string& path) {
    const ToolResult r = RunTool({"sox", "--i", "-s", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return std::atoll(r.out.c_str());
}

// Tests use this to prove that a failed or cancelled job left no output file behind.
bool Exists(const std::string& path) {
    struct stat st = {};
    return stat(path.c_str(), &st) == 0;
}

// Temporary channel and audio files ("0XXXXXX") left in the caches folder.
int LeftoverTempFiles() {
    char caches[260];
    LGetCachesFolder(caches);
    // Matches only names in the top level that are "0" followed by six characters; each match
    // prints one line, so counting newlines counts the files, and an empty or failed find gives 0.
    const ToolResult r = RunTool({"find", caches, "-maxdepth", "1", "-name", "0??????"});
    return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
}

// Every test starts from a fresh data folder, with recipient 1 ("SendTo1") rebuilt from scratch
// and the sender fields that the container and the sender info are checked against.
class Builder : public ::testing::Test {
protected:
    void SetUp() override {
        UseFreshDataFolder();
        // Removing the whole SendTo1 tree first means that values such as SendFileFormat or
        // EncryptionKey written by one test cannot leak into the next.
        LSettingsDeleteTree(kLSettingsCurrentUser, "SendTo1");
        LSettingsWrite("SendTo1", "IsUsed", "1");
        // Gain control is off for most tests; the gain-control test deletes this value to check
        // that the default runs it.
        LSettingsWrite("SendTo1", "AGCOn", "0");
        LSettingsWrite("Registration", "Name", "Ann Smith");
        LSettingsWrite("Registration", "Email", "ann@example.org");
        LSettingsWrite("UserInfo", "Phone", "555-1");
    }

    // A dictation at rate and channels holding seconds of sox audio, sent to
    // recipient 0 unless recipient is 255.
    std::unique_ptr<LDictation> MakeDictation(int rate, int channels, double seconds, uint8_t recipient = 0) {
        // The dictation must not be empty on creation, or the recording cannot be inserted.
        auto d = std::make_unique<LDictation>();
        EXPECT_FALSE(d->IsEmpty()) << d->Result().Text();
        // Rate and channels go into the header before the recording is inserted; the 16000 Hz
        // stereo save test expects exactly these values back in its output.
        d->header.sampleRate = static_cast<uint32_t>(rate);
        d->header.channels = static_cast<uint8_t>(channels);
        // Recipient 0 is the one configured under the "SendTo1" settings.
        d->header.recipient = recipient;
        // 75 is checked again in the container's priority field and after loading.
        d->header.priority = 75;
        d->SetName("Letter to the bank");
        // The notes use "\n" here; the container stores them as "\r\n", and loading gives back
        // "\n".
        d->SetNotes("first line\nsecond line");
        // The fixture keeps the raw sox bytes so a lossless save can be compared byte for byte.
        audio = MakeAudio(rate, channels, seconds);
        LSoundSink sink;
        EXPECT_NE(d->InsertRecording(sink, 0, 0, nullptr), nullptr) << d->Result().Text();
        WriteRaw(sink, audio);
        // Releasing the sink ends the recording before the duration is updated and the record
        // saved, as the support helper does by closing its scope.
        sink.ResetToNull();
        d->UpdateDuration();
        EXPECT_TRUE(d->Save());
        // For example, 3 seconds at 22050 Hz mono gives 132300 bytes / 2 / 1 = 66150 frames, the
        // reference for every sample-count check.
        frames = static_cast<int64_t>(audio.size() / 2 / static_cast<size_t>(channels));
        return d;
    }

    // Each call gets its own temporary folder, so two attachments can share a file name, as the
    // receive test needs.
    std::string Attach(LDictation& d, const std::string& folder, const std::string& name, const std::string& bytes) {
        const std::string dir = MakeTempDir(folder);
        const std::string path = dir + "/" + name;
        WriteFileBytes(path, bytes);
        EXPECT_TRUE(d.AddAttachment(path.c_str())) << d.Result().Text();
        return path;
    }

    // Index and count of 0 mean the whole dictation (see the part-range cases). The fixed base
    // name puts the output at the Send folder plus this name and the format's extension. Tests
    // expect 0 on success and 2 on failure.
    int MakeSendFile(LDictation& d, LSendFileRequest& request, RecordingTask& task, uint32_t index = 0,
                     uint32_t count = 0) {
        std::strcpy(request.recipientKey, "SendTo1");
        std::strcpy(request.baseName, "4711-2 Letter by Ann");
        request.dictation = &d;
        request.partIndex = index;
        request.partCount = count;
        return LMakeSendFile(task, request);
    }

    std::string audio;
    int64_t frames = 0;
};

// With no SendFileFormat stored and no key, the output is a version 0 container with flags 0.
TEST_F(Builder, container_without_key_holds_gsm_audio_of_the_whole_dictation) {
    auto d = MakeDictation(22050, 1, 3.0);
    LSendFileRequest request;
    RecordingTask task;
    ASSERT_EQ(MakeSendFile(*d, request, task), 0) << (task.messages.empty() ? "" : task.messages[0]);
    EXPECT_EQ(std::string(request.outputPath), std::string(LGetSendFolder()) + "/4711-2 Letter by Ann.dct");

    // The Python reader writes each embedded channel into the folder as "channelN.wav" and returns
    // the header fields.
    const std::string dir = MakeTempDir();
    const DctFields f = ReadDctWithPython(request.outputPath, dir);
    EXPECT_EQ(Field(f, "version"), "0");
    EXPECT_EQ(Field(f, "flags"), "0");
    // The reader's length and size fields must agree.
    EXPECT_EQ(Field(f, "length"), Field(f, "size"));
    EXPECT_EQ(Field(f, "filenumber"), std::to_string(d->header.fileNumber));
    EXPECT_EQ(Field(f, "name"), "Letter to the bank");
    EXPECT_EQ(Field(f, "sender"), "Ann Smith");
    EXPECT_EQ(Field(f, "email"), "ann@example.org");
    EXPECT_EQ(Field(f, "phone"), "555-1");
    EXPECT_EQ(Field(f, "priority"), "75");
    // Notes come back hex-encoded, and their line ends have become CRLF.
    EXPECT_EQ(FromHex(Field(f, "notes")), "first line\r\nsecond line");

    const std::string wav = dir + "/channel0.wav";
    EXPECT_EQ(FfprobeStream(wav, "codec_name"), "gsm_ms");
    EXPECT_EQ(FfprobeStream(wav, "sample_rate"), "22050");
    EXPECT_EQ(FfprobeStream(wav, "channels"), "1");
    // GSM coding may round the frame count by up to one block, hence the tolerance.
    EXPECT_NEAR(SoxSamples(wav), frames, kGsmBlock);
}

// With a recipient key, the container moves to version 2 with flags 2, and its notes must decipher
// with the same key in the independent reader.
TEST_F(Builder, enciphered_container_notes_decipher_with_an_independent_blowfish) {
    LRecipientWriteSecret("SendTo1", "EncryptionKey", "typist secret 16");
    auto d = MakeDictation(22050, 1, 1.0);
    LSendFileRequest request;
    RecordingTask task;
    ASSERT_EQ(MakeSendFile(*d, request, task), 0) << (task.messages.empty() ? "" : task.messages[0]);
    const std::string dir = MakeTempDir();
    const DctFields f = ReadDctWithPython(request.outputPath, dir, "typist secret 16");
    EXPECT_EQ(Field(f, "version"), "2");
    EXPECT_EQ(Field(f, "flags"), "2");
    // The key check is the byte sum of the key modulo 256; for a key "ab" it would be 97 + 98 =
    // 195.
    unsigned sum = 0;
    for (unsigned char c : std::string("typist secret 16"))
        sum += c;
    EXPECT_EQ(Field(f, "keycheck"), std::to_string(sum % 256));
    EXPECT_EQ(FromHex(Field(f, "notes")), "first line\r\nsecond line");
    EXPECT_EQ(FfprobeStream(dir + "/channel0.wav", "codec_name"), "gsm_ms");
    // Nothing of the notes is in the file in the clear.
    EXPECT_EQ(ReadFileBytes(request.outputPath).find("second line"), std::string::npos);
}

// One container is loaded three times: with a wrong key, with no key, and with the right key. Only
// the last changes the target dictation.
TEST_F(Builder, received_container_becomes_a_dictation_only_with_the_right_key) {
    LRecipientWriteSecret("SendTo1", "EncryptionKey", "typist secret 16");
    auto d = MakeDictation(22050, 1, 2.0);
    // The explicit length keeps the leading zero byte, at which a C string would end.
    const std::string odd = std::string("\x00\x01\x02\xff binary attachment", 21);
    const std::string pathA = Attach(*d, "a", "report.txt", "thirteen byte");
    const std::string pathB = Attach(*d, "b", "report.txt", odd);
    LSendFileRequest request;
    RecordingTask task;
    ASSERT_EQ(MakeSendFile(*d, request, task), 0) << (task.messages.empty() ? "" : task.messages[0]);

    LDictation target;
    // Copied so the failed loads can be shown to leave the target's name untouched.
    const std::string originalName = target.header.name;
    LLoadDictationRequest load;
    load.dictation = &target;
    std::strcpy(load.path, request.outputPath);
    std::strcpy(load.key, "not the key");
    RecordingTask wrong;
    // A wrong key gives 2 with exactly one message and leaves the header, attachments and cuts as
    // they were.
    EXPECT_EQ(LLoadAudioFileAsDictation(wrong, load), 2);
    ASSERT_EQ(wrong.messages.size(), 1u);
    EXPECT_EQ(wrong.messages[0], "Decryption key is incorrect");
    EXPECT_EQ(std::string(target.header.name), originalName);
    EXPECT_TRUE(target.attachments.IsEmpty());
    EXPECT_TRUE(target.cuts.IsEmpty());

    // An empty key also gives 2, but silently: needsKey is set, and the sender's user id is
    // already filled in, so a caller can ask for the key and retry.
    load.key[0] = 0;
    RecordingTask none;
    EXPECT_EQ(LLoadAudioFileAsDictation(none, load), 2);
    EXPECT_TRUE(load.needsKey);
    EXPECT_TRUE(none.messages.empty());
    EXPECT_EQ(load.userId, d->header.userId);
    EXPECT_EQ(std::string(target.header.name), originalName);

    // The same request is reused with the right key; load now succeeds and needsKey is cleared.
    std::strcpy(load.key, "typist secret 16");
    RecordingTask right;
    ASSERT_EQ(LLoadAudioFileAsDictation(right, load), 0) << (right.messages.empty() ? "" : right.messages[0]);
    EXPECT_FALSE(load.needsKey);
    EXPECT_STREQ(target.header.name, "Letter to the bank");
    EXPECT_EQ(target.header.priority, 75);
    EXPECT_EQ(std::string(target.notes.c_str()), "first line\nsecond line");
    EXPECT_EQ(load.fileNumber, d->header.fileNumber);
    // Attachments keep their order; the second "report.txt" is saved as "report (1).txt" so it
    // cannot overwrite the first.
    ASSERT_EQ(target.attachments.GetCount(), 2u);
    const std::string savedA = target.attachments.GetAt(0)->path;
    const std::string savedB = target.attachments.GetAt(1)->path;
    EXPECT_EQ(ReadFileBytes(savedA), "thirteen byte");
    EXPECT_EQ(ReadFileBytes(savedB), odd);
    // cmp checks the binary attachment on disk independently of the std::string comparison above.
    EXPECT_EQ(RunTool({"cmp", pathB, savedB}).exitCode, 0);
    EXPECT_NE(savedB.find("report (1).txt"), std::string::npos) << savedB;
    EXPECT_EQ(target.header.sampleRate, 22050u);
    // Frame count within one GSM block, and the duration is a whole 2 seconds.
    EXPECT_NEAR(target.GetTotalSamples(), frames, kGsmBlock);
    EXPECT_EQ(target.header.duration, 2u);

    // The loaded record is on disk as a record of its own.
    LDictation reread(target.recordPath);
    // Re-reading from recordPath shows that the load saved a complete record, not just the
    // in-memory copy.
    EXPECT_STREQ(reread.header.name, "Letter to the bank");
    EXPECT_EQ(reread.attachments.GetCount(), 2u);
}

// The Python builder makes a container whose attachment names try to leave the folder ("../../x",
// ".."), carry a backslash and a control character, or collide with an existing file. The second
// string of each pair is that attachment's bytes in hex.
TEST_F(Builder, hostile_attachment_names_stay_inside_the_attachment_folder) {
    const std::string wavDir = MakeTempDir();
    ASSERT_EQ(
        RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wavDir + "/t.wav", "synth", "0.5", "sine", "440"})
            .exitCode,
        0);
    // The WAV goes into the JSON as hex because the builder takes channel data that way.
    const std::string wav = Hex(ReadFileBytes(wavDir + "/t.wav"));
    const std::string path = wavDir + "/hostile.dct";
    BuildDctWithPython(path, R"({"version": 3, "flags": 4, "name": "Hostile", "attachments": [["../../x", "41"],
        ["..", "42"], ["a\\b\u0001c", "43"], ["x", "44"]], "channels": [")" +
                                 wav + R"("]})");

    // An existing "x" in the Current folder forces both received "x" names to be numbered rather
    // than overwrite it.
    char folder[260];
    ASSERT_TRUE(LMakeAppDataSubfolder("Current", folder));
    WriteFileBytes(std::string(folder) + "/x", "an earlier file");

    LDictation target;
    LLoadDictationRequest load;
    load.dictation = &target;
    std::strcpy(load.path, path.c_str());
    RecordingTask task;
    ASSERT_EQ(LLoadAudioFileAsDictation(task, load), 0) << (task.messages.empty() ? "" : task.messages[0]);
    ASSERT_EQ(target.attachments.GetCount(), 4u);
    std::vector<std::string> names;
    for (const LDictationAttachment& a : target.attachments) {
        char dir[260], name[260];
        LPathGetFolder(dir, a.path);
        LPathGetFileName(name, a.path);
        // Every saved attachment lands directly in the Current folder, whatever path its name
        // claimed.
        EXPECT_STREQ(dir, folder) << a.path;
        names.emplace_back(name);
    }
    // "../../x" reduces to "x", which is taken, so it gets "x (2)" (numbering of a taken received
    // name starts at 2). ".." has nothing left and becomes "Attachment". Everything up to the
    // backslash and the control character are dropped, leaving "bc". The plain "x" comes next and
    // gets "x (3)".
    EXPECT_EQ(names[0], "x (2)");
    EXPECT_EQ(names[1], "Attachment");
    EXPECT_EQ(names[2], "bc");
    EXPECT_EQ(names[3], "x (3)");
    // The earlier file keeps its contents; the first attachment's bytes are its own, as the next
    // check shows.
    EXPECT_EQ(ReadFileBytes(std::string(folder) + "/x"), "an earlier file");
    EXPECT_EQ(ReadFileBytes(target.attachments.Head()->path), "A");
    // The rate comes from the embedded WAV.
    EXPECT_EQ(target.header.sampleRate, 8000u);
}

TEST_F(Builder, codec_file_cut_from_a_mulaw_wav_sets_the_audio_format) {
    // The format record of a sox mu-law file, as the format dialog stores it.
    const std::string dir = MakeTempDir();
    ASSERT_EQ(
        RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-e", "mu-law", dir + "/mu.wav", "synth", "0.1", "sine", "440"})
            .exitCode,
        0);
    const std::string wav = ReadFileBytes(dir + "/mu.wav");
    // A RIFF chunk is the four-letter id, a 4-byte little-endian size, then the body. Only the low
    // two size bytes are read; bytes 0x12 0x00 would give a body of 18 bytes starting 8 bytes
    // after "fmt ".
    const size_t fmt = wav.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    const uint32_t size = static_cast<uint8_t>(wav[fmt + 4]) | static_cast<uint8_t>(wav[fmt + 5]) << 8;
    const std::string record = wav.substr(fmt + 8, size);

    auto d = MakeDictation(22050, 1, 1.0);
    // Format 1 makes the send file a plain WAV.
    LSettingsWrite("SendTo1", "SendFileFormat", "1");
    {
        LSendFileRequest request;
        RecordingTask task;
        ASSERT_EQ(MakeSendFile(*d, request, task), 0) << (task.messages.empty() ? "" : task.messages[0]);
        // With no codec file stored, the WAV is GSM at the dictation's own rate.
        EXPECT_EQ(std::string(request.outputPath), std::string(LGetSendFolder()) + "/4711-2 Letter by Ann.wav");
        EXPECT_EQ(FfprobeStream(request.outputPath, "codec_name"), "gsm_ms");
        EXPECT_EQ(FfprobeStream(request.outputPath, "sample_rate"), "22050");
    }
    char codec[260];
    // Codec file index 0 maps to "Codec 1.wff" in the Current folder.
    ASSERT_TRUE(LRecipientCodecFilePath(codec, "Codec", 0));
    EXPECT_EQ(std::string(codec), std::string(LGetCurrentFolder()) + "/Codec 1.wff");
    // Once the mu-law format record is stored, the next send of the same dictation is mu-law at
    // 8000 Hz.
    WriteFileBytes(codec, record);
    {
        LSendFileRequest request;
        RecordingTask task;
        ASSERT_EQ(MakeSendFile(*d, request, task), 0) << (task.messages.empty() ? "" : task.messages[0]);
        EXPECT_EQ(FfprobeStream(request.outputPath, "codec_name"), "pcm_mulaw");
        EXPECT_EQ(FfprobeStream(request.outputPath, "sample_rate"), "8000");
        // The expected count is scaled by 8000/22050, multiplying first so integer division does
        // not truncate early; 22050 frames would give 8000.
        EXPECT_NEAR(SoxSamples(request.outputPath), frames * 8000 / 22050, 64);
    }
    // The container's own format file wins inside containers.
    LSettingsWrite("SendTo1", "SendFileFormat", "0");
    // For containers the "Codec DCT" file is read instead of "Codec".
    ASSERT_TRUE(LRecipientCodecFilePath(codec, "Codec DCT", 0));
    WriteFileBytes(codec, record);
    {
        LSendFileRequest request;
        RecordingTask task;
        ASSERT_EQ(MakeSendFile(*d, request, task), 0);
        const std::string out = MakeTempDir();
        ReadDctWithPython(request.outputPath, out);
        EXPECT_EQ(FfprobeStream(out + "/channel0.wav", "codec_name"), "pcm_mulaw");
    }
}

// A stored format the builder cannot write fails with 2 and exactly one message, and leaves no
// output file.
TEST_F(Builder, codec_without_a_writer_fails_and_leaves_no_file) {
    auto d = MakeDictation(22050, 1, 0.5);
    LSettingsWrite("SendTo1", "SendFileFormat", "1");
    char codec[260];
    ASSERT_TRUE(LRecipientCodecFilePath(codec, "Codec", 0));
    // Microsoft ADPCM: a format the program reads elsewhere but cannot write.
    WriteFileBytes(codec, std::string("\x02\x00\x01\x00\x22\x56\x00\x00\x00\x00\x00\x00\x00\x02\x04\x00\x00\x00", 18));
    LSendFileRequest request;
    RecordingTask task;
    EXPECT_EQ(MakeSendFile(*d, request, task), 2);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("could not be written"), std::string::npos) << task.messages[0];
    EXPECT_FALSE(Exists(request.outputPath));
}

// A received container of one second of sox tone at the source rate is
// stored at a rate the record keeps: at most 44100 Hz, at least 6000 Hz.
TEST_F(Builder, received_audio_is_stored_at_a_rate_the_record_keeps) {
    // Received rates are clamped to the range the record keeps: 48000 becomes 44100, 4000 becomes
    // 6000, and 8000 stays as it is.
    struct Case {
        int sourceRate;
        uint32_t storedRate;
    } cases[] = {{48000, 44100}, {4000, 6000}, {8000, 8000}};
    for (const Case& c : cases) {
        const std::string dir = MakeTempDir();
        ASSERT_EQ(RunTool({"sox", "-n", "-r", std::to_string(c.sourceRate), "-c", "1", "-b", "16", dir + "/t.wav",
                           "synth", "1", "sine", "440"})
                      .exitCode,
                  0);
        const std::string path = dir + "/tone.dct";
        // An unkeyed version 0 container holding only the one tone channel.
        BuildDctWithPython(path, R"({"version": 0, "flags": 0, "name": "Tone", "channels": [")" +
                                     Hex(ReadFileBytes(dir + "/t.wav")) + R"("]})");
        LDictation target;
        LLoadDictationRequest load;
        load.dictation = &target;
        std::strcpy(load.path, path.c_str());
        RecordingTask task;
        ASSERT_EQ(LLoadAudioFileAsDictation(task, load), 0) << (task.messages.empty() ? "" : task.messages[0]);
        // Checked on the re-read record, so what was stored on disk is tested.
        LDictation reread(target.recordPath);
        EXPECT_EQ(reread.header.sampleRate, c.storedRate) << c.sourceRate;
        // One second of audio means the total samples equal the stored rate, within resampling
        // rounding.
        EXPECT_NEAR(reread.GetTotalSamples(), c.storedRate, 64) << c.sourceRate;
        EXPECT_EQ(reread.header.duration, 1u) << c.sourceRate;
    }
}

// Sender info mirrors the dictation and reads each attachment file; once an attachment file is
// deleted it fails.
TEST_F(Builder, sender_info_carries_the_dictation_and_its_attachment_files) {
    auto d = MakeDictation(22050, 1, 0.2);
    Attach(*d, "i", "memo.txt", "memo body");
    LDctInfo info;
    ASSERT_TRUE(LDictationGetSenderInfo(*d, info));
    EXPECT_EQ(info.fileNumber, d->header.fileNumber);
    EXPECT_STREQ(info.name, "Letter to the bank");
    EXPECT_STREQ(info.senderName, "Ann Smith");
    EXPECT_STREQ(info.phone, "555-1");
    EXPECT_EQ(std::string(info.notes.c_str()), "first line\nsecond line");
    ASSERT_EQ(info.attachments.GetCount(), 1u);
    EXPECT_STREQ(info.attachments.Head()->name, "memo.txt");
    // 9 is the length of "memo body".
    EXPECT_EQ(info.attachments.Head()->bytes.size, 9u);
    ::unlink(d->attachments.Head()->path);
    EXPECT_FALSE(LDictationGetSenderInfo(*d, info));
}

TEST_F(Builder, dictation_without_recipient_is_saved_as_16_bit_pcm_at_its_own_format) {
    // Without a recipient the save keeps the dictation's own 16000 Hz stereo format as 16-bit PCM.
    auto d = MakeDictation(16000, 2, 1.0, kLRecipientNone);
    LAudioSaveRequest request;
    request.dictation = d.get();
    const std::string out = MakeTempDir() + "/own.wav";
    std::strcpy(request.outputPath, out.c_str());
    RecordingTask task;
    ASSERT_EQ(LSaveDictationInRecipientFormat(task, request), 0);
    EXPECT_EQ(FfprobeStream(out, "codec_name"), "pcm_s16le");
    EXPECT_EQ(FfprobeStream(out, "sample_rate"), "16000");
    EXPECT_EQ(FfprobeStream(out, "channels"), "2");
    // PCM is lossless, so the frame count must match exactly.
    EXPECT_EQ(SoxSamples(out), frames);
    // Bit-exact: the PCM data equals what sox made.
    const ToolResult raw = RunTool({"sox", out, "-t", "raw", "-"});
    // Equality with the original sox bytes shows that the scaling by 16 in WriteRaw is exactly
    // reversed on save.
    EXPECT_EQ(raw.out, audio);
}

// Needs lame on the path; format 2 is MP3.
TEST_F(Builder, mp3_goes_through_lame_at_the_encoder_rate) {
    VD_REQUIRE_TOOLS("lame");
    auto d = MakeDictation(22050, 1, 2.0);
    LSettingsWrite("SendTo1", "SendFileFormat", "2");
    LSendFileRequest request;
    RecordingTask task;
    ASSERT_EQ(MakeSendFile(*d, request, task), 0) << (task.messages.empty() ? "" : task.messages[0]);
    EXPECT_EQ(std::string(request.outputPath), std::string(LGetSendFolder()) + "/4711-2 Letter by Ann.mp3");
    EXPECT_EQ(FfprobeStream(request.outputPath, "codec_name"), "mp3");
    // With no saved MP3 options the encoder runs at 192 kbit/s constant bit
    // rate, which needs 44100 Hz for a source below 32000 Hz.
    EXPECT_EQ(FfprobeStream(request.outputPath, "sample_rate"), "44100");
    // Duration comes from ffprobe as text; within 0.1 s of the 2 seconds recorded.
    const double seconds = std::atof(FfprobeStream(request.outputPath, "duration").c_str());
    EXPECT_NEAR(seconds, 2.0, 0.1);
}

// An empty folder as the only PATH entry hides lame, so the encoder cannot be found.
TEST_F(Builder, hidden_lame_reports_the_missing_encoder_and_leaves_no_file) {
    auto d = MakeDictation(22050, 1, 0.5);
    LSettingsWrite("SendTo1", "SendFileFormat", "2");
    // getenv may return null; an empty string is restored in that case.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string empty = MakeTempDir("nopath");
    setenv("PATH", empty.c_str(), 1);
    LSendFileRequest request;
    RecordingTask task;
    const int result = MakeSendFile(*d, request, task);
    // PATH is restored before any assertion, so a failing ASSERT cannot leave later tests without
    // a path.
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(result, 2);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_EQ(task.messages[0], "Encoder component not found");
    EXPECT_FALSE(Exists(request.outputPath));
}

// Each of three parts gets a "i-3" file suffix, an "i/3" container name, and about a third of the
// frames. Only the first part carries the attachment (flags 4) and keeps the dictation's file
// number.
TEST_F(Builder, split_into_three_parts_names_numbers_and_shares_the_audio) {
    auto d = MakeDictation(22050, 1, 3.0);
    Attach(*d, "s", "scan.pdf", "%PDF");
    const uint32_t ownNumber = d->header.fileNumber;
    int64_t total = 0;
    std::vector<uint32_t> numbers;
    for (uint32_t i = 0; i < 3; ++i) {
        LSendFileRequest request;
        RecordingTask task;
        ASSERT_EQ(MakeSendFile(*d, request, task, i, 3), 0) << (task.messages.empty() ? "" : task.messages[0]);
        const std::string expected =
            std::string(LGetSendFolder()) + "/4711-2 Letter by Ann " + std::to_string(i + 1) + "-3.dct";
        EXPECT_EQ(std::string(request.outputPath), expected);
        EXPECT_EQ(std::string(request.partName), "4711-2 Letter by Ann " + std::to_string(i + 1) + "-3");
        const std::string dir = MakeTempDir();
        const DctFields f = ReadDctWithPython(request.outputPath, dir);
        EXPECT_EQ(Field(f, "name"), "Letter to the bank " + std::to_string(i + 1) + "/3");
        // Flags 4 goes with carried attachments; later parts have no attachments field at all.
        EXPECT_EQ(Field(f, "flags"), i == 0 ? "4" : "0");
        EXPECT_EQ(Field(f, "attachments"), i == 0 ? "1" : "<missing>");
        EXPECT_EQ(Field(f, "filenumber"), std::to_string(request.fileNumberUsed));
        numbers.push_back(request.fileNumberUsed);
        total += SoxSamples(dir + "/channel0.wav");
        // A split part never gets gain control, even when the recipient asks.
        for (const std::string& s : task.statusHistory)
            EXPECT_NE(s, "Performing Automatic Gain Control");
    }
    // Parts 2 and 3 each get a fresh, nonzero number that differs from the other and from the
    // dictation's own.
    EXPECT_EQ(numbers[0], ownNumber);
    EXPECT_NE(numbers[1], ownNumber);
    EXPECT_NE(numbers[2], ownNumber);
    EXPECT_NE(numbers[1], numbers[2]);
    EXPECT_NE(numbers[1], 0u);
    // Each part may round by up to one GSM block, so three parts allow three blocks.
    EXPECT_NEAR(total, frames, 3 * kGsmBlock);
}

// With AGCOn deleted, the default applies and a whole-file send reports gain control in its status
// history; the frame count is unchanged.
TEST_F(Builder, gain_control_runs_on_a_whole_file_when_agc_is_not_switched_off) {
    LSettingsDelete("SendTo1", "AGCOn");
    auto d = MakeDictation(22050, 1, 3.0);
    LSendFileRequest request;
    RecordingTask task;
    ASSERT_EQ(MakeSendFile(*d, request, task), 0) << (task.messages.empty() ? "" : task.messages[0]);
    bool ran = false;
    for (const std::string& s : task.statusHistory)
        ran = ran || s == "Performing Automatic Gain Control";
    EXPECT_TRUE(ran);
    const std::string dir = MakeTempDir();
    ReadDctWithPython(request.outputPath, dir);
    EXPECT_NEAR(SoxSamples(dir + "/channel0.wav"), frames, kGsmBlock);
}

TEST_F(Builder, dictation_without_audio_fails_and_leaves_no_file) {
    // No recording is inserted, so the dictation has no audio at all.
    LDictation d;
    d.header.recipient = 0;
    d.SetName("Empty one");
    LSettingsWrite("SendTo1", "SendFileFormat", "1");
    LSendFileRequest request;
    RecordingTask task;
    EXPECT_EQ(MakeSendFile(d, request, task), 2);
    ASSERT_EQ(task.messages.size(), 1u);
    // The message names the dictation and the cause, separated by a blank line.
    EXPECT_EQ(task.messages[0], "Error reading: Empty one\n\nNo audio data was found");
    EXPECT_FALSE(Exists(request.outputPath));

    // The container format fails the same way and leaves no file either.
    LSettingsWrite("SendTo1", "SendFileFormat", "0");
    LSendFileRequest dct;
    RecordingTask task2;
    EXPECT_EQ(MakeSendFile(d, dct, task2), 2);
    EXPECT_FALSE(Exists(dct.outputPath));
}

// A deleted attachment file fails the send with 2, and the message carries the full path.
TEST_F(Builder, missing_attachment_file_is_reported) {
    auto d = MakeDictation(22050, 1, 0.5);
    const std::string path = Attach(*d, "m", "gone.txt", "x");
    ::unlink(path.c_str());
    LSendFileRequest request;
    RecordingTask task;
    EXPECT_EQ(MakeSendFile(*d, request, task), 2);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_EQ(task.messages[0], "Attachment file could not be opened: " + path);
    EXPECT_FALSE(Exists(request.outputPath));
}

// With cancelAfter set, both the plain save and the container save return 1. They raise no
// message, leave no output file, and for the container leave no temporary files in the caches
// folder.
TEST_F(Builder, cancelled_saves_give_1_and_leave_no_file) {
    auto d = MakeDictation(22050, 1, 3.0, kLRecipientNone);
    LAudioSaveRequest request;
    request.dictation = d.get();
    const std::string out = MakeTempDir() + "/cancel.wav";
    std::strcpy(request.outputPath, out.c_str());
    RecordingTask task;
    task.cancelAfter = 3;
    EXPECT_EQ(LSaveDictationInRecipientFormat(task, request), 1);
    EXPECT_TRUE(task.messages.empty());
    EXPECT_FALSE(Exists(out));

    // The container save runs with recipient 0 set.
    d->header.recipient = 0;
    LDctSaveRequest dct;
    dct.dictation = d.get();
    const std::string container = MakeTempDir() + "/cancel.dct";
    std::strcpy(dct.outputPath, container.c_str());
    RecordingTask task2;
    task2.cancelAfter = 3;
    EXPECT_EQ(LSaveDictationAsDct(task2, dct), 1);
    EXPECT_FALSE(Exists(container));
    // Temporary channel and audio files from the cancelled container are gone too.
    EXPECT_EQ(LeftoverTempFiles(), 0);
}

// A 254-character name must fit into 255 characters together with the folder and the separator,
// and keep ".pdf". When that name is taken, the next one is numbered " (2)" before the extension.
TEST(ReceivedNames, long_names_are_shortened_to_fit_and_keep_their_extension) {
    const std::string folder = MakeTempDir("received");
    char out[260];
    const std::string longName = std::string(250, 'n') + ".pdf";
    ASSERT_TRUE(LMakeReceivedFileName(folder.c_str(), longName.c_str(), 255, out));
    // The + 1 counts the "/" between folder and name.
    EXPECT_LE(folder.size() + 1 + std::strlen(out), 255u);
    EXPECT_EQ(std::string(out).substr(std::strlen(out) - 4), ".pdf");
    WriteFileBytes(folder + "/" + out, "taken");
    char second[260];
    ASSERT_TRUE(LMakeReceivedFileName(folder.c_str(), longName.c_str(), 255, second));
    EXPECT_LE(folder.size() + 1 + std::strlen(second), 255u);
    EXPECT_NE(std::string(second).find(" (2).pdf"), std::string::npos) << second;

    // Names that are empty, only dots, separators or control characters leave nothing usable and
    // all become "Attachment".
    for (const char* hostile : {"", ".", "..", "...", "/", "\\", "\x01\x02", "\x7f", "\x7f.\x7f"}) {
        ASSERT_TRUE(LMakeReceivedFileName(folder.c_str(), hostile, 255, out)) << hostile;
        EXPECT_STREQ(out, "Attachment") << hostile;
    }
    // A leading dot is dropped, so no hidden file is made.
    ASSERT_TRUE(LMakeReceivedFileName(folder.c_str(), ".bashrc", 255, out));
    EXPECT_STREQ(out, "bashrc");
    // DEL is a control character too.
    ASSERT_TRUE(LMakeReceivedFileName(folder.c_str(), "re\x7fport\x1b[2J.pdf", 255, out));
    // DEL and ESC are removed, but the printable "[2J" after ESC stays.
    EXPECT_STREQ(out, "report[2J.pdf");
}

// The first of equal names keeps it; later ones get " (1)", " (2)" and so on before the extension.
// "notes" has no duplicate and is untouched.
TEST(AttachmentNames, equal_names_are_numbered_and_the_first_keeps_its_name) {
    char names[4][260] = {"a.txt", "a.txt", "a.txt", "notes"};
    LMakeAttachmentNamesUnique(names, 4);
    EXPECT_STREQ(names[0], "a.txt");
    EXPECT_STREQ(names[1], "a (1).txt");
    EXPECT_STREQ(names[2], "a (2).txt");
    EXPECT_STREQ(names[3], "notes");

    char two[2][260] = {"notes.txt", "notes.txt"};
    LMakeAttachmentNamesUnique(two, 2);
    EXPECT_STREQ(two[1], "notes (1).txt");
}

// Each part is length / count frames starting at index times that, and the last part takes the
// remainder: 10 in 3 gives 0+3, 3+3, 6+4, and 9 in 3 gives three parts of 3. A count of 0 or 1
// covers the whole length.
TEST(SaveParts, parts_split_the_frames_and_the_last_keeps_the_remainder) {
    struct Case {
        int64_t length;
        uint32_t index, count;
        int64_t start, part;
    } cases[] = {
        {10, 0, 3, 0, 3}, {10, 1, 3, 3, 3}, {10, 2, 3, 6, 4}, {10, 0, 0, 0, 10}, {10, 0, 1, 0, 10}, {9, 2, 3, 6, 3},
    };
    for (const Case& c : cases) {
        // Started at -1, so an output that is never written cannot pass as 0.
        int64_t start = -1, part = -1;
        LDictationPartRange(c.length, c.index, c.count, &start, &part);
        EXPECT_EQ(start, c.start) << c.length << " " << c.index << "/" << c.count;
        EXPECT_EQ(part, c.part) << c.length << " " << c.index << "/" << c.count;
    }
}

// The channel writer makes a version 1 stereo container with one GSM WAV per channel. It reads
// back through the container loader as a two-channel 16000 Hz source and leaves no temporary
// files.
TEST_F(Builder, channel_writer_makes_a_stereo_container_that_reads_back) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/upload.dct";
    LDctInfo info;
    info.userId = 4711;
    info.fileNumber = 9;
    std::strcpy(info.name, "Upload");
    const std::string stereo = MakeAudio(16000, 2, 1.0);
    {
        LSoundSink sink;
        // The writer takes the rate, channel count and header info and replaces the sink; Failed()
        // shows whether it could open.
        LDctOpenChannelWriter(16000, 2, &info, path.c_str(), sink);
        ASSERT_FALSE(sink->Failed());
        WriteRaw(sink, stereo);
        RecordingTask task;
        // The cast relies on the sink holding the writer that LDctOpenChannelWriter put there;
        // Finish writes the container and returns 0 on success.
        ASSERT_EQ(static_cast<LDctChannelWriter*>(sink.Get())->Finish(task), 0)
            << (task.messages.empty() ? "" : task.messages[0]);
    }
    const DctFields f = ReadDctWithPython(path, dir);
    EXPECT_EQ(Field(f, "version"), "1");
    EXPECT_EQ(Field(f, "channels"), "2");
    EXPECT_EQ(Field(f, "name"), "Upload");
    for (const char* c : {"/channel0.wav", "/channel1.wav"}) {
        EXPECT_EQ(FfprobeStream(dir + c, "codec_name"), "gsm_ms");
        EXPECT_EQ(FfprobeStream(dir + c, "sample_rate"), "16000");
        EXPECT_EQ(FfprobeStream(dir + c, "bit_rate"), "26000");  // 3250 bytes per second
        EXPECT_NEAR(SoxSamples(dir + c), 16000, kGsmBlock);
    }

    LDctReadInfo readInfo;
    LDctReader reader;
    std::strcpy(reader.path, path.c_str());
    reader.info = &readInfo;
    RecordingTask task;
    // The file is loaded first; its channel list then feeds LDctOpenAudio.
    ASSERT_EQ(LDctLoadFile(task, reader), 0);
    LSoundSource source;
    LDctOpenAudio(task, reader.channels, source);
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->Channels(), 2);
    EXPECT_EQ(source->SampleRate(), 16000);
    EXPECT_NEAR(source->GetLength(), 16000, kGsmBlock);
    // The source is released before the count, so the caches folder is checked only once nothing
    // from the read is still in use.
    source.ResetToNull();
    EXPECT_EQ(LeftoverTempFiles(), 0);
}

}  // namespace

// A base name with nothing a file name can keep is told once, and the same
// sentence is the recorded failure.
TEST_F(Builder, base_name_that_leaves_no_file_name_is_told_and_recorded_alike) {
    // The base name "./:\\" has no character a file name can keep, so LMakeSendFile returns
    // kLFailed.
    auto d = MakeDictation(22050, 1, 0.1);
    LSendFileRequest request;
    RecordingTask task;
    std::strcpy(request.recipientKey, "SendTo1");
    std::strcpy(request.baseName, "./:\\");
    request.dictation = d.get();
    EXPECT_EQ(LMakeSendFile(task, request), kLFailed);
    ASSERT_EQ(task.messages.size(), 1u);
    // The one message quotes the base name, and the same text is what LFailureText() returns
    // afterwards.
    EXPECT_EQ(task.messages[0], "\"./:\\\" cannot be made into a file name.");
    EXPECT_EQ(task.messages[0], LFailureText());
}
