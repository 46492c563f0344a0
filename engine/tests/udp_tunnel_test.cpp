/*
 * Takes a UDP tunnel through login, forwarding and disconnect, and checks both what it sends and
 * what it hands to the device. Most tests talk to a scripted server; those that need a send
 * refused or datagrams placed just ahead of the login answer use an in-memory socket instead.
 * Packets injected into a fake device come out as datagrams at the server, and the server's
 * datagrams come out as writes to the device. Login has to succeed before Start, and the device is
 * closed before the tunnel, because the session waits for its reader. Counters are updated by
 * other threads, so tests poll a snapshot until it settles.
 */
#include "tunnel/udp_tunnel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "common/socket_address.h"
#include "support/fake_tun.h"
#include "support/memory_socket.h"
#include "support/scripted_server.h"

namespace pelix {
namespace {

using namespace std::chrono_literals;
using test::FakeTun;
using test::MemorySocket;
using test::ScriptedServer;
using Bytes = std::vector<uint8_t>;

// Short enough that a login timeout and several heartbeats fit into a test; the other times keep
// their defaults.
TunnelTiming fastTiming() {
    TunnelTiming t;
    t.authWait = 300ms;
    t.heartbeatPeriod = 50ms;
    return t;
}

class UDPTunnelTest : public testing::Test {
  protected:
    // The same name and password as in login(), so that the server's data key fits what the tunnel
    // masks.
    void SetUp() override { server.UseKeyOf("abc", "secret"); }

    // Local port 0 lets the system choose a free one, so tests do not collide.
    Result<SrvConfig> login(const std::string& address) {
        return tunnel.Login(CancelToken(), "0.0.0.0:0", address, "abc", "secret", 1400);
    }

