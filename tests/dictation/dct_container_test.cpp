// The ".dct" container: what the writer produces is read by an independent
// Python reader (and openssl for the cipher), what an independent writer
// produces is read back, and hostile files fail with the container's
// messages.
#include "dictation/dct_container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/result.h"
#include "tests/dictation/dct_test_support.h"
#include "tests/support/byte_builders.h"

namespace {

using namespace vd::test;

// The read-back checks expect index 0 as senderName, 2 as company, 5 as fax and 9 as address4.
const char* kSenders[10] = {"Ann Smith", "ann@example.org", "Smith & Co", "555-1", "555-2",
                            "555-3",     "1 High St",       "Town",       "Shire", "UK"};

// Fills every field the read-back checks compare. The notes use an LF line end, which the file is
// expected to store as CRLF.
void FillInfo(LDctInfo& info) {
    info.userId = 4711;
    info.fileNumber = 12;
    info.created = 1700000000;
    std::strcpy(info.name, "Letter to the bank");
    for (int i = 0; i < 10; ++i)
        std::strcpy(info.SenderText(i), kSenders[i]);
    info.priority = 80;
    info.notes.Assign("first\nsecond");
}

// The blob owns a copy of the bytes, and ownership passes to the list. A failed ASSERT returns
// only from this helper.
void AddBlob(LDctBlobList& list, const std::string& bytes) {
    auto blob = std::make_unique<LDctBlob>();
    ASSERT_TRUE(blob->bytes.Allocate(bytes.size()));
    std::memcpy(blob->bytes.data.get(), bytes.data(), bytes.size());
    list.Append(std::move(blob));
}

// Add returns the attachment already placed in info's list, and the bytes are copied into it.
void AddAttachment(LDctInfo& info, const char* name, const std::string& bytes) {
    LDctAttachment* a = info.attachments.Add(name);
    ASSERT_TRUE(a->bytes.Allocate(bytes.size()));
    std::memcpy(a->bytes.data.get(), bytes.data(), bytes.size());
}

std::string BlobText(const LDctBytes& b) {
    return std::string(reinterpret_cast<const char*>(b.data.get()), b.size);
}

// Each channel holds "channel N audio bytes", so any channel can be recognised when read back. The
// tests expect LDctSaveFile to return 0 on success and 2 on failure.
int Save(const std::string& path, LDctInfo& info, int channels, const std::string& key, RecordingTask& task) {
    LDctWriter writer;
    std::strcpy(writer.path, path.c_str());
    std::strcpy(writer.key, key.c_str());
    writer.info = &info;
    for (int c = 0; c < channels; ++c)
        AddBlob(writer.channels, "channel " + std::to_string(c) + " audio bytes");
    return LDctSaveFile(task, writer);
}

// Holds reader, info and task together so they outlive the load and can be inspected; status stays
// -1 until Load runs.
struct Loaded {
    int status = -1;
    LDctReadInfo info;
    LDctReader reader;
    RecordingTask task;
};

void Load(const std::string& path, const std::string& key, Loaded& out) {
    std::strcpy(out.reader.path, path.c_str());
    std::strcpy(out.reader.key, key.c_str());
    // reader.info points at out.info, so the Loaded object must stay where it is while the reader
    // uses it.
    out.reader.info = &out.info;
    out.status = LDctLoadFile(out.task, out.reader);
}

bool Exists(const std::string& path) {
    struct stat st = {};
    return stat(path.c_str(), &st) == 0;
}

TEST(DctContainer, plain_mono_container_is_version_0_with_audio_to_the_end) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/a.dct";
    LDctInfo info;
    FillInfo(info);
    RecordingTask task;
    // An empty key gives an unenciphered file.
    ASSERT_EQ(Save(path, info, 1, "", task), 0);
    EXPECT_EQ(task.status[0], "Saving DCT File: a.dct");

