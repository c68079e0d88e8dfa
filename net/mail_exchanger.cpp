/*
 * Finds the IPv4 address and port of a domain's mail exchanger, and a name for the local host. One
 * mutex guards the nameserver and port settings that tests may change. LResolveMx copies those
 * settings under the lock and then queries outside it. LGetLocalHostName tries the reverse name of
 * a private interface address, then the canonical name of the system host name, then a numeric
 * fallback.
 */
#include "net/mail_exchanger.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "foundation/formatter.h"
#include "net/tcp_socket.h"
#include "platform/resolver/mx_lookup.h"

namespace {

std::mutex g_nameserverLock;
std::string g_nameserver;
uint16_t g_nameserverPort = 53;
uint16_t g_exchangerPort = 25;

// Accepts 1 to 255 letters, digits, '-' and '.', with no check of label structure.
bool IsHostNameText(const char* text) {
    if (text == nullptr || text[0] == 0 || std::strlen(text) > 255) return false;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    }
    return true;
}

}  // namespace

void LSetMailExchangerPortForTesting(uint16_t port) {
    std::lock_guard<std::mutex> hold(g_nameserverLock);
    // Port 0 restores 25.
    g_exchangerPort = port != 0 ? port : 25;
}

void LSetMxNameserverForTesting(const char* address, uint16_t port) {
    std::lock_guard<std::mutex> hold(g_nameserverLock);
    g_nameserver = address ? address : "";
    // An empty address makes LResolveMx pass a null nameserver to the MX query; the port is stored
    // as given, even 0.
    g_nameserverPort = port;
}

bool LResolveMx(LMailExchanger& out, const char* domain) {
    out = LMailExchanger{};
    out.address.sin_family = AF_INET;
    char host[kLTextBufferSize];
    uint16_t port = LSplitHostPort(domain, host, 0);
    // The MX lookup runs only when no ':' appears. A domain with an explicit port is connected to
    // directly. If the lookup fails, the domain itself is resolved instead.
    if (port == 0 && std::strchr(domain, ':') == nullptr) {
        std::string nameserver;
        uint16_t nameserverPort;
        {
            std::lock_guard<std::mutex> hold(g_nameserverLock);
            nameserver = g_nameserver;
            nameserverPort = g_nameserverPort;
            port = g_exchangerPort;
        }
        char exchange[kLTextBufferSize];
        if (LPlatformQueryMx(host, exchange, sizeof exchange, nameserver.empty() ? nullptr : nameserver.c_str(),
                             nameserverPort))
            LCopyToBuffer260(host, exchange);
    }
    LCopyToBuffer260(out.host, host);
    out.address.sin_port = htons(port);
    LHostAddressList list;
    LResolveHost(list, host);
    if (list.count == 0) return false;
    out.address.sin_addr.s_addr = list.addresses[0];
    // Only the first resolved address is used. The call fails when nothing resolved or the port is
    // 0, as with "host:0".
    return port != 0;
}

bool LGetInterfaceAddress(in_addr* out) {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return false;
    bool found = false;
    for (ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const unsigned flags = entry->ifa_flags;
        // Only interfaces that are up, running, not loopback and not point-to-point are
        // considered, and the first that passes wins.
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK) || (flags & IFF_POINTOPOINT))
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        const uint32_t value = ntohl(address.s_addr);
        const unsigned first = value >> 24;
        const unsigned second = (value >> 16) & 0xFF;
        // Accepts 10/8, 192.168/16, 169.254/16 and 172.16/12. Example: 172.20.x.x has second 20,
        // so it passes; 172.32.x.x does not.
        const bool isPrivate = first == 10 || (first == 192 && second == 168) || (first == 169 && second == 254) ||
                               (first == 172 && second >= 16 && second <= 31);
        if (!isPrivate) continue;
        *out = address;
        found = true;
    }
    freeifaddrs(interfaces);
    return found;
}

void LGetLocalHostName(char* out) {
    in_addr address;
    if (LGetInterfaceAddress(&address)) {
        sockaddr_in socketAddress{};
        socketAddress.sin_family = AF_INET;
        socketAddress.sin_addr = address;
        char name[NI_MAXHOST];
        // NI_NAMEREQD makes the lookup fail rather than return the address in digits, so only a
        // real name is used.
        if (getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, name, sizeof name,
                        nullptr, 0, NI_NAMEREQD) == 0 &&
            IsHostNameText(name)) {
            LCopyToBufferN(out, kLTextBufferSize, name);
            return;
        }
    }
    char hostName[256] = {};
    // Passing size - 1 into the zeroed buffer keeps a terminator even when the name is cut short.
    if (gethostname(hostName, sizeof hostName - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        if (getaddrinfo(hostName, nullptr, &hints, &found) == 0 && found != nullptr) {
            const bool usable = found->ai_canonname != nullptr && IsHostNameText(found->ai_canonname);
            if (usable) LCopyToBufferN(out, kLTextBufferSize, found->ai_canonname);
            freeaddrinfo(found);
            if (usable) return;
        }
    }
    // out must hold kLTextBufferSize bytes, like the copies above.
    std::strcpy(out, "127.0.0.1");
}
