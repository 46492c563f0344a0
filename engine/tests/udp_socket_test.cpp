// The socket over loopback: batches in and out keep every datagram whole, apart and in order,
// whether or not the kernel segments and coalesces them on the way.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "tunnel/datagram_socket.h"
#include "tunnel/segment_limit_linux.h"

namespace pelix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

std::unique_ptr<DatagramSocket> bound(const std::string& address) {
    auto s = BindUdpSocket(address);
    EXPECT_TRUE(s.ok()) << s.error.text();
    return std::move(s.value);
}

// Receives until `count` datagrams are in; closes the socket after a while so a lost datagram
// fails the test instead of hanging it.
std::vector<std::pair<Bytes, Endpoint>> receive(DatagramSocket& socket, size_t count,
                                                size_t maxDatagram) {
    std::promise<void> done;
    auto guard = std::async(std::launch::async, [&socket, finished = done.get_future()] {
        if (finished.wait_for(5s) == std::future_status::timeout) socket.Close();
    });
    std::vector<std::pair<Bytes, Endpoint>> got;
    DatagramBatch batch(maxDatagram);
    while (got.size() < count) {
        const auto r = socket.RecvBatch(batch);
        if (r.closed) break;
        EXPECT_FALSE(r.error) << r.error.text();
        EXPECT_EQ(r.len, batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
            got.emplace_back(Bytes(batch.data(i), batch.data(i) + batch.len(i)), batch.from(i));
        }
    }
    done.set_value();
    return got;
}

TEST(UdpSocket, BatchesKeepEveryDatagramWholeApartAndInOrder) {
    auto sender = bound("127.0.0.1:0");
    auto receiver = bound("127.0.0.1:0");
    ASSERT_TRUE(sender && receiver);

    // Runs of equal sizes, a shorter one ending a run, and one too long for the receiver.
    std::vector<Bytes> datagrams;
    const auto add = [&](size_t count, size_t size) {
        for (size_t i = 0; i < count; ++i) {
            Bytes d(size);
            for (size_t k = 0; k < size; ++k) d[k] = static_cast<uint8_t>(datagrams.size() + k);
            datagrams.push_back(std::move(d));
        }
    };
    add(50, 1408);
    add(1, 500);
    add(3, 1000);
    add(1, 3000);
    add(70, 1408);
    std::vector<std::span<const uint8_t>> spans(datagrams.begin(), datagrams.end());
    // The receiver takes coalesced runs from its first batch receive on: let it get there first.
    auto receiving = std::async(std::launch::async, [&] { return receive(*receiver, 124, 2048); });
    std::this_thread::sleep_for(50ms);
    const auto sent = sender->SendBatch(spans, receiver->LocalEndpoint());
    ASSERT_FALSE(sent.error) << sent.error.text();
    EXPECT_EQ(sent.count, datagrams.size());

    std::vector<Bytes> expected;
    for (const auto& d : datagrams) {
        if (d.size() <= 2048) expected.push_back(d);
    }
    ASSERT_EQ(expected.size(), 124u);
    const auto got = receiving.get();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i]) << "datagram " << i;
        EXPECT_TRUE(got[i].second.sameAs(sender->LocalEndpoint()));
    }
}

TEST(UdpSocket, GathersPartsAndAnswersIPv4PeersFromAWildcardSocket) {
    auto wildcard = bound("0.0.0.0:0");
    auto peer = bound("127.0.0.1:0");
    ASSERT_TRUE(wildcard && peer);
    Endpoint to = peer->LocalEndpoint();

    const Bytes head = {1, 2, 3}, body = {4, 5, 6, 7};
    ASSERT_FALSE(wildcard->SendTo({head, body}, to));
    uint8_t buf[64];
    const auto r = peer->RecvFrom(buf, sizeof buf, std::chrono::steady_clock::now() + 5s);
    ASSERT_FALSE(r.error) << r.error.text();
    EXPECT_EQ(Bytes(buf, buf + r.len), (Bytes{1, 2, 3, 4, 5, 6, 7}));

    ASSERT_FALSE(peer->SendTo(head.data(), head.size(), r.from));
    const auto back = receive(*wildcard, 1, 2048);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].first, head);
    EXPECT_TRUE(back[0].second.isV4()) << back[0].second.toString();
    EXPECT_TRUE(back[0].second.sameAs(to));
}

