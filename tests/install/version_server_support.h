// Shared by the update-check tests: the maker's host played by Python's
// http.server over TLS on 127.0.0.1 (tests/install/data/https_fixture.py,
// under the test CA), "Web"/"Host" pointed at it, the version file it
// serves and the log of the paths it was asked for.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/settings_store.h"
#include "install/update_check.h"
#include "tests/net/net_test_support.h"
#include "tests/support/test_support.h"

namespace vd::test {

class VersionServer {
public:
    // Serves over https, each reply after delay seconds. False when the
    // server did not start.
    bool Start(double delay = 0.0) {
        const auto& ca = vd::nettest::MakeTestCa();
        if (!ca.ok) return false;
        m_served = MakeTempDir("served");
        RunTool({"mkdir", "-p", m_served + "/versions"});
        m_log = MakeTempDir("log") + "/requests";
        WriteFileBytes(m_log, "");
        const std::string fixture = std::string(VD_TEST_SOURCE_ROOT) + "/install/data/https_fixture.py";
        if (!m_server.Start({SystemPython(), fixture, m_served, ca.certFile, ca.keyFile, m_log, std::to_string(delay)},
                            "PORT "))
            return false;
        m_host = "localhost:" + std::to_string(m_server.Port());
        LSharedSettingsSet("Web", "Host", m_host.c_str());
        return true;
    }
    void Serve(const std::string& versionFile) { WriteFileBytes(m_served + kLVersionFilePath, versionFile); }
    // How many times the version file was asked for.
    int VersionRequests() const {
        const std::string log = ReadFileBytes(m_log);
        int n = 0;
        for (size_t at = log.find(kLVersionFilePath); at != std::string::npos; at = log.find(kLVersionFilePath, at + 1))
            ++n;
        return n;
    }
    const std::string& Host() const { return m_host; }

private:
    vd::nettest::Server m_server;
    std::string m_served;
    std::string m_log;
    std::string m_host;
};

}  // namespace vd::test
