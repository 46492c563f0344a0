#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/tun_device.h"
#include "session_table.h"
#include "tunnel/datagram_socket.h"

namespace pelix::server {

struct FragmentPolicy {
    size_t over = 0;       // packets longer than this go out as two fragments; 0: never
    bool reverse = false;  // the fragment that ends the packet goes first
};

// Carries IP packets from the server's device to the client that owns their destination: a
// batch of packets per device read, the datagrams for one client sent together.
class TunForwarder {
  public:
    // `maxPacket`: the longest packet the device hands over (its MTU).
    TunForwarder(TunDevice& tun, DatagramSocket& socket, const SessionTable& sessions,
                 FragmentPolicy fragments, const std::atomic<bool>& silent, size_t maxPacket);

    // The device-reading loop; returns once `stopping` is set and the device is closed.
    void run(const std::atomic<bool>& stopping);
    // From another thread: forwards what the device has queued now, without waiting, unless the
    // loop is at it already.
    void sendQueued();

  private:
    // The packets of one read, forwarded; the caller holds mu_.
    void forwardBatch(size_t count);
    void forward(uint8_t* buf, size_t len);
    void sendFragments(const uint8_t* packet, size_t len);
    void sendPending();

    TunDevice& tun_;
    DatagramSocket& socket_;
    const SessionTable& sessions_;
    const FragmentPolicy fragments_;
    const std::atomic<bool>& silent_;
    const size_t slotSize_;
    // Over everything below, and each read with its sends, so one flow's packets keep their order.
    std::mutex mu_;
    std::vector<uint8_t> bufs_;  // per packet: 8 free bytes for the data header, then the packet
    std::vector<uint8_t*> packets_;
    std::vector<size_t> sizes_;
    Peer peer_;  // reused by every lookup, and kept for the rest of a batch
    uint32_t peerVip_ = 0;
    bool peerValid_ = false;
    // Datagrams built for one client, not sent yet.
    std::vector<std::span<const uint8_t>> pending_;
    Endpoint pendingTo_;
    uint32_t nextPacketId_ = 1;
};

}  // namespace pelix::server