    ScriptedServer server;
    // Declared after the server and therefore destroyed before it, so the server is still there
    // while the tunnel shuts down.
    UDPTunnel tunnel{log::Logger(), fastTiming()};
};

TEST_F(UDPTunnelTest, LoginDecodesAnswerAndStartsHeartbeat) {
    auto conf = login(server.Address());
    ASSERT_TRUE(conf.ok()) << conf.error.text();
    EXPECT_EQ(conf.value.VIP.toString(), "10.8.0.2");
    EXPECT_EQ(conf.value.MTU, 1400u);
    EXPECT_EQ(conf.value.Encrypt, 1u);
    const Bytes beat = server.WaitFor(MsgType::EchoReq);
    ASSERT_EQ(beat.size(), 24u);
    // Bytes 2 to 7 of a heartbeat carry the session id 12 34 and then the token de ad be ef, as
    // handed out by the server.
    EXPECT_EQ(Bytes(beat.begin() + 2, beat.begin() + 8),
              (Bytes{0x12, 0x34, 0xde, 0xad, 0xbe, 0xef}));
    ASSERT_NE(tunnel.CurrentSession(), nullptr);
    // At least one heartbeat has gone out by now, so zero shows that heartbeats are not counted as
    // traffic.
    EXPECT_EQ(tunnel.CurrentSession()->GetSnapshot().txBytes, 0u);
}

// All cases use one tunnel, so a failed login must also leave it fit for another attempt. The
// malformed addresses are paired with an accepting server, which leaves the address as the only
// cause of failure.
TEST_F(UDPTunnelTest, LoginFailures) {
    struct Case {
        ScriptedServer::LoginAnswer answer;
        std::string address;  // empty: the server's
        std::string errorPrefix;
    };
    const Case cases[] = {
        {ScriptedServer::LoginAnswer::Reject, "", "invpass"},
        {ScriptedServer::LoginAnswer::Silent, "", "auth timeout: i/o timeout"},
        {ScriptedServer::LoginAnswer::Accept, "127.0.0.1",
         "invalid server address format (expected host:port): address 127.0.0.1: missing port"},
        {ScriptedServer::LoginAnswer::Accept, "127.0.0.1:70000", "invalid server port: "},
        {ScriptedServer::LoginAnswer::Accept, "127.0.0.1:http", "invalid server port: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorPrefix);
        server.loginAnswer = c.answer;
        auto conf = login(c.address.empty() ? server.Address() : c.address);
        ASSERT_FALSE(conf.ok());
        // rfind with position 0 matches only at the start, so this is a prefix test; the rest of
        // the text may vary.
        EXPECT_EQ(conf.error.text().rfind(c.errorPrefix, 0), 0u) << conf.error.text();
    }
}

TEST_F(UDPTunnelTest, SilentServerTimesOutOnceEvenWhenOtherDatagramsArrive) {
    server.loginAnswer = ScriptedServer::LoginAnswer::Silent;
    auto pending = std::async(std::launch::async, [&] { return login(server.Address()); });
    // The replies below must meet a login that is already waiting for its answer, so the request
    // has to be at the server first.
    server.WaitFor(MsgType::Open);
    const auto began = std::chrono::steady_clock::now();
    // Five replies 40 ms apart span 160 ms, which falls inside the 300 ms wait.
    for (int i = 0; i < 5; ++i) {
        server.Send({22, 0, 0, 0, 0, 0, 0, 0});  // a heartbeat reply must not extend the wait
        std::this_thread::sleep_for(40ms);
    }
    auto conf = pending.get();
    EXPECT_EQ(conf.error.text(), "auth timeout: i/o timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
}

TEST_F(UDPTunnelTest, PortBoundsAndNamesResolve) {
    // localhost comes from the hosts file, so no resolver is needed.
    const std::string port = server.Address().substr(server.Address().rfind(':'));
    // The port text still has its leading colon, so this gives "localhost:" and the number.
    auto conf = login("localhost" + port);
    ASSERT_TRUE(conf.ok()) << conf.error.text();
    EXPECT_EQ(tunnel.ServerEndpoint().toString(), server.Address());

    // The highest valid port. Getting as far as the timeout shows that it passed the check which
    // 70000 fails in LoginFailures.
    auto top = tunnel.Login(CancelToken(), "0.0.0.0:0", "127.0.0.1:65535", "abc", "secret", 1400);
    EXPECT_EQ(top.error.text(), "auth timeout: i/o timeout");  // accepted, nobody answers
}

// Each test starts with a logged-in tunnel that is already forwarding to and from a fake device.
class ForwardingTest : public UDPTunnelTest {
  protected:
    void SetUp() override {
        UDPTunnelTest::SetUp();
        ASSERT_TRUE(login(server.Address()).ok());
        tun = std::make_shared<FakeTun>(TunOptions{});
        tunnel.Start(tun);
    }
    // As the engine does: the device closes before the session waits for its reader.
    void TearDown() override { tun->Close(); }
    std::shared_ptr<FakeTun> tun;
};

// The receive thread counts a packet just after writing it to the device.
SessionSnapshot settledSnapshot(const UDPTunnel& tunnel, uint64_t rxPackets, uint64_t txPackets) {
    SessionSnapshot snap;
    // Polls for about a second at most. The last snapshot is returned even if the counts were not
    // reached, so the caller's own checks report the mismatch.
    for (int i = 0; i < 200; ++i) {
        snap = tunnel.CurrentSession()->GetSnapshot();
        // Reaching more than the expected count also ends the wait; the exact comparison is left
        // to the caller.
        if (snap.rxPackets >= rxPackets && snap.txPackets >= txPackets) break;
        std::this_thread::sleep_for(5ms);
    }
    return snap;
}

// The bytes count up from the seed, so packets with different seeds can be told apart. `n` must be
// at least 1 because the first byte is overwritten.
Bytes ipPacket(size_t n, uint8_t seed) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i);
    // IPv4 with a header of five 32-bit words, which is 20 bytes without options.
    p[0] = 0x45;
    return p;
}

TEST_F(ForwardingTest, CarriesPacketsBothWaysAndCountsThem) {
    const Bytes out = ipPacket(100, 1);
    tun->Inject(out);
    const Bytes sent = server.WaitFor(MsgType::MaskedData);
    // An 8-byte header in front of the 100-byte packet.
    ASSERT_EQ(sent.size(), 108u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 8),
              (Bytes{24, 1, 0x12, 0x34, 0xde, 0xad, 0xbe, 0xef}));
    // Only the part after the header is masked, and applying the mask again with the same key
    // restores it in place.
    Bytes unmasked(sent.begin() + 8, sent.end());
    ApplyMask(unmasked.data(), unmasked.size(), server.DataKey());
    EXPECT_EQ(unmasked, out);

    const Bytes in = ipPacket(100, 9);
    server.Send(server.DataPacket(in));
    const auto written = tun->WaitWritten(1);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], in);

    const auto snap = settledSnapshot(tunnel, 1, 1);
    // Both byte counts include the 8-byte header: 100 + 8.
    EXPECT_EQ(snap.txBytes, 108u);
    EXPECT_EQ(snap.rxBytes, 108u);
    EXPECT_EQ(snap.txPackets, 1u);
    EXPECT_EQ(snap.rxPackets, 1u);
}

