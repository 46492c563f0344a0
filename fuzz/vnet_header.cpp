// What one read() of a TUN device with offloads hands over: a virtio_net_hdr and a packet,
// cut into link-sized packets when the header says it is a TCP super-packet.
// Input: [room for each packet, 2 bytes][header and packet as read].

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/inet_checksum.h"
#include "platform/tun_vnet_linux.h"

using namespace pelix;

namespace {

bool wellFormedSegment(const uint8_t* p, size_t len, size_t tcpOffset) {
    const size_t ipLen = (size_t{p[2]} << 8) | p[3];
    const size_t v6PayloadLen = (size_t{p[4]} << 8) | p[5];
    if ((p[0] >> 4) == 6) return v6PayloadLen + 40 == len && TcpChecksumValid(p, tcpOffset, len);
    const size_t ipHeaderLen = size_t{p[0] & 0x0fu} * 4;
    return ipLen == len && ipHeaderLen >= 20 && ipHeaderLen <= tcpOffset &&
           ChecksumFold(ChecksumAdd(p, ipHeaderLen)) == 0xffff &&
           TcpChecksumValid(p, tcpOffset, len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VnetReader reader;
    if (size < 2) return 0;
    const size_t cap = (size_t{data[0]} << 8) | data[1];
    const size_t n = std::min(size - 2, VnetReader::kBufferSize);
    std::memcpy(reader.buffer(), data + 2, n);
    reader.Load(n);

    VnetHeader h;
    std::memcpy(&h, data + 2, std::min(n, sizeof h));
    const bool cut = n > sizeof h && (h.gsoType & ~kVnetGsoEcn) != kVnetGsoNone;

    std::vector<uint8_t> out(cap);
    // A header's segment size of 1 on a 64 KiB packet is 64 Ki segments: bounded, but slow.
    for (int segments = 0; reader.HasNext() && segments < 4096; ++segments) {
        const size_t len = reader.Next(out.data(), out.size());
        if (len > cap || len > n) std::abort();
        // A segment cut from a super-packet goes out as the kernel would have sent it: its IP
        // length and every checksum right.
        if (cut && len > 0 && !wellFormedSegment(out.data(), len, h.csumStart)) std::abort();
    }
    return 0;
}
