/*
 * Speaks the client's side of the protocol over a plain UDP socket, so tests can send chosen bytes
 * and look at the raw answers. Login trades an OPEN for a Session, whose conf then feeds
 * HeartbeatOf and CarriesSession. Waiting happens in receive, which drops datagrams the caller's
 * filter refuses.
 */
#include "protocol_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace pelix::e2e {

UdpClient::UdpClient(const Endpoint& server) : server_(server) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any);
}

UdpClient::~UdpClient() {
    close(fd_);
}

void UdpClient::send(std::span<const uint8_t> datagram) {
    sendto(fd_, datagram.data(), datagram.size(), 0, server_.sa(), server_.size());
}

std::optional<Bytes> UdpClient::receive(std::chrono::milliseconds timeout,
                                        const std::function<bool(const Bytes&)>& match) {
    // The deadline is fixed once, so a stream of refused datagrams cannot stretch the wait; each
    // round polls for what is left of it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes buf(65536);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
        if (n < 0) continue;
        Bytes datagram(buf.begin(), buf.begin() + n);
        if (!match || match(datagram)) return datagram;
    }
}

std::optional<Bytes> UdpClient::exchange(std::span<const uint8_t> datagram,
                                         std::chrono::milliseconds timeout) {
    send(datagram);
    // Without a filter the first datagram queued counts as the answer, even a late one to an
    // earlier request.
    return receive(timeout);
}

std::optional<Session> Login(UdpClient& client, std::string_view user, std::string_view password) {
    const auto req = SerializeAuthReq(user, password, 1400);
    const auto answer = client.exchange(req.value.datagram);
    Session s{{}, req.value.dataKey};
    // DeserializeAuthResp gives a true value on failure. The data key comes from the request, not
    // from the answer, so it is kept from there.
    if (!answer || (*answer)[0] != static_cast<uint8_t>(MsgType::OpenAck) ||
        DeserializeAuthResp(*answer, s.conf)) {
        return std::nullopt;
    }
    return s;
}

Bytes HeartbeatOf(const SrvConfig& conf) {
    const auto hb = SerializeHeartbeat(conf.SID, conf.Token);
    return Bytes(hb.begin(), hb.end());
}

bool CarriesSession(const Bytes& datagram, const SrvConfig& conf) {
    return datagram.size() >= kHeaderSize &&
           std::equal(conf.SID.begin(), conf.SID.end(), datagram.begin() + kSidOffset) &&
           std::equal(conf.Token.begin(), conf.Token.end(), datagram.begin() + kTokenOffset);
}

}  // namespace pelix::e2e
