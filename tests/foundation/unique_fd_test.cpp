/*
 * Checks that LUniqueFd closes the descriptor it owns on each way the owner can give it up.
 * Whether a descriptor is open is asked of the kernel, not of the owner. The cases cover scope
 * end, Reset, move-assignment and Close, handing ownership over by move and Release, and a close
 * that fails because the number was already closed elsewhere.
 */
#include "foundation/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace {

// What the kernel says, not what the owner believes.
bool IsOpen(int fd) {
    // fcntl(F_GETFD) fails with EBADF for a number that is not open, so this reports the kernel's
    // view without changing the descriptor.
    return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

int OpenNull() {
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(UniqueFd, closes_what_it_owns_on_every_way_out) {
    struct Case {
        const char* name;
        // Does something to an owner of fd and says whether fd must still be open.
        bool (*run)(int fd);
    };
    const Case cases[] = {
        {"scope end",
         [](int fd) {
             { LUniqueFd owner(fd); }
             // The owner is gone before anything could be checked, so this case leaves the check
             // to the loop below.
             return false;
         }},
        {"reset to nothing",
         [](int fd) {
             LUniqueFd owner(fd);
             owner.Reset();
             return IsOpen(fd);
         }},
        {"reset to another",
         [](int fd) {
             LUniqueFd owner(fd);
             // The new descriptor is opened before the old one is closed, so the two numbers
             // differ and the check on fd is not fooled by the number being reused.
             owner.Reset(OpenNull());
             EXPECT_TRUE(IsOpen(owner.Get()));
             return IsOpen(fd);
         }},
        {"move-assigned over",
         [](int fd) {
             LUniqueFd owner(fd);
             owner = LUniqueFd(OpenNull());
             return IsOpen(fd);
         }},
        {"close",
         [](int fd) {
             LUniqueFd owner(fd);
             EXPECT_TRUE(owner.Close());
             // After Close, the owner must hold nothing and the number must be closed, so either
             // one still true fails the case.
             return owner.IsValid() || IsOpen(fd);
         }},
    };
    for (const Case& c : cases) {
        const int fd = OpenNull();
        ASSERT_TRUE(IsOpen(fd)) << c.name;
        EXPECT_FALSE(c.run(fd)) << c.name;
        // Every way out must leave fd closed, whatever the case returned.
        EXPECT_FALSE(IsOpen(fd)) << c.name;
    }
}

TEST(UniqueFd, hands_over_by_move_and_release) {
    const int fd = OpenNull();
    LUniqueFd first(fd);
    LUniqueFd second(std::move(first));
    // A moved-from owner holds -1 and so will not close fd when it is destroyed.
    EXPECT_EQ(first.Get(), -1);
    EXPECT_EQ(second.Get(), fd);
    second = std::move(second);  // self-move keeps it
    EXPECT_TRUE(IsOpen(fd));
    const int released = second.Release();
    EXPECT_FALSE(second.IsValid());
    { LUniqueFd gone(std::move(second)); }
    EXPECT_EQ(released, fd);
    EXPECT_TRUE(IsOpen(fd));  // released: the caller closes it
    int slot = released;
    EXPECT_TRUE(LCloseDescriptor(slot));
    // LCloseDescriptor clears the caller's variable to -1 after closing.
    EXPECT_EQ(slot, -1);
    EXPECT_FALSE(IsOpen(fd));
}

TEST(UniqueFd, reports_a_failing_close_and_forgets_the_number) {
    int fd = OpenNull();
    const int number = fd;
    ASSERT_EQ(close(number), 0);  // closed behind the owner's back
    LUniqueFd owner(fd);
    errno = 0;
    // Close fails with EBADF because the number was closed outside the owner.
    EXPECT_FALSE(owner.Close());
    EXPECT_EQ(errno, EBADF);
    // The owner forgets the number even though the close failed, so a second Close has nothing to
    // do and reports success.
    EXPECT_FALSE(owner.IsValid());
    EXPECT_TRUE(owner.Close());  // nothing left to close
    // Closing -1 counts as success.
    EXPECT_TRUE(LCloseDescriptor(fd = -1));
}

}  // namespace
