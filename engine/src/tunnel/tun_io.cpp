// The data paths between the TUN device and the server.
//
// Device -> server (tunToRemoteLoop):
//   1. read one IP packet into a pooled buffer, 8 bytes in, leaving room for the header
//   2. mask it in place when the server asked for it, write the header in front
//   3. send header + packet as one datagram; count it
// Server -> device (remoteToTunLoop): receive into one reused buffer, check the
// sender (and SID/Token while forwarding), unmask in place, write to the device.

#include <cstring>
#include <thread>

#include "tunnel/udp_tunnel.h"

namespace pelix {
namespace {

std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 0xf];
    }
    return s;
}

}  // namespace

// What the receive thread keeps between datagrams.
struct UDPTunnel::ReceiveState {
    NetworkSession* session = nullptr;
    std::shared_ptr<TunDevice> device;
    uint64_t deviceGen = ~uint64_t{0};
};

void UDPTunnel::tunToRemoteLoop(std::shared_ptr<TunDevice> device, uint64_t gen,
                                NetworkSession* session) {
    constexpr size_t kMaxPacket = kPacketBufferSize - kHeaderSize;
    // A later Start replaces this device: the loop belongs to one device only.
    const auto current = [&] {
        return isForwarding.load(std::memory_order_relaxed) &&
               deviceGen_.load(std::memory_order_relaxed) == gen;
    };
    while (current()) {
        auto buf = bufPool.Get();
        auto r = device->Read(buf->data() + kHeaderSize, kMaxPacket);
        if (!r.ok()) {
            bufPool.Put(std::move(buf));
            // A closed device keeps failing; don't spin on it while Stop catches up.
            if (current()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (r.value > 0) buildAndSendUDP(buf->data(), r.value, session);
        bufPool.Put(std::move(buf));
    }
}

void UDPTunnel::buildAndSendUDP(uint8_t* buf, size_t len, NetworkSession* session) {
    const size_t total = BuildDataPacket(buf, len, srvConf, xorKey);
    if (Error err = conn->SendTo(buf, total, serverAddr)) {
        logger.Error("Failed to write egress packet to UDP socket", "error", err);
        return;
    }
    if (session) session->addSent(total);
}

void UDPTunnel::remoteToTunLoop(NetworkSession* session) {
    auto buf = bufPool.Get();
    ReceiveState rs;
    rs.session = session;
    while (!ctx.Cancelled()) {
        const auto r = conn->RecvFrom(buf->data(), buf->size());
        if (r.closed) break;
        if (r.error) continue;
        if (r.len > 0) handleIncomingPacket(buf->data(), r.len, r.from, rs);
    }
    bufPool.Put(std::move(buf));
}

void UDPTunnel::handleIncomingPacket(uint8_t* data, size_t len, const Endpoint& from,
                                     ReceiveState& rs) {
    if (len < kHeaderSize || !from.sameAs(serverAddr)) return;
    const bool forwarding = isForwarding.load(std::memory_order_relaxed);
    if (forwarding && (std::memcmp(data + 2, srvConf.SID.data(), 2) != 0 ||
                       std::memcmp(data + 4, srvConf.Token.data(), 4) != 0)) {
        logger.Error("Dropped unauthorized transit packet: bad SID or Token matching", "recv_sid",
                     hex(data + 2, 2), "recv_token", hex(data + 4, 4));
        return;
    }

    // The device may have changed since the last datagram: refresh our reference.
    const uint64_t gen = deviceGen_.load(std::memory_order_acquire);
    if (gen != rs.deviceGen) {
        std::lock_guard lock(deviceMu_);
        rs.device = tunDevice;
        rs.deviceGen = deviceGen_.load();
    }

    switch (static_cast<MsgType>(data[0])) {
        case MsgType::PlainData:
        case MsgType::MaskedData:
            updateActivity();
            if (forwarding && rs.device) {
                uint8_t* packet = data + kHeaderSize;
                const size_t n = len - kHeaderSize;
                if (data[0] == static_cast<uint8_t>(MsgType::MaskedData)) {
                    ApplyMask(packet, n, xorKey);
                }
                writeToTun(rs, packet, n);
                if (rs.session) rs.session->addReceived(len);
            }
            break;
        case MsgType::EchoReply:
            updateActivity();
            break;
        case MsgType::Close:
            if (len < kChecksumEnd) break;
            if (HasValidChecksum({data, len})) {
                reportDisconnect("server closed");
            } else {
                logger.Warn("Dropped unauthorized CLOSE packet: MD5 token verify failed");
            }
            break;
        case MsgType::IPFragment:
            updateActivity();
            if (forwarding) {
                auto packet = fragManager->HandleIPFrag({data, len});
                if (packet && rs.device) {
                    writeToTun(rs, packet->data(), packet->size());
                    if (rs.session) rs.session->addReceived(packet->size());
                }
            }
            break;
        default:
            break;
    }
}

void UDPTunnel::writeToTun(ReceiveState& rs, const uint8_t* packet, size_t len) {
    if (len == 0) return;
    (void)rs.device->Write(packet, len);
}

}  // namespace pelix
