#pragma once

// A test double of the tunnel server on loopback: answers logins as told,
// replies to heartbeats, records what arrives, and can send any datagram.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/endpoint.h"
#include "common/srv_config.h"
#include "support/raw_socket.h"
#include "tunnel/protocol.h"

namespace pelix::test {

// The OPENACK the scripted server accepts a login with: VIP 10.8.0.2, DNS 10.8.0.1.
std::vector<uint8_t> AcceptingOpenAck(const std::array<uint8_t, 2>& sid,
                                      const std::array<uint8_t, 4>& token, uint8_t encrypt,
                                      uint16_t mtu = 1400);

class ScriptedServer {
  public:
    enum class LoginAnswer { Accept, Reject, Silent };

    explicit ScriptedServer(bool ipv6 = false);
    ~ScriptedServer();

    std::string Address() const;  // "127.0.0.1:port" or "[::1]:port"

    // Behaviour; the atomic ones may change while the server runs (its thread reads them).
    std::atomic<LoginAnswer> loginAnswer{LoginAnswer::Accept};
    std::string rejectText = "invpass";
    std::atomic<bool> answerHeartbeats{true};
    std::atomic<uint8_t> encrypt{1};
    std::atomic<uint16_t> mtu{1400};
    std::array<uint8_t, 2> sid{0x12, 0x34};
    std::array<uint8_t, 4> token{0xde, 0xad, 0xbe, 0xef};

    // Masks data with the key of these credentials.
    void UseKeyOf(const std::string& user, const std::string& password);
    // Sends to the client that logged in last.
    void Send(const std::vector<uint8_t>& datagram);
    // A data packet as the server would send it to the client (masked when encrypt is 1).
    std::vector<uint8_t> DataPacket(const std::vector<uint8_t>& ip,
                                    const std::array<uint8_t, 4>* tokenOverride = nullptr) const;
    std::vector<uint8_t> ClosePacket(bool validChecksum) const;

    int CountOf(MsgType type) const;
    // Waits (bounded) until `count` datagrams of `type` have arrived; returns the last.
    std::vector<uint8_t> WaitFor(MsgType type, int count = 1, int timeoutMs = 3000) const;
    Digest DataKey() const { return dataKey_; }

  private:
    void serve();

    RawSocket fd_;
    Endpoint local_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<std::vector<uint8_t>> received_;
    Endpoint client_;
    Digest dataKey_{};
};

}  // namespace pelix::test
