// Shared by the start-up tests: a recording browser, waiting while Qt runs,
// an instance that never acknowledges and the changes kept for a next start.
// Also what every test that runs the program or closes its main window
// needs: a recording xdg-open and systemctl first on PATH, so that the pages
// the program opens at a close never reach a real browser and its survey
// launch never reaches the user's systemd manager, and the feedback settings
// preset so that a close shows no prompt.
#pragma once

#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include <cstdint>
#include <vector>

#include "app/main/instance_hand_off.h"
#include "foundation/settings_store.h"
#include "tests/support/test_support.h"

namespace vd::test {

// Puts an "xdg-open" into folder that appends its argument as one line to
// the returned log file.
inline std::string InstallRecordingBrowser(const std::string& folder) {
    mkdir(folder.c_str(), 0700);
    const std::string log = TestHome() + "/xdg-open.log";
    WriteFileBytes(folder + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + log + "\"\n");
    chmod((folder + "/xdg-open").c_str(), 0700);
    return log;
}

// The recording systemctl's log: the arguments of each call as one line.
inline std::string SystemctlLog() {
    return TestHome() + "/systemctl.log";
}

// Puts the recording xdg-open and a recording systemctl (every call
// succeeds) into TestHome()/stub-bin and that folder first on PATH, once
// for the test program; child processes inherit it. Returns xdg-open's log.
inline const std::string& DesktopStubsFirstOnPath() {
    static const std::string log = [] {
        const std::string bin = TestHome() + "/stub-bin";
        const std::string made = InstallRecordingBrowser(bin);
        WriteFileBytes(bin + "/systemctl", "#!/bin/sh\necho \"$*\" >> \"" + SystemctlLog() + "\"\nexit 0\n");
        chmod((bin + "/systemctl").c_str(), 0700);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin + ":" + (path ? path : "")).c_str(), 1);
        return made;
    }();
    return log;
}

// The stubs first on PATH, and the settings a close of the main window reads
// for its feedback as a user has them after some weeks: the thank-you page
// was shown, the tenth run (and its rating prompt) is past, the last
// thanks-for-using page is done and no survey is waiting. A close then opens
// no page and shows no prompt.
inline void PresetFeedbackDone() {
    DesktopStubsFirstOnPath();
    LSettingsWrite("Settings", "Thanks", "1");
    if (LSettingsReadInt("Settings", "Runs", 0) < 10) LSettingsWrite("Settings", "Runs", "10");
    LSettingsWrite("Settings", "LongTermDays", "365");
    LSettingsDelete("Software", "ShowSurvey");
}

// A connection of a stand-in instance that reads a whole command line and
// closes without acknowledging it, as an instance that dropped it would.
class SilentInstance : public LPipeConnectionThread {
public:
    explicit SilentInstance(int fd)
        : LPipeConnectionThread(fd) {}

protected:
    void Run() override {
        std::vector<uint8_t> bytes(kLArgumentBlockBytes);
        ReceiveAll(bytes.data(), bytes.size(), kLArgumentBlockReadMs);
    }
};

// The files of changes kept outside the data folder (kept_changes.h), as the
// program's state folder holds them; with aside, those moved aside once told
// as not applied (kept_changes_told.h) instead.
inline std::vector<std::string> KeptChangeFiles(bool aside = false) {
    const ToolResult r =
        aside ? RunTool({"find", TestHome() + "/state", "-path", "*/Kept Changes Not Applied/*", "-name", "*.kept"})
              : RunTool({"find", TestHome() + "/state", "-path", "*/Kept Changes Not Applied", "-prune", "-o", "-name",
                         "*.kept", "-print"});
    std::vector<std::string> files;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        files.push_back(r.out.substr(at, end - at));
    return files;
}

// The notice of the kept changes not applied (kept_changes_notice.h) that is
// up, else nullptr.
inline QWidget* KeptChangesNoticeUp() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == "Kept Changes Not Applied") return window;
    return nullptr;
}

// What the notice says: its first lines, then each change.
inline std::string KeptChangesNoticeText(QWidget* notice) {
    auto* intro = notice->findChild<QLabel*>("intro");
    auto* entries = notice->findChild<QTextEdit*>("entries");
    return (intro ? intro->text().toStdString() : "(no first lines)") + "\n" +
           (entries ? entries->toPlainText().toStdString() : "(no changes)");
}

// A connection of a stand-in instance that reads a whole command line,
// acknowledges it and sends what ScriptAfterAcknowledging holds (nothing: an
// instance that ends without running it), then closes; or, with hold set,
// keeps the connection open and silent until it is stopped, as an instance
// whose window holds the line back.
class AcknowledgingInstance : public LPipeConnectionThread {
public:
    explicit AcknowledgingInstance(int fd)
        : LPipeConnectionThread(fd) {}

    static void ScriptAfterAcknowledging(const std::string& bytes, bool hold) {
        std::lock_guard<std::mutex> lock(Script().lock);
        Script().bytes = bytes;
        Script().hold = hold;
    }

protected:
    void Run() override {
        std::vector<uint8_t> bytes(kLArgumentBlockBytes);
        if (ReceiveAll(bytes.data(), bytes.size(), kLArgumentBlockReadMs) != 0) return;
        std::string answer(1, static_cast<char>(kLArgumentBlockAck));
        bool hold = false;
        {
            std::lock_guard<std::mutex> lock(Script().lock);
            answer += Script().bytes;
            hold = Script().hold;
        }
        if (LPipeClient::SendAll(Fd(), answer.data(), answer.size(), kLArgumentBlockReadMs) != 0) return;
        if (hold) Sleep(600000);
    }

private:
    struct Scripted {
        std::mutex lock;
        std::string bytes;
        bool hold = false;
    };
    static Scripted& Script() {
        static Scripted script;
        return script;
    }
};

// A new private folder (below MakeShortTempDir) to be XDG_RUNTIME_DIR, in
// which the instance socket's path is length bytes long; "" when none can be
// made.
inline std::string RuntimeFolderForSocketPath(std::size_t length) {
    const std::size_t socketName = std::strlen("/.spipe.") + std::strlen(kLInstanceSocketName);
    const std::string parent = MakeShortTempDir("long");
    if (parent.empty() || parent.size() + 2 + socketName > length) return {};
    const std::string runtime = parent + "/" + std::string(length - parent.size() - 1 - socketName, 'r');
    return mkdir(runtime.c_str(), 0700) == 0 ? runtime : std::string();
}

// Waits for done while Qt's events run; false when ms passed without it.
inline bool WaitWhileRunning(const std::function<bool()>& done, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        QTest::qWait(20);
    }
    return done();
}

}  // namespace vd::test