    // The independent reader also writes each channel to dir as channelN.wav.
    const DctFields f = ReadDctWithPython(path, dir);
    EXPECT_EQ(Field(f, "version"), "0");
    EXPECT_EQ(Field(f, "flags"), "0");
    // The stored length must equal the file's actual size.
    EXPECT_EQ(Field(f, "length"), Field(f, "size"));
    EXPECT_EQ(Field(f, "userid"), "4711");
    EXPECT_EQ(Field(f, "filenumber"), "12");
    EXPECT_EQ(Field(f, "created"), "1700000000");
    EXPECT_EQ(Field(f, "name"), "Letter to the bank");
    EXPECT_EQ(Field(f, "company"), "Smith & Co");
    EXPECT_EQ(Field(f, "address4"), "UK");
    EXPECT_EQ(Field(f, "priority"), "80");
    // The LF in memory is stored as CRLF in the file.
    EXPECT_EQ(FromHex(Field(f, "notes")), "first\r\nsecond");
    EXPECT_EQ(Field(f, "channels"), "1");
    EXPECT_EQ(ReadFileBytes(dir + "/channel0.wav"), "channel 0 audio bytes");
}

TEST(DctContainer, version_and_flags_follow_the_content) {
    struct Case {
        int channels;
        bool key;
        bool attachment;
        const char* version;
        const char* flags;
    } cases[] = {
        {1, false, false, "0", "0"}, {2, false, false, "1", "0"}, {1, true, false, "2", "2"},
        {1, false, true, "3", "4"},  {3, true, true, "3", "6"},
    };
    for (const Case& c : cases) {
        const std::string dir = MakeTempDir();
        const std::string path = dir + "/v.dct";
        LDctInfo info;
        FillInfo(info);
        if (c.attachment) AddAttachment(info, "scan.pdf", "%PDF-1.4");
        RecordingTask task;
        ASSERT_EQ(Save(path, info, c.channels, c.key ? "0123456789abcdef" : "", task), 0);
        const DctFields f = ReadDctWithPython(path, dir, c.key ? "0123456789abcdef" : "");
        EXPECT_EQ(Field(f, "version"), c.version) << c.channels << c.key << c.attachment;
        EXPECT_EQ(Field(f, "flags"), c.flags) << c.channels << c.key << c.attachment;
        EXPECT_EQ(Field(f, "channels"), std::to_string(c.channels));
        EXPECT_EQ(Field(f, "length"), Field(f, "size"));
        // The last channel's bytes are checked, so every channel must have been written in order.
        EXPECT_EQ(ReadFileBytes(dir + "/channel" + std::to_string(c.channels - 1) + ".wav"),
                  "channel " + std::to_string(c.channels - 1) + " audio bytes");
    }
}

TEST(DctContainer, enciphered_notes_decipher_with_openssl_blowfish) {
    VD_REQUIRE_TOOLS("openssl");
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/k.dct";
    const std::string key = "0123456789abcdef";
    LDctInfo info;
    FillInfo(info);
    info.notes.Assign("abcde");  // 5 bytes: stored as length 5 and one 8-byte block
    RecordingTask task;
    ASSERT_EQ(Save(path, info, 1, key, task), 0);

    const DctFields f = ReadDctWithPython(path, dir, key);
    // The key check is recomputed here independently as the byte sum of the key modulo 256.
    unsigned sum = 0;
    for (unsigned char c : key)
        sum += c;
    EXPECT_EQ(Field(f, "keycheck"), std::to_string(sum % 256));
    EXPECT_EQ(Field(f, "noteslength"), "5");
    EXPECT_EQ(FromHex(Field(f, "notes")), "abcde");

    // The notes block sits after the header, key check, time, the eleven
    // short strings and the priority.
    const std::string file = ReadFileBytes(path);
    // 18 bytes is the bare header (the cancel request is exactly that size), then 1 key-check byte
    // and 4 time bytes. Then come eleven short strings, each a length byte followed by that many
    // bytes, and 1 priority byte.
    size_t at = 18 + 1 + 4;
    for (int i = 0; i < 11; ++i)
        at += 1 + static_cast<unsigned char>(file[at]);
    at += 1;
    // The notes length is 5, stored little-endian in four bytes.
    ASSERT_EQ(file.substr(at, 4), std::string("\x05\0\0\0", 4));
    std::string block = file.substr(at + 4, 8);
    // Our halves are little-endian; openssl's Blowfish reads big-endian ones.
    for (size_t i = 0; i < 8; i += 4)
        std::swap(block[i], block[i + 3]), std::swap(block[i + 1], block[i + 2]);
    // ECB with -nopad deciphers the single block with no IV or padding; the legacy provider
    // supplies Blowfish, and the default provider is kept alongside it.
    const ToolResult r = RunTool(
        {"openssl", "enc", "-d", "-bf-ecb", "-provider", "legacy", "-provider", "default", "-K", Hex(key), "-nopad"},
        block);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string plain = r.out;
    // The halves are swapped back to the file's byte order before comparing.
    for (size_t i = 0; i + 4 <= plain.size(); i += 4)
        std::swap(plain[i], plain[i + 3]), std::swap(plain[i + 1], plain[i + 2]);
    // Only the first 5 of the 8 bytes are the notes; the rest of the block is not checked.
    EXPECT_EQ(plain.substr(0, 5), "abcde");
}

