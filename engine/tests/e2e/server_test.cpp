// pelix-server seen from the client namespace: a plain UDP socket and the protocol functions.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "server_fixture.h"
#include "tunnel/protocol.h"

namespace pelix::e2e {
namespace {

// Checks logins, refusals, heartbeats, signals and shutdown of a real pelix-server from the
// outside. A test typically starts its server, logs in through a UdpClient and then compares raw
// answers, the server's log or the state of its namespace. Silence is a result as well: where no
// answer is expected, the test waits out a short limit and passes when nothing came. Because
// signals take effect at a time of the server's choosing, tests wait for an answer or a log line
// before relying on them.
TEST_F(ServerTest, LoginAnswerCarriesTheConfiguredSession) {
    const std::string usersFile = ::testing::TempDir() + "pelix-server-users.txt";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the server reads it. The login as carol with "pa:ss" works only if the name ends at
    // the first colon and the CR is dropped.
    std::ofstream(usersFile) << "# test users\n\n   # indented comment\ncarol:pa:ss\r\n";

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string user, password;
        std::string vip;
        uint32_t mtu;
        std::vector<std::string> dns;
        std::string gateway;  // "" for none
        uint32_t encrypt;
    };
    const Case cases[] = {
        {"everything announced",
         {"--pool", "10.8.0.0/24", "--mtu", "1380", "--dns", "1.1.1.1", "--dns", "8.8.4.4",
          "--gateway", "10.8.0.1", "--encrypt", "1"},
         "alice",
         kAlicePassword,
         "10.8.0.2",
         1380,
         {"1.1.1.1", "8.8.4.4"},
         "10.8.0.1",
         1},
        {"defaults and a users file",
         {"--users", usersFile, "--pool", "172.16.5.9/28", "--encrypt", "0"},
         "carol",
         "pa:ss",
         "172.16.5.2",
         1400,
         {},
         "",
         0},
        {"the device's own address taken out of the pool",
         {"--address", "10.200.0.2/24"},
         "alice",
         kAlicePassword,
         "10.200.0.1",
         1400,
         {},
         "",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so its login is the first one and the expected address is
        // predictable.
        const auto server = startServer(c.args);
        ASSERT_NE(server, nullptr);
        UdpClient client(server->endpoint());
        const auto s = Login(client, c.user, c.password);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->conf.VIP.toString(), c.vip);
        EXPECT_EQ(s->conf.MTU, c.mtu);
        std::vector<std::string> dns;
        for (const auto& ip : s->conf.DNSServers) dns.push_back(ip.toString());
        EXPECT_EQ(dns, c.dns);
        EXPECT_EQ(s->conf.Gateway.valid() ? s->conf.Gateway.toString() : "", c.gateway);
        EXPECT_EQ(s->conf.Encrypt, c.encrypt);
        EXPECT_TRUE(server->waitForLog("login " + c.user));
    }
    std::remove(usersFile.c_str());
}

TEST_F(ServerTest, UsersKeepTheirAddressAcrossLogins) {
    const auto server = startServer();
    ASSERT_NE(server, nullptr);
    UdpClient client(server->endpoint());
    const auto alice = Login(client, "alice", kAlicePassword);
    const auto bob = Login(client, "bob", "hunter2");
    const auto aliceAgain = Login(client, "alice", kAlicePassword);
    ASSERT_TRUE(alice && bob && aliceAgain);
    EXPECT_EQ(alice->conf.VIP.toString(), "10.8.0.2");
    EXPECT_EQ(bob->conf.VIP.toString(), "10.8.0.3");
    EXPECT_EQ(aliceAgain->conf.VIP, alice->conf.VIP);

    // The new login replaced the old session: only the new SID/Token is alive.
    EXPECT_FALSE(client.exchange(HeartbeatOf(alice->conf), kSilenceWait));
    // The live session answers, which shows that the silence before it was about the old SID and
    // Token and not about the server.
    EXPECT_TRUE(client.exchange(HeartbeatOf(aliceAgain->conf)));
}

TEST_F(ServerTest, RefusedLoginsNameTheReason) {
    const auto server = startServer();
    ASSERT_NE(server, nullptr);
    UdpClient client(server->endpoint());
    struct Case {
        std::string user, password, text;
    };
    // "hunter2" is bob's password: valid for him, it must not open alice's account. Names are
    // case-sensitive, and an unknown name is reported as such whatever the password.
    const Case cases[] = {
        {"mallory", "hunter2", "invname"},
        {"", "hunter2", "invname"},
        {"Alice", kAlicePassword, "invname"},
        {"alice", "hunter2", "invpass"},
        {"alice", "", "invpass"},
        {"alice", "correct horse bXttery staple", "invpass"},  // differs in byte 16 of 16
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + ":" + c.password);
        const auto answer =
            client.exchange(SerializeAuthReq(c.user, c.password, 1400).value.datagram);
        ASSERT_TRUE(answer.has_value());
        // The reads below need a whole header, so a shorter answer ends the test here.
        ASSERT_GE(answer->size(), kChecksumEnd);
        EXPECT_EQ((*answer)[0], static_cast<uint8_t>(MsgType::ErrorAnswer));
        EXPECT_NE(ParseErrorAnswer(*answer).find(c.text), std::string::npos)
            << ParseErrorAnswer(*answer);
    }
}

