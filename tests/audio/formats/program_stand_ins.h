// Test helpers for code that runs programs found on PATH: put a folder of
// stand-in scripts first on PATH (or alone on it) for a scope, and write such
// a script.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace vd::test {

class PathPrefix {
public:
    explicit PathPrefix(const std::string& folder, bool only = false) {
        const char* old = std::getenv("PATH");
        m_old = old ? old : "";
        setenv("PATH", (only ? folder : folder + ":" + m_old).c_str(), 1);
    }
    ~PathPrefix() { setenv("PATH", m_old.c_str(), 1); }
    PathPrefix(const PathPrefix&) = delete;
    PathPrefix& operator=(const PathPrefix&) = delete;

private:
    std::string m_old;
};

// Writes an executable shell script named program into folder.
inline void WriteScript(const std::string& folder, const std::string& program, const std::string& body) {
    const std::string path = folder + "/" + program;
    WriteFileBytes(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0700);
}

}  // namespace vd::test
