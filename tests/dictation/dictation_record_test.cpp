/*
 * Tests the dictation record file against an independent Python reader and writer, field by field
 * and in both directions. It also covers the header checks that decide what loads, the failure
 * texts kept when a load fails, and limits on attachment paths. Further tests cover saving by
 * replacement, notes handling, name-format tokens and default names, file-number allocation with
 * wrap-around, and the key-value .dat file. SetUp gives each test a fresh data folder, so settings
 * and file numbers start from a new profile.
 */
#include "dictation/dictation_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dictation/data_folders.h"
#include "dictation/dictation_files.h"
#include "dictation/dictation_name_format.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;

class DictationRecord : public ::testing::Test {
protected:
    void SetUp() override { data = UseFreshDataFolder(); }
    std::string data;
};

// Returns the first value Python reported for key, or "<missing>" when the key is absent or has no
// values, so a missing field fails the comparison with a readable message.
std::string First(const RecordFields& f, const char* key) {
    auto it = f.find(key);
    return it == f.end() || it->second.empty() ? std::string("<missing>") : it->second.front();
}

TEST_F(DictationRecord, program_written_record_reads_field_by_field_in_python) {
    // A new record takes its user id from Registration/ID and its priority from
    // Settings/DefaultPriority, as the checks below expect.
    LSettingsWrite("Registration", "ID", "4711");
    LSettingsWrite("Settings", "DefaultPriority", "70");
    LDictation d;
    ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
    ASSERT_TRUE(d.SetNotes("Line one\nzweite Zeile \xC3\xBC"));
    ASSERT_TRUE(d.AddAttachment("/tmp/letter.pdf"));
    ASSERT_TRUE(d.AddAttachment("/tmp/x y.doc"));
    std::strcpy(d.header.statusText, "Emailed");
    d.header.sentTime = 1700000000;
    // Byte 3 of the reserved block is written back as it was set, so the hex dump below shows ab
    // at byte offset 3.
    d.header.reserved[3] = 0xAB;  // kept as read
    d.cuts.AppendCopy(0, 0, kLCutToEnd);
    d.cuts.AppendCopy(7, 1000, 2000);
    ASSERT_TRUE(d.Save());

    const RecordFields f = ReadRecordWithPython(d.recordPath);
    EXPECT_EQ(First(f, "version"), "1");
    EXPECT_EQ(First(f, "magic"), std::to_string(0x0FF04020));
    EXPECT_EQ(First(f, "user_id"), "4711");
    EXPECT_EQ(First(f, "file_number"), std::to_string(d.header.fileNumber));
    EXPECT_EQ(First(f, "created"), std::to_string(d.header.created));
    EXPECT_EQ(First(f, "name"), d.header.name);
    EXPECT_EQ(First(f, "status"), "Emailed");
    EXPECT_EQ(First(f, "sent_time"), "1700000000");
    EXPECT_EQ(First(f, "recipient"), "255");
    EXPECT_EQ(First(f, "priority"), "70");
    EXPECT_EQ(First(f, "channels"), "1");
    EXPECT_EQ(First(f, "rate"), "22050");
    EXPECT_EQ(First(f, "notes"), "Line one\\nzweite Zeile \\xfc");
    // The length field is the byte count of the UTF-8 text passed to SetNotes.
    EXPECT_EQ(First(f, "notes_length"), std::to_string(std::strlen("Line one\nzweite Zeile \xC3\xBC")));
    EXPECT_EQ(First(f, "attachment_count"), "2");
    EXPECT_EQ(f.at("attachment"), (std::vector<std::string>{"/tmp/letter.pdf", "/tmp/x y.doc"}));
    EXPECT_EQ(f.at("cut"), (std::vector<std::string>{"0,0,4294967295", "7,1000,2000"}));
    EXPECT_EQ(First(f, "reserved"), "000000ab000000000000000000000000");
    // Zero trailing bytes: nothing is written after the last field.
    EXPECT_EQ(First(f, "trailing"), "0");
    // The record's name follows the record's own file number.
    EXPECT_EQ(std::string(d.recordPath),
              std::string(LGetCurrentFolder()) + "/" + std::to_string(d.header.fileNumber) + ".ddf");
}

