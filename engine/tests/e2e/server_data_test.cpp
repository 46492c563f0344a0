// pelix-server's data path: IP packets from a hand-made client cross the server's own TUN
// device, and the kernel behind it answers pings to the server's pool address.

#include <gtest/gtest.h>

#include <cstring>

#include "server_fixture.h"
#include "tunnel/protocol.h"

namespace pelix::e2e {
namespace {

// Builds ping packets by hand, sends them through a logged-in session and checks what the server's
// kernel sends back. echoRequest makes the IP packet and dataPacket wraps it for the session; on
// the way back isData picks the datagram, packetOf unwraps it and isEchoReply compares it with the
// request. Packets that go over the fragment limit come back in two parts, which fragmentOf
// decodes. A session from Login has to come first, since it supplies the source address, SID,
// Token and key.
const IPv4Address kServerVip({10, 8, 0, 1});

// The ones' complement sum of IP and ICMP: big-endian 16-bit words are added, carries folded back
// in, and the result inverted. A sum of 0x1fffe folds to 0xffff and gives 0.
uint16_t internetChecksum(const uint8_t* p, size_t len) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2) sum += (p[i] << 8) | p[i + 1];
    // An odd last byte counts as the high half of a word padded with zero, so 0x50 adds 0x5000.
    // The 1201-byte ping needs this.
    if (len % 2) sum += p[len - 1] << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// The field at `at` lies inside the summed range, so it must still be zero when this is called.
// The result is stored high byte first.
void putChecksum(uint8_t* at, const uint8_t* p, size_t len) {
    const uint16_t sum = internetChecksum(p, len);
    at[0] = static_cast<uint8_t>(sum >> 8);
    at[1] = static_cast<uint8_t>(sum);
}

// An ICMP echo request of `len` bytes in all, with a payload that tells bytes apart.
Bytes echoRequest(const IPv4Address& src, const IPv4Address& dst, uint16_t seq, size_t len) {
    // The buffer starts zeroed, which leaves both checksum fields ready for putChecksum. `len`
    // must be at least 28: 20 bytes of IP header and 8 of ICMP header.
    Bytes ip(len);
    ip[0] = 0x45;
    // Network byte order: 1201 is 0x04b1, stored as 04 b1.
    ip[2] = static_cast<uint8_t>(len >> 8);
    ip[3] = static_cast<uint8_t>(len);
    ip[8] = 64;  // TTL
    ip[9] = 1;   // ICMP
    std::memcpy(&ip[12], src.bytes().data(), 4);
    std::memcpy(&ip[16], dst.bytes().data(), 4);
    // The IP checksum covers the 20 header bytes alone and must follow the last change to them.
    putChecksum(&ip[10], ip.data(), 20);
    uint8_t* icmp = &ip[20];
    icmp[0] = 8;
    icmp[4] = 0x50;  // identifier
    icmp[6] = static_cast<uint8_t>(seq >> 8);
    icmp[7] = static_cast<uint8_t>(seq);
    // The factor 7 is odd, so the pattern repeats only after 256 bytes, and a lost or shifted
    // piece shows up. Adding `seq` makes payloads of different requests differ too.
    for (size_t i = 28; i < len; ++i) ip[i] = static_cast<uint8_t>(i * 7 + seq);
    putChecksum(&icmp[2], icmp, len - 20);
    return ip;
}

// The kernel's answer to `request`: addresses swapped, type 0, same identifier, sequence, payload.
::testing::AssertionResult isEchoReply(const Bytes& ip, const Bytes& request) {
    // Equal lengths first: the comparisons below index both packets by the same offsets.
    if (ip.size() != request.size()) {
        return ::testing::AssertionFailure()
               << "length " << ip.size() << ", wanted " << request.size();
    }
    if (ip[9] != 1 || !std::equal(&ip[12], &ip[16], &request[16]) ||
        !std::equal(&ip[16], &ip[20], &request[12])) {
        return ::testing::AssertionFailure() << "not an ICMP packet back to the sender";
    }
    // The comparison resumes at byte 24, past the ICMP checksum in bytes 22 and 23, which has to
    // differ because the type changed from 8 to 0.
    if (ip[20] != 0 || !std::equal(ip.begin() + 24, ip.end(), request.begin() + 24)) {
        return ::testing::AssertionFailure() << "not the echo reply with the request's payload";
    }
    return ::testing::AssertionSuccess();
}

// The data packet a client sends for `ip` in this session.
Bytes dataPacket(const Session& s, const Bytes& ip) {
    Bytes d(kHeaderSize + ip.size());
    // The packet goes in before BuildDataPacket, which is given no other pointer to it and works
    // on the buffer in place.
    std::copy(ip.begin(), ip.end(), d.begin() + kHeaderSize);
    BuildDataPacket(d.data(), ip.size(), s.conf, s.dataKey);
    return d;
}

// The IP packet in a data datagram, unmasked.
Bytes packetOf(const Session& s, const Bytes& datagram) {
    // The datagram must hold at least a header, which isData has checked for the callers here.
    Bytes ip(datagram.begin() + kHeaderSize, datagram.end());
    if (datagram[0] == static_cast<uint8_t>(MsgType::MaskedData)) {
        ApplyMask(ip.data(), ip.size(), s.dataKey);
    }
    return ip;
}

// Used as a filter for receive, so other messages of the session are passed over. A bare header
// does not count, nor does a fragment.
bool isData(const Bytes& d) {
    return d.size() > kHeaderSize && (d[0] == static_cast<uint8_t>(MsgType::PlainData) ||
                                      d[0] == static_cast<uint8_t>(MsgType::MaskedData));
}

// `length` is what the fragment's header claims and `data` what really followed it, so a test can
// compare the two.
struct Fragment {
    uint32_t id;
    bool eop;
    uint32_t length;
    Bytes data;
};

// The two header fields differ in byte order: the id is big-endian, the control word
// little-endian. The bytes 00 00 00 05 would be 5 as an id but 0x05000000 as a control word. The
// caller makes sure the datagram is long enough.
Fragment fragmentOf(const Bytes& d) {
    const uint8_t* i = d.data() + kFragmentIdOffset;
    const uint8_t* c = d.data() + kFragmentControlOffset;
    const uint32_t id = (uint32_t{i[0]} << 24) | (i[1] << 16) | (i[2] << 8) | i[3];
    const auto control =
        DecodeFragmentControl(c[0] | (c[1] << 8) | (c[2] << 16) | (uint32_t{c[3]} << 24));
    return {id, control.eop, control.length, Bytes(d.begin() + kFragmentHeaderSize, d.end())};
}

TEST_F(ServerTest, PingCrossesTheServerDevice) {
    struct Case {
        std::string encrypt;
        MsgType type;  // of the datagrams in both directions
    };
    const Case cases[] = {
        {"1", MsgType::MaskedData},
        {"0", MsgType::PlainData},
        {"2", MsgType::PlainData},  // only 1 masks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("encrypt " + c.encrypt);
        // The server of one round is gone before the next round starts, so the device name can be
        // used again.
        const auto server = startServer({"--tun", "pxs0", "--encrypt", c.encrypt});
        ASSERT_NE(server, nullptr);
        UdpClient client(server->endpoint());
        const auto s = Login(client, "alice", kAlicePassword);
        ASSERT_TRUE(s.has_value());

        const Bytes request = echoRequest(s->conf.VIP, kServerVip, 1, 300);
        const Bytes sent = dataPacket(*s, request);
        // The client picks the type from the configuration it got at login, so this already shows
        // that the --encrypt value arrived.
        ASSERT_EQ(sent[0], static_cast<uint8_t>(c.type));
        client.send(sent);
        const auto reply = client.receive(kAnswerWait, isData);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ((*reply)[0], static_cast<uint8_t>(c.type));
        // The flag byte repeats the configured value itself: with 2 it reads 2, although the
        // packet travels unmasked.
        EXPECT_EQ((*reply)[1], std::stoi(c.encrypt)) << "flag byte";
        EXPECT_TRUE(CarriesSession(*reply, s->conf));
        EXPECT_TRUE(isEchoReply(packetOf(*s, *reply), request));
    }
}

TEST_F(ServerTest, LongPacketsArriveAsTwoFragments) {
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "end first" : "end last");
        std::vector<std::string> args = {"--tun", "pxs0", "--fragment-over", "500"};
        if (reverse) args.push_back("--fragment-reverse");
        const auto server = startServer(args);
        ASSERT_NE(server, nullptr);
        UdpClient client(server->endpoint());
        const auto s = Login(client, "alice", kAlicePassword);
        ASSERT_TRUE(s.has_value());

