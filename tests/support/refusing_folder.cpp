#include "tests/support/refusing_folder.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "tests/support/test_support.h"

namespace vd::test {

namespace {

enum class Means { kModes, kImmutableFlag, kModesWithoutOverride, kNone };

constexpr uint32_t kModeOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's effective rights to override modes, as capability
// bits (capabilities are per thread: other threads keep theirs).
bool ModeOverrides(uint32_t& bits) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    bits = data[0].effective & kModeOverrides;
    return true;
}

// Sets the calling thread's effective rights to override modes to bits
// (only ever ones it had, so no privilege is needed to take them back).
bool SetModeOverrides(uint32_t bits) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective = (data[0].effective & ~kModeOverrides) | (bits & data[0].permitted);
    return syscall(SYS_capset, &header, data) == 0;
}

const std::vector<std::string>& ChildPrefixWithoutOverride() {
    static const std::vector<std::string> prefix = {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
    return prefix;
}

// Tries to make a file in folder, here and in a child process started with
// prefix: "" when both were refused, else what went through. error gets the
// error this thread met.
std::string ProbeRefused(const std::string& folder, const std::vector<std::string>& prefix, int& error) {
    const std::string probe = folder + "/.refusal-probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    error = errno;
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return "this process still made a file in it";
    }
    // The shell says what it met, so a start that failed (setpriv refused)
    // is not taken for a refusal.
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"sh", "-c", "if true > \"$1\"; then echo made; else echo refused; fi", "sh", probe});
    const ToolResult child = RunTool(argv);
    if (child.out == "refused\n") return {};
    unlink(probe.c_str());
    if (child.out == "made\n") return "a child process still made a file in it";
    return "the child process did not start: " + child.err;
}

struct Found {
    Means means = Means::kNone;
    std::string why;  // for kNone: why no means works
};

// Which means refuses a folder here, tried once per process on a folder of
// its own, in the order that suits an ordinary user first and root next.
Found FindMeans() {
    Found found;
    const std::string folder = MakeTempDir("refusal-probe");
    if (folder.empty()) {
        found.why = "no folder to try on";
        return found;
    }
    int error = 0;
    std::string why = "modes 0500: ";
    if (chmod(folder.c_str(), 0500) == 0) {
        const std::string through = ProbeRefused(folder, {}, error);
        chmod(folder.c_str(), 0700);
        if (through.empty()) found.means = Means::kModes;
        why += through;
    } else {
        why += std::strerror(errno);
    }
    if (found.means == Means::kNone) {
        const ToolResult flag = RunTool({"chattr", "+i", folder});
        why += "; chattr +i: ";
        if (flag.exitCode == 0) {
            const std::string through = ProbeRefused(folder, {}, error);
            RunTool({"chattr", "-i", folder});
            if (through.empty()) found.means = Means::kImmutableFlag;
            why += through;
        } else {
            why += flag.exitCode < 0 ? std::string("chattr is missing") : flag.err;
            while (!why.empty() && why.back() == '\n')
                why.pop_back();
        }
    }
    if (found.means == Means::kNone) {
        why += "; modes without the rights to override them: ";
        ModesBindThisThread modesBind;
        if (!modesBind.Ok()) {
            why += "they could not be set aside";
        } else if (chmod(folder.c_str(), 0500) == 0) {
            const std::string through = ProbeRefused(folder, ChildPrefixWithoutOverride(), error);
            if (through.empty()) found.means = Means::kModesWithoutOverride;
            why += through;
        } else {
            why += std::strerror(errno);
        }
        modesBind.Restore();
        chmod(folder.c_str(), 0700);
    }
    if (found.means == Means::kNone) found.why = why;
    RunTool({"rm", "-rf", folder});
    return found;
}

const char* MeansName(Means means) {
    switch (means) {
    case Means::kModes: return "their modes (0500)";
    case Means::kImmutableFlag: return "the immutable flag (chattr +i)";
    case Means::kModesWithoutOverride: return "their modes (0500), with root's rights to override modes set aside";
    case Means::kNone: break;
    }
    return "nothing";
}

const Found& MeansHere() {
    static const Found found = [] {
        Found tried = FindMeans();
        std::cout << "[  NOTE    ] folders refuse changes here by " << MeansName(tried.means) << std::endl;
        return tried;
    }();
    return found;
}

}  // namespace

ModesBindThisThread::ModesBindThisThread() {
    m_ok = ModeOverrides(m_had) && SetModeOverrides(0);
}

void ModesBindThisThread::Restore() {
    if (!m_ok) return;
    m_ok = false;
    EXPECT_TRUE(SetModeOverrides(m_had)) << "the rights to override modes did not come back";
}

RefusingFolder::RefusingFolder(std::string folder)
    : m_folder(std::move(folder)) {
    const Found& found = MeansHere();
    if (found.means == Means::kNone) {
        m_missing = "a folder that refuses changes (" + found.why + ")";
        return;
    }
    struct stat st = {};
    if (stat(m_folder.c_str(), &st) != 0) {
        m_missing = "the folder to refuse changes, " + m_folder + ": " + std::strerror(errno);
        return;
    }
    m_mode = st.st_mode & 07777;
    bool made = false;
    if (found.means == Means::kImmutableFlag) {
        made = m_flag = RunTool({"chattr", "+i", m_folder}).exitCode == 0;
    } else {
        made = chmod(m_folder.c_str(), 0500) == 0;
        if (made && found.means == Means::kModesWithoutOverride) {
            m_modesBind = std::make_unique<ModesBindThisThread>();
            made = m_modesBind->Ok();
        }
    }
    m_set = true;  // whatever was done is undone by Release
    const std::string through = made ? ProbeRefused(m_folder, RefusedChildPrefix(), m_error) : "it could not be set";
    if (!through.empty()) {
        Release();
        m_missing = "a folder that refuses changes (" + m_folder + ": " + through + ")";
    }
}

RefusingFolder::~RefusingFolder() {
    Release();
}

std::string RefusingFolder::Missing() const {
    return m_set ? std::string() : m_missing;
}

void RefusingFolder::Release() {
    if (!m_set) return;
    m_set = false;
    if (m_flag) {
        EXPECT_EQ(RunTool({"chattr", "-i", m_folder}).exitCode, 0) << m_folder;
        m_flag = false;
    } else {
        EXPECT_EQ(chmod(m_folder.c_str(), m_mode), 0) << m_folder;
    }
    m_modesBind.reset();
}

std::vector<std::string> RefusedChildPrefix() {
    if (MeansHere().means == Means::kModesWithoutOverride) return ChildPrefixWithoutOverride();
    return {};
}

}  // namespace vd::test
