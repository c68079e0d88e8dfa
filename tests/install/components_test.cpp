// Install-on-demand components: an archive served over https under a test
// CA is installed only when the checksum list the program ships holds its
// SHA-256 (zip made by Python, digest by sha256sum); system components are
// never downloaded and a missing one names its Debian package; the
// cross-process lock lets one of two processes download, and a process
// killed while holding it does not block the next.
#include "install/components.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "dictation/sending/sendable_file_builder.h"
#include "foundation/child_process.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "install/component_lock.h"
#include "net/http_client.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/self_child_support.h"
#include "tests/net/net_test_support.h"
#include "tests/ui/window/window_test_support.h"
#include "tests/support/child_test.h"

namespace {

using namespace vd::test;
using vd::nettest::RecordingTask;
using vd::nettest::Server;

// The name of the component under test; it is also the name of the one entry in the served zip and
// the key under which its version is recorded.
constexpr const char* kName = "testcodec";
// The archive's place under the served folder and in the request URL; counting it in the request
// log counts the downloads.
constexpr const char* kArchivePath = "/components/mac/testcodeci.zip";
// A little over 5000 bytes, so the zip has real deflated content to check and to trickle.
const std::string kPayload = std::string("component program bytes\n") + std::string(5000, 'x');

// Test data files, such as the https fixture script, are found under the source root.
std::string Fixture(const std::string& name) {
    return std::string(VD_TEST_SOURCE_ROOT) + "/install/data/" + name;
}

// A zip holding one file, made by Python's zipfile.
void MakeZip(const std::string& zip, const std::string& entry, const std::string& bytes) {
    // The bytes reach Python on standard input and are stored deflated under the entry name; a
    // nonzero exit fails the calling test.
    const ToolResult r = RunTool({SystemPython(), "-c",
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                  "    z.writestr(sys.argv[2], sys.stdin.buffer.read())\n",
                                  zip, entry},
                                 bytes);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// sha256sum prints the digest, two spaces and the path, ending in a newline; the caller puts that
// line into the checksum list as it is.
std::string Sha256Line(const std::string& path) {
    const ToolResult r = RunTool({"sha256sum", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The folder is the one the program installs into; a failure to get it fails the test that asked.
std::string ComponentsFolder() {
    char folder[260];
    EXPECT_TRUE(LGetComponentsFolder(folder));
    return folder;
}

// Removes the installed files and blanks the recorded version, so the component counts as not
// installed and the next install starts from nothing.
void ClearComponents() {
    RunTool({"rm", "-rf", ComponentsFolder()});
    LSharedSettingsSet("ComponentVersions", kName, "");
}

// The served folder: the archive and its version record.
class ComponentServer : public ::testing::Test {
protected:
    // Skipped unless openssl, unzip and sha256sum are present. The checksum list is written after
    // the zip exists, so it holds the digest of exactly the archive being served, below a comment
    // line.
    void SetUp() override {
        VD_REQUIRE_TOOLS("openssl", "unzip", "sha256sum");
        ASSERT_TRUE(vd::nettest::MakeTestCa().ok);
        served = MakeTempDir("served");
        RunTool({"mkdir", "-p", served + "/components/mac", served + "/versions/components"});
        archive = served + kArchivePath;
        MakeZip(archive, kName, kPayload);
        WriteFileBytes(served + "/versions/components/testcodec_mac.txt", "name=testcodec\nversion=1.5\n");
        list = MakeTempDir("list") + "/components.sha256";
        WriteFileBytes(list, "# the archives this program knows\n" + Sha256Line(archive));
        LSetComponentChecksumListPath(list.c_str());
        log = MakeTempDir("log") + "/requests";
        ClearComponents();
    }
    // Clearing the list path keeps the test list from applying to tests that run later.
    void TearDown() override { LSetComponentChecksumListPath(nullptr); }

    // trickle: archives come as a steady slow peer sends them, that many
    // bytes every tenth of a second without end (0: as they are).
    void StartServer(bool tls, double delay = 0.0, int trickle = 0) {
        // "-" in place of a certificate makes the fixture serve plain http; the call waits for the
        // fixture's "PORT " line to learn the port.
        const auto& ca = vd::nettest::MakeTestCa();
        ASSERT_TRUE(server.Start({SystemPython(), Fixture("https_fixture.py"), served, tls ? ca.certFile : "-",
                                  ca.keyFile, log, std::to_string(delay), std::to_string(trickle)},
                                 "PORT "));
        base = std::string(tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(server.Port());
        LSharedSettingsSet("Web", "ComponentServer", base.c_str());
        LSharedSettingsSet("Web", "Host", ("localhost:" + std::to_string(server.Port())).c_str());
    }

    // Counts every place the archive path appears in the request log; each later search starts one
    // past the last match, so back-to-back requests are all counted.
    int ArchiveRequests() {
        const std::string text = ReadFileBytes(log);
        int n = 0;
        for (size_t at = text.find(kArchivePath); at != std::string::npos; at = text.find(kArchivePath, at + 1))
            ++n;
        return n;
    }

    std::string served;
    std::string archive;
    std::string list;
    std::string log;
    std::string base;
    Server server;
};

TEST_F(ComponentServer, a_listed_archive_is_unpacked_and_its_version_recorded) {
    StartServer(true);
    RecordingTask task;
    char path[260];
    ASSERT_EQ(LComponentInstall(task, kName, path), kLDone) << task.AllMessages();
    const std::string folder = ComponentsFolder();
    // The installed path is the component's name directly inside the components folder.
    EXPECT_EQ(std::string(path), folder + "/" + kName);
    EXPECT_EQ(ReadFileBytes(path), kPayload);
    // Only the component is left: no archive, no work folder.
    EXPECT_EQ(AllEntriesIn(folder), std::vector<std::string>{kName});
    struct stat st = {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The components folder is made readable, writable and searchable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    char version[260];
    LSharedSettingsGet("ComponentVersions", kName, "", version);
    // The served record says "1.5", and the program stores it with two decimals as "1.50".
    EXPECT_STREQ(version, "1.50");
    EXPECT_EQ(ArchiveRequests(), 1);
    // Installed now: asked again, nothing is fetched.
    ASSERT_EQ(LComponentInstall(task, kName, path), kLDone);
    EXPECT_EQ(ArchiveRequests(), 1);
}

TEST_F(ComponentServer, archives_the_list_does_not_hold_are_refused_and_leave_nothing) {
    struct Case {
        const char* what;
        bool changeByte;
        bool emptyList;
    } cases[] = {{"one changed byte", true, false}, {"unlisted archive", false, true}};
    StartServer(true);
    const std::string original = ReadFileBytes(archive);
    for (const Case& c : cases) {
        ClearComponents();
        std::string bytes = original;
        // Flipping the lowest bit of the middle byte changes the digest while keeping the file the
        // same size.
        if (c.changeByte) bytes[bytes.size() / 2] ^= 0x01;
        WriteFileBytes(archive, bytes);
        if (c.emptyList) WriteFileBytes(list, "");
        RecordingTask task;
        char path[260];
        // Both cases fail the same way: the archive's digest is not found in the list, and nothing
        // is installed or recorded.
        EXPECT_EQ(LComponentInstall(task, kName, path), kLFailed) << c.what;
        EXPECT_NE(task.AllMessages().find("is not one of the archives this program knows"), std::string::npos)
            << c.what << ": " << task.AllMessages();
        EXPECT_NE(task.AllMessages().find("Error downloading component testcodec"), std::string::npos) << c.what;
        EXPECT_TRUE(AllEntriesIn(ComponentsFolder()).empty()) << c.what;
        char version[260];
        LSharedSettingsGet("ComponentVersions", kName, "", version);
        EXPECT_STREQ(version, "") << c.what;
    }
}

// A plain http URL is refused with a single message, and the empty request log shows no connection
// was made at all.
TEST_F(ComponentServer, plain_http_is_refused_before_any_request) {
    StartServer(false);
    RecordingTask task;
    const std::string url = base + kArchivePath;
    EXPECT_EQ(LComponentDownloadAndInstall(task, kName, url.c_str()), kLFailed);
    ASSERT_EQ(task.messages.size(), 1u);
    EXPECT_NE(task.messages[0].find("only over https"), std::string::npos) << task.messages[0];
    EXPECT_EQ(ReadFileBytes(log), "");
    EXPECT_TRUE(AllEntriesIn(ComponentsFolder()).empty());
}

// A component server that keeps just above the floor (1.5 KB/s; the
// floor's window is shrunk to 4 s so it judges, and passes, it) and sends
// the archive without a length and without end: the download ends at the
// deadline the archive cap sets (its rate raised here, so it comes in
// seconds rather than days) with the address in the message, and leaves
// nothing behind.
TEST_F(ComponentServer, an_archive_trickled_without_end_fails_at_its_deadline) {
    // 150 bytes every tenth of a second is 1.5 KB/s, just above the floor, so only the deadline
    // can end the download.
    StartServer(true, 0.0, 150);
    // The process-wide defaults are saved so they can be restored before any assertion can end the
    // test.
    const LHttpTimeouts saved = LHttpDefaultTimeouts();
    LHttpTimeouts limits = saved;
    limits.floor.windowMs = 4000;
    limits.floor.deadlineAllowanceMs = 6000;
    // With 2^30 bytes per second, the share the archive's size adds is tiny, so the deadline comes
    // to the 6000 ms allowance.
    limits.floor.deadlineBytesPerSecond = 1u << 30;
    LHttpSetDefaultTimeouts(limits);
    const std::string url = base + kArchivePath;
    RecordingTask task;
    std::atomic<int> result{-1};
    const auto start = std::chrono::steady_clock::now();
    // The download runs on its own thread so this thread can keep time and give up after 40
    // seconds.
    std::thread worker([&] { result.store(LComponentDownloadAndInstall(task, kName, url.c_str())); });
    while (result.load() < 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(40))
        LSleepMs(50);
    const auto took = std::chrono::steady_clock::now() - start;
    // The task is cancelled in case the download is still running, so join cannot hang; the
    // timeouts are restored before the asserts.
    task.cancelled.store(true);
    worker.join();
    LHttpSetDefaultTimeouts(saved);
    ASSERT_LT(took, std::chrono::seconds(40)) << "still downloading after 40 s";
    EXPECT_EQ(result.load(), kLFailed);
    // Ending before the 6 s allowance would mean the download ended for some other reason than the
    // deadline.
    EXPECT_GE(took, std::chrono::milliseconds(6000));
    EXPECT_NE(task.AllMessages().find("The download of " + url + " failed: it took too long."), std::string::npos)
        << task.AllMessages();
    char path[260];
    EXPECT_FALSE(LComponentIsInstalled(kName, path));
    EXPECT_TRUE(AllEntriesIn(ComponentsFolder()).empty());
}

TEST_F(ComponentServer, system_components_are_never_downloaded_and_name_their_package) {
    StartServer(true);
    struct Case {
        const char* component;
        const char* package;
    } cases[] = {{"mp3el4", "lame"}, {"infozip", "unzip"}, {"ffmpeg10", "ffmpeg"}, {"oggdec3x64", "ffmpeg"}};
    const std::string oldPath = getenv("PATH");
    // PATH points at an empty folder, so none of the system programs can be found; each attempt
    // must fail with one message naming its Debian package.
    setenv("PATH", MakeTempDir("nopath").c_str(), 1);
    for (const Case& c : cases) {
        RecordingTask task;
        char path[260];
        EXPECT_EQ(LComponentInstall(task, c.component, path), kLFailed) << c.component;
        ASSERT_EQ(task.messages.size(), 1u) << c.component;
        EXPECT_NE(task.messages[0].find(std::string("Debian package \"") + c.package + "\""), std::string::npos)
            << task.messages[0];
    }
    setenv("PATH", oldPath.c_str(), 1);
    // With the programs on PATH they are installed, found where `which` finds them.
    for (const Case& c : cases) {
        char path[260];
        // A package that is not installed on this machine is skipped; the rest must be found at
        // the same path `which` prints.
        if (!HaveTool(c.package)) continue;
        ASSERT_TRUE(LComponentIsInstalled(c.component, path)) << c.component;
        const ToolResult which = RunTool({"which", c.package});
        // `which` ends its output with a newline, so one is added to the path before comparing.
        EXPECT_EQ(std::string(path) + "\n", which.out) << c.component;
    }
    // An empty log shows that no system component caused a request to the server.
    EXPECT_EQ(ReadFileBytes(log), "");
}

// ---- Through the dictation library's component hook ------------------------------------

// Watches the modal windows while a call runs: the first one's title and a
// message box's text are kept, the picture saved; message boxes are
// answered.
struct ModalWatch {
    // The title of the first modal window seen; later windows do not change it.
    std::string title;
    // A message box's main and informative text, joined by a newline.
    std::string text;
    std::string picture;
    // The timer fires only while the event loop runs, which a modal window's own loop does while
    // the watched call waits.
    QTimer timer;

    explicit ModalWatch(const std::string& png)
        : picture(png) {
        // Every 20 ms, the active modal window is pictured again, so the saved picture shows the
        // last state seen.
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // Ticks with no visible modal window are ignored.
            if (!modal || !modal->isVisible()) return;
            // The last picture shows the status lines the task has set.
            if (title.empty()) title = modal->windowTitle().toStdString();
            modal->grab().save(QString::fromStdString(picture));
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                text = (box->text() + "\n" + box->informativeText()).toStdString();
                // Accepting the box closes it, so the call waiting on it can return.
                box->accept();
            }
        });
        timer.start();
    }
};

TEST_F(ComponentServer, the_hook_installs_behind_the_install_on_demand_dialog) {
    // The hooks route the library's installed-component check into the install-on-demand dialog;
    // the half-second reply delay keeps that dialog open long enough to be seen.
    vd::test::GuiApp();
    LInstallComponentHooks();
    StartServer(true, 0.5);
    // Pictures go to the folder VD_SHOTS names when it is set, or otherwise to a new temporary
    // folder.
    const std::string shots = getenv("VD_SHOTS") ? getenv("VD_SHOTS") : MakeTempDir("shots");
    char path[260];
    {
        // Each watch lives only for its block, so its timer stops before the next call.
        ModalWatch watch(shots + "/install.png");
        // The check through the hook installs the missing component behind a dialog with this
        // title.
        ASSERT_TRUE(LIsComponentInstalled(kName, path));
        EXPECT_EQ(watch.title, "Install-on-Demand");
    }
    EXPECT_EQ(ReadFileBytes(path), kPayload);
    EXPECT_TRUE(Exists(shots + "/install.png"));

    // A missing system program: a message box names its package, nothing
    // is fetched.
    const std::string oldPath = getenv("PATH");
    // With PATH emptied, the system program cannot be found and a message box names its package,
    // without any download.
    setenv("PATH", MakeTempDir("nopath").c_str(), 1);
    {
        ModalWatch watch(shots + "/missing.png");
        EXPECT_FALSE(LIsComponentInstalled("mp3el4", path));
        EXPECT_NE(watch.text.find("Debian package \"lame\""), std::string::npos) << watch.text;
    }
    setenv("PATH", oldPath.c_str(), 1);
    // The one request is the first install's; the missing system program caused none.
    EXPECT_EQ(ArchiveRequests(), 1);
    // The installer hook is removed so later tests call the library without the dialog.
    LSetComponentInstaller(nullptr);
}

// ---- Two processes ------------------------------------------------------------------

TEST_F(ComponentServer, two_processes_asking_at_once_download_once) {
    // Each reply waits a second, so the second process asks while the first
    // one is still downloading.
    StartServer(true, 1.0);
    // A child is a new process that skips this fixture's setup, so it gets the data folder,
    // checksum list, server and host through its environment.
    const LEnvironmentEntries environment = {"VD_COMPONENT_CHILD_DATA=" + std::string(getenv("XDG_DATA_HOME")),
                                             "VD_COMPONENT_CHILD_LIST=" + list, "VD_COMPONENT_CHILD_SERVER=" + base,
                                             "VD_COMPONENT_CHILD_HOST=localhost:" + std::to_string(server.Port())};
    LChildProcess first, second;
    // Both children are started before either is waited for, so their installs overlap during the
    // one-second replies.
    ASSERT_TRUE(StartSelfAsChild(first, "ComponentChild.installs", environment));
    ASSERT_TRUE(StartSelfAsChild(second, "ComponentChild.installs", environment));
    // Wait gives 0 when the child has ended within 120 seconds; its exit code is checked
    // separately.
    ASSERT_EQ(first.Wait(nullptr, 120000), 0);
    ASSERT_EQ(second.Wait(nullptr, 120000), 0);
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_EQ(second.ExitCode(), 0);
    // One archive request for two installs: the lock makes one child wait and then find the
    // component already installed.
    EXPECT_EQ(ArchiveRequests(), 1) << ReadFileBytes(log);
    char path[260];
    ASSERT_TRUE(LComponentIsInstalled(kName, path));
    EXPECT_EQ(ReadFileBytes(path), kPayload);
}

// Starts a child process that takes the download lock and keeps it until it
// is killed; returns once the lock is held.
void StartLockHolder(LChildProcess& holder) {
    // The child creates this file only after it holds the lock.
    const std::string ready = MakeTempDir("ready") + "/held";
    ASSERT_TRUE(StartSelfAsChild(holder, "ComponentChild.holds_the_lock", {"VD_COMPONENT_CHILD_READY=" + ready}));
    // Polls for up to 600 × 50 ms = 30 seconds.
    for (int i = 0; i < 600 && access(ready.c_str(), F_OK) != 0; ++i)
        usleep(50000);
    ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "the child never took the lock";
}

// The work folders of the components folder, by name.
std::vector<std::string> WorkFolders() {
    // Directories in the components folder whose names begin with '0'; lstat keeps a symbolic link
    // from counting as a folder.
    std::vector<std::string> found;
    const std::string folder = ComponentsFolder();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = readdir(dir)) {
        struct stat st = {};
        const std::string path = folder + "/" + entry->d_name;
        if (entry->d_name[0] == '0' && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) found.push_back(path);
    }
    closedir(dir);
    return found;
}

// Sets both access and modification times to two minutes ago, changing the link itself if the path
// is a symbolic link.
void MakeOld(const std::string& path) {
    const timespec old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(ComponentServer, a_download_killed_midway_leaves_nothing_after_the_next_start) {
    // Two-second replies keep the child downloading long enough to be killed part way through.
    StartServer(true, 2.0);  // slow replies: the child is still downloading when it is killed
    const LEnvironmentEntries environment = {"VD_COMPONENT_CHILD_DATA=" + std::string(getenv("XDG_DATA_HOME")),
                                             "VD_COMPONENT_CHILD_LIST=" + list, "VD_COMPONENT_CHILD_SERVER=" + base,
                                             "VD_COMPONENT_CHILD_HOST=localhost:" + std::to_string(server.Port())};
    LChildProcess download;
    ASSERT_TRUE(StartSelfAsChild(download, "ComponentChild.installs", environment));
    // Waits up to 1200 × 50 ms = 60 seconds for the child's work folder to appear.
    for (int i = 0; i < 1200 && WorkFolders().empty(); ++i)
        usleep(50000);
    // SIGKILL gives the child no chance to clean up, so its work folder is left behind.
    kill(download.Pid(), SIGKILL);
    ASSERT_EQ(download.Wait(nullptr, 30000), 0);
    const std::vector<std::string> left = WorkFolders();
    ASSERT_EQ(left.size(), 1u) << "the download made no work folder before it was killed";
    const std::string components = ComponentsFolder();
    ASSERT_TRUE(WriteFileBytes(components + "/otherprogram", "an installed component"));
    // A new work folder with a fresh time, next to an old installed file that is not a work
    // folder.
    ASSERT_EQ(mkdir((components + "/0Young1").c_str(), 0700), 0);
    // The killed download's folder and the other file are both made two minutes old.
    for (const std::string& path : {left[0], components + "/otherprogram"})
        MakeOld(path);

    // While another process downloads, its work folder is not touched.
    {
        LChildProcess holder;
        ASSERT_NO_FATAL_FAILURE(StartLockHolder(holder));
        // While another process holds the lock, no work folder is removed, not even the old one.
        EXPECT_EQ(LRemoveStaleComponentWork(), 0);
        EXPECT_EQ(WorkFolders().size(), 2u);
        kill(holder.Pid(), SIGKILL);
        ASSERT_EQ(holder.Wait(nullptr, 30000), 0);
    }

    // Once the lock is free, only the old work folder is removed: the young one and the installed
    // file stay, and no component counts as installed.
    EXPECT_EQ(LRemoveStaleComponentWork(), 1);
    EXPECT_EQ(WorkFolders(), std::vector<std::string>{components + "/0Young1"}) << "younger than a minute: kept";
    EXPECT_EQ(ReadFileBytes(components + "/otherprogram"), "an installed component");
    char path[260];
    EXPECT_FALSE(LComponentIsInstalled(kName, path));
}

TEST(ComponentLock, a_process_killed_holding_the_lock_does_not_block_the_next) {
    LChildProcess holder;
    ASSERT_NO_FATAL_FAILURE(StartLockHolder(holder));
    // Held by the child now.
    LSystemSemaphore probe;
    // The probe opens the same semaphore by its key; while the child holds it, the probe's TryLock
    // must fail.
    ASSERT_TRUE(probe.Open(LComponentLockKeyForUser(), false)) << LFailureText();
    EXPECT_FALSE(probe.TryLock());
    kill(holder.Pid(), SIGKILL);
    ASSERT_EQ(holder.Wait(nullptr, 30000), 0);
    // A new lock must be held once the holder has been killed, even though the holder never
    // released it.
    LComponentLock lock;
    EXPECT_TRUE(lock.Held()) << LFailureText();
}

TEST(ComponentLock, the_key_is_the_hash_of_the_name_and_the_user) {
    // h = 11223, then h * 32 + c: computed here by Python for comparison.
    const std::string name = std::string(kLComponentLockName) + "." + std::to_string(getuid());
    // For example, after the first byte c of the name, h is 11223 × 32 + c = 359136 + c; each step
    // is taken modulo 2^32.
    const ToolResult r = RunTool(
        {SystemPython(), "-c",
         "import sys\nh = 11223\nfor c in sys.argv[1].encode():\n    h = (h * 32 + c) % 2**32\nprint(h)", name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The key is compared as an unsigned 32-bit value with Python's result.
    EXPECT_EQ(static_cast<uint32_t>(LComponentLockKeyForUser()), std::stoul(r.out));
}

// The child halves: registered only when the tests above start them.
VD_CHILD_TEST(ComponentChild, installs, std::getenv("VD_COMPONENT_CHILD_DATA") != nullptr) {
    const char* data = std::getenv("VD_COMPONENT_CHILD_DATA");
    // The child uses the parent's data folder, so both install into the same components folder.
    setenv("XDG_DATA_HOME", data, 1);
    LSetComponentChecksumListPath(getenv("VD_COMPONENT_CHILD_LIST"));
    LSharedSettingsSet("Web", "ComponentServer", getenv("VD_COMPONENT_CHILD_SERVER"));
    LSharedSettingsSet("Web", "Host", getenv("VD_COMPONENT_CHILD_HOST"));
    RecordingTask task;
    char path[260];
    // The child fails unless the component ends up installed, whether it downloaded it or waited
    // on the lock.
    ASSERT_EQ(LComponentInstall(task, kName, path), kLDone) << task.AllMessages();
}

// Holds the lock until killed; the ready file is written only once the lock is held.
VD_CHILD_TEST(ComponentChild, holds_the_lock, std::getenv("VD_COMPONENT_CHILD_READY") != nullptr) {
    const char* ready = std::getenv("VD_COMPONENT_CHILD_READY");
    LComponentLock lock;
    ASSERT_TRUE(lock.Held()) << LFailureText();
    WriteFileBytes(ready, "held");
    // pause sleeps until a signal; the loop keeps the process, and the lock with it, alive until
    // SIGKILL.
    for (;;)
        pause();
}

}  // namespace

namespace {

TEST(ShippedComponents, folders_archives_and_files_are_installed_and_hidden_entries_skipped) {
    VD_REQUIRE_TOOLS("unzip");
    // Starts with no components installed, so the folder holds only what this test installs.
    ClearComponents();
    const std::string shipped = MakeTempDir("shipped");
    // __MACOSX and .hidden are created to show that such entries are skipped.
    RunTool({"mkdir", "-p", shipped + "/alpha", shipped + "/__MACOSX", shipped + "/.hidden"});
    WriteFileBytes(shipped + "/alpha/lib.so", "alpha library");
    MakeZip(shipped + "/betai.zip", "beta", "beta program");
    WriteFileBytes(shipped + "/gamma.bin", "gamma data");
    WriteFileBytes(shipped + "/__MACOSX/delta", "resource fork");
    WriteFileBytes(shipped + "/.hidden/epsilon", "hidden");
    LSetShippedComponentsFolder(shipped.c_str());
    // Three are installed: the alpha folder, the entry of betai.zip installed as beta, and
    // gamma.bin installed as gamma.
    EXPECT_EQ(LInstallShippedComponents(), 3);
    // The shipped folder is reset so later tests do not install from it.
    LSetShippedComponentsFolder(nullptr);
    const std::string folder = ComponentsFolder();
    EXPECT_EQ(AllEntriesIn(folder), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(ReadFileBytes(folder + "/alpha/lib.so"), "alpha library");
    EXPECT_EQ(ReadFileBytes(folder + "/beta"), "beta program");
    EXPECT_EQ(ReadFileBytes(folder + "/gamma"), "gamma data");
    // The shipped archive stays where it is.
    EXPECT_TRUE(AllEntriesIn(shipped) ==
                (std::vector<std::string>{".hidden", "__MACOSX", "alpha", "betai.zip", "gamma.bin"}));
}

TEST(ShippedComponents, the_program_ships_none_and_an_empty_checksum_list) {
    // Checks the real resources: the components folder may hold only dot-named entries.
    const std::string resources = std::string(VD_TEST_SOURCE_ROOT) + "/../resources";
    for (const std::string& name : AllEntriesIn(resources + "/components"))
        EXPECT_EQ(name[0], '.') << name;
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             const std::string text = ReadFileBytes(resources + "/components.sha256");
             // Splits on newlines; a final newline adds no empty last line, and text without a
             // newline becomes a single line.
             for (size_t at = 0; at < text.size();) {
                 const size_t end = text.find('\n', at);
                 lines.push_back(text.substr(at, end - at));
                 at = end == std::string::npos ? text.size() : end + 1;
             }
             return lines;
         }())
        EXPECT_TRUE(line.empty() || line[0] == '#') << line;
}

}  // namespace