// An IPv4 packet of `n` bytes carrying `protocol`, its first transport byte `first` (ICMP's type).
Bytes ipPacketOf(uint8_t protocol, uint8_t first, size_t n = 60) {
    Bytes p = ipPacket(n, 3);
    // Byte 9 of an IPv4 header is the protocol, and byte 20 is the first one after a 20-byte
    // header, so `n` must be at least 21.
    p[9] = protocol;
    p[20] = first;
    return p;
}

TEST_F(ForwardingTest, WhatTheSystemAnswersWithinTheWriteGoesOutWithoutWaitingForTheReader) {
    // A ping's reply or TCP's ACK is queued on the device before the write returns; the device
    // does not wake its reader here, so only the receive thread looking right away sends it.
    // After packets that draw no answer in the write (UDP, an echo reply) it does not look: the
    // answer waits for the reader.
    const struct {
        const char* name;
        Bytes written;
        bool takenAtOnce;
    } cases[] = {
        {"TCP", ipPacketOf(6, 0), true},
        {"ICMP echo request", ipPacketOf(1, 8), true},
        {"UDP", ipPacketOf(17, 0), false},
        {"ICMP echo reply", ipPacketOf(1, 0), false},
    };
    uint8_t seed = 7;
    // The server's record runs on across the cases, so each wait asks for a running total rather
    // than for one more.
    uint64_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new seed for each case keeps an earlier answer from passing for this one.
        const Bytes reply = ipPacket(60, seed++);
        tun->AnswerWrites([&, reply](const Bytes& w) { return w == c.written ? reply : Bytes{}; });
        // Set before the packet is sent, or a reader that is awake could take the answer and hide
        // which thread sent it.
        tun->SetReadersSleep(true);
        server.Send(server.DataPacket(c.written));
        if (!c.takenAtOnce) {
            // Each case makes one write and one send, so `sent + 1` is also the number of writes
            // to expect.
            tun->WaitWritten(sent + 1);
            // This wait is meant to run out: it gives a wrong early send 200 ms to show up before
            // the count is checked.
            server.WaitFor(MsgType::MaskedData, static_cast<int>(sent + 1), 200);
            EXPECT_EQ(server.CountOf(MsgType::MaskedData), static_cast<int>(sent))
                << "the receive thread read the device after a packet that draws no answer";
            // With the reader awake again the queued answer must still go out, so it was delayed
            // and not lost.
            tun->SetReadersSleep(false);
        }
        Bytes out = server.WaitFor(MsgType::MaskedData, static_cast<int>(++sent));
        ASSERT_EQ(out.size(), 8 + reply.size()) << "the answer was not sent";
        ApplyMask(out.data() + 8, out.size() - 8, server.DataKey());
        EXPECT_EQ(Bytes(out.begin() + 8, out.end()), reply);
    }
    // The answering function refers to this test's local cases, while the device lives on until
    // TearDown.
    tun->AnswerWrites({});
}

TEST_F(ForwardingTest, DropsDataWithWrongTokenAndJoinsFragments) {
    const std::array<uint8_t, 4> wrong{1, 2, 3, 4};
    // Sent ahead of the fragments, so if it were accepted it would be the first packet written and
    // the comparison below would fail.
    server.Send(server.DataPacket(ipPacket(60, 3), &wrong));

    // Two halves of a 1400-byte packet, the end first.
    const Bytes whole = ipPacket(1400, 5);
    const auto fragment = [&](size_t from, size_t len, bool eop) {
        // The usual 8 bytes with session id and token, then four bytes that are the same in both
        // halves.
        Bytes f = {34, 0, 0x12, 0x34, 0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 7};
        const uint32_t control = EncodeFragmentControl({eop, 0, static_cast<uint32_t>(len)});
        // The control word goes out lowest byte first: 0x01020304 would become 04 03 02 01.
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(control >> (8 * i)));
        f.insert(f.end(), whole.begin() + from, whole.begin() + from + len);
        return f;
    };
    // The end has to be held until the start arrives; neither half may reach the device alone.
    server.Send(fragment(700, 700, true));
    server.Send(fragment(0, 700, false));

    const auto written = tun->WaitWritten(1);
    ASSERT_EQ(written.size(), 1u) << "the packet with the wrong token reached the device";
    EXPECT_EQ(written[0], whole);
    const auto snap = settledSnapshot(tunnel, 1, 0);
    // A joined packet counts once and with its own 1400 bytes, without the fragments' headers,
    // unlike the 108 for an unfragmented packet of 100.
    EXPECT_EQ(snap.rxBytes, 1400u);
    EXPECT_EQ(snap.rxPackets, 1u);
}

