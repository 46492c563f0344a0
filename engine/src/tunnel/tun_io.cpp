// The data paths between the TUN device and the server.
//
// Device -> server (tunToRemoteLoop):
//   1. read a batch of IP packets into the loop's pooled buffers, each 8 bytes in, leaving room
//      for the header (a device with offloads cuts TCP super-packets into link-sized packets)
//   2. mask each in place when the server asked for it, write the header in front
//   3. send them, each header + packet its own datagram, in as few calls as the socket allows;
//      count each one sent
// Server -> device (remoteToTunLoop): receive a batch of datagrams into the thread's reused
// buffers, check each sender (and SID/Token while forwarding), unmask in place, then write the
// batch's packets to the device in one go (which may merge TCP segments of one flow); when some
// of them draw an answer within the write (TCP, a ping), send what the system queued on the
// device meanwhile.

#include <algorithm>
#include <array>
#include <cstring>

#include "common/error_texts.h"
#include "tunnel/packet_kind.h"
#include "tunnel/udp_tunnel.h"

namespace pelix {
namespace {

constexpr size_t kSendBatch = 64;  // packets per device read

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

// The device -> server path of one device. The sending thread waits for the device without the
// lock, then reads and sends under it; the receive thread, right after writing to the device,
// takes what the system answered within that write (a ping's reply, TCP's ACKs) and sends it at
// once, rather than wait for the sending thread to wake. The lock keeps one flow's packets in
// the order the device gave them.
struct UDPTunnel::SendPath {
    SendPath(std::shared_ptr<TunDevice> d, NetworkSession* s, BufferPool& p)
        : device(std::move(d)), session(s), pool(p) {
        for (size_t i = 0; i < kSendBatch; ++i) {
            bufs[i] = pool.Get();
            packets[i] = bufs[i]->data() + kHeaderSize;
        }
    }
    ~SendPath() {
        for (auto& b : bufs) pool.Put(std::move(b));
    }
    SendPath(const SendPath&) = delete;
    SendPath& operator=(const SendPath&) = delete;

