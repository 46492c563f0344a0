/*
 * Sends numbered UDP datagrams from one thread and checks them off in another. send() puts a
 * growing sequence number in the first eight bytes, and sink() reads it back from a socket in
 * another namespace. Two bitmaps indexed by that number make a duplicate count once and tie an
 * arrival to the period it was sent in. beginPeriod() turns counting on once a fresh datagram has
 * come through, and endPeriod() turns it off, then waits for the arrived count to reach the sent
 * count.
 */
#include "counted_traffic.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "netns_socket.h"

namespace pelix::e2e {
namespace {

// Number 70 is bit 6 of word 1.
bool testBit(const std::atomic<uint64_t>* bits, uint64_t i) {
    return (bits[i / 64].load() >> (i % 64)) & 1;
}

// True when the bit was clear before.
bool setBit(std::atomic<uint64_t>* bits, uint64_t i) {
    const uint64_t mask = uint64_t{1} << (i % 64);
    // fetch_or() returns the old word, so the test and the change are one atomic step.
    return (bits[i / 64].fetch_or(mask) & mask) == 0;
}

void clearBit(std::atomic<uint64_t>* bits, uint64_t i) {
    bits[i / 64].fetch_and(~(uint64_t{1} << (i % 64)));
}

}  // namespace

Result<std::unique_ptr<CountedTraffic>> CountedTraffic::Start(const std::string& sinkNs,
                                                             const std::string& to,
                                                             uint16_t port, size_t datagramBytes,
                                                             std::chrono::microseconds gap) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, to.c_str(), &addr.sin_addr) != 1) return Error("bad address " + to);
    if (datagramBytes < sizeof(uint64_t)) return Error("datagrams too small for a number");

    auto sink = SocketInNamespace(sinkNs, AF_INET, SOCK_DGRAM);
    if (!sink.ok()) return sink.error;
    // Any address: the sink's own (the server's adapter) comes and goes with each restart.
    sockaddr_in any = addr;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Asks for 8 MiB of receive buffer, past the usual system limit, since a datagram dropped at
    // the sink would look like one lost on the way.
    const int big = 8 << 20;
    setsockopt(sink.value, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    // recv() gives up after 100 ms, so sink() gets to look at stop_ and the destructor's join can
    // finish.
    const timeval tick{0, 100'000};
    setsockopt(sink.value, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    if (bind(sink.value, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        // Saved first, because close() may change errno.
        const int e = errno;
        close(sink.value);
        return Error(std::string("bind sink: ") + std::strerror(e));
    }
    const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (out < 0) {
        const int e = errno;
        close(sink.value);
        return Error(std::string("sender socket: ") + std::strerror(e));
    }
    return std::unique_ptr<CountedTraffic>(
        new CountedTraffic(out, sink.value, addr, datagramBytes, gap));
}

// The trailing () zeroes the bitmaps: 2^21 / 64 = 32768 words, or 256 KiB each.
CountedTraffic::CountedTraffic(int sendFd, int sinkFd, const sockaddr_in& to,
                               size_t datagramBytes, std::chrono::microseconds gap)
    : to_(to),
      counted_(new std::atomic<uint64_t>[kCapacity / 64]()),
      arrived_(new std::atomic<uint64_t>[kCapacity / 64]()),
      sendFd_(sendFd),
      sinkFd_(sinkFd),
      datagramBytes_(datagramBytes),
      gap_(gap),
      sender_([this] { send(); }),
      receiver_([this] { sink(); }) {}

CountedTraffic::~CountedTraffic() {
    stop_ = true;
    sender_.join();
    receiver_.join();
    close(sendFd_);
    close(sinkFd_);
}

void CountedTraffic::send() {
    std::vector<uint8_t> datagram(datagramBytes_, 0x5a);
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
        std::this_thread::sleep_until(next);
        // Counted from the schedule, not from now, so a late wakeup is made up for and the average
        // rate holds.
        next += gap_;
        const uint64_t seq = next_.load();
        // The bitmaps end here. With a gap of 1 ms that is after about 35 minutes.
        if (seq >= kCapacity) break;
        std::memcpy(datagram.data(), &seq, sizeof seq);
        std::lock_guard lock(periodMu_);
        // Marked before it leaves, so the sink never sees one of a period unmarked.
        if (counting_) setBit(counted_.get(), seq);
        // Failures are expected while the tunnel is down (no route): nothing is sent then.
        const bool sent = sendto(sendFd_, datagram.data(), datagram.size(), 0,
                                 reinterpret_cast<const sockaddr*>(&to_),
                                 sizeof to_) == static_cast<ssize_t>(datagram.size());
        // A failed send uses up its number but must not be expected at the sink.
        if (counting_ && !sent) clearBit(counted_.get(), seq);
        if (counting_ && sent) ++countedSent_;
        next_ = seq + 1;
    }
}

void CountedTraffic::sink() {
    // One byte spare, so a longer datagram shows a different length instead of being cut to the
    // expected one.
    std::vector<uint8_t> datagram(datagramBytes_ + 1);
    while (!stop_) {
        const ssize_t n = recv(sinkFd_, datagram.data(), datagram.size(), 0);
        if (n != static_cast<ssize_t>(datagramBytes_)) continue;  // timeouts, strangers
        uint64_t seq;
        std::memcpy(&seq, datagram.data(), sizeof seq);
        if (seq >= kCapacity || !setBit(arrived_.get(), seq)) continue;  // a duplicate
        if (testBit(counted_.get(), seq)) ++countedArrived_;
        // Raises highest_ and never lowers it: after number 9 it is 10, and a late 7 leaves it so.
        // A failed exchange reloads h.
        for (uint64_t h = highest_.load(); h < seq + 1 && !highest_.compare_exchange_weak(h, seq + 1);) {
        }
    }
}

bool CountedTraffic::beginPeriod(std::chrono::milliseconds limit) {
    // With next_ at 10, number 10 may already be on its way, so the loop waits until 11 or later
    // has arrived, which makes highest_ at least 12.
    const uint64_t from = next_.load() + 1;  // surely sent after this call
    const auto end = std::chrono::steady_clock::now() + limit;
    while (highest_.load() <= from) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(periodMu_);
    counting_ = true;
    ++periods_;
    return true;
}

bool CountedTraffic::endPeriod(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(periodMu_);
        // Once the lock is released no send can add to countedSent_, so the loop below waits for a
        // fixed target. Both counts run over all periods, not just this one.
        counting_ = false;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (countedArrived_.load() < countedSent_.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

CountedTraffic::Figures CountedTraffic::figures() const {
    // Each counter is loaded on its own, so figures taken while traffic flows may be a datagram
    // apart.
    return {next_.load(), countedSent_.load(), countedArrived_.load(), periods_.load(),
            datagramBytes_};
}

}  // namespace pelix::e2e