TEST(DctContainer, notes_line_ends_become_crlf_in_the_file_and_lf_in_memory) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/n.dct";
    LDctInfo info;
    FillInfo(info);
    // Each of \r, \n, \r\n and \n\r counts as one line end: "four\n\rfive" becomes "four\r\nfive"
    // in the file.
    info.notes.Assign("one\rtwo\nthree\r\nfour\n\rfive");
    RecordingTask task;
    ASSERT_EQ(Save(path, info, 1, "", task), 0);
    const DctFields f = ReadDctWithPython(path, dir);
    EXPECT_EQ(FromHex(Field(f, "notes")), "one\r\ntwo\r\nthree\r\nfour\r\nfive");
    Loaded loaded;
    Load(path, "", loaded);
    ASSERT_EQ(loaded.status, 0);
    EXPECT_EQ(std::string(loaded.info.notes.c_str()), "one\ntwo\nthree\nfour\nfive");
}

TEST(DctContainer, enciphered_container_round_trips_with_true_block_lengths) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/r.dct";
    LDctInfo info;
    FillInfo(info);
    // 13 bytes is not a multiple of 8, and the empty attachment has 0 bytes. Both must come back
    // at their true length, not padded to the cipher block.
    AddAttachment(info, "odd.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d", 13));
    AddAttachment(info, "empty.txt", "");
    RecordingTask task;
    ASSERT_EQ(Save(path, info, 2, "typist key", task), 0);

    Loaded loaded;
    Load(path, "typist key", loaded);
    ASSERT_EQ(loaded.status, 0) << (loaded.task.messages.empty() ? "" : loaded.task.messages[0]);
    EXPECT_EQ(loaded.info.keyState, kLDctKeyAccepted);
    EXPECT_EQ(loaded.info.version, 3);
    EXPECT_STREQ(loaded.info.name, "Letter to the bank");
    EXPECT_STREQ(loaded.info.fax, "555-3");
    EXPECT_EQ(loaded.info.priority, 80);
    EXPECT_EQ(std::string(loaded.info.notes.c_str()), "first\nsecond");
    ASSERT_EQ(loaded.info.attachments.GetCount(), 2u);
    EXPECT_STREQ(loaded.info.attachments.Head()->name, "odd.bin");
    EXPECT_EQ(BlobText(loaded.info.attachments.Head()->bytes),
              std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d", 13));
    // The empty attachment stays at size 0.
    EXPECT_EQ(loaded.info.attachments.GetAt(1)->bytes.size, 0u);
    ASSERT_EQ(loaded.reader.channels.GetCount(), 2u);
    EXPECT_EQ(BlobText(loaded.reader.channels.GetAt(1)->bytes), "channel 1 audio bytes");
    EXPECT_EQ(loaded.task.status[0], "Loading DCT File: r.dct");
}

TEST(DctContainer, wrong_key_reports_and_missing_key_reads_the_plain_part) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/w.dct";
    LDctInfo info;
    FillInfo(info);
    RecordingTask task;
    ASSERT_EQ(Save(path, info, 1, "right key", task), 0);

    Loaded wrong;
    Load(path, "wrong key", wrong);
    // A wrong key gives status 2, one message and no audio.
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.info.keyState, kLDctKeyRejected);
    ASSERT_EQ(wrong.task.messages.size(), 1u);
    EXPECT_EQ(wrong.task.messages[0], "Decryption key is incorrect");
    EXPECT_TRUE(wrong.reader.channels.IsEmpty());

    Loaded none;
    Load(path, "", none);
    // Without a key the plain fields still load with status 0, while the notes and channels stay
    // empty.
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.info.keyState, kLDctKeyMissing);
    EXPECT_STREQ(none.info.name, "Letter to the bank");
    EXPECT_STREQ(none.info.senderName, "Ann Smith");
    EXPECT_EQ(none.info.priority, 80);
    EXPECT_EQ(none.info.userId, 4711u);
    EXPECT_TRUE(none.info.notes.IsEmpty());
    EXPECT_TRUE(none.reader.channels.IsEmpty());
}