    const std::shared_ptr<TunDevice> device;
    NetworkSession* const session;
    BufferPool& pool;
    std::mutex mu;  // over the buffers, and each read with its send
    std::array<std::unique_ptr<PacketBuffer>, kSendBatch> bufs;
    std::array<uint8_t*, kSendBatch> packets;
    std::array<size_t, kSendBatch> sizes;
};

// What the receive thread keeps between datagrams.
struct UDPTunnel::ReceiveState {
    NetworkSession* session = nullptr;
    std::shared_ptr<TunDevice> device;
    std::shared_ptr<SendPath> sendPath;  // the device's
    uint64_t deviceGen = ~uint64_t{0};
    QueueDelayControl::Clock::time_point now;  // when the batch was taken
    std::vector<PacketSpan> toWrite;                // this batch's packets for the device
    bool answerExpected = false;                    // one of them draws an answer in the write
    std::vector<std::vector<uint8_t>> reassembled;  // joined fragments among them
};

std::shared_ptr<UDPTunnel::SendPath> UDPTunnel::newSendPath(std::shared_ptr<TunDevice> device,
                                                            NetworkSession* session) {
    return std::make_shared<SendPath>(std::move(device), session, bufPool);
}

void UDPTunnel::tunToRemoteLoop(std::shared_ptr<SendPath> path, uint64_t gen) {
    // A later Start replaces this device: the loop belongs to one device only.
    const auto current = [&] {
        return isForwarding.load(std::memory_order_relaxed) &&
               deviceGen_.load(std::memory_order_relaxed) == gen;
    };
    TunDevice& device = *path->device;
    const bool split = device.CanReadWithoutWaiting();
    bool wait = false;
    while (current()) {
        Result<size_t> r = size_t{0};
        if (wait) {
            if (Error e = device.WaitReadable()) r = std::move(e);
        }
        if (r.ok()) {
            std::lock_guard lock(path->mu);
            r = split ? device.TryReadBatch(path->packets, kMaxTunnelPacket, path->sizes)
                      : device.ReadBatch(path->packets, kMaxTunnelPacket, path->sizes);
            if (r.ok()) {
                buildAndSendUDP({path->bufs.data(), r.value}, {path->sizes.data(), r.value},
                                path->session);
            }
        }
        if (!r.ok()) {
            // Stop stops forwarding before it closes the device, so a failure while still
            // forwarding means the adapter went away under us (deleted from outside). It keeps
            // failing: report the tunnel dead once, so the engine rebuilds it, and stop reading.
            if (current()) reportDisconnect(Error::wrap(texts::kAdapterLost, r.error));
            break;
        }
        wait = split && r.value < kSendBatch;
    }
}

void UDPTunnel::sendQueued(SendPath& path) {
    if (!path.device->CanReadWithoutWaiting()) return;
    std::unique_lock lock(path.mu, std::try_to_lock);
    if (!lock) return;  // the sending thread is reading: it takes them
    const auto r = path.device->TryReadBatch(path.packets, kMaxTunnelPacket, path.sizes);
    // A failing device is the sending thread's to report.
    if (r.ok() && r.value > 0) {
        buildAndSendUDP({path.bufs.data(), r.value}, {path.sizes.data(), r.value}, path.session);
    }
}

void UDPTunnel::buildAndSendUDP(std::span<const std::unique_ptr<PacketBuffer>> bufs,
                                std::span<const size_t> sizes, NetworkSession* session) {
    std::array<std::span<const uint8_t>, kSendBatch> datagrams;
    size_t n = 0;
    for (size_t i = 0; i < bufs.size(); ++i) {
        if (sizes[i] == 0) continue;
        uint8_t* buf = bufs[i]->data();
        datagrams[n++] = {buf, BuildDataPacket(buf, sizes[i], srvConf, xorKey)};
    }
    for (size_t at = 0; at < n;) {
        const auto sent = conn->SendBatch({datagrams.data() + at, n - at}, serverAddr);
        if (session) {
            for (size_t i = at; i < at + sent.count; ++i) session->addSent(datagrams[i].size());
        }
        at += sent.count;
        if (sent.error) {
            // That one datagram is lost; the rest still go.
            log::ErrorThrottled(logger, sendErrorLines_,
                                "Failed to write egress packet to UDP socket", "error", sent.error);
            ++at;
        }
    }
}

void UDPTunnel::remoteToTunLoop(NetworkSession* session) {
    // Room for the largest packet the server said it may send.
    DatagramBatch batch(std::max<size_t>(kPacketBufferSize, kHeaderSize + srvConf.MTU));
    ReceiveState rs;
    rs.session = session;
    rs.toWrite.reserve(batch.capacity());
    rs.reassembled.reserve(batch.capacity());
    while (!ctx.Cancelled()) {
        const auto r = conn->RecvBatch(batch);
        if (r.closed) break;
        if (r.error) continue;
        rs.now = QueueDelayControl::Clock::now();
        for (size_t i = 0; i < batch.size(); ++i) {
            handleIncomingPacket(batch.data(i), batch.len(i), batch.from(i), batch.queued(i), rs);
        }
        flushToTun(rs);
    }
}

void UDPTunnel::handleIncomingPacket(uint8_t* data, size_t len, const Endpoint& from,
                                     std::chrono::nanoseconds queued, ReceiveState& rs) {
    if (len < kHeaderSize || !from.sameAs(serverAddr)) return;
    const bool forwarding = isForwarding.load(std::memory_order_relaxed);
    const uint8_t* sid = data + kSidOffset;
    const uint8_t* token = data + kTokenOffset;
    if (forwarding && (std::memcmp(sid, srvConf.SID.data(), srvConf.SID.size()) != 0 ||
                       std::memcmp(token, srvConf.Token.data(), srvConf.Token.size()) != 0)) {
        log::ErrorThrottled(logger, dropLines_,
                            "Dropped unauthorized transit packet: bad SID or Token matching",
                            "recv_sid", hex(sid, srvConf.SID.size()), "recv_token",
                            hex(token, srvConf.Token.size()));
        return;
    }

    // The device may have changed since the last datagram: refresh our reference, after
    // handing the old one what was meant for it.
    const uint64_t gen = deviceGen_.load(std::memory_order_acquire);
    if (gen != rs.deviceGen) {
        flushToTun(rs);
        std::lock_guard lock(deviceMu_);
        rs.device = tunDevice;
        rs.sendPath = sendPath_;
        rs.deviceGen = deviceGen_.load();
    }

    switch (static_cast<MsgType>(data[kTypeOffset])) {
        case MsgType::PlainData:
        case MsgType::MaskedData:
            updateActivity();
            if (forwarding && rs.device) {
                uint8_t* packet = data + kHeaderSize;
                const size_t n = len - kHeaderSize;
                if (data[kTypeOffset] == static_cast<uint8_t>(MsgType::MaskedData)) {
                    ApplyMask(packet, n, xorKey);
                }
                if (CarriesTcpData(packet, n) && queueDelay_.ShouldDrop(queued, rs.now)) break;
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
                reportDisconnect(Error(texts::kServerClosed));
            } else {
                logger.Warn("Dropped unauthorized CLOSE packet: MD5 token verify failed");
            }
            break;
        case MsgType::IPFragment:
            updateActivity();
            if (forwarding) {
                auto packet = fragManager->HandleIPFrag({data, len});
                if (packet && rs.device) {
                    rs.reassembled.push_back(std::move(*packet));
                    auto& joined = rs.reassembled.back();
                    writeToTun(rs, joined.data(), joined.size());
                    if (rs.session) rs.session->addReceived(joined.size());
                }
            }
            break;
        default:
            break;
    }
}

void UDPTunnel::writeToTun(ReceiveState& rs, uint8_t* packet, size_t len) {
    if (len == 0) return;
    rs.toWrite.push_back({packet, len});
    rs.answerExpected = rs.answerExpected || DrawsImmediateAnswer(packet, len);
}

void UDPTunnel::flushToTun(ReceiveState& rs) {
    // Write errors are ignored: the packet is lost, as on any link.
    if (!rs.toWrite.empty() && rs.device) {
        (void)rs.device->WriteBatch(rs.toWrite);
        // Otherwise the read would mostly find nothing: a tenth of a core under bulk UDP.
        if (rs.sendPath && rs.answerExpected) sendQueued(*rs.sendPath);
    }
    rs.toWrite.clear();
    rs.answerExpected = false;
    rs.reassembled.clear();
}

}  // namespace pelix