TEST_F(ServerTest, HeartbeatsOfLiveSessionsAreAnswered) {
    const auto server = startServer();
    ASSERT_NE(server, nullptr);
    UdpClient client(server->endpoint());
    const auto s = Login(client, "bob", "hunter2");
    ASSERT_TRUE(s.has_value());

    const auto reply = client.exchange(HeartbeatOf(s->conf));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[0], static_cast<uint8_t>(MsgType::EchoReply));
    EXPECT_TRUE(CarriesSession(*reply, s->conf));

    // Here the token is changed before serializing, on a copy of the configuration, so the message
    // is well formed for a session that does not exist.
    Bytes wrongToken = HeartbeatOf([&] {
        SrvConfig c = s->conf;
        c.Token[3] ^= 1;
        return c;
    }());
    // This one is changed after serializing, so its checksum no longer fits its contents.
    Bytes badChecksum = HeartbeatOf(s->conf);
    badChecksum[20] ^= 1;
    Bytes headerOnly = HeartbeatOf(s->conf);
    headerOnly.resize(kHeaderSize);
    // The same session was answered just above, so silence here comes from the one thing wrong in
    // each message.
    for (const Bytes& unanswered : {wrongToken, badChecksum, headerOnly}) {
        EXPECT_FALSE(client.exchange(unanswered, kSilenceWait));
    }
}

TEST_F(ServerTest, SurvivesGarbage) {
    // The low fragment limit sends even modest packets from the device down the fragmenting path.
    const auto server = startServer({"--tun", "pxs0", "--fragment-over", "100"});
    ASSERT_NE(server, nullptr);
    UdpClient attacker(server->endpoint());
    const auto s = Login(attacker, "alice", kAlicePassword);
    ASSERT_TRUE(s.has_value());

    // A fixed seed gives the same datagrams on every run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    auto randomBytes = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    const Bytes open = SerializeAuthReq("alice", kAlicePassword, 1400).value.datagram;
    // 750 datagrams of each of the four kinds, interleaved.
    for (int i = 0; i < 3000; ++i) {
        Bytes d;
        switch (i % 4) {
            case 0:  // anything, with every type byte
                d = randomBytes(rng() % 120);
                // i / 4 counts the rounds from 0 to 749 and the cast wraps it at 256, so the type
                // byte runs through its values almost three times.
                if (!d.empty()) d[0] = static_cast<uint8_t>(i / 4);
                break;
            case 1:  // an authentic OPEN header with broken attributes
                d.assign(open.begin(), open.begin() + kChecksumEnd);
                for (const uint8_t b : randomBytes(rng() % 40)) d.push_back(b % 8 == 0 ? 1 : b);
                break;
            case 2:  // data of the live session, any length, masked or not
                // From a bare header up to 1599 bytes behind it. With the real SID and Token
                // copied in, the packet belongs to a live session and its contents get looked at.
                d = randomBytes(kHeaderSize + rng() % 1600);
                // The type changes every second round: i = 2 and 6 give 20, i = 10 and 14 give 24.
                d[0] = (i & 8) ? 24 : 20;
                std::copy(s->conf.SID.begin(), s->conf.SID.end(), d.begin() + kSidOffset);
                std::copy(s->conf.Token.begin(), s->conf.Token.end(), d.begin() + kTokenOffset);
                break;
            default:  // a valid OPEN cut short
                // The remainder is at most one less than the full size, so a complete OPEN is
                // never sent here.
                d.assign(open.begin(), open.begin() + static_cast<long>(rng() % open.size()));
        }
        attacker.send(d);
    }
    // Close to the 65507 bytes that a UDP datagram over IPv4 can carry.
    attacker.send(randomBytes(65000));

    // The flood may still fill the server's queue: a real client would retry as well.
    UdpClient client(server->endpoint());
    // The new socket matters: answers to the garbage may lie unread in the old one, and Login
    // judges the first datagram it receives. With the retries below there are up to six tries of
    // two seconds.
    auto bob = Login(client, "bob", "hunter2");
    for (int attempt = 0; attempt < 5 && !bob; ++attempt) bob = Login(client, "bob", "hunter2");
    EXPECT_TRUE(bob.has_value()) << server->log();
    // A wait of zero only asks: no exit code means that the process still runs.
    EXPECT_FALSE(server->process().wait(0ms).has_value()) << "the server ended";
}

