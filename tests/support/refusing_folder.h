// A folder that refuses every change (no file is made, replaced or removed
// in it) for the length of a test, for the tests that guard a person's work
// against a folder that stops taking it. The folder is refused by the best
// means this process has, so the tests run wherever the test command runs:
//
//  - as an ordinary user, the folder's modes (0500);
//  - as root, the immutable flag (chattr +i), which holds for root too;
//  - as root where the flag is refused (a container without
//    CAP_LINUX_IMMUTABLE), the modes again, with the calling thread's rights
//    to override modes set aside while the folder refuses. A child process
//    is refused then only when started through RefusedChildPrefix().
//
// No means is trusted untried: a file made in the folder, by this thread and
// by a child process, must fail. Made and released on the thread whose file
// operations the test checks (the main thread of a window test).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vd::test {

// Sets aside the calling thread's rights to override file modes (root's
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH) until Restore or the end of the
// scope, so that modes bind this thread as they bind an ordinary user.
// Capabilities belong to a thread: other threads and child processes keep
// theirs. For an ordinary user there is nothing to set aside.
class ModesBindThisThread {
public:
    ModesBindThisThread();
    ~ModesBindThisThread() { Restore(); }
    ModesBindThisThread(const ModesBindThisThread&) = delete;
    ModesBindThisThread& operator=(const ModesBindThisThread&) = delete;
    // False when the rights could not be set aside.
    bool Ok() const { return m_ok; }
    void Restore();

private:
    uint32_t m_had = 0;
    bool m_ok = false;
};

class RefusingFolder {
public:
    // The folder refuses changes from now on, when Missing() is empty.
    explicit RefusingFolder(std::string folder);
    ~RefusingFolder();
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;

    // Empty while the folder refuses; else why it cannot be made to here.
    // A test starts with VD_REQUIRE_PRESENT(folder.Missing()): skipped with
    // that reason, or under CI a failure naming it.
    std::string Missing() const;
    bool Set() const { return m_set; }
    // The error a change in the folder meets (EPERM under the flag, EACCES
    // under the modes), as a message about it shows the system's reason.
    int Error() const { return m_error; }
    // The folder takes changes again (its modes as they were).
    void Release();

private:
    std::string m_folder;
    std::string m_missing;
    bool m_set = false;
    int m_error = 0;
    unsigned m_mode = 0;
    bool m_flag = false;
    std::unique_ptr<ModesBindThisThread> m_modesBind;
};

// The words that start a child process so that a RefusingFolder this
// process makes, before or after the start, refuses the child too: empty
// unless the rights to override modes must be set aside for it (setpriv).
std::vector<std::string> RefusedChildPrefix();

}  // namespace vd::test
