/*
 * Asks the resolver for a domain's MX records and keeps the exchange with the lowest preference.
 * LPlatformQueryMx runs the query on its own resolver state into a stack buffer and closes that
 * state. It then hands the bytes to LPlatformParseMxAnswer, which walks the answer section and
 * copies the winner into the caller's buffer.
 */
#include "platform/resolver/mx_lookup.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <climits>
#include <cstring>

bool LPlatformParseMxAnswer(const unsigned char* answer, int length, char* exchange, std::size_t exchangeSize) {
    if (answer == nullptr || length <= 0 || exchange == nullptr || exchangeSize == 0) return false;
    exchange[0] = 0;
    ns_msg message;
    if (ns_initparse(answer, length, &message) != 0) return false;
    const int count = ns_msg_count(message, ns_s_an);
    unsigned bestPreference = UINT_MAX;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        ns_rr record;
        // A record that cannot be parsed ends the walk, but a name already chosen before it still
        // counts.
        if (ns_parserr(&message, ns_s_an, i, &record) != 0) return found;
        if (ns_rr_type(record) != ns_t_mx || ns_rr_class(record) != ns_c_in) continue;
        // The record needs its two-byte preference plus at least one byte of name.
        if (ns_rr_rdlen(record) < 3) continue;
        const unsigned char* data = ns_rr_rdata(record);
        const unsigned preference = ns_get16(data);
        char name[NS_MAXDNAME];
        // Names are expanded against the whole message, since they may point back into earlier
        // records.
        if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), data + 2, name, sizeof name) < 0) continue;
        if (name[0] == 0 || std::strlen(name) >= exchangeSize) continue;
        // Only a strictly lower preference replaces the choice, so the first of equals wins:
        // records 20 b, 10 a, 10 c give a.
        if (!found || preference < bestPreference) {
            std::strcpy(exchange, name);
            bestPreference = preference;
            found = true;
        }
    }
    return found;
}

bool LPlatformQueryMx(const char* domain, char* exchange, std::size_t exchangeSize, const char* nameserver,
                      uint16_t nameserverPort) {
    if (domain == nullptr || domain[0] == 0 || exchange == nullptr || exchangeSize == 0) return false;
    exchange[0] = 0;
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0) return false;
    if (nameserver != nullptr) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(nameserverPort);
        if (inet_pton(AF_INET, nameserver, &address.sin_addr) != 1) {
            res_nclose(&state);
            return false;
        }
        // The given server alone is asked, with one retry and a short retransmit.
        state.nsaddr_list[0] = address;
        state.nscount = 1;
        state.retry = 1;
        state.retrans = 2;
    }
    unsigned char answer[NS_PACKETSZ * 4];
    const int length = res_nquery(&state, domain, ns_c_in, ns_t_mx, answer, sizeof answer);
    res_nclose(&state);
    if (length <= 0) return false;
    // The clamp keeps the parse inside the buffer when the reported length is larger than the
    // buffer.
    return LPlatformParseMxAnswer(answer, length < static_cast<int>(sizeof answer) ? length : sizeof answer, exchange,
                                  exchangeSize);
}
