/*
 * Tests the file helpers against the real file system: joining and splitting path text, checking
 * and repairing file names, copying files and folder trees, deleting trees and changing their
 * modes, chunked transfers that report progress and can be cancelled, the whole-file and download
 * writers, openers for files in folders others may write, removing stale temporaries, and the
 * modes given to new files. RecordingTask stands in for a task context: it records status texts
 * and progress and reports a cancel once progress reaches a set fraction. Many checks read the
 * thread's last failure through LFailureText right after the call that set it.
 */
#include "foundation/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/ini_file.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "foundation/text_file.h"
#include "tests/support/test_support.h"

namespace {

using vd::test::MakeTempDir;
using vd::test::ReadFileBytes;
using vd::test::RunTool;
using vd::test::WriteFileBytes;

// lstat, so a link counts as existing even when its target does not.
bool Exists(const std::string& path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat st = {};
    // A failed lstat leaves the zeroed struct, so a missing path reads as mode 0.
    lstat(path.c_str(), &st);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    return st.st_mode & 07777;
}

std::string Listing(const std::string& dir) {
    // ls -A also lists hidden names, one per line, so a leftover .vdtmp- temporary would show in a
    // listing.
    return RunTool({"ls", "-A", dir}).out;
}

// ---- Path texts ---------------------------------------------------------------

TEST(PathText, join_and_split) {
    char out[kLPathSize];
    struct Join {
        const char* folder;
        const char* name;
        const char* extension;
        const char* expected;
    } joins[] = {
        {"/a", "b", ".txt", "/a/b.txt"},
        {"/a/", "b", ".txt", "/a/b.txt"},
        {"C:\\a\\", "b", "", "C:\\a\\b"},
        {"", "b", ".txt", "b.txt"},
    };
    // A trailing separator on the folder is not doubled, a folder written with backslashes keeps
    // its own separator, and an empty folder gives the bare name with its extension.
    for (const Join& j : joins) {
        EXPECT_TRUE(LPathJoin(out, j.folder, j.name, j.extension));
        EXPECT_STREQ(out, j.expected);
    }
    std::string longFolder(300, 'f');
    // A 300-byte folder cannot fit the path buffer. The call fails, but the next line shows that
    // out is still filled as far as it goes.
    EXPECT_FALSE(LPathJoin(out, longFolder.c_str(), "x"));
    EXPECT_EQ(std::string(out), std::string(258, 'f') + "/") << "the folder keeps 258 bytes, the whole 259";
    std::strcpy(out, "/a");
    LPathJoin(out, out, "b");
    EXPECT_STREQ(out, "/a/b") << "the destination may be the folder buffer";

    struct Split {
        const char* path;
        const char* folder;
        size_t folderLength;
        const char* name;
        const char* title;
        const char* extension;
    } splits[] = {
        {"/x", "/", 1, "x", "x", ""},
        {"x", "", 0, "x", "x", ""},
        {"/a/b/c.wav", "/a/b", 4, "c.wav", "c", ".wav"},
        {"/a.b/c", "/a.b", 4, "c", "c", ""},
        {"C:\\dir\\take.1.dct", "C:\\dir", 6, "take.1.dct", "take.1", ".dct"},
        {"/home/.profile", "/home", 5, ".profile", ".profile", ".profile"},
        {"/home/.x.y", "/home", 5, ".x.y", ".x", ".y"},
    };
    // The folder length leaves out the final separator, except at the root, where "/" has length
    // 1. The extension comes from the last dot of the name only, so a dot in a folder never
    // counts. A name like ".profile" is both the title and the extension.
    for (const Split& s : splits) {
        SCOPED_TRACE(s.path);
        EXPECT_EQ(LPathGetFolder(out, s.path), s.folderLength);
        EXPECT_STREQ(out, s.folder);
        LPathGetFileName(out, s.path);
        EXPECT_STREQ(out, s.name);
        LPathGetTitle(out, s.path);
        EXPECT_STREQ(out, s.title);
        LPathGetExtension(out, s.path);
        EXPECT_STREQ(out, s.extension);
    }

    struct Replace {
        const char* path;
        const char* expected;
    } replaces[] = {
        {"/d/rec.dau", "/d/rec.lck"},
        {"/d.x/rec", "/d.x/rec.lck"},
        {"/d/.hidden", "/d/.hidden.lck"},
        {"a.b.c", "a.b.lck"},
    };
    // Only the last extension is replaced, and ".lck" is appended when there is none. Unlike the
    // split above, a name that is only a leading dot and text keeps its whole name: ".hidden"
    // becomes ".hidden.lck".
    for (const Replace& r : replaces) {
        LPathReplaceExtension(out, r.path, ".lck");
        EXPECT_STREQ(out, r.expected);
    }

    // The top folder is the first component, keeping the leading slash of an absolute path. A name
    // without any separator comes back unchanged.
    LPathGetTopFolder(out, "/Users/a");
    EXPECT_STREQ(out, "/Users");
    LPathGetTopFolder(out, "C:\\a");
    EXPECT_STREQ(out, "C:");
    LPathGetTopFolder(out, "plain");
    EXPECT_STREQ(out, "plain");
}

TEST(PathText, volume_root_is_the_mount_point) {
    char out[kLPathSize];
    std::string dir = MakeTempDir();
    // df prints a header line and then the mount point; the next two lines skip the header and
    // trim the trailing newline and spaces.
    auto df = RunTool({"df", "--output=target", dir});
    ASSERT_EQ(df.exitCode, 0);
    std::string target = df.out.substr(df.out.find('\n') + 1);
    target.erase(target.find_last_not_of("\n ") + 1);
    LPathGetVolumeRoot(out, dir.c_str());
    EXPECT_EQ(std::string(out), target);

    // For paths that do not exist, the result here goes by the form of the text: a drive letter
    // gives its root, an absolute path gives "/", and a relative path gives an empty text.
    LPathGetVolumeRoot(out, "D:\\no\\such");
    EXPECT_STREQ(out, "D:\\");
    LPathGetVolumeRoot(out, "/no/such/path/here");
    EXPECT_STREQ(out, "/");
    LPathGetVolumeRoot(out, "relative/none");
    EXPECT_STREQ(out, "");
}

// Of every ASCII byte, the repaired name keeps exactly those Python counts
// printable, less the separators ':', '/' and '\\'.
TEST(FileNames, repair_drops_every_byte_python_calls_a_control_character) {
    std::string all;
    // The bytes run from 1 to 127, since a zero byte would end the C string.
    for (int c = 1; c < 128; ++c)
        all += static_cast<char>(c);
    char out[kLPathSize];
    ASSERT_TRUE(LMakeValidFileName(all.c_str(), out));
    // The four backslashes in the C++ literal become two in the Python source and one in the
    // Python string. So Python keeps every printable character except the colon, the slash and the
    // backslash.
    const auto r = vd::test::RunTool(
        {vd::test::SystemPython(), "-c",
         "import sys\n"
         "sys.stdout.write(''.join(c for c in map(chr, range(1, 128)) if c.isprintable() and c not in ':/\\\\'))"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::string(out), r.out);
}

// Names from outside (received attachments, dropped files) lose what could
// hide or disguise them: controls, the characters that reorder text (a
// right-to-left override makes "evil\u202Efdp.exe" read as "evilexe.pdf") and
// bytes that are not UTF-8; letters of every script stay.
TEST(FileNames, repair_drops_controls_reordering_characters_and_bytes_that_are_not_utf8) {
    struct Case {
        const char* name;
        const char* repaired;
    } cases[] = {
        {"tab\there.wav", "tabhere.wav"},
        {"esc\x1b[31mred.wav", "esc[31mred.wav"},
        {"evil\xE2\x80\xAE"
         "fdp.exe",
         "evilfdp.exe"},  // U+202E
        {"a\xE2\x80\xAA"
         "b\xE2\x81\xA6"
         "c\xE2\x80\x8F"
         "d",
         "abcd"},  // U+202A, U+2066, U+200F
        {"csi\xC2\x9B"
         "2J.wav",
         "csi2J.wav"},                                 // U+009B, a C1 control
        {"latin1 M\xFCller.wav", "latin1 Mller.wav"},  // a lone byte
        {"overlong \xC0\xAF.wav", "overlong .wav"},
        {"cut \xE2\x80", "cut "},
        {"surrogate \xED\xA0\x80.wav", "surrogate .wav"},
        {"M\xC3\xBCller \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x8E\x99.wav",
         "M\xC3\xBCller \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x8E\x99.wav"},  // Müller, Hebrew, a microphone
    };
    // Every case is expected to succeed. A sequence cut off at the end, an overlong form and an
    // encoded surrogate are each dropped whole, while valid two-, three- and four-byte characters
    // stay.
    for (const Case& c : cases) {
        char out[kLPathSize];
        EXPECT_TRUE(LMakeValidFileName(c.name, out)) << c.name;
        EXPECT_STREQ(out, c.repaired) << c.name;
    }
    // Python's strict decoder agrees that what is left is UTF-8.
    std::string all;
    for (const Case& c : cases) {
        char out[kLPathSize];
        LMakeValidFileName(c.name, out);
        all += out;
        all += '\n';
    }
    // The repaired names, one per line, go to Python on standard input. A strict decode raises on
    // any invalid byte, which gives a non-zero exit code.
    const auto r = vd::test::RunTool({vd::test::SystemPython(), "-c",
                                      "import sys\n"
                                      "sys.stdin.buffer.read().decode('utf-8', 'strict')"},
                                     all);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A received name reaches the folder only repaired.
    const std::string folder = vd::test::MakeTempDir("received");
    char received[kLPathSize];
    // The name given has a folder part, a reordering character and a trailing tab. The result is
    // the bare repaired name, without the part before the slash and without the folder.
    ASSERT_TRUE(LMakeReceivedFileName(folder.c_str(), "x/report\xE2\x80\xAEtxt.exe\t", 255, received));
    EXPECT_STREQ(received, "reporttxt.exe");
}

TEST(FileNames, checks_and_repairs) {
    struct Check {
        std::string name;
        int expected;
    } checks[] = {
        {"take 1.wav", 0},
        {"Müller.dct", 0},
        {"", 1},
        {std::string(260, 'a'), 2},
        {".x", 4},
        {"a\tb", 5},
        {"a:b", 6},
        {"a/b", 6},
        {"a\\b", 6},
        {"a\x7f"
         "b",
         5},
    };
    // LCheckFileName returns 0 for a good name and a separate code for each fault in these cases:
    // 1 empty, 2 too long at 260 bytes, 4 a leading dot, 5 a control byte including DEL, 6 a
    // colon, slash or backslash.
    for (const Check& c : checks)
        EXPECT_EQ(LCheckFileName(c.name.c_str()), c.expected) << c.name;

    char out[kLPathSize];
    // The leading dots, the separators and the control byte are all dropped, leaving "abcd.wav".
    EXPECT_TRUE(LMakeValidFileName("..a:b/c\\d\x01.wav", out));
    EXPECT_STREQ(out, "abcd.wav");
    // When nothing is left the repair fails and leaves out empty.
    EXPECT_FALSE(LMakeValidFileName("../", out));
    EXPECT_STREQ(out, "");
    // A cut never splits a character: 130 two-byte letters keep 129.
    std::string accented;
    for (int i = 0; i < 130; ++i)
        accented += "\xC3\xA9";
    // 129 letters of two bytes make 258 bytes. A 259th byte would be half of the next letter, so
    // the cut stops at 258.
    EXPECT_TRUE(LMakeValidFileName(accented.c_str(), out));
    EXPECT_EQ(std::strlen(out), 258u);

    // Double quotes and backquotes each get a backslash put in front of them.
    LEscapeShellQuotes("say \"hi\" `now`", out);
    EXPECT_STREQ(out, "say \\\"hi\\\" \\`now\\`");

    struct Size {
        uint64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 Bytes"},       {1023, "1023 Bytes"},           {1024, "1 KB"}, {1536, "1 KB"}, {5u << 20, "5 MB"},
        {3ULL << 30, "3 GB"}, {(1ULL << 40) * 2 + 5, "2 TB"},
    };
    // A size is shown in the largest unit of 1024 it reaches, rounded down: 1536 bytes is 1 KB,
    // and twice 2^40 plus 5 bytes is 2 TB. Below 1024 the count is in Bytes.
    for (const Size& s : sizes) {
        LFormatByteSize(s.bytes, out);
        EXPECT_STREQ(out, s.text);
    }
}

TEST(FileNames, unique_path_counts_from_zero) {
    std::string dir = MakeTempDir();
    char out[kLPathSize];
    // A free name is used as it is. Once it is taken, a counter starting at 0 goes between the
    // name and the extension.
    ASSERT_TRUE(LMakeUniqueFilePath(out, dir.c_str(), "name", ".ext"));
    EXPECT_EQ(std::string(out), dir + "/name.ext");
    WriteFileBytes(out, "");
    ASSERT_TRUE(LMakeUniqueFilePath(out, dir.c_str(), "name", ".ext"));
    EXPECT_EQ(std::string(out), dir + "/name_0.ext");
    WriteFileBytes(out, "");
    ASSERT_TRUE(LMakeUniqueFilePath(out, dir.c_str(), "name", ".ext"));
    EXPECT_EQ(std::string(out), dir + "/name_1.ext");

    std::string longName(300, 'n');
    // A 300-byte name cannot fit, and the call fails instead of shortening it.
    EXPECT_FALSE(LMakeUniqueFilePath(out, dir.c_str(), longName.c_str(), ".ext")) << "never cut into another name";
}

// ---- Copy -----------------------------------------------------------------------

TEST(FileCopy, copies_data_times_mode_and_attributes) {
    std::string dir = MakeTempDir();
    std::string source = dir + "/source.wav";
    ASSERT_TRUE(WriteFileBytes(source, "RIFF data"));
    // A source mode of 0744 against the 0700 expected below: the owner's bits are kept and the
    // group's and others' read bits are cleared.
    ASSERT_EQ(chmod(source.c_str(), 0744), 0);
    // The modification time has nanoseconds, and stat's %y prints them, so the copy must keep the
    // time below the second too.
    ASSERT_EQ(RunTool({"touch", "-d", "2019-03-04 05:06:07.123456789", source}).exitCode, 0);
    // The file system may not support extended attributes, so the attribute check runs only if
    // setting one worked here.
    bool attributes = setxattr(source.c_str(), "user.note", "v", 1, 0) == 0;

    std::string destination = dir + "/copy.wav";
    ASSERT_TRUE(LFileCopy(source.c_str(), destination.c_str()));
    EXPECT_EQ(RunTool({"cmp", source, destination}).exitCode, 0);
    EXPECT_EQ(RunTool({"stat", "-c", "%y", destination}).out, RunTool({"stat", "-c", "%y", source}).out);
    EXPECT_EQ(ModeOf(destination), 0700u) << "the user's bits are kept, group and others get nothing";
    if (attributes) {
        char value[8] = {};
        EXPECT_EQ(getxattr(destination.c_str(), "user.note", value, sizeof value), 1);
    }

    // An existing destination is replaced whole.
    ASSERT_TRUE(WriteFileBytes(destination, std::string(5000, 'o')));
    ASSERT_TRUE(LFileCopy(source.c_str(), destination.c_str()));
    EXPECT_EQ(ReadFileBytes(destination), "RIFF data");
    // Only the two files remain, so replacing the destination left no temporary in the folder.
    EXPECT_EQ(Listing(dir), "copy.wav\nsource.wav\n");
}

TEST(FileCopy, refuses_a_copy_onto_itself) {
    std::string dir = MakeTempDir();
    std::string source = dir + "/a.txt";
    ASSERT_TRUE(WriteFileBytes(source, "keep me"));
    ASSERT_EQ(link(source.c_str(), (dir + "/hard.txt").c_str()), 0);
    ASSERT_EQ(symlink(source.c_str(), (dir + "/soft.txt").c_str()), 0);
    // The same file named directly, through a hard link, through a symbolic link and through a
    // "./" path must each be seen as the source, and each fails with EINVAL.
    for (const std::string& target : {source, dir + "/hard.txt", dir + "/soft.txt", dir + "/./a.txt"}) {
        errno = 0;
        EXPECT_FALSE(LFileCopy(source.c_str(), target.c_str())) << target;
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(ReadFileBytes(source), "keep me");
}

TEST(FileCopy, copies_a_link_as_a_link_and_refuses_long_paths) {
    std::string dir = MakeTempDir();
    ASSERT_EQ(symlink("target-elsewhere", (dir + "/link").c_str()), 0);
    // A source that is a symbolic link is copied as a link with the same target text, even though
    // that target does not exist.
    ASSERT_TRUE(LFileCopy((dir + "/link").c_str(), (dir + "/copy").c_str()));
    char target[64] = {};
    ASSERT_GT(readlink((dir + "/copy").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "target-elsewhere");

    ASSERT_TRUE(WriteFileBytes(dir + "/f", "x"));
    // The destination path is longer than the copy accepts, and the failure sets ENAMETOOLONG.
    std::string tooLong = dir + "/" + std::string(259, 'z');
    errno = 0;
    EXPECT_FALSE(LFileCopy((dir + "/f").c_str(), tooLong.c_str()));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_FALSE(LFileCopy((dir + "/missing").c_str(), (dir + "/g").c_str()));
    EXPECT_FALSE(LFileCopy(dir.c_str(), (dir + "/g").c_str())) << "a folder is no file";
    // None of the failed copies left a "g" behind.
    EXPECT_FALSE(Exists(dir + "/g"));
}

TEST(FolderTree, copy_matches_diff_and_keeps_links) {
    std::string dir = MakeTempDir();
    std::string source = dir + "/src";
    // The source holds a deep folder, an empty folder, a hidden file, binary data with a zero byte
    // and a relative link.
    ASSERT_EQ(RunTool({"mkdir", "-p", source + "/a/b/c", source + "/empty"}).exitCode, 0);
    WriteFileBytes(source + "/top.txt", "top");
    WriteFileBytes(source + "/.hidden", "hidden");
    WriteFileBytes(source + "/a/b/c/deep.bin", std::string("\0\1\2", 3));
    ASSERT_EQ(symlink("../top.txt", (source + "/a/up").c_str()), 0);

    // The destination's parent "new" does not exist yet, so the copy makes the path it needs.
    ASSERT_TRUE(LCopyFolderTree(source.c_str(), (dir + "/new/dest").c_str()));
    // --no-dereference compares links as links, so a link that was followed or whose target
    // changed shows up as a difference.
    auto diff = RunTool({"diff", "-r", "--no-dereference", source, dir + "/new/dest"});
    EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
    struct stat st = {};
    ASSERT_EQ(lstat((dir + "/new/dest/a/up").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A destination inside the source would be copied into itself again and again. The call fails
    // and makes no nested copy.
    EXPECT_FALSE(LCopyFolderTree(source.c_str(), (source + "/a/inside").c_str())) << "never into itself";
    EXPECT_FALSE(Exists(source + "/a/inside/a/inside"));
    // A file is not a folder tree, so the copy fails.
    EXPECT_FALSE(LCopyFolderTree((source + "/top.txt").c_str(), (dir + "/x").c_str()));
}

TEST(FolderTree, delete_never_follows_links_out_of_the_tree) {
    std::string dir = MakeTempDir();
    std::string outside = dir + "/outside";
    std::string tree = dir + "/tree";
    ASSERT_EQ(RunTool({"mkdir", "-p", outside + "/sub", tree + "/x/y"}).exitCode, 0);
    WriteFileBytes(outside + "/precious.txt", "keep");
    WriteFileBytes(outside + "/sub/also.txt", "keep");
    WriteFileBytes(tree + "/x/y/file", "go");
    WriteFileBytes(tree + "/file", "go");
    // Links inside the tree point to a folder and to a file outside it. Deleting the tree must
    // remove the links, not what they lead to.
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/x/link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/precious.txt").c_str(), (tree + "/link-to-file").c_str()), 0);
    ASSERT_EQ(chmod((tree + "/x/y").c_str(), 0700), 0);

    // A path that is itself a link to a folder is not a tree to delete.
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/alias").c_str()), 0);
    EXPECT_FALSE(LDeleteFolderTree((dir + "/alias").c_str()));

    EXPECT_TRUE(LDeleteFolderTree(tree.c_str()));
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(ReadFileBytes(outside + "/precious.txt"), "keep");
    EXPECT_EQ(ReadFileBytes(outside + "/sub/also.txt"), "keep");

    // An empty path and a path with a 300-byte name both fail.
    EXPECT_FALSE(LDeleteFolderTree(""));
    EXPECT_FALSE(LDeleteFolderTree((dir + "/" + std::string(300, 'q')).c_str()));
    // The forced variant still fails when the folder is missing.
    EXPECT_FALSE(LDeleteFolderTreeForce((dir + "/missing").c_str()));
}

TEST(FolderTree, delete_files_keeps_subfolders) {
    std::string dir = MakeTempDir();
    ASSERT_EQ(mkdir((dir + "/f").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/f/sub").c_str(), 0700), 0);
    WriteFileBytes(dir + "/f/a", "1");
    WriteFileBytes(dir + "/f/sub/b", "2");
    // The files go and the subfolder and its contents stay, and the call reports failure because
    // the folder is not empty.
    EXPECT_FALSE(LDeleteFolderFiles((dir + "/f").c_str()));
    EXPECT_EQ(Listing(dir + "/f"), "sub\n");
    EXPECT_TRUE(Exists(dir + "/f/sub/b"));
    ASSERT_EQ(RunTool({"rm", "-r", dir + "/f/sub"}).exitCode, 0);
    // With only files inside, the files and then the folder itself are removed.
    EXPECT_TRUE(LDeleteFolderFiles((dir + "/f").c_str()));
    EXPECT_FALSE(Exists(dir + "/f"));
}

TEST(FolderTree, chmod_gives_the_user_everything_and_others_nothing) {
    std::string dir = MakeTempDir();
    // t starts without the owner's write bit and d is set to 0500, so the tree begins with folders
    // the owner cannot write.
    ASSERT_EQ(mkdir((dir + "/t").c_str(), 0555), 0);
    WriteFileBytes(dir + "/x", "outside");
    chmod((dir + "/x").c_str(), 0644);
    ASSERT_EQ(chmod((dir + "/t").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/t/d").c_str(), 0500), 0);
    WriteFileBytes(dir + "/t/plain", "p");
    chmod((dir + "/t/plain").c_str(), 0444);
    WriteFileBytes(dir + "/t/tool", "#!/bin/sh\n");
    chmod((dir + "/t/tool").c_str(), 0755);
    ASSERT_EQ(symlink((dir + "/x").c_str(), (dir + "/t/link").c_str()), 0);
    ASSERT_EQ(chmod((dir + "/t/d").c_str(), 0500), 0);

    // The results show the rule: folders and owner-executable files get 0700, other files 0600,
    // and group and others get nothing.
    EXPECT_TRUE(LChmodTree((dir + "/t").c_str()));
    EXPECT_EQ(ModeOf(dir + "/t"), 0700u);
    EXPECT_EQ(ModeOf(dir + "/t/d"), 0700u);
    EXPECT_EQ(ModeOf(dir + "/t/plain"), 0600u);
    EXPECT_EQ(ModeOf(dir + "/t/tool"), 0700u);
    EXPECT_EQ(ModeOf(dir + "/x"), 0644u) << "a link's target outside is left alone";
}

TEST(FolderTree, program_subfolders_live_in_the_data_folder) {
    char out[kLPathSize];
    // Program subfolders are made under the program folder in XDG_DATA_HOME with mode 0700. Shared
    // subfolders go one level deeper, under Shared, which is also 0700.
    ASSERT_TRUE(LMakeAppDataSubfolder("Current", out));
    std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/Vantrel";
    EXPECT_EQ(std::string(out), data + "/Current");
    EXPECT_EQ(ModeOf(out), 0700u);
    ASSERT_TRUE(LMakeSharedSubfolder("Sockets", out));
    EXPECT_EQ(std::string(out), data + "/Shared/Sockets");
    EXPECT_EQ(ModeOf(data + "/Shared"), 0700u);
}

// ---- Chunked transfers ----------------------------------------------------------

class RecordingTask : public LDefaultTaskContext {
public:
    // Returns true once the last reported progress reaches cancelAt. With 0.5 the cancel comes at
    // the first check after half way; with 0.0 it comes at the first check, since lastProgress
    // starts at 0.
    bool IsCancelled() override {
        ++cancelChecks;
        return cancelAt >= 0 && lastProgress >= cancelAt;
    }
    void SetStatusText(const char* text, int line) override {
        // Status lines outside 0 to 2 are dropped.
        if (line >= 0 && line < 3) status[line] = text;
    }
    void SetProgress(double fraction) override {
        progress.push_back(fraction);
        lastProgress = fraction;
    }

    // A negative cancelAt never cancels.
    double cancelAt = -1;
    double lastProgress = 0;
    int cancelChecks = 0;
    std::string status[3];
    std::vector<double> progress;
};

// Pseudo-random bytes from a fixed seed, so every run gets the same data. They are filled four at
// a time, and the last piece is cut when n is not a multiple of 4.
std::string PatternBytes(size_t n) {
    std::string bytes(n, 0);
    std::mt19937 random(7);
    for (size_t i = 0; i < n; i += 4) {
        uint32_t v = random();
        std::memcpy(&bytes[i], &v, std::min<size_t>(4, n - i));
    }
    return bytes;
}

TEST(CopyWithProgress, copies_fifty_megabytes_with_progress_and_times) {
    std::string dir = MakeTempDir();
    std::string source = dir + "/big source.wav";
    // 50 << 20 is 52,428,800 bytes.
    ASSERT_TRUE(WriteFileBytes(source, PatternBytes(50u << 20)));
    ASSERT_EQ(RunTool({"touch", "-d", "2020-01-02 03:04:05", source}).exitCode, 0);

    LCopyFileRequest request;
    std::strcpy(request.source, source.c_str());
    std::strcpy(request.destination, (dir + "/copy.wav").c_str());
    RecordingTask task;
    // 0 means done. On failure the message shows the thread's failure text.
    ASSERT_EQ(LCopyFileWithProgress(&task, &request), 0) << LFailureText();
    EXPECT_EQ(RunTool({"cmp", source, dir + "/copy.wav"}).exitCode, 0);
    // %Y gives whole seconds since the epoch, so only the second of the modification time is
    // compared.
    EXPECT_EQ(RunTool({"stat", "-c", "%Y", dir + "/copy.wav"}).out, RunTool({"stat", "-c", "%Y", source}).out);
    EXPECT_EQ(task.status[0], "Copy File");
    EXPECT_EQ(task.status[1], "copy.wav");
    ASSERT_GE(task.progress.size(), 50u);
    // Progress moves only in steps of at least 1%, which allows about 101 values plus the first 0
    // and the last 1, hence 103. At least 50 values show that progress is reported along the way.
    EXPECT_LE(task.progress.size(), 103u) << "progress only in steps of at least 1%";
    EXPECT_EQ(task.progress.front(), 0.0);
    EXPECT_EQ(task.progress.back(), 1.0);
    for (size_t i = 1; i < task.progress.size(); ++i)
        EXPECT_GE(task.progress[i], task.progress[i - 1]);
}

TEST(CopyWithProgress, cancel_half_way_leaves_no_new_file_and_the_old_one_untouched) {
    std::string dir = MakeTempDir();
    std::string source = dir + "/source.bin";
    ASSERT_TRUE(WriteFileBytes(source, PatternBytes(4u << 20)));

    LCopyFileRequest request;
    std::strcpy(request.source, source.c_str());
    std::strcpy(request.destination, (dir + "/new.bin").c_str());
    RecordingTask task;
    task.cancelAt = 0.5;
    // 1 means cancelled. The part already written is removed, so the listing shows only the
    // source.
    EXPECT_EQ(LCopyFileWithProgress(&task, &request), 1);
    EXPECT_EQ(Listing(dir), "source.bin\n");

    ASSERT_TRUE(WriteFileBytes(dir + "/old.bin", "the old destination"));
    std::strcpy(request.destination, (dir + "/old.bin").c_str());
    RecordingTask again;
    again.cancelAt = 0.5;
    // A cancelled copy over an existing file leaves the file's content unchanged and leaves no
    // temporary beside it.
    EXPECT_EQ(LCopyFileWithProgress(&again, &request), 1);
    EXPECT_EQ(ReadFileBytes(dir + "/old.bin"), "the old destination");
    EXPECT_EQ(Listing(dir), "old.bin\nsource.bin\n");
}

TEST(CopyWithProgress, failures_carry_a_message) {
    std::string dir = MakeTempDir();
    ASSERT_TRUE(WriteFileBytes(dir + "/s", "data"));
    struct Case {
        std::string source;
        std::string destination;
        const char* says;
    } cases[] = {
        {dir + "/s", dir + "/no/folder/d", "does not exist"},
        {dir + "/missing", dir + "/d", "Cannot open"},
        {dir + "/s", dir + "/s", "onto itself"},
        {dir + "/s", dir + "/./s", "onto itself"},
    };
    for (const Case& c : cases) {
        LCopyFileRequest request;
        std::strcpy(request.source, c.source.c_str());
        std::strcpy(request.destination, c.destination.c_str());
        RecordingTask task;
        // 2 means failed, with the cause in the thread's failure text. The "./" path is also
        // caught as a copy onto the source.
        EXPECT_EQ(LCopyFileWithProgress(&task, &request), 2) << c.destination;
        EXPECT_NE(std::string(LFailureText()).find(c.says), std::string::npos) << LFailureText();
    }
    EXPECT_EQ(ReadFileBytes(dir + "/s"), "data");
}

TEST(CopyWithProgress, reads_and_writes_in_pieces) {
    std::string path = MakeTempDir() + "/f";
    std::string bytes = PatternBytes(25000);
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    RecordingTask task;
    // 25,000 bytes in pieces of 10,240 make three pieces, 10,240, 10,240 and 4,520, with one
    // progress value each.
    EXPECT_EQ(LWriteWithProgress(&task, fd, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(task.progress.size(), 3u) << "pieces of 10240 bytes";
    EXPECT_EQ(task.progress.back(), 1.0);
    lseek(fd, 0, SEEK_SET);
    std::string back(bytes.size(), 0);
    EXPECT_EQ(LReadWithProgress(&task, fd, back.data(), back.size()), 0);
    EXPECT_EQ(back, bytes);
    // A zero-length read does nothing and succeeds. At the end of the file a 10-byte read gets
    // nothing and fails with 2.
    EXPECT_EQ(LReadWithProgress(&task, fd, back.data(), 0), 0);
    EXPECT_EQ(LReadWithProgress(&task, fd, back.data(), 10), 2) << "a short read at the end fails";
    lseek(fd, 0, SEEK_SET);
    RecordingTask cancelled;
    // lastProgress starts at 0, so the first cancel check is already true and the read returns 1.
    cancelled.cancelAt = 0.0;
    EXPECT_EQ(LReadWithProgress(&cancelled, fd, back.data(), back.size()), 1);
    close(fd);
}

TEST(CopyWithProgress, piece_failures_record_the_reason) {
    const std::string path = MakeTempDir() + "/f";
    ASSERT_TRUE(WriteFileBytes(path, "12345"));
    const int readOnly = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int writeOnly = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    ASSERT_GE(writeOnly, 0);
    const struct Case {
        int fd;
        bool write;
        const char* failure;
    } cases[] = {
        {readOnly, false, "The file ended before everything was read."},
        {writeOnly, false, "Cannot read the file: Bad file descriptor"},
        {readOnly, true, "Cannot write the file: Bad file descriptor"},
    };
    // A 10-byte read of the 5-byte file ends early. Reading a write-only descriptor and writing a
    // read-only one fail with the system's EBADF text.
    for (const Case& c : cases) {
        char buffer[10] = {};
        RecordingTask task;
        // The read-only descriptor serves two cases, so each case starts again from the beginning
        // of the file.
        lseek(c.fd, 0, SEEK_SET);
        const int result = c.write ? LWriteWithProgress(&task, c.fd, buffer, sizeof buffer)
                                   : LReadWithProgress(&task, c.fd, buffer, sizeof buffer);
        EXPECT_EQ(result, kLFailed) << c.failure;
        EXPECT_STREQ(LFailureText(), c.failure);
    }
    close(readOnly);
    close(writeOnly);
}

// ---- Links at the destination --------------------------------------------------

// Each failure keeps its text, naming the file, and records it as the
// thread's failure.
TEST(AtomicWriter, failures_keep_their_text_naming_the_file) {
    const std::string dir = MakeTempDir();
    const std::string missing = dir + "/no such folder/record.dat";
    LAtomicFileWriter writer;
    // Begin fails for a file in a missing folder. Commit afterwards also fails and keeps Begin's
    // failure text instead of writing over it.
    EXPECT_FALSE(writer.Begin(missing.c_str(), 0));
    EXPECT_TRUE(writer.Result().Failed());
    EXPECT_EQ(writer.Result().Text(), "Cannot write into the folder of " + missing + ": No such file or directory");
    EXPECT_STREQ(LFailureText(), writer.Result().Text());
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(writer.Result().Text(), "Cannot write into the folder of " + missing + ": No such file or directory");

    ASSERT_TRUE(writer.Begin((dir + "/record.dat").c_str(), 0));
    EXPECT_FALSE(writer.Result().Failed());

    LDownloadFile download;
    // The message shows the order of the arguments: a limit of 10 bytes and 20 announced, which
    // Begin refuses.
    EXPECT_FALSE(download.Begin((dir + "/big").c_str(), 10, 20));
    EXPECT_EQ(download.Result().Text(),
              "The download into " + dir + "/big is larger than the 10 bytes allowed (20 announced).");
    EXPECT_STREQ(LFailureText(), download.Result().Text());
}

TEST(AtomicWriter, never_writes_through_a_link_another_user_planted_in_a_shared_folder) {
    if (geteuid() != 0 || !vd::test::HaveTool("setpriv"))
        GTEST_SKIP() << "planting a link as another user needs root and setpriv";
    const std::string profile = vd::test::TestHome() + "/.profile";
    const std::string before = "export PATH=/usr/bin\n";
    const std::string base = vd::test::MakeReachableTempDir();
    ASSERT_FALSE(base.empty());
    struct Case {
        const char* name;
        mode_t mode;
        gid_t group;
    } cases[] = {
        {"sticky", 01777, 0},
        {"open", 0777, 0},
        {"group", 0770, 65534},
    };
    std::string source = MakeTempDir() + "/1234.dct";
    ASSERT_TRUE(WriteFileBytes(source, "the dictation"));
    // Three kinds of folder others can write: sticky and open to all, open to all, and writable by
    // group 65534. In each, another user plants a link at the drop name leading to the test home's
    // .profile.
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(profile, before));
        const std::string shared = base + "/" + c.name;
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(chown(shared.c_str(), 0, c.group), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
        const std::string drop = shared + "/1234.dct";
        ASSERT_TRUE(vd::test::PlantLinkAsAnotherUser(profile, drop)) << c.name;

        // The "Folder" send copies with progress into the drop folder.
        LCopyFileRequest request;
        std::strcpy(request.source, source.c_str());
        std::strcpy(request.destination, drop.c_str());
        RecordingTask task;
        // The copy succeeds without following the planted link: .profile keeps its text, and the
        // drop name becomes a regular file, readable and writable by the owner only, holding the
        // dictation.
        EXPECT_EQ(LCopyFileWithProgress(&task, &request), 0) << c.name << ": " << LFailureText();
        EXPECT_EQ(ReadFileBytes(profile), before) << c.name;
        struct stat st = {};
        ASSERT_EQ(lstat(drop.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        EXPECT_EQ(ReadFileBytes(drop), "the dictation") << c.name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
    }
    RunTool({"rm", "-rf", base});
}

TEST(AtomicWriter, follows_only_the_users_own_link_in_a_folder_only_the_user_writes) {
    const std::string dir = MakeTempDir();
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    const std::string shared = MakeTempDir();
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string real = dir + "/real settings";
    struct Case {
        std::string link;
        bool followed;
    } cases[] = {
        {dir + "/linked settings", true},
        {shared + "/linked settings", false},
    };
    // In the private folder the user's own link stays a link and its target gets the new text. In
    // the sticky shared folder the link itself is replaced by a regular file, and the target keeps
    // "old".
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(real, "old"));
        ASSERT_EQ(symlink(real.c_str(), c.link.c_str()), 0);
        LAtomicFileWriter writer;
        ASSERT_TRUE(writer.Begin(c.link.c_str(), 0)) << writer.Result().Text();
        ASSERT_TRUE(writer.WriteAll("new", 3));
        ASSERT_TRUE(writer.Commit()) << writer.Result().Text();
        struct stat st = {};
        ASSERT_EQ(lstat(c.link.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.followed) << c.link;
        EXPECT_EQ(ReadFileBytes(real), c.followed ? "new" : "old") << c.link;
        EXPECT_EQ(ReadFileBytes(c.link), "new") << c.link;
    }
}

// Every writer that replaces a whole file, at the user's own link in a
// folder only the user writes: a FIFO and a listening socket behind it stay
// what they are, the write is refused at once naming the link and what it
// leads to (in the debug log too), and what was to be written is kept; a
// regular file behind it is written through, but not one in a folder others
// can write.
TEST(AtomicWriter, writes_through_the_users_own_link_only_to_a_regular_file_in_a_private_folder) {
    // The socket target below needs a path short enough to fit in a Unix socket address.
    const std::string dir = vd::test::MakeShortTempDir();
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    const std::string shared = vd::test::MakeShortTempDir();
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string log = dir + "/debug log.txt";
    // The log goes to a fixed file so that the refusals recorded in it can be searched. The path
    // is reset at the end of the test.
    LDebugLog::Program().SetPath(log.c_str());
    const std::string source = dir + "/source.dct";
    ASSERT_TRUE(WriteFileBytes(source, "the dictation"));

    // Each writer pairs a write to a path with the bytes it must leave in a regular target; kept
    // is null where there is nothing to check after a refusal.
    struct Writer {
        const char* what;
        std::function<bool(const std::string& path)> write;
        std::string written;
        // Whether what was to be written is still held after a refusal.
        std::function<bool(const std::string& path)> kept;
    } writers[] = {
        {"the whole-file writer",
         [](const std::string& path) {
             LAtomicFileWriter writer;
             return writer.Begin(path.c_str(), 0) && writer.WriteAll("new", 3) && writer.Commit();
         },
         "new", nullptr},
        {"a key/value file", [](const std::string& path) { return LIniSetString(path.c_str(), "Send", "Sent", "yes"); },
         "[Send]\r\nSent=yes\r\n\r\n",
         [](const std::string& path) {
             char value[260];
             return LIniGetString(path.c_str(), "Send", "Sent", "", value) && std::string(value) == "yes";
         }},
        {"a text file", [](const std::string& path) { return LWriteTextFile(path.c_str(), "note"); }, "note", nullptr},
        {"a file copy", [&](const std::string& path) { return LFileCopy(source.c_str(), path.c_str()); },
         "the dictation", [&](const std::string&) { return ReadFileBytes(source) == "the dictation"; }},
        {"a copy with progress",
         [&](const std::string& path) {
             LCopyFileRequest request;
             std::strcpy(request.source, source.c_str());
             std::strcpy(request.destination, path.c_str());
             RecordingTask task;
             return LCopyFileWithProgress(&task, &request) == kLDone;
         },
         "the dictation", [&](const std::string&) { return ReadFileBytes(source) == "the dictation"; }},
        {"a download",
         [](const std::string& path) {
             LDownloadFile download;
             return download.Begin(path.c_str(), 100) && download.Write("got", 3) && download.Commit();
         },
         "got", nullptr},
    };
    // Four targets: a FIFO, a listening socket, a regular file in the private folder and a regular
    // file in the sticky shared folder. Only the third may be written through.
    enum Kind { kFifo, kSocket, kRegular, kSharedRegular };
    const char* kinds[] = {"a named pipe", "a socket", "a regular file", "a regular file in a folder others write"};
    int n = 0;
    for (const Writer& w : writers) {
        for (const Kind kind : {kFifo, kSocket, kRegular, kSharedRegular}) {
            SCOPED_TRACE(std::string(w.what) + " at a link to " + kinds[kind]);
            ++n;
            // n numbers each writer and kind pair, so each of the 24 runs, six writers times four
            // kinds, gets fresh target and link names.
            const std::string target = (kind == kSharedRegular ? shared : dir) + "/target" + std::to_string(n);
            const std::string link = dir + "/link" + std::to_string(n) + ".dat";
            int listening = -1;
            if (kind == kFifo) {
                ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
            }
            if (kind == kSocket) {
                listening = vd::test::BindUnixSocketFile(target);
                ASSERT_GE(listening, 0) << std::strerror(errno);
                ASSERT_EQ(listen(listening, 4), 0);
            }
            if (kind == kRegular || kind == kSharedRegular) {
                ASSERT_TRUE(WriteFileBytes(target, "old"));
            }
            ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
            // Clearing first means the failure text read after the call belongs to this write
            // alone.
            LClearFailure();
            const bool wrote = w.write(link);
            const std::string failure = LFailureText();
            // The socket is closed only after the write, so it was listening for the whole call.
            if (listening >= 0) close(listening);
            struct stat st = {};
            ASSERT_EQ(lstat(link.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
            ASSERT_EQ(lstat(target.c_str(), &st), 0);
            if (kind == kRegular) {
                EXPECT_TRUE(wrote) << failure;
                EXPECT_EQ(ReadFileBytes(target), w.written);
                continue;
            }
            EXPECT_FALSE(wrote) << "written through the link";
            EXPECT_NE(failure.find(link), std::string::npos) << failure;
            // The failure must name the link and give a reason: the kind of file for a FIFO or
            // socket, or the folder others can write for the shared regular file.
            const std::string reason = kind == kSharedRegular
                                           ? std::string("in a folder others can write")
                                           : std::string("it is ") + kinds[kind] + ", not a regular file";
            EXPECT_NE(failure.find(reason), std::string::npos) << failure;
            // The debug log must hold the quoted link followed by the same reason, or by the words
            // "its link" for the shared case.
            EXPECT_NE(ReadFileBytes(log).find("\"" + link + "\": " + (kind == kSharedRegular ? "its link" : reason)),
                      std::string::npos)
                << "not named in the debug log";
            const mode_t left = kind == kFifo ? S_IFIFO : kind == kSocket ? S_IFSOCK : S_IFREG;
            EXPECT_EQ(st.st_mode & S_IFMT, left) << "what the link leads to went";
            EXPECT_EQ(kind == kSharedRegular ? ReadFileBytes(target) : "old", "old");
            EXPECT_TRUE(!w.kept || w.kept(link)) << "what was to be written is lost";
        }
    }
    LDebugLog::Program().SetPath(nullptr);
}

// A name in a folder others write may hold anything: only a regular file is
// read, a link is never followed, and a FIFO nobody writes to does not block.
// Both openers refuse what is no regular file, naming what it is; only the
// opener for folders others can write refuses a link.
TEST(SharedFileRead, opens_only_a_regular_file_and_never_follows_a_link_or_waits_on_a_fifo) {
    const std::string dir = MakeTempDir();
    const std::string regular = dir + "/s0000007-a.sta";
    ASSERT_TRUE(WriteFileBytes(regular, "bytes"));
    ASSERT_EQ(symlink(regular.c_str(), (dir + "/link.sta").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.sta").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/folder.sta").c_str(), 0700), 0);
    struct Case {
        std::string path;
        int sharedError;   // 0: opens
        int regularError;  // 0: opens
        const char* text;  // in the recorded failure
    } cases[] = {
        {regular, 0, 0, ""},
        {dir + "/link.sta", ELOOP, 0, ""},
        {dir + "/fifo.sta", EINVAL, EINVAL, "it is a named pipe, not a regular file"},
        {dir + "/folder.sta", EISDIR, EISDIR, "Is a directory"},
        {"/dev/null", EINVAL, EINVAL, "it is a device, not a regular file"},
        {dir + "/none.sta", ENOENT, ENOENT, "No such file"},
    };
    // Both openers refuse a FIFO and a device with EINVAL naming the kind, a folder with EISDIR
    // and a missing name with ENOENT. Only the shared opener refuses the link, with ELOOP.
    for (const Case& c : cases) {
        for (const bool shared : {true, false}) {
            SCOPED_TRACE(c.path + (shared ? " shared" : " regular"));
            LClearFailure();
            errno = 0;
            const int fd =
                shared ? LOpenSharedFileForReading(c.path.c_str()) : LOpenRegularFileForReading(c.path.c_str());
            // errno is saved at once, before later calls can change it.
            const int err = errno;
            const int expected = shared ? c.sharedError : c.regularError;
            if (expected == 0) {
                ASSERT_GE(fd, 0) << LFailureText();
                // A descriptor that is returned must not be left with O_NONBLOCK set.
                EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
                std::string bytes;
                EXPECT_TRUE(LReadAll(fd, bytes));
                EXPECT_EQ(bytes, "bytes");
                close(fd);
            } else {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(err, expected);
                EXPECT_NE(std::string(LFailureText()).find(c.path), std::string::npos) << LFailureText();
                EXPECT_NE(std::string(LFailureText()).find(c.text), std::string::npos) << LFailureText();
            }
        }
    }
}

// ---- Left-over temporaries and modes --------------------------------------------

void AgeFile(const std::string& path, int seconds) {
    // Both the access and the modification time are set back by the given number of seconds.
    // AT_SYMLINK_NOFOLLOW ages a link itself, not its target.
    const timespec when[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW);
}

TEST(StaleTemporaries, only_the_programs_own_old_unlocked_temporaries_go) {
    struct Case {
        const char* name;
        int age;
        bool foreign;       // owned by uid 65534
        bool locked;        // a live writer holds it
        bool goesBeside;    // removed with kLReplacementTemporaries
        bool goesInCaches;  // removed with kLReplacementTemporaries | kLCachesTemporaries
    } cases[] = {
        {".vdtmp-k3j5h7g9a1", 120, false, false, true, true},  {".vdtmp-fresh00000", 10, false, false, false, false},
        {".vdtmp-short", 120, false, false, false, false},     {".vdtmp-l0cked0000", 120, false, true, false, false},
        {".vdtmp-f0reign000", 120, true, false, false, false}, {"0aB3xYz", 120, false, false, false, true},
        {"0aB3xYz.wav", 120, false, false, false, true},       {"voice-Ab12Cd", 120, false, false, false, true},
        {"0123456.aud.bak", 120, false, false, false, false},  {"1234.dct", 120, false, false, false, false},
        {"notes.txt", 120, false, false, false, false},
    };
    const bool root = geteuid() == 0;
    // Two passes: first with replacement temporaries only, then with cache temporaries as well.
    // The cases show the rules: a .vdtmp- name with a long random part goes at 120 seconds old but
    // not at 10. It stays if its random part is short, if it is locked or if another user owns it.
    // The second pass also takes short random names with or without an extension and voice- names.
    // A .bak file, a numbered dictation and an ordinary name always stay.
    for (unsigned names :
         {unsigned{kLReplacementTemporaries}, unsigned{kLReplacementTemporaries | kLCachesTemporaries}}) {
        const std::string dir = MakeTempDir();
        std::vector<int> holders;
        for (const Case& c : cases) {
            const std::string path = dir + "/" + c.name;
            ASSERT_TRUE(WriteFileBytes(path, "x"));
            if (c.foreign && root) {
                ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
            }
            if (c.locked) {
                // A held exclusive flock stands for a live writer. O_CLOEXEC keeps the descriptor
                // out of the tools the tests run.
                holders.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(flock(holders.back(), LOCK_EX), 0);
            }
            AgeFile(path, c.age);
        }
        // A link with a temporary's name stays even when it is old.
        ASSERT_EQ(symlink("/nowhere", (dir + "/.vdtmp-l1nk000000").c_str()), 0);
        AgeFile(dir + "/.vdtmp-l1nk000000", 120);
        LRemoveStaleTemporaries(dir.c_str(), names);
        for (const Case& c : cases) {
            // Without root the foreign file could not be given to another owner, so its case is
            // skipped.
            if (c.foreign && !root) continue;
            const bool goes = names == kLReplacementTemporaries ? c.goesBeside : c.goesInCaches;
            EXPECT_EQ(Exists(dir + "/" + c.name), !goes) << c.name << " with names " << names;
        }
        EXPECT_TRUE(Exists(dir + "/.vdtmp-l1nk000000"));
        for (int fd : holders)
            close(fd);
    }
}

TEST(StaleTemporaries, a_live_writers_temporary_survives_even_when_old) {
    const std::string dir = MakeTempDir();
    LAtomicFileWriter live;
    ASSERT_TRUE(live.Begin((dir + "/record.dat").c_str(), 0));
    const std::string listing = Listing(dir);
    // The writer's temporary is the folder's only entry and starts with .vdtmp-. It is aged 600
    // seconds, well past the 120 that makes an unlocked one stale.
    ASSERT_EQ(listing.rfind(".vdtmp-", 0), 0u) << listing;
    // substr drops the newline ls printed after the name.
    AgeFile(dir + "/" + listing.substr(0, listing.size() - 1), 600);
    // The live writer's lock keeps its temporary in place, and the Commit below only works because
    // the temporary is still there.
    EXPECT_EQ(LRemoveStaleTemporaries(dir.c_str()), 0);
    ASSERT_TRUE(live.WriteAll("kept", 4));
    EXPECT_TRUE(live.Commit()) << live.Result().Text();
    EXPECT_EQ(ReadFileBytes(dir + "/record.dat"), "kept");
}

TEST(Modes, files_and_folders_stay_private_under_an_empty_umask) {
    const std::string dir = MakeTempDir();
    // With umask 0 the requested modes pass through unchanged, so the modes checked below come
    // from the helpers themselves. The old umask is restored before the checks.
    const mode_t old = umask(0);
    ASSERT_TRUE(WriteFileBytes(dir + "/open source", "data"));
    // A source open to all checks that the copy does not carry over the group and other bits.
    ASSERT_EQ(chmod((dir + "/open source").c_str(), 0666), 0);
    LAtomicFileWriter writer;
    ASSERT_TRUE(writer.Begin((dir + "/written").c_str(), 0));
    ASSERT_TRUE(writer.Commit());
    LDownloadFile download;
    ASSERT_TRUE(download.Begin((dir + "/downloaded").c_str(), 100));
    ASSERT_TRUE(download.Write("data", 4));
    ASSERT_TRUE(download.Commit()) << download.Result().Text();
    ASSERT_TRUE(LFileCopy((dir + "/open source").c_str(), (dir + "/copied").c_str()));
    ASSERT_TRUE(LCreateDirectoryPath((dir + "/made/deeper").c_str()));
    umask(old);
    struct Case {
        const char* name;
        mode_t mode;
    } cases[] = {
        {"written", 0600}, {"downloaded", 0600}, {"copied", 0600}, {"made", 0700}, {"made/deeper", 0700},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModeOf(dir + "/" + c.name), c.mode) << c.name;
}

}  // namespace