TEST_F(ForwardingTest, PlainDataWhenServerAsksForIt) {
    // A receiver takes both kinds whatever its own setting.
    server.encrypt = 0;
    // The login in SetUp came before the change, so the tunnel still has the earlier setting when
    // the plain packet arrives.
    const Bytes in = ipPacket(40, 2);
    server.Send(server.DataPacket(in));
    ASSERT_EQ(tun->WaitWritten(1).at(0), in);
}

TEST_F(ForwardingTest, StopEndsForwardingAndCloseReturnsPromptly) {
    tunnel.Stop();
    server.Send(server.DataPacket(ipPacket(40, 2)));
    std::this_thread::sleep_for(100ms);
    // After Stop the datagram may reach the socket but must not be written to the device.
    EXPECT_TRUE(tun->WaitWritten(1, 50).empty());

    const auto began = std::chrono::steady_clock::now();
    tun->Close();
    tunnel.Close();
    // A second Close must return quickly too, instead of waiting for threads that have already
    // ended.
    tunnel.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
}

// A datagram the socket refuses is lost alone: the rest of the device's batch still goes, in
// order, and only what went is counted.
TEST(UDPTunnelSend, ARefusedDatagramIsLostAloneAndNotCounted) {
    auto owned = std::make_unique<MemorySocket>();
    // Ownership passes to the tunnel at login, so this pointer is the test's only way to the
    // socket and is valid only as long as the tunnel keeps it.
    MemorySocket* socket = owned.get();
    const std::string serverText = "192.0.2.1:7000";
    Endpoint server;
    {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&server.addr);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(7000);
        s4->sin_addr.s_addr = htonl(0xc0000201);
    }
    // Answers from within the send itself, so login finds the acceptance already queued and no
    // server thread is needed. The final 0 asks for plain data, the type that is filtered for
    // below.
    socket->onSend = [socket, server](const MemorySocket::Datagram& d) {
        if (d.bytes[0] == static_cast<uint8_t>(MsgType::Open)) {
            socket->Deliver(test::AcceptingOpenAck({0x12, 0x34}, {0xde, 0xad, 0xbe, 0xef}, 0),
                            server);
        }
    };
    // The factory gives away the one socket it has, so this tunnel can log in only once.
    UDPTunnel tunnel(log::Logger(), fastTiming(),
                     [&owned](const std::string&) -> Result<std::unique_ptr<DatagramSocket>> {
                         return std::unique_ptr<DatagramSocket>(std::move(owned));
                     });
    ASSERT_TRUE(tunnel.Login(CancelToken(), "0.0.0.0:0", serverText, "u", "p", 1400).ok());

    // Queued before Start, so the first read takes all three.
    auto tun = std::make_shared<FakeTun>(TunOptions{});
    for (size_t size : {100, 200, 300}) tun->Inject(ipPacket(size, static_cast<uint8_t>(size)));
    // With the 8-byte header, 208 is the 200-byte packet, the middle one of the three, so there is
    // a datagram on each side of the refusal.
    socket->RefuseOnce([](std::span<const uint8_t> d) { return d.size() == 208; });
    tunnel.Start(tun);

    // Waits for two sent packets, as the refused one is never counted.
    const auto snap = settledSnapshot(tunnel, 0, 2);
    EXPECT_EQ(snap.txPackets, 2u);
    EXPECT_EQ(snap.txBytes, 108u + 308u);
    std::vector<size_t> dataSizes;
    for (const auto& d : socket->WaitSent(0)) {
        // The list also holds the login request and possibly heartbeats, which are not data.
        if (d.bytes[0] != static_cast<uint8_t>(MsgType::PlainData)) continue;
        EXPECT_TRUE(d.peer.sameAs(server));
        dataSizes.push_back(d.bytes.size());
    }
    EXPECT_EQ(dataSizes, (std::vector<size_t>{108, 308}));
    tun->Close();
    tunnel.Close();
}

