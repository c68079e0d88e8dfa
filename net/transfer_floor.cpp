#include "net/transfer_floor.h"

#include "foundation/result.h"

LResult LTransferFloor::Failed(const char* peer) const {
    const unsigned seconds = (m_limits.windowMs + 999) / 1000;
    return LFailF("The transfer with \"%s\" stopped: it moved fewer than %llu bytes in %u seconds.", peer,
                  static_cast<unsigned long long>(WindowBytes()), seconds);
}