TEST_F(DictationRecord, python_written_record_loads_with_long_path_and_partial_cut) {
    // One slash plus 257 letters is 258 bytes, longer than the 255 bytes an attachment path keeps.
    const std::string longPath = "/" + std::string(257, 'a');  // 258 bytes
    const std::string path = data + "/Current/41.ddf";
    ASSERT_TRUE(WriteRecordWithPython(path, R"({"file_number": 41, "name": "From Python", "status": "Sent",
        "priority": 90, "channels": 2, "rate": 44100, "created": 1600000000, "notes": "<Client>ACME</Client>",
        "attachments": ["/first.txt", ")" + longPath +
                                                R"(", "", "/last.txt"],
        "cuts": [[1, 0, 4294967295], [2, 5, 77]], "tail": "01020304050607"})"));

    LDictation d(path.c_str());
    ASSERT_FALSE(d.IsEmpty()) << d.Result().Text();
    EXPECT_EQ(d.header.fileNumber, 41u);
    EXPECT_STREQ(d.header.name, "From Python");
    EXPECT_STREQ(d.header.statusText, "Sent");
    EXPECT_EQ(d.header.priority, 90);
    EXPECT_EQ(d.header.channels, 2);
    EXPECT_EQ(d.header.sampleRate, 44100u);
    EXPECT_STREQ(d.notes.c_str(), "<Client>ACME</Client>");
    // The empty entry is skipped and not counted; the long path keeps 255 bytes.
    ASSERT_EQ(d.header.attachmentCount, 3);
    ASSERT_EQ(d.attachments.GetCount(), 3u);
    EXPECT_STREQ(d.attachments.GetAt(0)->path, "/first.txt");
    EXPECT_EQ(std::string(d.attachments.GetAt(1)->path), longPath.substr(0, 255));
    EXPECT_STREQ(d.attachments.GetAt(2)->path, "/last.txt");
    ASSERT_EQ(d.cuts.GetCount(), 2u);
    EXPECT_EQ(d.cuts.GetAt(0)->segmentId, 1);
    EXPECT_EQ(d.cuts.GetAt(0)->endFrame, kLCutToEnd);
    EXPECT_EQ(d.cuts.GetAt(1)->startFrame, 5u);
    EXPECT_EQ(d.cuts.GetAt(1)->endFrame, 77u);
    // The .dat path is the record path with the extension changed.
    EXPECT_STREQ(d.datPath, (data + "/Current/41.dat").c_str());
}

// A rate of 5999 is replaced by 22050 while 6000 is kept, so 6000 is the lowest rate accepted.
// Version 0 loads but version 2 does not, and a wrong magic never loads.
TEST_F(DictationRecord, header_checks_decide_what_loads) {
    struct Case {
        const char* json;
        bool loads;
        uint32_t rate;
    } cases[] = {
        {R"({"file_number": 5, "rate": 5999})", true, 22050}, {R"({"file_number": 5, "rate": 6000})", true, 6000},
        {R"({"file_number": 5, "version": 0})", true, 22050}, {R"({"file_number": 5, "version": 2})", false, 22050},
        {R"({"file_number": 5, "magic": 1})", false, 22050},
    };
    for (const Case& c : cases) {
        const std::string path = data + "/Current/5.ddf";
        ASSERT_TRUE(WriteRecordWithPython(path, c.json));
        LDictation d(path.c_str());
        // A case counts as loaded when the dictation is not empty or its header magic came through
        // as kLDictationMagic.
        EXPECT_EQ(!d.IsEmpty() || d.header.magic == kLDictationMagic, c.loads) << c.json;
        EXPECT_EQ(d.header.sampleRate, c.rate) << c.json;
    }
    // A file shorter than a header.
    const std::string shortPath = data + "/Current/6.ddf";
    WriteFileBytes(shortPath, std::string(223, '\0'));
    LDictation d(shortPath.c_str());
    EXPECT_TRUE(d.IsEmpty());
    // Save refuses an empty dictation, so the short file keeps its 223 bytes.
    EXPECT_FALSE(d.Save());  // an empty dictation is never written
    EXPECT_EQ(ReadFileBytes(shortPath).size(), 223u);
    // A path too long for the record's buffers is never cut into another name.
    LDictation tooLong(("/" + std::string(300, 'p') + ".ddf").c_str());
    EXPECT_TRUE(tooLong.IsEmpty());
    EXPECT_STREQ(tooLong.recordPath, "");
    EXPECT_NE(std::string(tooLong.Result().Text()).find("too long"), std::string::npos);
}

