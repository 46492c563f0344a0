#pragma once

// The Internet checksum (RFC 1071) as IP, TCP and UDP use it. Sums are kept in the machine's
// byte order and unfolded, so pieces that start at even offsets of one message simply add up;
// the folded value is stored back into a packet in machine order and lands as the right bytes.

#include <cstddef>
#include <cstdint>

namespace pelix {

// Adds `len` bytes to `sum`; an odd last byte counts as the high byte of a final word.
uint64_t ChecksumAdd(const uint8_t* data, size_t len, uint64_t sum = 0);

// The sum folded to 16 bits (not complemented).
uint16_t ChecksumFold(uint64_t sum);

// The TCP/UDP pseudo header of the IP header at `ip` (version from its first byte): both
// addresses, the protocol and the transport length.
uint64_t PseudoHeaderSum(const uint8_t* ip, uint8_t protocol, uint32_t transportLen);

// Writes the checksum of the IPv4 header at `ip` into its checksum field.
void SetIPv4HeaderChecksum(uint8_t* ip);

// True when the TCP segment at `ip + transportOffset` carries its correct checksum.
bool TcpChecksumValid(const uint8_t* ip, size_t transportOffset, size_t len);

}  // namespace pelix