TEST(UdpSocket, CloseWakesAWaitingReceiverAndFailsLaterSends) {
    auto socket = bound("127.0.0.1:0");
    ASSERT_TRUE(socket);
    auto waiting = std::async(std::launch::async, [&] {
        DatagramBatch batch(2048);
        return socket->RecvBatch(batch);
    });
    std::this_thread::sleep_for(50ms);
    socket->Close();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waiting.get().closed);
    const Bytes d(10);
    const std::span<const uint8_t> one[1] = {d};
    const auto sent = socket->SendBatch(one, socket->LocalEndpoint());
    EXPECT_EQ(sent.count, 0u);
    EXPECT_EQ(sent.error.text(), "use of closed network connection");
}

// A plain socket on loopback that takes segmented sends whole (UDP GRO), so a test sees whether
// the sender segmented: a run sent as one arrives as one.
class CoalescingReceiver {
  public:
    CoalescingReceiver() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              setsockopt(fd_, SOL_UDP, UDP_GRO, &one, sizeof one) == 0;
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~CoalescingReceiver() { close(fd_); }

    bool ok() const { return ok_; }
    Endpoint endpoint(uint32_t ip = INADDR_LOOPBACK) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(ip);
        a.sin_port = htons(port_);
        return Endpoint::fromSockaddr(reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    // Reads until `total` bytes are in (bounded); the size of each arrival.
    std::vector<size_t> arrivals(size_t total) {
        std::vector<size_t> sizes;
        std::vector<uint8_t> buf(65535);
        size_t got = 0;
        while (got < total) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            sizes.push_back(static_cast<size_t>(n));
            got += static_cast<size_t>(n);
        }
        return sizes;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
    uint16_t port_ = 0;
};

// One transient failure of a segmented send (here a broadcast the socket may not send; in the
// field an unreachable network during a link flap) must not end segmenting for the socket's life.
TEST(UdpSocket, ASendErrorUnrelatedToSegmentingKeepsSegmenting) {
    CoalescingReceiver receiver;
    if (!receiver.ok()) GTEST_SKIP() << "no UDP GRO in this kernel";
    auto sender = bound("127.0.0.1:0");
    ASSERT_TRUE(sender);
    const std::vector<Bytes> run(8, Bytes(1000, 0x5a));
    const std::vector<std::span<const uint8_t>> spans(run.begin(), run.end());

    ASSERT_FALSE(sender->SendBatch(spans, receiver.endpoint()).error);
    if (receiver.arrivals(8000).size() != 1) GTEST_SKIP() << "no segmented sends on loopback";

    const auto refused = sender->SendBatch(spans, receiver.endpoint(INADDR_BROADCAST));
    ASSERT_TRUE(refused.error) << "a broadcast went out";
    EXPECT_NE(refused.error.text().find("sendto"), std::string::npos) << refused.error.text();

    ASSERT_FALSE(sender->SendBatch(spans, receiver.endpoint()).error);
    EXPECT_EQ(receiver.arrivals(8000), std::vector<size_t>{8000})
        << "the run went out datagram by datagram";
}

// What each refusal of a segmented send does to the limit, and the full limit coming back.
TEST(SegmentLimit, LowersOnlyForSegmentingErrorsAndTriesTheFullSizeAgain) {
    using Clock = SegmentLimit::Clock;
    struct Case {
        const char* what;
        int err;
        bool retry;
        size_t limitAfter;
    };
    const Case cases[] = {
        {"segment too large for the path", EINVAL, true, 1399},
        {"whole send too large", EMSGSIZE, true, 1399},
        {"device cannot checksum segments", EIO, true, 0},
        {"network unreachable in a link flap", ENETUNREACH, false, 65535},
        {"host unreachable", EHOSTUNREACH, false, 65535},
        {"no buffer space", ENOBUFS, false, 65535},
        {"firewall", EPERM, false, 65535},
    };
    const Clock::time_point t0{std::chrono::hours(1)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SegmentLimit limit(65535);
        EXPECT_EQ(limit.Refused(c.err, 1400, t0), c.retry);
        EXPECT_EQ(limit.Current(t0), c.limitAfter);
        EXPECT_EQ(limit.Current(t0 + SegmentLimit::kRetryFull - 1ms), c.limitAfter);
        EXPECT_EQ(limit.Current(t0 + SegmentLimit::kRetryFull), 65535u);
    }

    // A lower limit is never raised by a later refusal of larger segments.
    SegmentLimit limit(65535);
    limit.Refused(EINVAL, 1400, t0);
    limit.Refused(EINVAL, 9000, t0);
    EXPECT_EQ(limit.Current(t0), 1399u);
    // Without segmenting in the system nothing comes back.
    SegmentLimit none;
    EXPECT_EQ(none.Current(t0 + SegmentLimit::kRetryFull), 0u);
}

}  // namespace
}  // namespace pelix
