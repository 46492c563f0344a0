/*
 * Moves IPv4 packets from the device to clients: a batch is read into fixed slots, each
 * destination is looked up in the session table, and the finished datagrams are queued until the
 * client changes or the batch ends. The loop in run() and sendQueued() on another thread share the
 * slots, the queue and the cached peer, so each holds the mutex from the read through the last
 * send. Queued spans point into the slots, so the queue must be empty before the next read
 * overwrites them.
 */
#include "tun_forwarder.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "log_line.h"
#include "messages.h"
#include "tunnel/protocol.h"

namespace pelix::server {
namespace {

constexpr size_t kBatch = 64;  // packets per device read
constexpr size_t kIPv4HeaderMin = 20;
constexpr size_t kIPv4DestinationOffset = 16;

}  // namespace

TunForwarder::TunForwarder(TunDevice& tun, DatagramSocket& socket, const SessionTable& sessions,
                           FragmentPolicy fragments, const std::atomic<bool>& silent,
                           size_t maxPacket)
    : tun_(tun),
      socket_(socket),
      sessions_(sessions),
      fragments_(fragments),
      silent_(silent),
      slotSize_(kHeaderSize + maxPacket),
      bufs_(kBatch * slotSize_),
      packets_(kBatch),
      sizes_(kBatch) {
    // Each packet pointer skips the header room of its slot. With 8 header bytes and packets of up
    // to 1400, a slot is 1408 bytes and packet 1 starts at offset 1416.
    for (size_t i = 0; i < kBatch; ++i) packets_[i] = bufs_.data() + i * slotSize_ + kHeaderSize;
    pending_.reserve(kBatch);
}

void TunForwarder::run(const std::atomic<bool>& stopping) {
    const bool split = tun_.CanReadWithoutWaiting();
    bool wait = false;
    while (!stopping) {
        Result<size_t> read = size_t{0};
        // The wait happens before the mutex is taken, so sendQueued() can get in while the loop is
        // idle.
        if (wait) {
            if (Error e = tun_.WaitReadable()) read = std::move(e);
        }
        if (read.ok()) {
            std::lock_guard lock(mu_);
            const size_t cap = slotSize_ - kHeaderSize;
            read = split ? tun_.TryReadBatch(packets_, cap, sizes_)
                         : tun_.ReadBatch(packets_, cap, sizes_);
            if (read.ok()) forwardBatch(read.value);
        }
        if (!read.ok()) {
            // A read that fails once stopping is set is the normal way out, so it is not logged.
            if (stopping) break;
            LogLine("tun read failed: " + read.error.text());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no busy loop
            continue;
        }
        // A full batch hints at more in the queue, so the next pass reads at once: 64 packets skip
        // the wait, 10 do not.
        wait = split && read.value < kBatch;
    }
}

void TunForwarder::sendQueued() {
    if (!tun_.CanReadWithoutWaiting()) return;
    // If the mutex is taken, the other thread is already reading or sending, and waiting for it
    // would stall the caller.
    std::unique_lock lock(mu_, std::try_to_lock);
    if (!lock) return;
    const auto read = tun_.TryReadBatch(packets_, slotSize_ - kHeaderSize, sizes_);
    if (read.ok()) forwardBatch(read.value);  // a failing device is the loop's to report
}

void TunForwarder::forwardBatch(size_t count) {
    for (size_t i = 0; i < count; ++i) forward(packets_[i] - kHeaderSize, sizes_[i]);
    sendPending();
    peerValid_ = false;  // sessions may change between batches
}

void TunForwarder::forward(uint8_t* buf, size_t len) {
    uint8_t* packet = buf + kHeaderSize;
    // The length test comes first because stale bytes from an earlier read may follow a short
    // packet. The version is the high half of the first byte: 0x45 gives 4.
    if (silent_ || len < kIPv4HeaderMin || (packet[0] >> 4) != 4) return;
    uint32_t destination;
    std::memcpy(&destination, packet + kIPv4DestinationOffset, 4);
    // Only a hit is reused for the next packet; after a miss even the same address is looked up
    // again.
    if (!peerValid_ || destination != peerVip_) {
        peerValid_ = sessions_.findByVip(destination, peer_);
        peerVip_ = destination;
    }
    if (!peerValid_) return;

    // Datagrams to one client go out together, in the order their packets came.
    if (!pending_.empty() && !peer_.endpoint.sameAs(pendingTo_)) sendPending();
    if (fragments_.over != 0 && len > fragments_.over) {
        // Fragments bypass the queue, so what is queued for this client goes out first to keep the
        // packet order.
        sendPending();
        sendFragments(packet, len);
        return;
    }
    // The datagram is built in place, using the room in front of the packet, so the payload needs
    // no copy to another buffer.
    const size_t total = BuildDataPacket(buf, len, peer_.conf, peer_.dataKey);
    pendingTo_ = peer_.endpoint;
    pending_.push_back({buf, total});
}

void TunForwarder::sendPending() {
    // A datagram the system refuses is lost, as on any link; the others still go.
    for (size_t at = 0; at < pending_.size();) {
        const auto sent = socket_.SendBatch(std::span(pending_).subspan(at), pendingTo_);
        // Skips what was sent plus the one that failed: with 5 queued, 2 sent and an error, the
        // next try starts at index 3.
        at += sent.count + (sent.error ? 1 : 0);
    }
    pending_.clear();
}

void TunForwarder::sendFragments(const uint8_t* packet, size_t len) {
    // The second half takes the odd byte, 1401 giving 700 and 701, so checking its length covers
    // both.
    const size_t firstLen = len / 2;
    const size_t secondLen = len - firstLen;
    if (secondLen > kMaxFragmentData) return;  // a fragment cannot announce more data

    const uint32_t id = nextPacketId_++;
    uint8_t first[kFragmentHeaderSize], second[kFragmentHeaderSize];
    WriteFragmentHeader(first, peer_.conf, id, false, 0, firstLen);
    WriteFragmentHeader(second, peer_.conf, id, true, firstLen, secondLen);
    const std::span<const uint8_t> firstData(packet, firstLen),
        secondData(packet + firstLen, secondLen);
    if (fragments_.reverse) {
        socket_.SendTo({second, secondData}, peer_.endpoint);
        socket_.SendTo({first, firstData}, peer_.endpoint);
    } else {
        socket_.SendTo({first, firstData}, peer_.endpoint);
        socket_.SendTo({second, secondData}, peer_.endpoint);
    }
}

}  // namespace pelix::server