TEST_F(DictationRecord, record_that_does_not_load_keeps_why) {
    const std::string missing = data + "/Current/7.ddf";
    const std::string folder = data + "/Current/8.ddf";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string empty = data + "/Current/9.ddf";
    WriteFileBytes(empty, "");
    // Each failure keeps a text: open errors carry the system error text, and an empty file gets
    // the not-a-record message.
    const struct {
        std::string path, why;
    } cases[] = {
        {missing, "Cannot open " + missing + ": No such file or directory"},
        {folder, "Cannot open " + folder + ": Is a directory"},
        {empty, empty + " is not a dictation record (short, unknown version or no magic number)"},
    };
    for (const auto& c : cases) {
        LDictation d(c.path.c_str());
        EXPECT_TRUE(d.IsEmpty()) << c.path;
        EXPECT_TRUE(d.Result().Failed()) << c.path;
        EXPECT_EQ(std::string(d.Result().Text()), c.why);
        EXPECT_EQ(std::string(LFailureText()), c.why);  // recorded as the thread's failure too
    }
    // A load that works forgets an earlier failure.
    LDictation fresh;
    ASSERT_FALSE(fresh.IsEmpty());
    LDictation d(missing.c_str());
    // LoadFromFile on a good record clears the earlier open failure from Result.
    d.LoadFromFile(fresh.recordPath);
    EXPECT_FALSE(d.IsEmpty());
    EXPECT_FALSE(d.Result().Failed());
}

TEST_F(DictationRecord, attachment_path_longer_than_its_field_is_refused) {
    LDictation d;
    ASSERT_FALSE(d.IsEmpty());
    // One slash plus 254 letters is exactly 255 bytes and fits; one more byte is refused with a
    // "too long" text.
    const std::string fits = "/" + std::string(254, 'f');
    const std::string tooLong = "/" + std::string(255, 'g');
    EXPECT_TRUE(d.AddAttachment(fits.c_str()));
    EXPECT_FALSE(d.AddAttachment(tooLong.c_str()));
    EXPECT_NE(std::string(d.Result().Text()).find("too long"), std::string::npos) << d.Result().Text();
    EXPECT_EQ(d.header.attachmentCount, 1);
    // Re-reading the file shows that only the path that fit was saved.
    LDictation back(d.recordPath);
    ASSERT_EQ(back.attachments.GetCount(), 1u);
    EXPECT_EQ(std::string(back.attachments.Head()->path), fits);

    EXPECT_TRUE(back.RemoveAttachment(fits.c_str()));
    // Removing the same path a second time finds nothing and returns false; the saved count drops
    // to 0.
    EXPECT_FALSE(back.RemoveAttachment(fits.c_str()));
    EXPECT_EQ(LDictation(d.recordPath).header.attachmentCount, 0);
}

TEST_F(DictationRecord, attachment_data_goes_to_the_program_data_folder) {
    LDictation d;
    char path[260];
    // AddAttachmentData writes the 8 bytes under the given name in the Current app-data subfolder,
    // returns that path in the buffer, and adds it as the record's attachment.
    ASSERT_TRUE(d.AddAttachmentData("scan.pdf", "%PDF-1.4", 8, path));
    char expected[260];
    LMakeAppDataSubfolder("Current", expected);
    EXPECT_EQ(std::string(path), std::string(expected) + "/scan.pdf");
    EXPECT_EQ(ReadFileBytes(path), "%PDF-1.4");
    EXPECT_EQ(LDictation(d.recordPath).attachments.Head()
                  ? std::string(LDictation(d.recordPath).attachments.Head()->path)
                  : "",
              path);
}

