// Numeric locales of the C library for tests: one switched on for a scope,
// and de_DE.UTF-8 compiled with localedef when the system has not got it.
#pragma once

#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>
#include <string>

namespace vd::test {

// Switches LC_NUMERIC for one test and back.
class NumericLocale {
public:
    explicit NumericLocale(const char* name) {
        m_before = std::setlocale(LC_NUMERIC, nullptr);
        m_ok = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, m_before.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_before;
    bool m_ok = false;
};

// Makes de_DE.UTF-8 available: the system's, else one compiled here.
inline bool EnsureGermanLocale() {
    if (NumericLocale("de_DE.UTF-8").ok()) return true;
    static QTemporaryDir dir;  // removed when the test program ends
    const std::string target = dir.path().toStdString() + "/de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    setenv("LOCPATH", dir.path().toStdString().c_str(), 1);
    return NumericLocale("de_DE.UTF-8").ok();
}

}  // namespace vd::test
