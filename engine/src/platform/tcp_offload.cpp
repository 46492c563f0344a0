/*
 * Converts between large TCP packets and ordinary segments, in both directions.
 * TcpSuperPacket::Parse checks a large packet's headers, and WriteSegment then writes out one of
 * its segments with corrected headers. TcpCoalescer goes the other way: Plan only reads the
 * packets and sorts them into groups linked through next_, and Finish rewrites the headers of a
 * group's first packet. Merging moves no payload, and Finish must be given the same packets that
 * Plan saw.
 */
#include "platform/tcp_offload.h"

#include <algorithm>
#include <cstring>

#include "platform/inet_checksum.h"

namespace pelix {
namespace {

constexpr uint8_t kProtoTcp = 6;
constexpr uint8_t kFin = 0x01, kPsh = 0x08, kAck = 0x10, kCwr = 0x80;
constexpr size_t kIPv6HeaderLen = 40;
constexpr size_t kTcpHeaderMin = 20;
constexpr size_t kMaxOpenGroups = 8;

uint16_t load16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t load32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void store32(uint8_t* p, uint32_t v) {
    store16(p, static_cast<uint16_t>(v >> 16));
    store16(p + 2, static_cast<uint16_t>(v));
}

// The upper four bits count 32-bit words: 0x50 gives 20 bytes. The result can be anything from 0
// to 60, so callers check it against the minimum.
size_t tcpHeaderLen(const uint8_t* tcp) {
    return (size_t{tcp[12]} >> 4) * 4;
}

// Sets the IP length fields of a packet of `total` bytes.
void setIPLength(uint8_t* ip, size_t total) {
    if ((ip[0] >> 4) == 6) {
        store16(ip + 4, static_cast<uint16_t>(total - kIPv6HeaderLen));
    } else {
        store16(ip + 2, static_cast<uint16_t>(total));
        SetIPv4HeaderChecksum(ip);
    }
}

// Where the TCP header of a mergeable packet starts: IPv4 without options, fragmentation or the
// reserved flag (a merge would impose the first packet's flags on the rest), or
// IPv6 without extension headers, lengths consistent. 0 for anything else.
size_t plainTcpOffset(const PacketSpan& p, bool& v6) {
    const uint8_t* d = p.data;
    size_t off = 0;
    if (p.len >= 20 && d[0] == 0x45) {
        // The mask leaves out only the don't-fragment bit, so 0x4000 passes while 0x2000 (more
        // fragments) or a fragment offset does not.
        if (load16(d + 2) != p.len || (load16(d + 6) & 0xbfff) != 0 || d[9] != kProtoTcp) return 0;
        off = 20;
        v6 = false;
    } else if (p.len >= kIPv6HeaderLen && (d[0] >> 4) == 6) {
        if (load16(d + 4) != p.len - kIPv6HeaderLen || d[6] != kProtoTcp) return 0;
        off = kIPv6HeaderLen;
        v6 = true;
    } else {
        return 0;
    }
    if (p.len < off + kTcpHeaderMin) return 0;
    const size_t tcpLen = tcpHeaderLen(d + off);
    if (tcpLen < kTcpHeaderMin || off + tcpLen > p.len) return 0;
    return off;
}

}  // namespace

std::optional<TcpSuperPacket> TcpSuperPacket::Parse(const uint8_t* data, size_t len,
                                                    size_t transportOffset, size_t segmentSize) {
    if (segmentSize == 0 || len < 20) return std::nullopt;
    const uint8_t version = data[0] >> 4;
    if (version == 4) {
        // Each segment's header checksum covers the IPv4 header's own length: the TCP header
        // must start where that ends.
        const size_t ipHeaderLen = size_t{data[0] & 0x0fu} * 4;
        if (data[9] != kProtoTcp || ipHeaderLen < 20 || transportOffset != ipHeaderLen) {
            return std::nullopt;
        }
    } else if (version != 6 || transportOffset < kIPv6HeaderLen) {
        return std::nullopt;
    }
    if (len < transportOffset + kTcpHeaderMin) return std::nullopt;
    const size_t tcpLen = tcpHeaderLen(data + transportOffset);
    if (tcpLen < kTcpHeaderMin || transportOffset + tcpLen > len) return std::nullopt;
    return TcpSuperPacket(data, len, transportOffset, transportOffset + tcpLen, segmentSize);
}

size_t TcpSuperPacket::WriteSegment(size_t i, uint8_t* out, size_t cap) const {
    const size_t offset = i * segmentSize_;
    // With 3000 bytes of payload and a segment size of 1400, segments 0 and 1 carry 1400 bytes and
    // segment 2 starts at 2800 with 200. The inner min keeps the subtraction from wrapping below
    // zero.
    const size_t payload = std::min(segmentSize_, payloadLen() - std::min(offset, payloadLen()));
    const size_t total = headerLen_ + payload;
    if (total > cap) return 0;
    std::memcpy(out, data_, headerLen_);
    std::memcpy(out + headerLen_, data_ + headerLen_ + offset, payload);

    // Each segment gets its own IPv4 identification, counted up from the original and wrapping at
    // 16 bits. It has to be in place before setIPLength computes the header checksum.
    if ((out[0] >> 4) == 4) store16(out + 4, static_cast<uint16_t>(load16(data_ + 4) + i));
    setIPLength(out, total);

    uint8_t* tcp = out + tcpOffset_;
    store32(tcp + 4, load32(tcp + 4) + static_cast<uint32_t>(offset));
    // FIN and PSH belong to the end of the data, so only the last segment keeps them; CWR stays on
    // the first alone.
    if (offset + payload < payloadLen()) tcp[13] &= static_cast<uint8_t>(~(kFin | kPsh));
    if (i > 0) tcp[13] &= static_cast<uint8_t>(~kCwr);
    // The checksum field has to be zero while the sum is taken.
    tcp[16] = tcp[17] = 0;
    const uint32_t tcpLen = static_cast<uint32_t>(total - tcpOffset_);
    const uint16_t sum = static_cast<uint16_t>(
        ~ChecksumFold(ChecksumAdd(tcp, tcpLen, PseudoHeaderSum(out, kProtoTcp, tcpLen))));
    std::memcpy(tcp + 16, &sum, 2);
    return total;
}

TcpCoalescer::TcpCoalescer(size_t maxPackets)
    : groups_(maxPackets), next_(maxPackets), open_(kMaxOpenGroups) {}

// Handles at most the maxPackets given to the constructor; packets past that get no group. A
// packet either joins an open group or starts its own, so groups_ cannot overflow, and groups come
// out in the order of their first packets.
void TcpCoalescer::Plan(std::span<const PacketSpan> packets) {
    groupCount_ = 0;
    openCount_ = 0;
    const size_t n = std::min(packets.size(), next_.size());
    for (uint32_t i = 0; i < n; ++i) {
        next_[i] = -1;
        const PacketSpan& p = packets[i];
        bool v6 = false;
        const size_t tcpOffset = plainTcpOffset(p, v6);
        if (tcpOffset == 0) {
            add(Group{.first = i, .last = i, .count = 1});
            continue;
        }
        const uint8_t* tcp = p.data + tcpOffset;
        const size_t headerLen = tcpOffset + tcpHeaderLen(tcp);
        const uint32_t seq = load32(tcp + 4);
        if (Group* g = openGroupOf(packets, p, v6, tcpOffset)) {
            if (join(*g, packets, i, tcpOffset, headerLen, seq)) continue;
            g->open = false;  // a later segment joining it would overtake this one
        }
        const uint32_t payload = static_cast<uint32_t>(p.len - headerLen);
        // Only a plain ACK segment with data can grow. A SYN, FIN or PSH packet, or an empty
        // acknowledgement, starts a group that is closed from the outset.
        add(Group{.first = i,
                  .last = i,
                  .count = 1,
                  .headerLen = static_cast<uint32_t>(headerLen),
                  .tcpOffset = static_cast<uint32_t>(tcpOffset),
                  .segmentSize = payload,
                  .totalLen = static_cast<uint32_t>(p.len),
                  .nextSeq = seq + payload,
                  .open = tcp[13] == kAck && payload > 0,
                  .v6 = v6});
    }
}

void TcpCoalescer::add(const Group& g) {
    groups_[groupCount_] = g;
    if (g.open) {
        // The oldest open group stops growing when a ninth flow shows up.
        if (openCount_ == kMaxOpenGroups) {
            groups_[open_[0]].open = false;
            // Entries are in order of age, the oldest in front. A group closed for another reason
            // keeps its slot until it is pushed out, which is why openGroupOf checks the open flag
            // as well.
            std::move(open_.begin() + 1, open_.end(), open_.begin());
            --openCount_;
        }
        open_[openCount_++] = static_cast<uint32_t>(groupCount_);
    }
    ++groupCount_;
}

TcpCoalescer::Group* TcpCoalescer::openGroupOf(std::span<const PacketSpan> packets,
                                               const PacketSpan& p, bool v6, size_t tcpOffset) {
    // Addresses: IPv4 bytes 12..19, IPv6 bytes 8..39; then the two ports.
    const size_t addrAt = v6 ? 8 : 12, addrLen = v6 ? 32 : 8;
    for (size_t k = openCount_; k-- > 0;) {
        Group& g = groups_[open_[k]];
        if (!g.open || g.v6 != v6 || g.tcpOffset != tcpOffset) continue;
        const uint8_t* f = packets[g.first].data;
        if (std::memcmp(f + addrAt, p.data + addrAt, addrLen) == 0 &&
            std::memcmp(f + tcpOffset, p.data + tcpOffset, 4) == 0) {
            return &g;
        }
    }
    return nullptr;
}

bool TcpCoalescer::join(Group& g, std::span<const PacketSpan> packets, uint32_t index,
                        size_t tcpOffset, size_t headerLen, uint32_t seq) {
    const PacketSpan& first = packets[g.first];
    const PacketSpan& p = packets[index];
    const uint8_t *f = first.data, *d = p.data;
    const uint8_t *ft = f + tcpOffset, *dt = d + tcpOffset;
    const size_t payload = p.len - headerLen;
    // A group begun at sequence 1000 with 1400 bytes expects 2400 next. A segment of 600 bytes
    // there can join and then closes the group; one of 1500 is refused.
    if (headerLen != g.headerLen || seq != g.nextSeq || payload == 0 || payload > g.segmentSize ||
        g.totalLen + payload > kMaxMerged) {
        return false;
    }
    // IP: TOS, DF and TTL (IPv4); traffic class, flow label and hop limit (IPv6).
    const bool sameIP = g.v6 ? std::memcmp(f, d, 4) == 0 && f[7] == d[7]
                             : f[1] == d[1] && (f[6] & 0x40) == (d[6] & 0x40) && f[8] == d[8];
    // TCP: acknowledgement, header length, window and options; flags ACK, PSH at most.
    if (!sameIP || std::memcmp(ft + 8, dt + 8, 5) != 0 || (dt[13] & ~kPsh) != kAck ||
        std::memcmp(ft + 14, dt + 14, 2) != 0 ||
        std::memcmp(ft + kTcpHeaderMin, dt + kTcpHeaderMin, headerLen - tcpOffset - 20) != 0) {
        return false;
    }
    // The merged packet's checksum is left for the kernel to complete, which trusts the data:
    // every member must be intact.
    if (!g.verified) {
        // The first packet is checked only once a second one matches, so a lone packet costs no
        // checksum.
        if (!TcpChecksumValid(f, tcpOffset, first.len)) return false;
        g.verified = true;
    }
    if (!TcpChecksumValid(d, tcpOffset, p.len)) return false;

    next_[g.last] = static_cast<int32_t>(index);
    g.last = index;
    ++g.count;
    g.totalLen += static_cast<uint32_t>(payload);
    g.nextSeq += static_cast<uint32_t>(payload);
    // Only the last segment of a merged packet may be shorter than segmentSize, so nothing can
    // follow a short one. PSH ends the group too.
    if (payload < g.segmentSize || (dt[13] & kPsh)) g.open = false;
    return true;
}

// Works in place on the first packet's headers, and only suits groups whose packets plainTcpOffset
// accepted.
void TcpCoalescer::Finish(const Group& g, std::span<const PacketSpan> packets) {
    uint8_t* f = packets[g.first].data;
    setIPLength(f, g.totalLen);
    uint8_t* tcp = f + g.tcpOffset;
    // A member with PSH closes its group, so the last packet is the only one whose flag has to be
    // carried over.
    tcp[13] |= packets[g.last].data[g.tcpOffset + 13] & kPsh;
    // Just the pseudo-header's sum, not inverted: the start value to which the TCP header and data
    // are added when the checksum is completed.
    const uint16_t partial = ChecksumFold(PseudoHeaderSum(f, kProtoTcp, g.totalLen - g.tcpOffset));
    std::memcpy(tcp + 16, &partial, 2);
}

}  // namespace pelix
