// The FTP control connection as the client keeps it: the socket, what the
// server said it supports and the time-outs of each step. The client
// (net/ftp_client.h) and the pieces of its conversation (net/ftp_control.h)
// both take it; one connection belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "net/tls_socket.h"
#include "net/transfer_floor.h"

// Feature bits of a connection, cleared at each log-on.
enum : uint32_t {
    kLFtpFeaturesRead = 0x01,
    kLFtpHasSize = 0x02,
    kLFtpHasMdtm = 0x04,
    kLFtpMlstFailed = 0x08,
    kLFtpMlstModify = 0x10,
    kLFtpMlstSize = 0x20,
    kLFtpMlstType = 0x40,
    kLFtpMlsdFailed = 0x80,
    kLFtpHasMlsd = 0x100,
    kLFtpWindowsNt = 0x400,
    kLFtpHasMfmt = 0x800,
    kLFtpHasUtf8 = 0x1000,
    kLFtpUnixL8 = 0x2000,
};

// Milliseconds; tests shorten them.
struct LFtpTimeouts {
    uint32_t connect = 60000;
    uint32_t command = 20000;
    uint32_t reply = 60000;
    uint32_t dataConnect = 20000;
    uint32_t uploadBlock = 20000;
    uint32_t downloadBlock = 40000;
    uint32_t listLine = 10000;
    uint32_t dataLine = 20000;
    uint32_t keepAlive = 30000;
    uint32_t keepAliveReply = 5000;
    uint32_t abortReply = 2000;
    // The least progress of a data connection (net/transfer_floor.h).
    LTransferFloorLimits floor;
};

struct LFtpConnection {
    LSocket socket;
    uint32_t features = 0;
    LFtpTimeouts timeouts;
    // Set when a log-on or reply failed with a reason that says more than the
    // result (a TLS refusal, a reply that ran past its deadline or size): the
    // reason is the recorded failure (foundation/result.h). A new log-on
    // clears it.
    bool failureTold = false;
};