TEST_F(ServerTest, Sigusr1ClosesEverySession) {
    const auto server = startServer();
    ASSERT_NE(server, nullptr);
    UdpClient client(server->endpoint());
    const auto alice = Login(client, "alice", kAlicePassword);
    const auto bob = Login(client, "bob", "hunter2");
    ASSERT_TRUE(alice && bob);

    // An Error is true when something failed, so false means the signal was sent.
    ASSERT_FALSE(server->closeAllSessions());
    // Both sessions share this socket, so both CLOSE messages arrive here. Their order is left
    // open, which is why either session is accepted.
    for (int i = 0; i < 2; ++i) {
        const auto close = client.receive();
        ASSERT_TRUE(close.has_value());
        EXPECT_EQ((*close)[0], static_cast<uint8_t>(MsgType::Close));
        EXPECT_TRUE(HasValidChecksum(*close));
        EXPECT_TRUE(CarriesSession(*close, alice->conf) || CarriesSession(*close, bob->conf));
    }
    EXPECT_TRUE(server->waitForLog("close alice"));
    EXPECT_FALSE(client.exchange(HeartbeatOf(alice->conf), kSilenceWait)) << "forgotten";
}

TEST_F(ServerTest, SilentServerAnswersNothingUntilToggled) {
    const auto server = startServer({"--silent"});
    ASSERT_NE(server, nullptr);
    UdpClient client(server->endpoint());
    // Takes the full two seconds of kAnswerWait, since no answer is what it looks for.
    EXPECT_FALSE(Login(client, "alice", kAlicePassword).has_value());

    ASSERT_FALSE(server->toggleSilent());
    // The signal is handled some time after it was sent. Without this wait the login could reach a
    // server that is still silent.
    ASSERT_TRUE(server->waitForLog("answering again"));
    const auto s = Login(client, "alice", kAlicePassword);
    ASSERT_TRUE(s.has_value());

    ASSERT_FALSE(server->toggleSilent());
    ASSERT_TRUE(server->waitForLog("silent: "));
    // The session was opened just before and is still known, so the missing answer is due to the
    // silence and not to a lost session.
    EXPECT_FALSE(client.exchange(HeartbeatOf(s->conf), kSilenceWait));
}

TEST_F(ServerTest, StopsCleanlyAndRemovesItsDevice) {
    const auto server = startServer({"--tun", "pxs0"});
    ASSERT_NE(server, nullptr);
    // The device exists in the server's namespace, so the command has to run there. Looking at it
    // first gives the check after the stop its meaning.
    auto link = RunCommand(env_->inServerNs({"ip", "-o", "addr", "show", "dev", "pxs0"}));
    ASSERT_TRUE(link.ok()) << link.error.text();
    EXPECT_NE(link.value.output.find("10.8.0.1/24"), std::string::npos) << link.value.output;

    // stop sends SIGTERM and, after a grace period, SIGKILL; exit code 0 shows that the server
    // ended by itself.
    EXPECT_EQ(server->stop(), 0);
    link = RunCommand(env_->inServerNs({"ip", "link", "show", "dev", "pxs0"}));
    // ok() says only that the command could be run. That `ip` did not find the device shows in its
    // exit code.
    ASSERT_TRUE(link.ok());
    EXPECT_NE(link.value.exitCode, 0) << "the device is still there";
}

}  // namespace
}  // namespace pelix::e2e
