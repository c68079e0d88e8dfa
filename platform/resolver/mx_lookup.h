// MX look-up through the system resolver (res_query of libresolv), standing in
// for the system resolver's MX query. Used by the SMTP client's direct
// delivery to find the mail server of a recipient's domain.
//
// Any thread may call these (glibc keeps the resolver state per thread). The
// query blocks for the resolver's own time-outs (resolv.conf), which the
// caller cannot cut short.
#pragma once

#include <cstddef>
#include <cstdint>

// The exchange with the lowest preference among the MX records of domain
// (the first listed wins a tie), as a host name without the trailing dot.
// False when there is no usable answer. nameserver, when not null, is an IPv4
// address whose resolver on port nameserverPort is asked instead of the
// system's (tests use a local one).
bool LPlatformQueryMx(const char* domain, char* exchange, std::size_t exchangeSize, const char* nameserver = nullptr,
                      uint16_t nameserverPort = 53);

// Reads an MX answer packet (the bytes res_query returns); bounds-checked.
bool LPlatformParseMxAnswer(const unsigned char* answer, int length, char* exchange, std::size_t exchangeSize);