        // At the threshold a packet still goes whole.
        const Bytes small = echoRequest(s->conf.VIP, kServerVip, 1, 500);
        client.send(dataPacket(*s, small));
        const auto whole = client.receive(kAnswerWait, isData);
        ASSERT_TRUE(whole.has_value());
        EXPECT_TRUE(isEchoReply(packetOf(*s, *whole), small));

        // One byte more than an even length, so the halves are unequal: 600 bytes in the head and
        // 601 in the tail.
        const Bytes large = echoRequest(s->conf.VIP, kServerVip, 2, 1201);
        client.send(dataPacket(*s, large));
        const auto isFragment = [](const Bytes& d) {
            return d.size() >= 16 && d[0] == static_cast<uint8_t>(MsgType::IPFragment);
        };
        const auto d1 = client.receive(kAnswerWait, isFragment);
        const auto d2 = client.receive(kAnswerWait, isFragment);
        ASSERT_TRUE(d1 && d2);
        EXPECT_TRUE(CarriesSession(*d1, s->conf) && CarriesSession(*d2, s->conf));
        const Fragment f1 = fragmentOf(*d1), f2 = fragmentOf(*d2);
        EXPECT_EQ(f1.id, f2.id);
        // f1 is the fragment that arrived first. With --fragment-reverse that is the one marked as
        // the end.
        EXPECT_EQ(f1.eop, reverse);
        EXPECT_EQ(f2.eop, !reverse);
        EXPECT_EQ(f1.length, f1.data.size());
        EXPECT_EQ(f2.length, f2.data.size());

