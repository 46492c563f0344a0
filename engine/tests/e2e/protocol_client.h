#pragma once

// The client's side of the protocol, by hand: a UDP socket and the protocol functions, so a
// test sees every byte the server sends.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/endpoint.h"
#include "common/srv_config.h"
#include "tunnel/protocol.h"

namespace pelix::e2e {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

inline constexpr auto kAnswerWait = 2s;
inline constexpr auto kSilenceWait = 300ms;  // how long "no answer" is watched for

// A UDP socket on an ephemeral port that talks to one server.
class UdpClient {
  public:
    explicit UdpClient(const Endpoint& server);
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    void send(std::span<const uint8_t> datagram);
    // The first datagram for which `match` holds (any datagram without one).
    std::optional<Bytes> receive(std::chrono::milliseconds timeout = kAnswerWait,
                                 const std::function<bool(const Bytes&)>& match = {});
    std::optional<Bytes> exchange(std::span<const uint8_t> datagram,
                                  std::chrono::milliseconds timeout = kAnswerWait);

  private:
    Endpoint server_;
    int fd_;
};

struct Session {
    SrvConfig conf;
    Digest dataKey{};
};

// Nothing unless an OPENACK that decodes came back.
std::optional<Session> Login(UdpClient& client, std::string_view user, std::string_view password);

Bytes HeartbeatOf(const SrvConfig& conf);

// Header bytes 2..7 are the session's SID and Token.
bool CarriesSession(const Bytes& datagram, const SrvConfig& conf);

}  // namespace pelix::e2e
