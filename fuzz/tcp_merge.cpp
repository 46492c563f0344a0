// TCP segments of the server's traffic merged for a TUN device with offloads, checked against
// the device's own cutting: what the writer hands over, cut again as the header says, gives
// back every packet it was given.
// Input: records of [kind][length, 2 bytes][bytes]. Kind bit 0: lengths and checksums made
// right; bit 1: the bytes are the payload of the next segment after the previous packet.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/inet_checksum.h"
#include "platform/tun_vnet_linux.h"

using namespace pelix;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t kMaxPackets = 64;
constexpr size_t kWriterBatch = 16;  // fewer than kMaxPackets: the writer works in parts too

bool isV4(const Bytes& p) {
    return p.size() >= 20 && (p[0] >> 4) == 4;
}
bool isV6(const Bytes& p) {
    return p.size() >= 40 && (p[0] >> 4) == 6;
}
// Where the TCP header would start, or 0.
size_t tcpOffset(const Bytes& p) {
    const size_t off = isV4(p) ? size_t{p[0] & 0x0fu} * 4 : isV6(p) ? 40 : 0;
    return off >= 20 && p.size() >= off + 20 ? off : 0;
}
size_t headersLen(const Bytes& p) {
    const size_t off = tcpOffset(p);
    return off ? std::min(p.size(), off + (size_t{p[off + 12]} >> 4) * 4) : 0;
}

void store16(uint8_t* at, size_t v) {
    at[0] = static_cast<uint8_t>(v >> 8);
    at[1] = static_cast<uint8_t>(v);
}

void makeConsistent(Bytes& p) {
    if (isV4(p) && size_t{p[0] & 0x0fu} * 4 <= p.size()) {
        store16(&p[2], p.size());
        SetIPv4HeaderChecksum(p.data());
    } else if (isV6(p)) {
        store16(&p[4], p.size() - 40);
    }
    if (const size_t off = tcpOffset(p)) {
        uint8_t* tcp = p.data() + off;
        tcp[16] = tcp[17] = 0;
        const uint32_t len = static_cast<uint32_t>(p.size() - off);
        const uint16_t sum = static_cast<uint16_t>(
            ~ChecksumFold(ChecksumAdd(tcp, len, PseudoHeaderSum(p.data(), 6, len))));
        std::memcpy(tcp + 16, &sum, 2);
    }
}

Bytes nextSegment(const Bytes& previous, const uint8_t* payload, size_t len) {
    const size_t headers = headersLen(previous);
    Bytes p(previous.begin(), previous.begin() + headers);
    p.insert(p.end(), payload, payload + len);
    if (const size_t off = tcpOffset(p)) {
        uint8_t* seq = p.data() + off + 4;
        const uint32_t next = ((uint32_t{seq[0]} << 24) | (seq[1] << 16) | (seq[2] << 8) | seq[3]) +
                              static_cast<uint32_t>(previous.size() - headers);
        for (int i = 0; i < 4; ++i) seq[i] = static_cast<uint8_t>(next >> (24 - 8 * i));
    }
    return p;
}

// Fields a merge may rightly change: IPv4 ID and header checksum, TCP checksum and the urgent
// pointer (meaningless without URG, which no merged segment has).
Bytes normalized(Bytes p) {
    if (isV4(p)) p[4] = p[5] = p[10] = p[11] = 0;
    if (const size_t off = tcpOffset(p)) p[off + 16] = p[off + 17] = p[off + 18] = p[off + 19] = 0;
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Bytes> given;
    for (size_t at = 0; size - at >= 3 && given.size() < kMaxPackets;) {
        const uint8_t kind = data[at];
        const size_t len =
            std::min<size_t>(size - at - 3, (size_t{data[at + 1]} << 8) | data[at + 2]);
        const uint8_t* bytes = data + at + 3;
        at += 3 + len;
        Bytes p = (kind & 2) && !given.empty() ? nextSegment(given.back(), bytes, len)
                                               : Bytes(bytes, bytes + len);
        // The receive path hands the device no IP packet longer than 64 KiB.
        if (p.empty() || p.size() > 65535) continue;
        if (kind & 1) makeConsistent(p);
        given.push_back(std::move(p));
    }

    std::vector<Bytes> packets = given;  // the writer rewrites merged heads in place
    std::vector<PacketSpan> spans;
    for (auto& p : packets) spans.push_back({p.data(), p.size()});

    VnetWriter writer(kWriterBatch);
    static VnetReader device;
    std::vector<Bytes> cut;
    Bytes out(VnetReader::kBufferSize);
    const Error err = writer.Write(spans, [&](const iovec* iov, size_t n) -> Error {
        size_t total = 0;
        for (size_t i = 0; i < n; ++i) {
            if (total + iov[i].iov_len > VnetReader::kBufferSize) std::abort();
            std::memcpy(device.buffer() + total, iov[i].iov_base, iov[i].iov_len);
            total += iov[i].iov_len;
        }
        device.Load(total);
        VnetHeader h;
        std::memcpy(&h, device.buffer(), sizeof h);
        const bool merged = h.gsoType != kVnetGsoNone;
        while (device.HasNext()) {
            const size_t len = device.Next(out.data(), out.size());
            Bytes p(out.begin(), out.begin() + len);
            if (merged && (!TcpChecksumValid(p.data(), h.csumStart, p.size()) ||
                           (isV4(p) && ChecksumFold(ChecksumAdd(p.data(), 20)) != 0xffff))) {
                std::abort();
            }
            cut.push_back(std::move(p));
        }
        return {};
    });
    if (err) std::abort();

    // Every packet comes back once; flows may be reordered among each other.
    std::vector<Bytes> want, got;
    for (const auto& p : given) want.push_back(normalized(p));
    for (const auto& p : cut) got.push_back(normalized(p));
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    if (want != got) std::abort();
    return 0;
}
