/*
 * Tests the folder lookups: XDG variables used as they are, home-folder fallbacks that get created
 * with mode 0700, user-dirs.dirs entries, resource and executable paths, bundles and their
 * versions, and small file helpers. Each test gets a fresh HOME and config folder through
 * EnvOverride objects held by the fixture. Overrides made inside a test are undone in reverse
 * order, so nested overrides of one variable restore correctly.
 */
#include "foundation/standard_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "foundation/file_ops.h"
#include "tests/support/test_support.h"

namespace {

using vd::test::MakeTempDir;
using vd::test::RunTool;
using vd::test::SystemPython;
using vd::test::TestHome;
using vd::test::WriteFileBytes;

bool IsFolder(const std::string& path) {
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// stat's result is not checked, so a missing path gives mode 0.
mode_t ModeOf(const std::string& path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Sets or clears one environment variable for the life of the object.
class EnvOverride {
public:
    // Saves any old value before changing it. A null value unsets the variable. Only the name
    // pointer is kept, so the caller's string must outlive the object.
    EnvOverride(const char* name, const char* value)
        : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if there was none.
    ~EnvOverride() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Each test gets a home of its own, so fallback folders start out missing.
class StandardFolders : public ::testing::Test {
protected:
    // The optionals let the overrides be made here and undone when the fixture is destroyed. The
    // config folder is created because XDG_CONFIG_HOME now points at it.
    void SetUp() override {
        home = MakeTempDir("home");
        homeOverride.emplace("HOME", home.c_str());
        configOverride.emplace("XDG_CONFIG_HOME", (home + "/config").c_str());
        mkdir((home + "/config").c_str(), 0700);
    }
    std::string Get(void (*getter)(char*)) {
        char out[kLPathSize];
        getter(out);
        return out;
    }
    std::string home;
    std::optional<EnvOverride> homeOverride, configOverride;
};

TEST_F(StandardFolders, xdg_base_folders_are_used_as_they_are) {
    std::string data = home + "/xdg-data";
    std::string cache = home + "/xdg-cache";
    EnvOverride d("XDG_DATA_HOME", data.c_str());
    EnvOverride c("XDG_CACHE_HOME", cache.c_str());
    EXPECT_EQ(Get(LGetApplicationSupportFolder), data);
    // The data folder named by XDG is returned without being made, while the caches folder is made
    // either way.
    EXPECT_FALSE(IsFolder(data)) << "a folder the system names is not made";
    EXPECT_EQ(Get(LGetCachesFolder), cache);
    EXPECT_TRUE(IsFolder(cache)) << "the caches folder is made either way";
    EXPECT_EQ(Get(LGetUserApplicationsFolder), data + "/applications");

    EXPECT_EQ(Get(LGetProgramDataFolder), data + "/Vantrel");
    // The program's own folders under the data folder are made with mode 0700.
    EXPECT_EQ(ModeOf(data + "/Vantrel"), 0700u);
    EXPECT_EQ(Get(LGetSharedFolder), data + "/Vantrel/Shared");
    EXPECT_EQ(ModeOf(data + "/Vantrel/Shared"), 0700u);

    const std::string state = home + "/xdg-state";
    EnvOverride s("XDG_STATE_HOME", state.c_str());
    EXPECT_EQ(Get(LGetProgramStateFolder), state + "/vantrel-dictate");
    EXPECT_EQ(ModeOf(state + "/vantrel-dictate"), 0700u);
    // A path the program's buffers cannot hold names no folder at all.
    const std::string deep = "/" + std::string(250, 's');
    EnvOverride tooLong("XDG_STATE_HOME", deep.c_str());
    EXPECT_EQ(Get(LGetProgramStateFolder), "");
}

TEST_F(StandardFolders, without_xdg_variables_the_home_defaults_are_made) {
    EnvOverride d("XDG_DATA_HOME", nullptr);
    // A relative XDG value is ignored just like an unset one.
    EnvOverride c("XDG_CACHE_HOME", "relative/is/ignored");
    EXPECT_EQ(Get(LGetApplicationSupportFolder), home + "/.local/share");
    EXPECT_TRUE(IsFolder(home + "/.local/share"));
    EXPECT_EQ(Get(LGetCachesFolder), home + "/.cache");
    EXPECT_TRUE(IsFolder(home + "/.cache"));
    EXPECT_EQ(Get(LGetProgramDataFolder), home + "/.local/share/Vantrel");
    EnvOverride s("XDG_STATE_HOME", "relative/is/ignored");
    EXPECT_EQ(Get(LGetProgramStateFolder), home + "/.local/state/vantrel-dictate");
    EXPECT_EQ(ModeOf(home + "/.local/state"), 0700u);
    EXPECT_EQ(ModeOf(home + "/.local/state/vantrel-dictate"), 0700u);
}

TEST_F(StandardFolders, user_folders_come_from_user_dirs_or_the_home_folder) {
    EXPECT_FALSE(IsFolder(home + "/Music"));
    EXPECT_EQ(Get(LGetMusicFolder), home + "/Music");
    EXPECT_TRUE(IsFolder(home + "/Music")) << "the fallback is made when missing";
    EXPECT_EQ(ModeOf(home + "/Music"), 0700u);

    // Shows the parsing rules: "$HOME" is expanded, quotes are stripped, an absolute path is taken
    // as it is, and "$HOME/" alone counts as unset so Music falls back.
    ASSERT_TRUE(WriteFileBytes(home + "/config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                                "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                                "XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n"
                                                                "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n"
                                                                "XDG_MUSIC_DIR=\"$HOME/\"\n"));
    EXPECT_EQ(Get(LGetDocumentsFolder), home + "/My Documents");
    EXPECT_FALSE(IsFolder(home + "/My Documents")) << "a named folder is not made";
    EXPECT_EQ(Get(LGetDesktopFolder), home + "/Schreibtisch");
    EXPECT_EQ(Get(LGetDownloadsFolder), "/srv/downloads");
    EXPECT_EQ(Get(LGetMusicFolder), home + "/Music") << "the home folder itself means unset";

    // xdg-user-dir reads the same file through XDG_CONFIG_HOME, which cross-checks the parsing.
    if (vd::test::ToolsPresentOrFailInCi({"xdg-user-dir"})) {
        auto named = RunTool({"xdg-user-dir", "DOCUMENTS"});
        EXPECT_EQ(named.out, home + "/My Documents\n");
    }
}

TEST_F(StandardFolders, resources_come_from_the_source_tree_in_the_build) {
    char out[kLPathSize];
    LGetBundlePath(out, sizeof out);
    // VD_SOURCE_RESOURCES comes from the build, so the bundle and resource paths point into the
    // source tree.
    EXPECT_STREQ(out, VD_SOURCE_RESOURCES);
    LGetResourcesFolder(out, sizeof out);
    EXPECT_STREQ(out, VD_SOURCE_RESOURCES);
    LGetHelpFolder(out);
    EXPECT_EQ(std::string(out), std::string(VD_SOURCE_RESOURCES) + "/help");
    LGetExecutablePath(out, sizeof out);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(out, self);
    char tiny[8];
    // An 8-byte buffer gets the path cut to 7 characters plus the NUL.
    LGetExecutablePath(tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 7u);
}

TEST_F(StandardFolders, existence_tests_answer_for_files_and_folders_alike) {
    std::string dir = MakeTempDir();
    WriteFileBytes(dir + "/f", "x");
    EXPECT_TRUE(LFileExists((dir + "/f").c_str()));
    // Both checks answer true for a file and for a folder alike. An empty path gives false.
    EXPECT_TRUE(LFolderExists((dir + "/f").c_str()));
    EXPECT_TRUE(LFileExists(dir.c_str()));
    EXPECT_TRUE(LFolderExists(dir.c_str()));
    EXPECT_FALSE(LFileExists((dir + "/none").c_str()));
    EXPECT_FALSE(LFolderExists((dir + "/none").c_str()));
    EXPECT_FALSE(LFileExists(""));
    EXPECT_FALSE(LFolderExists(""));
}

TEST_F(StandardFolders, create_directory_path_makes_each_level_once) {
    std::string dir = MakeTempDir();
    std::string deep = dir + "/one/two/three";
    EXPECT_TRUE(LCreateDirectoryPath(deep.c_str()));
    for (const std::string& level : {dir + "/one", dir + "/one/two", deep}) {
        EXPECT_TRUE(IsFolder(level));
        EXPECT_EQ(ModeOf(level), 0700u);
    }
    // Returns false when the folder already exists, when a 300-character component is too long, or
    // when a level is a file.
    EXPECT_FALSE(LCreateDirectoryPath(deep.c_str())) << "an existing folder gives false";
    EXPECT_FALSE(LCreateDirectoryPath((dir + "/" + std::string(300, 'd')).c_str()));
    WriteFileBytes(dir + "/file", "");
    EXPECT_FALSE(LCreateDirectoryPath((dir + "/file/sub").c_str()));
}

TEST_F(StandardFolders, read_file_bytes_needs_every_byte) {
    std::string path = MakeTempDir() + "/h";
    WriteFileBytes(path, "HEADER");
    char buffer[8] = {};
    // The read succeeds only when the file holds at least the requested count of bytes: 6 of
    // "HEADER" works, 7 does not.
    EXPECT_TRUE(LReadFileBytes(path.c_str(), buffer, 6, 100));
    EXPECT_EQ(std::string(buffer, 6), "HEADER");
    EXPECT_FALSE(LReadFileBytes(path.c_str(), buffer, 7, 100)) << "a shorter file is false";
    EXPECT_FALSE(LReadFileBytes((path + "x").c_str(), buffer, 1, 100));
}

TEST_F(StandardFolders, text_encoding_tag_is_a_user_attribute) {
    std::string path = MakeTempDir() + "/t.txt";
    WriteFileBytes(path, "x");
    LTagFileAsUtf8(path.c_str());
    // Prints "unsupported" for the errno the snippet checks, so the test skips on file systems
    // without user attributes.
    auto read = RunTool({SystemPython(), "-c",
                         "import os,sys\n"
                         "try: print(os.getxattr(sys.argv[1], 'user.com.apple.TextEncoding').decode())\n"
                         "except OSError as e: print('unsupported' if e.errno == 95 else e)\n",
                         path});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    if (read.out == "unsupported\n") GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(read.out, "utf-8;134217984\n");

    ASSERT_EQ(RunTool({SystemPython(), "-c",
                       "import os,sys; os.setxattr(sys.argv[1], 'user.com.apple.quarantine', b'q')", path})
                  .exitCode,
              0);
    // Only the quarantine attribute is removed, and the encoding tag stays. The call on a missing
    // path below must simply return.
    LRemoveQuarantine(path.c_str());
    auto left = RunTool({SystemPython(), "-c", "import os,sys; print(sorted(os.listxattr(sys.argv[1])))", path});
    EXPECT_EQ(left.out, "['user.com.apple.TextEncoding']\n");
    LRemoveQuarantine((path + ".missing").c_str());
}

// Makes <folder>/<name> as a bundle whose Info.plist Python's plistlib writes.
void MakeBundle(const std::string& bundle, const char* version, const char* identifier) {
    // An ASSERT in this void helper ends only the helper, so callers that go on after a failure
    // see a missing bundle. An empty version or identifier leaves that key out of the plist.
    ASSERT_EQ(RunTool({"mkdir", "-p", bundle + "/Contents/MacOS"}).exitCode, 0);
    auto made = RunTool({SystemPython(), "-c",
                         "import plistlib,sys\n"
                         "d={'CFBundleName':'Demo & Co'}\n"
                         "if sys.argv[2]: d['CFBundleVersion']=sys.argv[2]\n"
                         "if sys.argv[3]: d['CFBundleIdentifier']=sys.argv[3]\n"
                         "open(sys.argv[1],'wb').write(plistlib.dumps(d))\n",
                         bundle + "/Contents/Info.plist", version, identifier});
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

TEST_F(StandardFolders, bundle_versions_read_major_and_minor) {
    std::string dir = MakeTempDir();
    struct Case {
        const char* version;
        bool found;
        int major;
        int minor;
    } cases[] = {
        {"Version 8.02", true, 8, 2}, {"8", true, 8, 0},      {"V8.02", true, 0, 0},
        {"8.02.1", true, 8, 2},       {"12.5b", true, 12, 5}, {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string bundle = dir + "/Demo.app";
        // Removes the bundle so each case starts without the last case's plist.
        RunTool({"rm", "-rf", bundle});
        MakeBundle(bundle, c.version, "com.example.demo");
        LBundleHolder holder;
        LBundleCreateFromPath(holder, bundle.c_str());
        ASSERT_TRUE(holder);
        EXPECT_STREQ(LBundleGetIdentifier(holder), "com.example.demo");
        int major = -1, minor = -1;
        EXPECT_EQ(LGetBundleVersion(holder, &major, &minor), c.found);
        if (c.found) {
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
        }
    }
    LBundleHolder none;
    LBundleCreateFromPath(none, (dir + "/Missing.app").c_str());
    // A holder for a missing bundle tests false, and the version read on it gives false.
    EXPECT_FALSE(none);
    int major, minor;
    EXPECT_FALSE(LGetBundleVersion(none, &major, &minor));
}

TEST_F(StandardFolders, bundles_are_found_by_name_and_identifier) {
    std::string apps = Get(LGetUserApplicationsFolder);
    MakeBundle(apps + "/Tool.app", "1.0", "com.example.tool");
    WriteFileBytes(apps + "/Tool.app/Contents/MacOS/tool", "#!/bin/sh\n");
    char out[kLPathSize];
    EXPECT_TRUE(LFindApplicationBundle(out, "Tool.app"));
    EXPECT_EQ(std::string(out), apps + "/Tool.app");
    LGetBundleExecutable(out, (apps + "/Tool.app").c_str());
    EXPECT_EQ(std::string(out), apps + "/Tool.app/Contents/MacOS/tool");
    LGetBundleExecutable(out, (apps + "/None.app").c_str());
    EXPECT_STREQ(out, "");

    MakeBundle(apps + "/Bare.app", "1.0", "");
    // Without an identifier the user's bundle is not found, and out is left as a path under
    // /usr/share/applications.
    EXPECT_FALSE(LFindApplicationBundle(out, "Bare.app")) << "a bundle without identifier falls through";
    EXPECT_EQ(std::string(out), "/usr/share/applications/Bare.app");

    // Only a last component ending in ".app" counts, and the suffix's case must match exactly.
    EXPECT_TRUE(LIsAppBundlePath("/x/Tool.app"));
    EXPECT_FALSE(LIsAppBundlePath("/x/Tool.APP"));
    EXPECT_FALSE(LIsAppBundlePath("/x.app/Tool"));
}

bool FakeChooser(void* owner, char* folder, const char*, bool canCreate, const char* prompt) {
    // Writes "/chosen" only if it received a null owner, canCreate set and the prompt "Pick". That
    // proves LBrowseForFolder passes these on.
    std::strcpy(folder, canCreate && !owner && prompt && std::strcmp(prompt, "Pick") == 0 ? "/chosen" : "/wrong");
    return true;
}

TEST_F(StandardFolders, browse_for_folder_forwards_to_the_installed_chooser) {
    char folder[kLPathSize] = "/start";
    LSetFolderChooser(nullptr);
    // With no chooser the call returns false and leaves the folder as it was.
    EXPECT_FALSE(LBrowseForFolder(nullptr, folder, "Title", "Pick"));
    EXPECT_STREQ(folder, "/start");
    LSetFolderChooser(&FakeChooser);
    EXPECT_TRUE(LBrowseForFolder(nullptr, folder, "Title", "Pick"));
    EXPECT_STREQ(folder, "/chosen");
    // Removes the fake so later tests start with no chooser installed.
    LSetFolderChooser(nullptr);
}

}  // namespace
