#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/endpoint.h"
#include "login_service.h"
#include "platform/tun_device.h"
#include "session_table.h"
#include "tunnel/datagram_socket.h"
#include "tunnel/queue_delay.h"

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
    // `queued`: how long it waited in the socket's queue (negative: unknown); `now`: when the
    // batch was taken.
    void handle(uint8_t* data, size_t len, const Endpoint& from, std::chrono::nanoseconds queued,
                QueueDelayControl::Clock::time_point now);
    // Writes the client data of the handled datagrams to the device, in one batch.
    // True when some of them draw an answer within the write (TCP, a ping).
    bool flush();

  private:
    void answerHeartbeat(const uint8_t* data, size_t len, const Endpoint& from);
    void forwardToTun(uint8_t* data, size_t len, const Endpoint& from,
                      std::chrono::nanoseconds queued, QueueDelayControl::Clock::time_point now);
    void reportDrops(QueueDelayControl::Clock::time_point now);
    bool findPeer(const uint8_t* header);

    DatagramSocket& socket_;
    LoginService& login_;
    const SessionTable& sessions_;
    TunDevice* tun_;
    // Bulk TCP data that waited too long in the socket's queue is dropped, so that queue stays
    // short for everything else.
    QueueDelayControl queueDelay_;
    uint64_t reportedDrops_ = 0;
    QueueDelayControl::Clock::time_point lastReport_{};
    Peer peer_;           // reused by every lookup
    uint64_t peerKey_{};  // whose peer_ holds, until the batch ends or someone logs in
    bool peerValid_ = false;
    std::vector<PacketSpan> toWrite_;
    bool answerExpected_ = false;  // for one in toWrite_
};

}  // namespace pelix::server
