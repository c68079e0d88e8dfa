// The owner of one file descriptor: closes it when it goes out of scope, hands
// it over by moving, and gives it up to a C-like interface with Release.
//
// Any thread; one owner is used by one thread at a time. Code that only reads
// or writes a descriptor it does not own keeps taking a plain int (Get).
// Closing never retries after EINTR: on Linux the descriptor is released even
// then, and a second close could hit a descriptor another thread has just
// opened. Close reports the other failures (EIO on a network file system
// after a failed write-back) so a writer can tell the user its data may be
// lost; the destructor cannot report and ignores them.
#pragma once

// Closes fd when it is valid and sets it to -1. False (errno set) when the
// kernel reported an error other than EINTR; the descriptor is gone either
// way. For the int slots of C-like interfaces; owners use LUniqueFd.
bool LCloseDescriptor(int& fd);

class LUniqueFd {
public:
    LUniqueFd() = default;
    explicit LUniqueFd(int fd)
        : m_fd(fd < 0 ? -1 : fd) {}
    ~LUniqueFd() { LCloseDescriptor(m_fd); }

    LUniqueFd(LUniqueFd&& other) noexcept
        : m_fd(other.Release()) {}
    LUniqueFd& operator=(LUniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    LUniqueFd(const LUniqueFd&) = delete;
    LUniqueFd& operator=(const LUniqueFd&) = delete;

    // The descriptor, still owned here; -1 when there is none.
    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    explicit operator bool() const { return IsValid(); }

    // Gives up ownership: the caller closes what it gets. -1 when empty.
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and takes fd. A failing close of the
    // old one is not reported: call Close first where it matters.
    void Reset(int fd = -1) {
        if (fd == m_fd) return;
        LCloseDescriptor(m_fd);
        m_fd = fd < 0 ? -1 : fd;
    }
    // Closes now; see LCloseDescriptor. True when empty.
    bool Close() { return LCloseDescriptor(m_fd); }

private:
    int m_fd = -1;
};
