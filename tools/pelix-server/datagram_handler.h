#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/endpoint.h"
#include "login_service.h"
#include "platform/tun_device.h"
#include "session_table.h"
#include "tunnel/datagram_socket.h"

namespace pelix::server {

// Acts on the datagrams from the socket: logins, heartbeats, client data for the device.
// Anything malformed, unknown or from a stranger is dropped without an answer.
// Runs on the receive thread only.
class DatagramHandler {
  public:
    // `tun` may be null: client data is then dropped. `maxPackets`: the most datagrams one
    // batch of the socket holds.
    DatagramHandler(DatagramSocket& socket, LoginService& login, const SessionTable& sessions,
                    TunDevice* tun, size_t maxPackets);

    // May unmask the datagram in place; client data waits for `flush`, so the datagram's
    // memory must stay until then.
    void handle(uint8_t* data, size_t len, const Endpoint& from);
    // Writes the client data of the handled datagrams to the device, in one batch.
    void flush();

  private:
    void answerHeartbeat(const uint8_t* data, size_t len, const Endpoint& from);
    void forwardToTun(uint8_t* data, size_t len, const Endpoint& from);
    bool findPeer(const uint8_t* header);

    DatagramSocket& socket_;
    LoginService& login_;
    const SessionTable& sessions_;
    TunDevice* tun_;
    Peer peer_;           // reused by every lookup
    uint64_t peerKey_{};  // whose peer_ holds, until the batch ends or someone logs in
    bool peerValid_ = false;
    std::vector<PacketSpan> toWrite_;
};

}  // namespace pelix::server
