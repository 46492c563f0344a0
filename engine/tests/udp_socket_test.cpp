// The socket over loopback: batches in and out keep every datagram whole, apart and in order,
// whether or not the kernel segments and coalesces them on the way.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "support/bound_socket.h"
#include "tunnel/datagram_socket.h"

namespace pelix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using test::bound;


// Receives until `count` datagrams are in; closes the socket after a while so a lost datagram
// fails the test instead of hanging it.
std::vector<std::pair<Bytes, Endpoint>> receive(DatagramSocket& socket, size_t count,
                                                size_t maxDatagram) {
    std::promise<void> done;
    // The guard waits up to 5 s for `done`. If that passes it closes the socket, the blocked
    // receive reports closed, and the caller gets a list that is too short.
    auto guard = std::async(std::launch::async, [&socket, finished = done.get_future()] {
        if (finished.wait_for(5s) == std::future_status::timeout) socket.Close();
    });
    std::vector<std::pair<Bytes, Endpoint>> got;
    DatagramBatch batch(maxDatagram);
    // One receive can bring several datagrams, so the result may hold more than `count`.
    while (got.size() < count) {
        const auto r = socket.RecvBatch(batch);
        if (r.closed) break;
        EXPECT_FALSE(r.error) << r.error.text();
        EXPECT_EQ(r.len, batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
            // Copied out because the next receive reuses the same batch.
            got.emplace_back(Bytes(batch.data(i), batch.data(i) + batch.len(i)), batch.from(i));
        }
    }
    // The future from std::async waits for its thread when destroyed, so without this the return
    // would be held up until the 5 s are over.
    done.set_value();
    return got;
}

TEST(UdpSocket, BatchesKeepEveryDatagramWholeApartAndInOrder) {
    auto sender = bound("127.0.0.1:0");
    auto receiver = bound("127.0.0.1:0");
    ASSERT_TRUE(sender && receiver);

    // Runs of equal sizes, a shorter one ending a run, and one too long for the receiver.
    std::vector<Bytes> datagrams;
    // A datagram's bytes count up from its place in the list, modulo 256: datagram 3 begins 3, 4,
    // 5. Neighbours of equal size therefore differ, and a swap or a wrong cut shows.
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
    // Longer than the receiver's 2048 bytes, so it is dropped there, and it must not take its
    // neighbours along: 50 + 1 + 3 + 70 = 124 remain.
    add(1, 3000);
    add(70, 1408);
    std::vector<std::span<const uint8_t>> spans(datagrams.begin(), datagrams.end());
    // The receiver takes coalesced runs from its first batch receive on: let it get there first.
    auto receiving = std::async(std::launch::async, [&] { return receive(*receiver, 124, 2048); });
    std::this_thread::sleep_for(50ms);
    const auto sent = sender->SendBatch(spans, receiver->LocalEndpoint());
    ASSERT_FALSE(sent.error) << sent.error.text();
    // The sender counts all 125, including the one the receiver will drop.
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

TEST(UdpSocket, BatchTellsHowLongEachDatagramWaitedInTheQueue) {
    auto sender = bound("127.0.0.1:0");
    auto receiver = bound("127.0.0.1:0");
    ASSERT_TRUE(sender && receiver);
    const Bytes early(300, 1), late(200, 2);
    ASSERT_FALSE(sender->SendTo(early.data(), early.size(), receiver->LocalEndpoint()));
    // Both datagrams are read by one receive after this pause, so the first has waited at least 50
    // ms longer than the second.
    std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(sender->SendTo(late.data(), late.size(), receiver->LocalEndpoint()));

    DatagramBatch batch(2048);
    const auto r = receiver->RecvBatch(batch);
    ASSERT_FALSE(r.error) << r.error.text();
    ASSERT_EQ(batch.size(), 2u);
    // A negative time means that the socket does not report the wait.
    if (batch.queued(0) < 0ns) GTEST_SKIP() << "this system's socket does not tell";
    EXPECT_GE(batch.queued(0), 50ms);
    EXPECT_GE(batch.queued(1), 0ns);
    EXPECT_LT(batch.queued(1), batch.queued(0)) << "the later one waited as long";
}

TEST(UdpSocket, GathersPartsAndAnswersIPv4PeersFromAWildcardSocket) {
    auto wildcard = bound("0.0.0.0:0");
    auto peer = bound("127.0.0.1:0");
    ASSERT_TRUE(wildcard && peer);
    Endpoint to = peer->LocalEndpoint();

    const Bytes head = {1, 2, 3}, body = {4, 5, 6, 7};
    // The two parts leave as one datagram of 3 + 4 bytes, not as two.
    ASSERT_FALSE(wildcard->SendTo({head, body}, to));
    uint8_t buf[64];
    const auto r = peer->RecvFrom(buf, sizeof buf, std::chrono::steady_clock::now() + 5s);
    ASSERT_FALSE(r.error) << r.error.text();
    EXPECT_EQ(Bytes(buf, buf + r.len), (Bytes{1, 2, 3, 4, 5, 6, 7}));

    ASSERT_FALSE(peer->SendTo(head.data(), head.size(), r.from));
    const auto back = receive(*wildcard, 1, 2048);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].first, head);
    // The peer must appear as plain IPv4 and equal to its own local endpoint, or comparing senders
    // would fail on a wildcard socket.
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
    // Gives the other thread time to block in the receive, so Close has a waiting receiver to
    // wake.
    std::this_thread::sleep_for(50ms);
    socket->Close();
    // Bounded, so a receiver that stays asleep is noted as a failure before its result is asked
    // for.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waiting.get().closed);
    const Bytes d(10);
    const std::span<const uint8_t> one[1] = {d};
    // After Close nothing is sent: the count is zero and the error has a fixed text.
    const auto sent = socket->SendBatch(one, socket->LocalEndpoint());
    EXPECT_EQ(sent.count, 0u);
    EXPECT_EQ(sent.error.text(), "use of closed network connection");
}

}  // namespace
}  // namespace pelix
