// Segmented sends (UDP GSO) on Linux: a refusal of the system lowers the segment size only when
// segmenting caused it, and segmenting survives an unrelated send error.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "support/bound_socket.h"
#include "tunnel/datagram_socket.h"
#include "tunnel/segment_limit_linux.h"

namespace pelix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using test::bound;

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
