/*
 * Tells from the headers whether an IP packet is TCP or an echo request, checking the length
 * before each read.
 */
#include "tunnel/packet_kind.h"

namespace pelix {

bool DrawsImmediateAnswer(const uint8_t* packet, size_t len) {
    constexpr uint8_t kTcp = 6, kIcmp = 1, kIcmpV6 = 58;
    constexpr uint8_t kEchoRequest = 8, kEchoRequestV6 = 128;
    if (len < 1) return false;
    switch (packet[0] >> 4) {
        case 4: {
            if (len < 20) return false;
            // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes.
            const size_t header = static_cast<size_t>(packet[0] & 0x0f) * 4;
            if (packet[9] == kTcp) return true;
            // A header length under 20 is invalid, and `len > header` keeps the ICMP type byte
            // inside the packet.
            return packet[9] == kIcmp && header >= 20 && len > header &&
                   packet[header] == kEchoRequest;
        }
        case 6:
            // Behind extension headers: not looked for (the sending thread still takes it).
            if (len < 40) return false;
            // Byte 6 is the next-header field; the fixed IPv6 header ends at byte 40.
            if (packet[6] == kTcp) return true;
            return packet[6] == kIcmpV6 && len > 40 && packet[40] == kEchoRequestV6;
        default:
            return false;
    }
}

}  // namespace pelix
