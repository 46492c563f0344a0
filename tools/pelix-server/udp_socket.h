#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/endpoint.h"
#include "common/error.h"

namespace pelix::server {

// The server's UDP socket. `receive` runs on one thread; `send` may run on any number of
// threads at once; `wake` ends a waiting `receive` from another thread.
class UdpSocket {
  public:
    // HOST:PORT, with an IPv6 host in brackets; port 0 picks a free one.
    static Result<std::unique_ptr<UdpSocket>> bind(const std::string& hostPort);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    Endpoint localEndpoint() const;

    // Waits for one datagram: its length (0 when nothing usable arrived), or nothing once woken.
    std::optional<size_t> receive(uint8_t* buf, size_t cap, Endpoint& from);
    void wake();

    // One datagram made of `head` followed by `body`; false when the system refused it.
    bool send(const Endpoint& to, std::span<const uint8_t> head,
              std::span<const uint8_t> body = {});

  private:
    UdpSocket(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

    int fd_;
    int wakeFd_;
};

}  // namespace pelix::server
