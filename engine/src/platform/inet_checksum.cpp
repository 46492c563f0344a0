#include "platform/inet_checksum.h"

#include <cstring>

namespace pelix {

// The variant is picked by a resolver that runs while the program loads, before a
// ThreadSanitizer runtime is up to take its instrumented calls: such builds keep one variant.
// Windows binaries have no such resolver (ifunc) at all.
#if defined(__SANITIZE_THREAD__) || defined(_WIN32)
#define PELIX_CHECKSUM_CLONES
#else
#define PELIX_CHECKSUM_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// 32-bit words into a 64-bit sum, the carries gathering in the high half until the fold: a
// loop the compiler vectorizes, in an AVX2 variant too, picked when the library loads.
PELIX_CHECKSUM_CLONES uint64_t ChecksumAdd(const uint8_t* data, size_t len, uint64_t sum) {
    const size_t words = len / 4;
    for (size_t k = 0; k < words; ++k) {
        uint32_t w;
        std::memcpy(&w, data + 4 * k, 4);
        sum += w;
    }
    size_t i = words * 4;
    if (i + 2 <= len) {
        uint16_t w;
        std::memcpy(&w, data + i, 2);
        sum += w;
        i += 2;
    }
    if (i < len) {
        const uint8_t last[2] = {data[i], 0};
        uint16_t w;
        std::memcpy(&w, last, 2);
        sum += w;
    }
    return sum;
}

uint16_t ChecksumFold(uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

uint64_t PseudoHeaderSum(const uint8_t* ip, uint8_t protocol, uint32_t transportLen) {
    const bool v6 = (ip[0] >> 4) == 6;
    // Addresses: IPv4 bytes 12..19, IPv6 bytes 8..39.
    uint64_t sum = v6 ? ChecksumAdd(ip + 8, 32) : ChecksumAdd(ip + 12, 8);
    const uint8_t tail[8] = {0,
                             0,
                             static_cast<uint8_t>(transportLen >> 24),
                             static_cast<uint8_t>(transportLen >> 16),
                             static_cast<uint8_t>(transportLen >> 8),
                             static_cast<uint8_t>(transportLen),
                             0,
                             protocol};
    return ChecksumAdd(tail, sizeof tail, sum);
}

void SetIPv4HeaderChecksum(uint8_t* ip) {
    const size_t len = size_t{ip[0] & 0x0fu} * 4;
    ip[10] = ip[11] = 0;
    const uint16_t sum = static_cast<uint16_t>(~ChecksumFold(ChecksumAdd(ip, len)));
    std::memcpy(ip + 10, &sum, 2);
}

bool TcpChecksumValid(const uint8_t* ip, size_t transportOffset, size_t len) {
    const uint32_t tcpLen = static_cast<uint32_t>(len - transportOffset);
    const uint64_t sum = ChecksumAdd(ip + transportOffset, tcpLen, PseudoHeaderSum(ip, 6, tcpLen));
    return ChecksumFold(sum) == 0xffff;
}

}  // namespace pelix
