// Shared by the start-up tests: a recording browser and waiting while Qt runs.
#pragma once

#include <sys/stat.h>

#include <QTest>
#include <functional>
#include <string>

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

// Waits for done while Qt's events run; false when ms passed without it.
inline bool WaitWhileRunning(const std::function<bool()>& done, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        QTest::qWait(20);
    }
    return done();
}

}  // namespace vd::test
