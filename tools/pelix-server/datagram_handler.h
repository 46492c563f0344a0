#pragma once

#include <cstddef>
#include <cstdint>

#include "common/endpoint.h"
#include "login_service.h"
#include "platform/tun_device.h"
#include "session_table.h"
#include "udp_socket.h"

namespace pelix::server {

// Acts on one datagram from the socket: logins, heartbeats, client data for the device.
// Anything malformed, unknown or from a stranger is dropped without an answer.
// Runs on the receive thread only.
class DatagramHandler {
  public:
    // `tun` may be null: client data is then dropped.
    DatagramHandler(UdpSocket& socket, LoginService& login, const SessionTable& sessions,
                    TunDevice* tun)
        : socket_(socket), login_(login), sessions_(sessions), tun_(tun) {}

    // May unmask the datagram in place.
    void handle(uint8_t* data, size_t len, const Endpoint& from);

  private:
    void answerHeartbeat(const uint8_t* data, size_t len, const Endpoint& from);
    void forwardToTun(uint8_t* data, size_t len, const Endpoint& from);

    UdpSocket& socket_;
    LoginService& login_;
    const SessionTable& sessions_;
    TunDevice* tun_;
    Peer peer_;  // reused by every lookup
};

}  // namespace pelix::server