// A cancel request is the bare 18-byte header with flags 1.
TEST(DctContainer, cancel_request_is_exactly_18_bytes) {
    const std::string dir = MakeTempDir();
    LDctCancelRequest request;
    std::strcpy(request.path, (dir + "/dcan4711-12.dct").c_str());
    request.userId = 4711;
    request.fileNumber = 12;
    RecordingTask task;
    ASSERT_EQ(LDctSaveCancelRequest(task, request), 0);
    EXPECT_EQ(ReadFileBytes(request.path).size(), 18u);
    const DctFields f = ReadDctWithPython(request.path, dir);
    EXPECT_EQ(Field(f, "version"), "0");
    EXPECT_EQ(Field(f, "length"), "18");
    EXPECT_EQ(Field(f, "flags"), "1");
    EXPECT_EQ(Field(f, "userid"), "4711");
    EXPECT_EQ(Field(f, "filenumber"), "12");

    Loaded loaded;
    Load(request.path, "", loaded);
    EXPECT_EQ(loaded.status, 0);
    // Loading a request gives requestOnly and its file number without any audio.
    EXPECT_EQ(loaded.info.requestOnly, 1);
    EXPECT_EQ(loaded.info.fileNumber, 12u);
}

TEST(DctContainer, version_2_attachment_names_are_formed_from_their_suffix) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/v2.dct";
    // The JSON describes the file for the independent writer; each hex string is written as bytes.
    BuildDctWithPython(path, R"({"version": 2, "flags": 6, "key": "key one", "name": "Old", "notes": "n",
        "attachments": [[".pdf", "414243"], [".pdf", "44"]], "channels": ["52494646"]})");
    Loaded loaded;
    Load(path, "key one", loaded);
    ASSERT_EQ(loaded.status, 0) << (loaded.task.messages.empty() ? "" : loaded.task.messages[0]);
    ASSERT_EQ(loaded.info.attachments.GetCount(), 2u);
    // Version 2 stores only a suffix, and the test expects names of the form "Attachment" + index
    // + suffix.
    EXPECT_STREQ(loaded.info.attachments.GetAt(0)->name, "Attachment0.pdf");
    EXPECT_STREQ(loaded.info.attachments.GetAt(1)->name, "Attachment1.pdf");
    EXPECT_EQ(BlobText(loaded.info.attachments.GetAt(0)->bytes), "ABC");
    EXPECT_EQ(BlobText(loaded.reader.channels.Head()->bytes), "RIFF");
}

TEST(DctContainer, enciphered_flag_below_version_2_reads_as_plain) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/v1.dct";
    BuildDctWithPython(path, R"({"version": 1, "flags": 2, "name": "Plain", "notes": "hello",
        "channels": ["52494646", "52494647"]})");
    Loaded loaded;
    Load(path, "some key", loaded);
    ASSERT_EQ(loaded.status, 0);
    // With version 1 the flag 2 is ignored, so the key given is not used and keyState says not
    // enciphered.
    EXPECT_EQ(loaded.info.keyState, kLDctKeyNotEnciphered);
    EXPECT_EQ(std::string(loaded.info.notes.c_str()), "hello");
    EXPECT_EQ(loaded.reader.channels.GetCount(), 2u);
}

