#pragma once

#include <cstddef>
#include <cstdint>

namespace pelix {

// Whether the system answers the IP packet while it is being written to the device: TCP (data
// draws an ACK, an ACK frees data waiting for it, a SYN draws the SYN-ACK) and an echo request
// (ICMP, ICMPv6). Only after writing such packets does it pay to read the device at once; UDP
// and the rest seldom draw an answer within the write.
bool DrawsImmediateAnswer(const uint8_t* packet, size_t len);

}  // namespace pelix