        const Fragment& head = reverse ? f2 : f1;
        const Fragment& tail = reverse ? f1 : f2;
        EXPECT_EQ(head.data.size(), 600u) << "split in the middle";
        // Joined in packet order, not arrival order, and without ApplyMask, although this server
        // was not told to turn masking off.
        Bytes joined = head.data;
        joined.insert(joined.end(), tail.data.begin(), tail.data.end());
        EXPECT_TRUE(isEchoReply(joined, large)) << "fragments are never masked";
    }
}

TEST_F(ServerTest, DataCountsOnlyFromTheSessionsOwnEndpoint) {
    const auto server = startServer({"--tun", "pxs0"});
    ASSERT_NE(server, nullptr);
    UdpClient client(server->endpoint());
    UdpClient stranger(server->endpoint());
    const auto s = Login(client, "alice", kAlicePassword);
    ASSERT_TRUE(s.has_value());

    Session wrongToken = *s;
    // Flipping one bit guarantees a token that differs from the real one.
    wrongToken.conf.Token[0] ^= 0x80;
    // Two packets, each wrong in one respect: the first has the right endpoint and a wrong token,
    // the second the right token from another port.
    client.send(dataPacket(wrongToken, echoRequest(s->conf.VIP, kServerVip, 10, 100)));
    stranger.send(dataPacket(*s, echoRequest(s->conf.VIP, kServerVip, 11, 100)));
    EXPECT_FALSE(client.receive(kSilenceWait, isData)) << "a stranger's packet got through";

    // The session still works, so the silence above was a refusal and not a dead path. The new
    // sequence number keeps a late reply to 10 or 11 from passing as this one.
    const Bytes request = echoRequest(s->conf.VIP, kServerVip, 12, 100);
    client.send(dataPacket(*s, request));
    const auto reply = client.receive(kAnswerWait, isData);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(isEchoReply(packetOf(*s, *reply), request));
}

}  // namespace
}  // namespace pelix::e2e