// Hostile files: each gives its message and status 2, and nothing crashes.
TEST(DctContainer, hostile_containers_fail_with_their_messages) {
    struct Case {
        const char* what;
        const char* json;
        int cut;  // bytes cut from the end (the stored length follows the cut)
        const char* message;
    } cases[] = {
        {"length off by one", R"({"version": 1, "flags": 0, "channels": ["00"], "length": 1})", 0,
         "Invalid file length"},
        {"version 4", R"({"version": 4, "flags": 0, "channels": ["00"]})", 0, "Unsupported DCT file format version"},
        {"no channels", R"({"version": 1, "flags": 0, "channels": []})", 0, "File contains no audio channels"},
        {"33 channels", R"({"version": 1, "flags": 0, "channels": ["00"], "channelcount": 33})", 0,
         "File contains too many audio channels"},
        {"truncated channel", R"({"version": 1, "flags": 0, "channels": ["0001020304050607"]})", 3, "File read failed"},
        {"truncated attachment", R"({"version": 3, "flags": 4, "attachments": [["a", "00112233"]],
            "channels": ["00"]})",
         9, "File read failed"},
        {"truncated enciphered notes", R"({"version": 2, "flags": 2, "key": "kkkk", "notes": "abcdefghij",
            "channels": []})",
         12, "File read failed"},
        {"truncated header", R"({"version": 1, "flags": 0, "channels": ["00"]})", 16, "File read failed"},
        {"version 0 without audio", R"({"version": 0, "flags": 0, "channels": []})", 0,
         "File contains no audio channels"},
    };
    for (const Case& c : cases) {
        const std::string dir = MakeTempDir();
        const std::string path = dir + "/h.dct";
        BuildDctWithPython(path, c.json);
        if (c.cut > 0) {
            std::string bytes = ReadFileBytes(path);
            bytes.resize(bytes.size() - static_cast<size_t>(c.cut));
            // After the cut, the 32-bit length at offset 2 is rewritten to the new size, so the
            // failure comes from the missing bytes rather than the length check. Files shorter
            // than 6 bytes have no whole length field left to rewrite.
            if (bytes.size() >= 6) PutLe32(bytes, 2, static_cast<uint32_t>(bytes.size()));
            WriteFileBytes(path, bytes);
        }
        Loaded loaded;
        // "kkkk" matches the key of the enciphered case and is simply unused by the plain ones.
        Load(path, "kkkk", loaded);
        EXPECT_EQ(loaded.status, 2) << c.what;
        ASSERT_EQ(loaded.task.messages.size(), 1u) << c.what;
        EXPECT_EQ(loaded.task.messages[0], c.message) << c.what;
        // A failed load must not leave any channel in the reader.
        EXPECT_TRUE(loaded.reader.channels.IsEmpty()) << c.what;
    }
}

TEST(DctContainer, huge_stored_lengths_fail_without_allocating_them) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/big.dct";
    BuildDctWithPython(path, R"({"version": 1, "flags": 0, "channels": ["00"]})");
    std::string bytes = ReadFileBytes(path);
    // The channel length field: the last 5 bytes are length (4) and data (1).
    const size_t at = bytes.size() - 5;
    // A stored channel length of 0xFFFFFFFF, about 4 GiB, against one byte of data must fail with
    // the read message.
    bytes[at] = bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = '\xFF';
    WriteFileBytes(path, bytes);
    Loaded loaded;
    Load(path, "", loaded);
    EXPECT_EQ(loaded.status, 2);
    ASSERT_FALSE(loaded.task.messages.empty());
    EXPECT_EQ(loaded.task.messages[0], "File read failed");
}

TEST(DctContainer, missing_file_and_folder_are_not_opened) {
    Loaded loaded;
    Load(MakeTempDir() + "/none.dct", "", loaded);
    EXPECT_EQ(loaded.status, 2);
    ASSERT_EQ(loaded.task.messages.size(), 1u);
    EXPECT_EQ(loaded.task.messages[0], "File could not be opened");

    Loaded folder;
    // A folder passed as the path fails the same way as a missing file.
    Load(MakeTempDir(), "", folder);
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.task.messages.at(0), "File could not be opened");
}

