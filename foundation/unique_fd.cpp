/*
 * Clears the caller's slot before closing, so an interrupted close is never retried.
 */
#include "foundation/unique_fd.h"

#include <unistd.h>

#include <cerrno>

bool LCloseDescriptor(int& fd) {
    if (fd < 0) return true;
    const int closing = fd;
    fd = -1;
    if (::close(closing) == 0 || errno == EINTR) return true;
    return false;
}