// Save puts a new file in place of the record, so the inode changes. A reader that opened the old
// file keeps getting the old bytes whole.
TEST_F(DictationRecord, save_replaces_the_record_in_one_step) {
    LDictation d;
    struct stat before = {};
    ASSERT_EQ(stat(d.recordPath, &before), 0);
    const std::string oldBytes = ReadFileBytes(d.recordPath);
    // A reader that opened the old record keeps reading it whole.
    FILE* reader = fopen(d.recordPath, "rb");
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(d.SetNotes(std::string(100000, 'n').c_str()));
    struct stat after = {};
    ASSERT_EQ(stat(d.recordPath, &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    // The new size is the 224-byte header plus the 100000 note bytes.
    EXPECT_EQ(after.st_size, static_cast<off_t>(224 + 100000));
    std::string seen(oldBytes.size() + 10, '\0');
    seen.resize(fread(seen.data(), 1, seen.size(), reader));
    fclose(reader);
    EXPECT_EQ(seen, oldBytes);
    // No temporary file is left in the folder.
    const ToolResult ls = RunTool({"ls", "-A", LGetCurrentFolder()});
    // The folder listing is searched for the ".vdtmp" marker, so no such file may remain after the
    // save.
    EXPECT_EQ(ls.out.find(".vdtmp"), std::string::npos) << ls.out;
}

// Tab, CR and LF each become one space, so "a\tb\r\nc" gives "a b  c", with two spaces for CR LF.
// UTF-8 bytes are left as they are.
TEST_F(DictationRecord, notes_one_line_blanks_control_characters) {
    LDictation d;
    d.SetNotes("a\tb\r\nc \xC3\xA9");
    char line[260];
    d.GetNotesOneLine(line);
    EXPECT_STREQ(line, "a b  c \xC3\xA9");
    d.SetNotes(std::string(400, 'x').c_str());
    d.GetNotesOneLine(line);
    // 400 characters are cut to 259, leaving room for the terminator in a 260-byte buffer.
    EXPECT_EQ(std::strlen(line), 259u);
}

TEST_F(DictationRecord, template_notes_fill_a_new_record_when_asked) {
    // The template is UTF-16 little-endian with an FF FE byte-order mark and reads as "Hi". It
    // fills a new record's notes only when DefaultNote is 1, and it is saved to the file.
    WriteFileBytes(data + "/TemplateNotes.txt", std::string("\xFF\xFE"
                                                            "H\0i\0",
                                                            6));  // UTF-16 with a mark
    LSettingsWrite("Settings", "DefaultNote", "0");
    EXPECT_STREQ(LDictation().notes.c_str(), "");
    LSettingsWrite("Settings", "DefaultNote", "1");
    LDictation d;
    EXPECT_STREQ(d.notes.c_str(), "Hi");
    EXPECT_STREQ(LDictation(d.recordPath).notes.c_str(), "Hi");
    LSettingsDelete("Settings", "DefaultNote");
}

// ---- Names -------------------------------------------------------------------

std::string DateOf(uint32_t time, const char* format) {
    // Formats the time with the system date tool in the local time zone, which is what the name
    // expansion is compared against.
    const ToolResult r = RunTool({"date", "-d", "@" + std::to_string(time), format});
    return r.out.substr(0, r.out.find('\n'));
}

// Priority words follow bands: 34 is Low, 35 through 80 are Normal, and 81 is High. A tag such as
// %Client% takes the matching <Client> element from the notes, a tag with no match gives
// "[unknown]", and a % that starts no token is kept as typed.
TEST_F(DictationRecord, name_format_tokens_expand) {
    LSettingsWrite("Registration", "ID", "12");
    LSettingsWrite("Registration", "Name", "Dr. Ada");
    LSettingsWrite("UserInfo", "Company", "Clinic");
    LDictation d;
    d.header.created = 1712345678;
    d.header.fileNumber = 321;
    std::strcpy(d.header.name, "Letter");
    d.SetNotes("<Client>ACME Ltd</Client><Case>77</Case>");
    struct Case {
        uint8_t priority;
        const char* format;
        std::string expected;
    } cases[] = {
        {50, "%YYYY%-%MM%-%DD% %HH%-%MIN%-%SS%", DateOf(1712345678, "+%Y-%m-%d %H-%M-%S")},
        {10, "%userid%/%username%/%usercompany%", "12/Dr. Ada/Clinic"},
        {34, "%filenumber% %filename% %filepriority% %fileprioritypercent%%%", "321 Letter Low 34"},
        {35, "%filepriority%", "Normal"},
        {80, "%filepriority%", "Normal"},
        {81, "%filepriority%", "High"},
        {50, "%Client% #%Case% %Nothing%", "ACME Ltd #77 [unknown]"},
        {50, "100% sure", "100% sure"},
    };
    for (const Case& c : cases) {
        d.header.priority = c.priority;
        char out[260];
        LDictationExpandNameFormat(out, sizeof out, c.format, d);
        EXPECT_EQ(std::string(out), c.expected) << c.format;
    }
    char small[8];
    LDictationExpandNameFormat(small, sizeof small, "%filename%-%filename%", d);
    // An 8-byte buffer holds 7 characters, so expansion stops at "Letter-" and the second name is
    // dropped.
    EXPECT_STREQ(small, "Letter-");
    LSettingsDelete("Registration", "Name");
    char out[260];
    LDictationExpandNameFormat(out, sizeof out, "%username%", d);
    // With no registered name, "Unregistered User" stands in its place.
    EXPECT_STREQ(out, "Unregistered User");

    LGetSenderCompany(out);
    EXPECT_STREQ(out, "Clinic");
    LSettingsDelete("UserInfo", "Company");
    LSettingsWrite("Registration", "Location", "Harbour Street");
    // With no company set, the sender company falls back to Registration/Location.
    LGetSenderCompany(out);
    EXPECT_STREQ(out, "Harbour Street");
}

TEST_F(DictationRecord, default_names_of_new_records) {
    // A format of only spaces gives "Untitled". The format is trimmed, so " %Unknown% " gives
    // "[unknown]" without spaces, and 120 characters are cut to 95.
    LSettingsWrite("Settings", "DictationNameFormat", "   ");
    EXPECT_STREQ(LDictation().header.name, "Untitled");
    LSettingsWrite("Settings", "DictationNameFormat", " %Unknown% ");
    EXPECT_STREQ(LDictation().header.name, "[unknown]");
    LSettingsWrite("Settings", "DictationNameFormat", std::string(120, 'n').c_str());
    EXPECT_EQ(std::string(LDictation().header.name), std::string(95, 'n'));
    LSettingsDelete("Settings", "DictationNameFormat");
    LDictation d;
    // With no format set, the default name is the creation time as date and time.
    EXPECT_EQ(std::string(d.header.name), DateOf(d.header.created, "+%Y-%m-%d %H-%M-%S"));
}

// ---- File numbers ---------------------------------------------------------------

TEST_F(DictationRecord, first_dictation_of_a_fresh_profile_gets_number_two) {
    // In a fresh profile the first number handed out is 2. It is stored in Settings/FileNumber,
    // and the next dictation gets 3.
    LDictation d;
    EXPECT_EQ(d.header.fileNumber, 2u);
    char stored[260];
    LSettingsRead("Settings", "FileNumber", "", stored);
    EXPECT_STREQ(stored, "2");
    EXPECT_EQ(LDictation().header.fileNumber, 3u);
}

TEST_F(DictationRecord, file_numbers_wrap_and_skip_numbers_in_use) {
    LSettingsWrite("Settings", "FileNumber", "999997");
    // From a stored 999997 the next number is 999998, and the one after that wraps to 1.
    EXPECT_EQ(LDictationNextFileNumber(), 999998u);
    EXPECT_EQ(LDictationNextFileNumber(), 1u);
    // Used: titles of records in Current and Send, and the numbers inside them.
    WriteFileBytes(data + "/Current/2.ddf", "not a record");
    ASSERT_TRUE(WriteRecordWithPython(data + "/Send/3.ddf", R"({"file_number": 4})"));
    // From 1, the candidates 2 (a title), 3 (a title) and 4 (the number stored in 3.ddf) are all
    // in use, so 5 is given.
    EXPECT_EQ(LDictationNextFileNumber(), 5u);
    LSettingsWrite("Settings", "FileNumber", "999998");
    // From 999998 the wrap lands on 1, which nothing uses.
    EXPECT_EQ(LDictationNextFileNumber(), 1u);
}

TEST_F(DictationRecord, split_segments_and_recording_id_live_in_the_key_value_file) {
    LDictation d;
    // WriteSplitSegments appends an entry each time, so two calls give a count of 2 with 17 first
    // and 4 second.
    ASSERT_TRUE(d.WriteSplitSegments(17));
    ASSERT_TRUE(d.WriteSplitSegments(4));
    ASSERT_TRUE(d.SetRecordingId("rec-99"));
    LVector<uint32_t> parts;
    LDictation(d.recordPath).ReadSplitSegments(parts);
    ASSERT_EQ(parts.GetCount(), 2u);
    EXPECT_EQ(parts[0], 17u);
    EXPECT_EQ(parts[1], 4u);
    // The .dat file is read as an INI file by Python's configparser; optionxform=str keeps key
    // case, so the exact key names are checked.
    const ToolResult r = RunTool({SystemPython(), "-c",
                                  "import configparser,sys\n"
                                  "c=configparser.ConfigParser(); c.optionxform=str; c.read(sys.argv[1])\n"
                                  "print(c['Dictation']['SplitSegmentscount'], c['Dictation']['SplitSegments1FileID'],"
                                  " c['Delegate']['RecordingID'])",
                                  d.datPath});
    EXPECT_EQ(r.out, "2 4 rec-99\n") << r.err;
}

}  // namespace