TEST(DctContainer, unreadable_containers_name_the_file_and_the_reason) {
    const std::string dir = MakeTempDir();
    const std::string good = dir + "/good.dct";
    BuildDctWithPython(good, R"({"version": 1, "flags": 0, "channels": ["0001020304050607"]})");
    const std::string bytes = ReadFileBytes(good);
    struct Case {
        const char* name;
        const char* message;  // what the user is told, as before
        const char* reason;   // what the failure record adds
        bool rootReadsIt;
        std::string contents;  // empty: no file
        mode_t mode;
    } cases[] = {
        {"missing.dct", "File could not be opened", "No such file or directory", false, "", 0600},
        {"unreadable.dct", "File could not be opened", "Permission denied", true, bytes, 0200},
        {"truncated.dct", "Invalid file length", "the header says", false, bytes.substr(0, bytes.size() - 4), 0600},
        {"three_bytes.dct", "File read failed", "the file ends at byte 3", false, bytes.substr(0, 3), 0600},
        {"garbage.dct", "Unsupported DCT file format version", "version 16705", false, std::string(40, 'A'), 0600},
    };
    for (const Case& c : cases) {
        if (c.rootReadsIt && geteuid() == 0) continue;  // root reads the file regardless of its mode
        const std::string path = dir + "/" + c.name;
        // The missing case has empty contents, so no file is written for it.
        if (!c.contents.empty()) {
            ASSERT_TRUE(WriteFileBytes(path, c.contents));
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        }
        // Clearing first means LFailureText holds only this case's record, which must contain the
        // quoted path and the reason.
        LClearFailure();
        Loaded loaded;
        Load(path, "", loaded);
        EXPECT_EQ(loaded.status, kLFailed) << c.name;
        ASSERT_EQ(loaded.task.messages.size(), 1u) << c.name;
        EXPECT_EQ(loaded.task.messages[0], c.message) << c.name;
        const std::string failure = LFailureText();
        EXPECT_NE(failure.find("\"" + path + "\""), std::string::npos) << c.name << ": " << failure;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << c.name << ": " << failure;
    }
}

TEST(DctContainer, failed_saves_leave_no_file_and_keep_an_old_one) {
    const std::string dir = MakeTempDir();
    LDctInfo info;
    FillInfo(info);
    {
        RecordingTask task;
        // 33 channels are rejected before the file is created.
        EXPECT_EQ(Save(dir + "/33.dct", info, 33, "", task), 2);
        EXPECT_EQ(task.messages.at(0), "File contains too many audio channels");
        EXPECT_FALSE(Exists(dir + "/33.dct"));
    }
    {
        RecordingTask task;
        EXPECT_EQ(Save(dir + "/0.dct", info, 0, "", task), 2);
        EXPECT_EQ(task.messages.at(0), "File contains no audio channels");
        EXPECT_FALSE(Exists(dir + "/0.dct"));
    }
    {
        RecordingTask task;
        EXPECT_EQ(Save(dir + "/missing/x.dct", info, 1, "", task), 2);
        EXPECT_EQ(task.messages.at(0), "File could not be opened");
        EXPECT_FALSE(Exists(dir + "/missing/x.dct"));
    }
    {
        WriteFileBytes(dir + "/old.dct", "old contents");
        RecordingTask task;
        // A failed save over an existing file leaves its old contents in place.
        EXPECT_EQ(Save(dir + "/old.dct", info, 33, "", task), 2);
        EXPECT_EQ(ReadFileBytes(dir + "/old.dct"), "old contents");
    }
}

TEST(DctContainer, short_strings_are_cut_to_255_bytes_between_characters) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/s.dct";
    LDctInfo info;
    FillInfo(info);
    std::string name(253, 'a');
    // 253 + 2 + 2 = 257 bytes. Keeping 255 ends right after the first two-byte character, so the
    // expected name is 253 'a's and one "é".
    name += "\xC3\xA9\xC3\xA9";  // two-byte characters across the 255-byte line
    std::strcpy(info.name, name.c_str());
    RecordingTask task;
    ASSERT_EQ(Save(path, info, 1, "", task), 0);
    Loaded loaded;
    Load(path, "", loaded);
    ASSERT_EQ(loaded.status, 0);
    EXPECT_EQ(std::string(loaded.info.name), std::string(253, 'a') + "\xC3\xA9");
}

TEST(DctContainer, cancelled_load_gives_1_without_a_message) {
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/c.dct";
    LDctInfo info;
    FillInfo(info);
    RecordingTask save;
    ASSERT_EQ(Save(path, info, 1, "", save), 0);
    Loaded loaded;
    // With cancelAfter at 0 the load sees a cancel at once, and the test expects status 1 and no
    // message.
    loaded.task.cancelAfter = 0;
    Load(path, "", loaded);
    EXPECT_EQ(loaded.status, 1);
    EXPECT_TRUE(loaded.task.messages.empty());
}

}  // namespace
