// Cutting TCP super-packets into segments and merging segments back, checked against a plain
// byte-by-byte checksum and the original packet.

#include "platform/tcp_offload.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/inet_checksum.h"
#ifdef __linux__
#include "platform/tun_vnet_linux.h"
#endif

namespace pelix {
namespace {

using Bytes = std::vector<uint8_t>;

// Bits of the flags byte, which is byte 13 of the TCP header.
constexpr uint8_t kFin = 0x01, kSyn = 0x02, kPsh = 0x08, kAck = 0x10, kCwr = 0x80;

// RFC 1071 the slow way: big-endian 16-bit words.
uint16_t referenceSum(const Bytes& b, size_t from, size_t to, uint32_t sum = 0) {
    // An odd last byte counts as the high half of a word padded with zero: 01 02 03 adds up to
    // 0x0102 + 0x0300 = 0x0402.
    for (size_t i = from; i < to; i += 2) sum += (b[i] << 8) | (i + 1 < to ? b[i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    // Not inverted: callers invert it to fill in a checksum, or compare it with 0xffff to verify
    // one.
    return static_cast<uint16_t>(sum);
}

// IPv4 gives its length in 32-bit words, so 0x45 means 20 bytes and 0x46 means 24. For IPv6 only
// the fixed header is counted, not extension headers.
size_t ipHeaderLen(const Bytes& p) {
    return (p[0] >> 4) == 6 ? 40 : size_t{p[0] & 0x0fu} * 4;
}

uint16_t pseudoSum(const Bytes& p, size_t tcpLen) {
    const bool v6 = (p[0] >> 4) == 6;
    // Source and destination addresses lie next to each other in both versions, so one range
    // covers the pair.
    uint32_t sum = referenceSum(p, v6 ? 8 : 12, v6 ? 40 : 20);
    // The empty range adds no data; the call only folds the carries after protocol number 6 and
    // the TCP length are added.
    return referenceSum({}, 0, 0, sum + 6 + static_cast<uint32_t>(tcpLen));
}

bool tcpChecksumOk(const Bytes& p) {
    const size_t off = ipHeaderLen(p);
    // The checksum field holds the inverse of the sum of everything else, so a correct packet adds
    // up to all ones.
    return referenceSum(p, off, p.size(), pseudoSum(p, p.size() - off)) == 0xffff;
}

bool ipv4ChecksumOk(const Bytes& p) {
    // IPv6 has no header checksum, so it passes here and callers need not tell the versions apart.
    return (p[0] >> 4) == 6 || referenceSum(p, 0, ipHeaderLen(p)) == 0xffff;
}

uint32_t seqOf(const Bytes& p) {
    const size_t t = ipHeaderLen(p);
    // The top byte is widened first, since shifting a promoted int by 24 could reach its sign bit.
    return (uint32_t{p[t + 4]} << 24) | (p[t + 5] << 16) | (p[t + 6] << 8) | p[t + 7];
}

// Tests name only the fields they change. Designated initializers must follow declaration order,
// so moving a field here breaks those calls.
struct Tcp {
    bool v6 = false;
    uint32_t seq = 1000;
    uint8_t flags = kAck;
    size_t payload = 100;
    uint8_t fill = 0;  // payload byte i is fill + i
    uint16_t dstPort = 5201;
    uint32_t ack = 77;
    uint8_t ipv4Options = 0;  // words of IPv4 options
    bool breakChecksum = false;
    uint8_t ipv4Flags = 0x40;  // DF
};

// A TCP segment with a timestamp option and correct checksums.
Bytes tcpPacket(const Tcp& t) {
    // The 32 bytes of TCP header are the fixed 20 and 12 of options. One word of IPv4 options
    // makes the IP header 24 bytes long; the option bytes themselves stay zero.
    const size_t ipLen = t.v6 ? 40 : 20 + 4 * t.ipv4Options, tcpLen = 32;
    Bytes p(ipLen + tcpLen + t.payload);
    const size_t total = p.size();
    if (t.v6) {
        p[0] = 0x60;
        // The IPv6 length leaves out its own 40-byte header, whereas the IPv4 length below covers
        // the whole packet.
        p[4] = static_cast<uint8_t>((total - 40) >> 8);
        p[5] = static_cast<uint8_t>(total - 40);
        p[6] = 6;
        p[7] = 64;
        p[23] = 1;  // 2001:db8::1 -> 2001:db8::2, roughly
        p[39] = 2;
        p[8] = p[24] = 0x20;
    } else {
        p[0] = static_cast<uint8_t>(0x40 | (ipLen / 4));
        p[2] = static_cast<uint8_t>(total >> 8);
        p[3] = static_cast<uint8_t>(total);
        // The IPv4 identification, 0x1234; the cutting test expects it to go up by one per
        // segment.
        p[4] = 0x12;
        p[5] = 0x34;
        p[6] = t.ipv4Flags;
        p[8] = 64;
        p[9] = 6;
        const uint8_t addrs[8] = {10, 200, 0, 1, 10, 200, 0, 2};
        std::memcpy(&p[12], addrs, 8);
        // Taken while the checksum field is still zero and after the other header bytes are set; a
        // later change to the header would make it wrong.
        const uint16_t sum = static_cast<uint16_t>(~referenceSum(p, 0, ipLen));
        p[10] = static_cast<uint8_t>(sum >> 8);
        p[11] = static_cast<uint8_t>(sum);
    }
    uint8_t* h = &p[ipLen];
    h[0] = 0xa0;
    h[1] = 0x01;
    h[2] = static_cast<uint8_t>(t.dstPort >> 8);
    h[3] = static_cast<uint8_t>(t.dstPort);
    for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<uint8_t>(t.seq >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<uint8_t>(t.ack >> (24 - 8 * i));
    h[12] = 0x80;  // 32 bytes
    h[13] = t.flags;
    h[14] = 0x01;  // window
    // Two one-byte no-ops align the timestamp option (kind 8, length 10), whose values are 9 and
    // an echo of 8.
    const uint8_t timestamps[12] = {1, 1, 8, 10, 0, 0, 0, 9, 0, 0, 0, 8};
    std::memcpy(h + 20, timestamps, 12);
    for (size_t i = 0; i < t.payload; ++i) p[ipLen + tcpLen + i] = static_cast<uint8_t>(t.fill + i);
    // Has to come after the payload and all header fields, with the checksum field still zero,
    // because the sum covers them all.
    const uint16_t sum =
        static_cast<uint16_t>(~referenceSum(p, ipLen, total, pseudoSum(p, total - ipLen)));
    h[16] = static_cast<uint8_t>(sum >> 8);
    // Flipping the lowest bit puts the sum off by one, enough to fail verification with nothing
    // else changed.
    h[17] = static_cast<uint8_t>(sum ^ (t.breakChecksum ? 1 : 0));
    return p;
}

TEST(InetChecksum, MatchesAKnownIPv4Header) {
    // A textbook header whose checksum field reads b8 61.
    uint8_t ip[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                      0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
    SetIPv4HeaderChecksum(ip);
    EXPECT_EQ(ip[10], 0xb8);
    EXPECT_EQ(ip[11], 0x61);
    // Pieces that start at even offsets add up to the sum of the whole, odd lengths included.
    const Bytes data = tcpPacket({.payload = 301});
    // The packet is 20 + 32 + 301 = 353 bytes, cut into 40 and 313. The running sum of the first
    // piece is passed on unfolded, and only the last piece has an odd length.
    const uint64_t parts =
        ChecksumAdd(data.data() + 40, data.size() - 40, ChecksumAdd(data.data(), 40));
    const uint16_t whole = ChecksumFold(ChecksumAdd(data.data(), data.size()));
    EXPECT_EQ(ChecksumFold(parts), whole);
    // Stored as it is, the machine-order sum reads as the network-order one.
    uint8_t stored[2];
    std::memcpy(stored, &whole, 2);
    EXPECT_EQ((stored[0] << 8) | stored[1], referenceSum(data, 0, data.size()));
}

TEST(TcpSuperPacket, CutsIntoSegmentsAsTheKernelWould) {
    struct Case {
        const char* name;
        Tcp super;
        size_t segment;
        size_t count;
    };
    // The segment sizes fill 1400-byte packets: 52 + 1348 for IPv4 and 72 + 1328 for IPv6. In the
    // first case 5000 bytes make three full segments and one of 956; the exact multiple must not
    // produce an empty fifth.
    const Case cases[] = {
        {"IPv4, last segment shorter, PSH FIN CWR",
         {.flags = kAck | kPsh | kFin | kCwr, .payload = 5000},
         1348,
         4},
        {"IPv6, exact multiple", {.v6 = true, .payload = 4 * 1328}, 1328, 4},
        {"one segment only", {.payload = 700}, 1348, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes super = tcpPacket(c.super);
        const size_t ipLen = ipHeaderLen(super), headers = ipLen + 32;
        const auto parsed = TcpSuperPacket::Parse(super.data(), super.size(), ipLen, c.segment);
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->SegmentCount(), c.count);
        Bytes payload;
        for (size_t i = 0; i < c.count; ++i) {
            Bytes seg(2048);
            // Trimmed to the length reported. A refused write gives 0 and stops at the next check,
            // before the header bytes are read.
            seg.resize(parsed->WriteSegment(i, seg.data(), seg.size()));
            ASSERT_GT(seg.size(), headers);
            const bool last = i + 1 == c.count;
            // Taking the payload of the earlier segments off the super-packet leaves the headers
            // plus the rest: 5052 - 3 * 1348 = 1008, which is 52 + 956.
            EXPECT_EQ(seg.size(), last ? super.size() - i * c.segment : headers + c.segment);
            EXPECT_TRUE(tcpChecksumOk(seg)) << "segment " << i;
            EXPECT_TRUE(ipv4ChecksumOk(seg)) << "segment " << i;
            EXPECT_EQ(seqOf(seg), c.super.seq + i * c.segment);
            // Brings both versions to the length of the whole packet, as the IPv6 field does not
            // count its header.
            const size_t ipLength =
                c.super.v6 ? ((seg[4] << 8) | seg[5]) + 40 : (seg[2] << 8) | seg[3];
            EXPECT_EQ(ipLength, seg.size());
            if (!c.super.v6) {
                EXPECT_EQ((seg[4] << 8) | seg[5], 0x1234 + static_cast<int>(i));
            }
            const uint8_t flags = seg[ipLen + 13];
            // PSH and FIN speak of the end of the data, so only the last segment may carry them.
            // CWR is a one-time signal and belongs to the first alone; a single segment keeps all
            // three.
            EXPECT_EQ(flags & (kPsh | kFin), last ? c.super.flags & (kPsh | kFin) : 0);
            EXPECT_EQ(flags & kCwr, i == 0 ? c.super.flags & kCwr : 0);
            payload.insert(payload.end(), seg.begin() + headers, seg.end());
        }
        // Joined in order, the pieces must equal the original payload, which shows a lost,
        // repeated or misplaced byte that the per-segment checks could miss.
        EXPECT_EQ(payload, Bytes(super.begin() + headers, super.end()));
    }
}

TEST(TcpSuperPacket, RefusesWhatItCannotCut) {
    const Bytes good = tcpPacket({.payload = 3000});
    struct Case {
        const char* name;
        size_t at;  // a byte to change, or SIZE_MAX
        uint8_t value;
        size_t len, transportOffset, segment;
    };
    // Each case departs from a packet that can be cut in one respect. In "TCP header cut off", 30
    // bytes with TCP at 20 leave 10, less than the smallest TCP header.
    const Case cases[] = {
        {"no segment size", SIZE_MAX, 0, good.size(), 20, 0},
        {"TCP header cut off", SIZE_MAX, 0, 30, 20, 1000},
        {"not TCP", 9, 17, good.size(), 20, 1000},
        // Header lengths that disagree with where TCP starts would give every segment a wrong
        // IPv4 checksum (and one read past a short segment).
        {"IPv4 header length 0", 0, 0x40, good.size(), 20, 1000},
        {"IPv4 header longer than the TCP offset", 0, 0x4f, good.size(), 20, 1000},
        {"TCP offset past the IPv4 header", SIZE_MAX, 0, good.size(), 24, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes p = good;
        if (c.at != SIZE_MAX) p[c.at] = c.value;
        EXPECT_FALSE(TcpSuperPacket::Parse(p.data(), c.len, c.transportOffset, c.segment));
    }
    // The unchanged packet does parse, so the refusals above come from the changes. Its first
    // segment needs 52 + 1448 = 1500 bytes; with room for 1000 the result must be 0, not a
    // shortened segment.
    const auto parsed = TcpSuperPacket::Parse(good.data(), good.size(), 20, 1448);
    ASSERT_TRUE(parsed);
    uint8_t small[1000];
    EXPECT_EQ(parsed->WriteSegment(0, small, sizeof small), 0u) << "a segment that does not fit";
}

// The packets the device would get for a batch: what Plan groups, written as the writer does.
std::vector<Bytes> writes(std::vector<Bytes> packets) {
    // The spans point into `packets`, which is taken by value because Finish edits the first
    // packet of a group in place.
    std::vector<PacketSpan> spans;
    for (auto& p : packets) spans.push_back({p.data(), p.size()});
    TcpCoalescer c(spans.size());
    c.Plan(spans);
    std::vector<Bytes> out;
    for (const auto& g : c.Groups()) {
        // Must run before the head is copied below, as it brings the headers up to date for the
        // merged length. A packet left alone goes out with the headers it came with.
        if (g.count > 1) TcpCoalescer::Finish(g, spans);
        const PacketSpan& head = spans[g.first];
        Bytes w(head.data, head.data + head.len);
        // Follows the group's chain from its first packet until a negative index ends it; each
        // follower adds only what lies behind its headers.
        for (int32_t k = c.Next(g.first); k >= 0; k = c.Next(k)) {
            w.insert(w.end(), spans[k].data + g.headerLen, spans[k].data + spans[k].len);
        }
        if (g.count > 1) {
            // What the kernel does with the partial checksum it was left.
            const size_t t = g.tcpOffset;
            // No pseudo-header sum is passed in: Finish left it in the checksum field, so adding
            // it here would count it twice.
            const uint16_t sum = static_cast<uint16_t>(~referenceSum(w, t, w.size()));
            w[t + 16] = static_cast<uint8_t>(sum >> 8);
            w[t + 17] = static_cast<uint8_t>(sum);
        }
        out.push_back(std::move(w));
    }
    return out;
}

TEST(TcpCoalescer, MergingSegmentsGivesBackTheSuperPacket) {
    for (bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
        // 40000 bytes make 30 segments, the last of 908. Cutting leaves PSH on that last one only,
        // so merging has to bring it back into the shared header.
        const Bytes super = tcpPacket({.v6 = v6, .flags = kAck | kPsh, .payload = 40000});
        const size_t ipLen = ipHeaderLen(super);
        const auto parsed = TcpSuperPacket::Parse(super.data(), super.size(), ipLen, 1348);
        ASSERT_TRUE(parsed);
        std::vector<Bytes> segments;
        for (size_t i = 0; i < parsed->SegmentCount(); ++i) {
            Bytes seg(2048);
            seg.resize(parsed->WriteSegment(i, seg.data(), seg.size()));
            segments.push_back(seg);
        }
        const auto out = writes(segments);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(tcpChecksumOk(out[0]));
        EXPECT_TRUE(ipv4ChecksumOk(out[0]));
        // Equality of all bytes also covers lengths, identification and both checksums, not just
        // the payload.
        EXPECT_EQ(out[0], super);
    }
}

TEST(TcpCoalescer, MergesOnlyWhatReceiveOffloadWould) {
    // Segment n starts at 1000 + 100n, which with the default payload of 100 makes neighbouring
    // numbers contiguous. Sequence number and fill are set here whatever `t` holds.
    const auto seg = [](uint32_t n, Tcp t = {}) {
        t.seq = 1000 + n * 100;
        t.fill = static_cast<uint8_t>(n);
        return tcpPacket(t);
    };
    Bytes icmp(28, 0);
    icmp[0] = 0x45;
    icmp[3] = 28;
    icmp[9] = 1;
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        std::vector<size_t> writtenSizes;  // of the IP packets the device gets, in order
    };
    const size_t one = seg(0).size();  // 152: 20 + 32 + 100
    // A joining segment adds its payload but no headers: three full ones give 152 + 200 = 352, and
    // one of 50 bytes gives 202. Groups are expected in the order of their first packets, which is
    // why the ICMP packet comes after both interleaved flows.
    const Case cases[] = {
        {"a run merges", {seg(0), seg(1), seg(2)}, {one + 200}},
        {"a gap in sequence numbers ends it", {seg(0), seg(2), seg(3)}, {one, one + 100}},
        {"another acknowledgement ends it", {seg(0), seg(1, {.ack = 78})}, {one, one}},
        {"PSH ends it after joining",
         {seg(0), seg(1, {.flags = kAck | kPsh}), seg(2)},
         {one + 100, one}},
        {"a shorter segment ends it after joining",
         {seg(0), seg(1, {.payload = 50}), seg(2)},
         {one + 50, one}},
        {"SYN is never merged", {seg(0, {.flags = kSyn | kAck}), seg(1)}, {one, one}},
        {"a bad checksum is written alone",
         {seg(0), seg(1, {.breakChecksum = true}), seg(2)},
         {one, one, one}},
        {"IPv4 options are not merged",
         {seg(0, {.ipv4Options = 1}), seg(1, {.ipv4Options = 1})},
         {one + 4, one + 4}},
        {"a change of DF ends it", {seg(0), seg(1, {.ipv4Flags = 0})}, {one, one}},
        {"the reserved IPv4 flag is never merged",
         {seg(0, {.ipv4Flags = 0xc0}), seg(1, {.ipv4Flags = 0xc0})},
         {one, one}},
        {"flows interleave; each keeps its order",
         {seg(0), seg(0, {.dstPort = 80}), icmp, seg(1), seg(1, {.dstPort = 80})},
         {one + 100, one + 100, 28}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = writes(c.packets);
        std::vector<size_t> sizes;
        for (const auto& w : out) {
            sizes.push_back(w.size());
            // Only merged packets are verified: 156 bytes is the largest that any of these has
            // unmerged, and the deliberately broken one stays at 152.
            if (w[9] == 6 && w.size() > one + 4) {
                EXPECT_TRUE(tcpChecksumOk(w));
            }
        }
        EXPECT_EQ(sizes, c.writtenSizes);
    }
}

#ifdef __linux__  // the TUN device format of Linux
TEST(VnetWriter, SparseFlowsGoFirstAndEveryFlowKeepsItsOrder) {
    // A bulk flow of seven segments (six that merge, then a gap), with two lone packets of
    // other flows among them: a ping's worth and a pure ACK.
    std::vector<Bytes> packets;
    // These cover sequence numbers 1000 to 1599, so the segment at 9000 added below cannot join
    // them.
    for (uint32_t n = 0; n < 6; ++n) packets.push_back(tcpPacket({.seq = 1000 + n * 100}));
    packets.push_back(tcpPacket({.seq = 1, .payload = 30, .dstPort = 53}));
    packets.push_back(tcpPacket({.seq = 9000}));
    packets.push_back(tcpPacket({.seq = 2, .payload = 0, .dstPort = 443}));
    std::vector<PacketSpan> spans;
    for (auto& p : packets) spans.push_back({p.data(), p.size()});

    std::vector<std::pair<uint16_t, uint32_t>> written;  // destination port and sequence number
    VnetWriter writer(spans.size());
    const Error err = writer.Write(spans, [&](const iovec* iov, size_t n) -> Error {
        Bytes w;
        // Piece 0 is what goes before the IP packet, so joining starts at 1 and the offsets used
        // below count from the IP header.
        for (size_t i = 1; i < n; ++i) {
            const auto* b = static_cast<const uint8_t*>(iov[i].iov_base);
            w.insert(w.end(), b, b + iov[i].iov_len);
        }
        // The destination port is at 22: 20 bytes of IPv4 header, then 2 of source port.
        written.emplace_back(static_cast<uint16_t>(w[22] << 8 | w[23]), seqOf(w));
        return {};
    });
    ASSERT_FALSE(err);
    // Nine packets become four writes. The lone ones, seventh and ninth in the input, go ahead of
    // the bulk flow, whose six merged segments show up as one write at 1000, before its packet at
    // 9000.
    const std::vector<std::pair<uint16_t, uint32_t>> expected = {
        {53, 1}, {443, 2}, {5201, 1000}, {5201, 9000}};
    EXPECT_EQ(written, expected);
}

// What a TUN device with offloads gives one read(): the virtio_net_hdr, then the packet.
Bytes vnetRead(const Bytes& packet, size_t gsoSize = 0) {
    // Left all zero, the header marks a packet that needs no offload work.
    VnetHeader h{};
    if (gsoSize != 0) {
        h.flags = kVnetNeedsChecksum;
        h.gsoType = kVnetGsoTcpV4;
        // These offsets fit only what tcpPacket builds for IPv4 without options: TCP starts at 20,
        // its checksum field is 16 bytes further, and the headers end at 20 + 32 = 52.
        h.hdrLen = 52;
        h.gsoSize = static_cast<uint16_t>(gsoSize);
        h.csumStart = 20;
        h.csumOffset = 16;
    }
    Bytes b(sizeof h + packet.size());
    std::memcpy(b.data(), &h, sizeof h);
    std::memcpy(b.data() + sizeof h, packet.data(), packet.size());
    return b;
}

// Only version, length and protocol are filled in, which is all this test reads back: 1 is ICMP
// and 17 is UDP.
Bytes ipv4Of(uint8_t protocol) {
    Bytes p(60, 0);
    p[0] = 0x45;
    p[3] = 60;
    p[9] = protocol;
    return p;
}

Bytes ipv6Of(uint8_t next) {
    Bytes p(60, 0);
    p[0] = 0x60;
    // The payload length, 60 - 40. As the next header, 58 is ICMPv6 and 0 is the hop-by-hop
    // extension header.
    p[5] = 20;
    p[6] = next;
    return p;
}

TEST(VnetReadAhead, PingsAndUdpPassTheTcpReadBeforeThemAndEachKeepsItsOrder) {
    // The device's queue: a TCP super-packet of three segments, a ping, a pure ACK, a UDP
    // datagram, an IPv6 packet behind an extension header (what it carries is unknown: it keeps
    // its place), an IPv6 ping, a super-packet of two.
    const std::vector<Bytes> queued = {
        vnetRead(tcpPacket({.seq = 1000, .payload = 3 * 1348}), 1348),
        vnetRead(ipv4Of(1)),
        vnetRead(tcpPacket({.seq = 5000, .payload = 0})),
        vnetRead(ipv4Of(17)),
        vnetRead(ipv6Of(0)),
        vnetRead(ipv6Of(58)),
        vnetRead(tcpPacket({.seq = 9000, .payload = 2 * 1348}), 1348),
    };
    // TCP packets appear by sequence number: the first super-packet yields 1000, 2348 and 3696,
    // each 1348 further on, and the last yields 9000 and 10348. The IPv6 packet behind the
    // extension header stays after 5000.
    const std::string inOrder = "ping udp ping6 1000 2348 3696 5000 ext6 9000 10348 ";
    const struct {
        const char* name;
        size_t slots, batch;
        std::string expected;
    } cases[] = {
        {"all read ahead, one batch", 48, 64, inOrder},
        {"all read ahead, batches of two", 48, 2, inOrder},
        // Two reads ahead only: each packet passes at most the one read before it.
        {"two slots", 2, 64, "ping 1000 2348 3696 udp 5000 ping6 ext6 9000 10348 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t next = 0;
        // Stands in for a non-blocking device: each call hands over one queued packet with its
        // header, and once the queue is empty it fails with EAGAIN, as a drained device does.
        const auto read = [&](uint8_t* buf, size_t cap) -> ssize_t {
            if (next == queued.size()) {
                errno = EAGAIN;
                return -1;
            }
            const Bytes& b = queued[next++];
            EXPECT_LE(b.size(), cap);
            std::memcpy(buf, b.data(), b.size());
            return static_cast<ssize_t>(b.size());
        };
        VnetReadAhead ahead(c.slots);
        // Room for 1500 bytes each, enough for the largest packet expected here, a cut segment of
        // 52 + 1348 = 1400.
        std::vector<Bytes> out(c.batch, Bytes(1500));
        std::vector<uint8_t*> bufs;
        for (auto& o : out) bufs.push_back(o.data());
        std::vector<size_t> sizes(c.batch);
        std::string got;
        // The queue holds ten packets once cut, so batches of two take five full calls and a short
        // one. The limit keeps a Take that never comes up short from looping for ever.
        for (int call = 0; call < 10; ++call) {
            const auto t = ahead.Take(bufs, 1500, sizes, read);
            ASSERT_EQ(t.error, 0);
            for (size_t i = 0; i < t.count; ++i) {
                const Bytes p(out[i].begin(), out[i].begin() + sizes[i]);
                if (p[0] >> 4 == 6) {
                    got += p[6] == 58 ? "ping6 " : "ext6 ";
                } else if (p[9] == 6) {
                    // Segments cut from a super-packet and the pure ACK are both verified here, so
                    // the reordering must not cost a valid checksum.
                    EXPECT_TRUE(tcpChecksumOk(p));
                    got += std::to_string(seqOf(p)) + " ";
                } else {
                    got += p[9] == 1 ? "ping " : "udp ";
                }
            }
            // Fewer packets than asked for must mean that the device is empty and nothing is held
            // back; a caller that then waits for the device to become readable would otherwise
            // leave packets stuck.
            if (t.count < c.batch) {
                EXPECT_TRUE(t.drained);
                EXPECT_FALSE(ahead.Pending()) << "a short batch left packets behind";
                break;
            }
        }
        EXPECT_EQ(got, c.expected);
    }
}
#endif

}  // namespace
}  // namespace pelix
