// The user's desktop entry, read back by desktop-file-validate and by GLib's
// own desktop-entry parser, and the badged tile picture, pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/dock/dock.h"
#include "tests/support/test_support.h"

namespace {

using vd::dock::EntryResult;

// GLib's reading of an entry: the key file's strings, the Exec line split
// into words by its shell-quote parser (with "%%" read as '%', as launchers
// do), then the program and the icon.
std::string GlibReading(const std::string& path) {
    // The Python program prints three lines: argv[0] from the Exec line with "%%" turned back into
    // '%', argv[1], and the Icon value. When it fails, stderr is returned with an "error: "
    // prefix, so the comparison shows why.
    const vd::test::ToolResult read = vd::test::RunTool(
        {vd::test::SystemPython(), "-c",
         "import sys, gi\ngi.require_version('GLib', '2.0')\nfrom gi.repository import GLib\n"
         "kf = GLib.KeyFile()\nkf.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
         "ok, argv = GLib.shell_parse_argv(kf.get_string('Desktop Entry', 'Exec'))\n"
         "print(argv[0].replace('%%', '%'))\nprint(argv[1])\nprint(kf.get_string('Desktop Entry', 'Icon'))\n",
         path});
    return read.exitCode == 0 ? read.out : "error: " + read.err;
}

// Each case removes the entry first, so it is written fresh instead of being kept as an existing
// one. It must pass desktop-file-validate silently, be 0600, and read back through GLib as the
// exact program path, "%F" and the icon.
TEST(DesktopEntry, the_entry_starts_the_program_at_its_path_whatever_the_path_holds) {
    VD_REQUIRE_TOOLS("desktop-file-validate");
    VD_REQUIRE_PYTHON_MODULES("gi");
    struct Case {
        const char* program;
        const char* icon;
    };
    const Case cases[] = {
        {"/usr/bin/vantrel-dictate", ""},
        {"/opt/Vantrel Dictate/bin/vantrel-dictate", "/opt/Vantrel Dictate/share/vantrel-dictate.svg"},
        {"/home/u/odd \"name\" $HOME `x` 100% \\ b/vantrel-dictate", "vantrel-dictate"},
    };
    const std::string entry = vd::dock::UserDesktopEntryPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        unlink(entry.c_str());
        std::string message;
        ASSERT_EQ(vd::dock::AddProgramToDock(c.program, c.icon, &message), EntryResult::kWritten) << message;
        const vd::test::ToolResult valid = vd::test::RunTool({"desktop-file-validate", entry});
        EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
        EXPECT_EQ(valid.out + valid.err, "");
        // An empty icon is expected to fall back to the name "vantrel-dictate".
        const std::string icon = *c.icon ? c.icon : "vantrel-dictate";
        EXPECT_EQ(GlibReading(entry), std::string(c.program) + "\n%F\n" + icon + "\n");
        struct stat info {};
        ASSERT_EQ(stat(entry.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

// An existing entry whose program has the same file name is kept (kAlreadyThere) even under an odd
// path. One under Trash/files, or one for a different file name, is replaced. In each case, the
// file must afterwards hold exactly DesktopEntryText for programAfter.
TEST(DesktopEntry, an_entry_for_the_same_program_name_is_kept_unless_it_is_in_the_trash) {
    struct Case {
        const char* existing;  // program of the entry already there; null: none
        const char* program;
        EntryResult result;
        const char* programAfter;
    };
    const Case cases[] = {
        {nullptr, "/usr/bin/vantrel-dictate", EntryResult::kWritten, "/usr/bin/vantrel-dictate"},
        {"/opt/vd/vantrel-dictate", "/usr/bin/vantrel-dictate", EntryResult::kAlreadyThere, "/opt/vd/vantrel-dictate"},
        {"/home/u/.local/share/Trash/files/vantrel-dictate", "/usr/bin/vantrel-dictate", EntryResult::kWritten,
         "/usr/bin/vantrel-dictate"},
        {"/usr/bin/other-program", "/usr/bin/vantrel-dictate", EntryResult::kWritten, "/usr/bin/vantrel-dictate"},
        {"/opt/a \"b\" 5% \\ c/vantrel-dictate", "/usr/bin/vantrel-dictate", EntryResult::kAlreadyThere,
         "/opt/a \"b\" 5% \\ c/vantrel-dictate"},
    };
    const std::string entry = vd::dock::UserDesktopEntryPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing ? c.existing : "(none)");
        unlink(entry.c_str());
        std::string message;
        if (c.existing) {
            ASSERT_EQ(vd::dock::AddProgramToDock(c.existing, "", &message), EntryResult::kWritten) << message;
        }
        EXPECT_EQ(vd::dock::AddProgramToDock(c.program, "", &message), c.result) << message;
        EXPECT_EQ(vd::test::ReadFileBytes(entry), vd::dock::DesktopEntryText(c.programAfter, ""));
    }
    std::string message;
    // Both a relative path and a path containing a newline are refused; only the message from this
    // last call is checked as non-empty.
    EXPECT_EQ(vd::dock::AddProgramToDock("relative/vantrel-dictate", "", &message), EntryResult::kFailed);
    EXPECT_EQ(vd::dock::AddProgramToDock("/usr/bin/x\nName=y", "", &message), EntryResult::kFailed);
    EXPECT_FALSE(message.empty());
}

// An entry that cannot be read is neither read on without end nor written
// over: a link to a file larger than any entry, and a FIFO there.
TEST(DesktopEntry, an_entry_that_cannot_be_read_is_not_written_over) {
    const std::string entry = vd::dock::UserDesktopEntryPath();
    const std::string large = vd::test::MakeTempDir() + "/large.desktop";
    // The text is over a megabyte, well past the 262144-byte limit named in the expected message.
    const std::string text = "[Desktop Entry]\nExec=/opt/other/vantrel-dictate\n" + std::string(1 << 20, '#');
    ASSERT_TRUE(vd::test::WriteFileBytes(large, text));
    struct Case {
        const char* what;
        std::function<bool()> make;
        const char* reason;
    } cases[] = {
        {"a link to a large file", [&] { return symlink(large.c_str(), entry.c_str()) == 0; },
         "it is larger than the 262144 bytes it may hold"},
        {"a named pipe", [&] { return mkfifo(entry.c_str(), 0600) == 0; }, "it is a named pipe, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's link or pipe before making this case's one.
        unlink(entry.c_str());
        ASSERT_TRUE(c.make());
        struct stat before {};
        // lstat looks at the link itself rather than its target, so an unchanged mode shows the
        // entry was not replaced by a regular file. The target's text is checked as well.
        ASSERT_EQ(lstat(entry.c_str(), &before), 0);
        std::string message;
        EXPECT_EQ(vd::dock::AddProgramToDock("/usr/bin/vantrel-dictate", "", &message), EntryResult::kFailed);
        EXPECT_EQ(message, "Cannot read \"" + entry + "\": " + c.reason);
        struct stat after {};
        ASSERT_EQ(lstat(entry.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(vd::test::ReadFileBytes(large), text);
    }
    // Leaves no entry behind for later tests.
    unlink(entry.c_str());
}

// Alpha is forced to 0xFF, so premultiplied storage leaves the colours unchanged and pixel()
// comparisons are exact. A fixed seed makes each image repeatable, and the seeds 1 and 2 give the
// plain icon and the badge different pixels.
QImage Noise(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
    return image;
}

// The 64×48 badge fills exactly the lower-right quarter of the 128×96 tile. For example, tile
// pixel (100,50) must equal badge pixel (36,2), and (10,50) the plain icon's (10,50). Mismatches
// are counted instead of asserted per pixel.
TEST(DockTile, the_badge_covers_the_lower_right_quarter_and_the_rest_is_the_plain_icon) {
    const QImage plain = Noise(128, 96, 1);
    const QImage badge = Noise(64, 48, 2);
    const QImage tile = vd::dock::ComposeBadgedIcon(plain, badge, QSize(128, 96));
    ASSERT_EQ(tile.size(), QSize(128, 96));
    int wrong = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            const bool inBadge = x >= 64 && y >= 48;
            const QRgb expected = inBadge ? badge.pixel(x - 64, y - 48) : plain.pixel(x, y);
            wrong += tile.pixel(x, y) != expected;
        }
    EXPECT_EQ(wrong, 0);
    // A null icon or an empty size each give a null image.
    EXPECT_TRUE(vd::dock::ComposeBadgedIcon(QImage(), badge, QSize(128, 96)).isNull());
    EXPECT_TRUE(vd::dock::ComposeBadgedIcon(plain, badge, QSize()).isNull());
}

}  // namespace