// Datagrams that reach the socket before the login's answer and must not end or change it.
// (The empty one once made the in-memory socket copy from a null pointer.)
TEST(UDPTunnelLogin, StrayDatagramsBeforeTheAnswerAreIgnored) {
    Endpoint server, stranger;
    for (auto [e, last] : {std::pair{&server, 1}, std::pair{&stranger, 2}}) {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&e->addr);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(7000);
        s4->sin_addr.s_addr = htonl(0xc0000200 + last);
    }
    const std::array<uint8_t, 2> sid{0x12, 0x34};
    const std::array<uint8_t, 4> token{0xde, 0xad, 0xbe, 0xef};
    struct Case {
        const char* name;
        Bytes datagram;
        const Endpoint* from;
    };
    // The second case has 7 bytes, one less than a header. The stranger's answer is well formed
    // and carries other ids, so the id checks below would reveal it if it were accepted.
    const Case cases[] = {
        {"empty", {}, &server},
        {"shorter than a header", {18, 0, 0x12, 0x34, 0xde, 0xad, 0xbe}, &server},
        {"heartbeat reply", {22, 0, 0x12, 0x34, 0xde, 0xad, 0xbe, 0xef}, &server},
        {"answer from another sender", test::AcceptingOpenAck({9, 9}, {9, 9, 9, 9}, 0), &stranger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<MemorySocket>();
        MemorySocket* socket = owned.get();
        socket->onSend = [&](const MemorySocket::Datagram& d) {
            if (d.bytes[0] != static_cast<uint8_t>(MsgType::Open)) return;
            // The stray datagram is queued ahead of the real answer, so login has to read past it.
            socket->Deliver(c.datagram, *c.from);
            socket->Deliver(test::AcceptingOpenAck(sid, token, 1), server);
        };
        UDPTunnel tunnel(log::Logger(), fastTiming(),
                         [&owned](const std::string&) -> Result<std::unique_ptr<DatagramSocket>> {
                             return std::unique_ptr<DatagramSocket>(std::move(owned));
                         });
        const auto conf =
            tunnel.Login(CancelToken(), "0.0.0.0:0", "192.0.2.1:7000", "u", "p", 1400);
        ASSERT_TRUE(conf.ok()) << conf.error.text();
        EXPECT_EQ(conf.value.SID, sid);
        EXPECT_EQ(conf.value.Token, token);
        tunnel.Close();
    }
}

// Keeps the first reported cause. The handler points at this object, so the tunnel must be closed
// before the probe goes away.
struct DisconnectProbe {
    std::promise<std::string> cause;
    std::atomic<bool> fired{false};
    UDPTunnel::DisconnectHandler handler() {
        return [this](const Error& e) {
            // Setting a promise twice throws, so only the first report sets it; the exchange is
            // atomic because reports come from the tunnel's threads.
            if (!fired.exchange(true)) cause.set_value(e.text());
        };
    }
};

TEST(UDPTunnelDisconnect, ReportsDeadServerAndAuthenticClose) {
    struct Case {
        const char* name;
        bool silence;
        bool sendClose;
        bool validChecksum;
        const char* cause;  // nullptr: no report
    };
    const Case cases[] = {
        {"silent server", true, false, false, "data timeout"},
        {"authentic close", false, true, true, "server closed"},
        {"forged close", false, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        TunnelTiming timing = fastTiming();
        // Dead as soon as a whole second passes without news; a live server keeps the default.
        if (c.silence) timing.dataTimeIntval = 0;
        UDPTunnel tunnel(log::Logger(), timing);
        ASSERT_TRUE(
            tunnel.Login(CancelToken(), "0.0.0.0:0", server.Address(), "u", "p", 1400).ok());
        DisconnectProbe probe;
        tunnel.SetDisconnectHandler(probe.handler());
        // Only the silent case stops the heartbeat replies, so in the other two a lack of news
        // cannot be the cause.
        server.answerHeartbeats = !c.silence;
        if (c.sendClose) server.Send(server.ClosePacket(c.validChecksum));

        // The report may already have come; the promise keeps the value for a future taken later.
        auto future = probe.cause.get_future();
        if (c.cause) {
            ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
            EXPECT_EQ(future.get(), c.cause);
        } else {
            // A close with a wrong checksum must leave the session up, so no report may come in
            // this time.
            EXPECT_EQ(future.wait_for(1500ms), std::future_status::timeout);
        }
        tunnel.Close();
    }
}

}  // namespace
}  // namespace pelix
