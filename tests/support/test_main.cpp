// Main of every test program: a private HOME and XDG folders, the program's
// own umask and numeric locale, Qt without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace vd::test {
std::string& TestHomeStorage();
}

int main(int argc, char** argv) {
    umask(077);
    std::string base = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vd-test.XXXXXX";
    if (!mkdtemp(base.data())) {
        perror("mkdtemp");
        return 2;
    }
    vd::test::TestHomeStorage() = base;
    setenv("HOME", base.c_str(), 1);
    for (const char* sub : {"config", "data", "cache", "state", "runtime"})
        mkdir((base + "/" + sub).c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setlocale(LC_ALL, "C.UTF-8");
    setlocale(LC_NUMERIC, "C");

    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (!std::getenv("VD_KEEP_TEST_HOME")) vd::test::RunTool({"rm", "-rf", base});
    return rc;
}
