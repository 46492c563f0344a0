#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/endpoint.h"
#include "common/error.h"

namespace pelix {

// An unconnected UDP socket whose blocking receive can be woken by Close from
// another thread. The descriptor itself is released only by the destructor, so a
// thread still inside RecvFrom never sees it reused.
class UdpSocket {
  public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    struct Received {
        size_t len = 0;
        Endpoint from;
        Error error;
        bool closed = false;  // the socket was closed: stop receiving
    };

    // Resolves "host:port" and binds. A wildcard host binds a dual-stack socket
    // so the server may be reached over either family.
    static Result<std::unique_ptr<UdpSocket>> Bind(const std::string& listenAddr);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    Error SendTo(const uint8_t* data, size_t len, const Endpoint& to);
    // Waits for one datagram; an expired deadline reads "i/o timeout". Datagrams
    // larger than `cap` are dropped rather than handed on cut short.
    Received RecvFrom(uint8_t* buf, size_t cap, Deadline deadline = std::nullopt);
    void Close();

  private:
    UdpSocket(int fd, int wakeFd, int family) : fd_(fd), wakeFd_(wakeFd), family_(family) {}
    Endpoint toSocketFamily(const Endpoint& to) const;

    int fd_;
    int wakeFd_;
    int family_;
    std::atomic<bool> closed_{false};
};

}  // namespace pelix
