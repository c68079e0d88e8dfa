// Finding where mail for a domain goes (direct delivery), and the name this
// machine gives itself in EHLO. Caller's thread; the resolver calls block for
// the system resolver's own time-outs.
#pragma once

#include <netinet/in.h>

#include <cstdint>

// Where direct delivery connects: the mail exchanger's name (the TLS peer
// name) and its address, port 25.
struct LMailExchanger {
    char host[260] = {};
    sockaddr_in address{};
};

// A domain text with ":port" is connected directly on that port; otherwise
// the MX record with the lowest preference names the host (no usable answer:
// the domain itself), then the host is resolved (0.0.0.0, which nothing can
// connect to, when it cannot be). False when no address was found.
bool LResolveMx(LMailExchanger& out, const char* domain);

// Tests point the MX look-up at a local resolver (null restores the
// system's) and direct delivery at another port than 25 (0 restores 25).
void LSetMxNameserverForTesting(const char* address, uint16_t port);
void LSetMailExchangerPortForTesting(uint16_t port);

// The first interface that is up and running, not loopback or point-to-point,
// with a private IPv4 address (10/8, 192.168/16, 169.254/16, 172.16/12).
bool LGetInterfaceAddress(in_addr* out);
// The machine's name for EHLO: the name of that interface address, else the
// host name as the resolver knows it, else "127.0.0.1". Only letters, digits,
// '-' and '.' are ever given out. out holds 260 bytes.
void LGetLocalHostName(char* out);
