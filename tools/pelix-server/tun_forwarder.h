#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/tun_device.h"
#include "session_table.h"
#include "udp_socket.h"

namespace pelix::server {

struct FragmentPolicy {
    size_t over = 0;       // packets longer than this go out as two fragments; 0: never
    bool reverse = false;  // the fragment that ends the packet goes first
};

// Carries IP packets from the server's device to the client that owns their destination.
class TunForwarder {
  public:
    TunForwarder(TunDevice& tun, UdpSocket& socket, const SessionTable& sessions,
                 FragmentPolicy fragments, const std::atomic<bool>& silent);

    // The device-reading loop; returns once `stopping` is set and the device is closed.
    void run(const std::atomic<bool>& stopping);

  private:
    void forward(size_t len);
    void sendFragments(const uint8_t* packet, size_t len);

    TunDevice& tun_;
    UdpSocket& socket_;
    const SessionTable& sessions_;
    const FragmentPolicy fragments_;
    const std::atomic<bool>& silent_;
    std::vector<uint8_t> buf_;  // 8 free bytes for the data header, then the packet
    Peer peer_;                 // reused by every lookup
    uint32_t nextPacketId_ = 1;
};

}  // namespace pelix::server
