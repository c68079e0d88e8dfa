// Plain TCP transport on bare descriptors: host:port texts, resolving,
// connecting with a time-out, and moving bytes and lines with time-outs.
//
// The socket object with optional TLS (net/tls_socket.h) is built on these,
// and the plain HTTP client uses them directly. Nothing here owns a thread:
// every blocking call runs on the caller's thread, takes the caller's task
// context first and returns 0 done, 1 cancelled (the task asked to stop),
// 2 failed or timed out. Readability is waited for through the task's
// WaitPollSet (a worker thread wakes at once on its stop request; a progress
// dialog keeps its window live) in slices of at most 200 ms, writability by
// poll() in slices of at most 100 ms; cancellation is asked between slices, so
// a cancel is seen within 200 ms. IPv4 only. Descriptors are non-blocking
// and close-on-exec; sending never raises SIGPIPE. A failure is recorded
// (foundation/result.h) with the peer's "address:port" and the system's
// reason, as "Cannot connect to "127.0.0.1:21": Connection refused".
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "foundation/result.h"
#include "foundation/unique_fd.h"

class LTaskContext;
class LTransferFloor;

inline constexpr uint32_t kLWaitSliceMs = 200;
inline constexpr uint32_t kLWriteWaitSliceMs = 100;

// Up to 4 IPv4 addresses of one host, in the resolver's order.
struct LHostAddressList {
    uint16_t port = 0;           // host byte order
    int count = 0;               // 0..4
    uint32_t addresses[4] = {};  // network byte order
};

// Copies the host part of "host[:port]" (at most 259 bytes) into host and
// returns the port: the decimal number after the first ':', or defaultPort
// without one. A port that is not a number in 1..65535 gives 0 (nothing can
// connect to it).
uint16_t LSplitHostPort(const char* text, char* host, uint16_t defaultPort);

// Fills the list for host (a dotted quad gives itself); count 0 when the
// name cannot be resolved. The port is left as it was.
void LResolveHost(LHostAddressList& list, const char* host);

// The address of entry i with the list's port.
sockaddr_in LHostAddress(const LHostAddressList& list, int i);

// Opens a non-blocking IPv4 stream socket and connects it to the address
// within timeoutMs. On success fd holds the connected descriptor; on failure
// or cancel nothing stays open (fd is emptied first). receiveBuffer 0 keeps
// the system's size.
LResult LConnectSocketDescriptor(LTaskContext& task, LUniqueFd& fd, const sockaddr_in& address, uint32_t timeoutMs,
                                 int receiveBuffer);

// Connects a bare descriptor (any open one is closed first): one address, or
// the addresses of a list in order with the full time-out each.
LResult LConnectPlainAddress(LTaskContext& task, int& fd, const sockaddr_in& address, uint32_t timeoutMs);
LResult LConnectPlain(LTaskContext& task, int& fd, const LHostAddressList& list, uint32_t timeoutMs);

// Waits until fd is readable (or has hung up); 2 for fd -1 or a time-out.
LResult LWaitReadable(LTaskContext& task, int fd, uint32_t timeoutMs);
// Waits until fd is writable.
LResult LWaitWritable(LTaskContext& task, int fd, uint32_t timeoutMs);

// Receives 1..n bytes (n 0 gives 0 at once). A peer that closed gives 2.
// With ended, a failure tells whether it was the peer's close (the orderly
// end of its stream) rather than a time-out, a reset or another error.
LResult LRecvSome(LTaskContext& task, int fd, void* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs,
                  bool* ended = nullptr);
// Receives until n bytes came; *received says how many did when it fails.
LResult LRecvAll(LTaskContext& task, int fd, void* buffer, std::size_t n, std::size_t* received, uint32_t timeoutMs);
// Receives through the first byte that is in terminators, or n bytes, never
// consuming bytes after the terminator. *received counts the bytes given.
LResult LRecvLine(LTaskContext& task, int fd, char* buffer, std::size_t n, std::size_t* received,
                  const char* terminators, uint32_t timeoutMs);
// Sends all n bytes; fails when nothing could be sent for timeoutMs, or
// (with a floor) when the bytes go out slower than the floor allows.
LResult LSocketSendAllPlain(LTaskContext& task, int fd, const void* data, std::size_t n, uint32_t timeoutMs,
                            LTransferFloor* floor = nullptr);
