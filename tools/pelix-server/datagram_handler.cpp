#include "datagram_handler.h"

#include <utility>

#include "tunnel/packet_kind.h"

#include "log_line.h"
#include "messages.h"

namespace pelix::server {

DatagramHandler::DatagramHandler(DatagramSocket& socket, LoginService& login,
                                 const SessionTable& sessions, TunDevice* tun, size_t maxPackets)
    : socket_(socket), login_(login), sessions_(sessions), tun_(tun) {
    toWrite_.reserve(maxPackets);
}

void DatagramHandler::handle(uint8_t* data, size_t len, const Endpoint& from,
                             std::chrono::nanoseconds queued,
                             QueueDelayControl::Clock::time_point now) {
    if (len < kHeaderSize) return;
    switch (static_cast<MsgType>(data[kTypeOffset])) {
        case MsgType::Open:
            if (const auto req = ParseOpen({data, len})) {
                peerValid_ = false;  // a login may replace a session
                const auto answer = login_.answer(*req, from);
                socket_.SendTo(answer.data(), answer.size(), from);
            }
            break;
        case MsgType::EchoReq:
            answerHeartbeat(data, len, from);
            break;
        case MsgType::PlainData:
        case MsgType::MaskedData:
            forwardToTun(data, len, from, queued, now);
            break;
        default:
            break;
    }
}

// Sessions change only by logins (handled here) and by SIGUSR1's closing of all of them, which
// a batch may miss: a datagram handled in the same batch is as if it came just before.
bool DatagramHandler::findPeer(const uint8_t* header) {
    const uint64_t key = SessionKeyOf(header);
    if (peerValid_ && key == peerKey_) return true;
    peerValid_ = sessions_.findByKey(key, peer_);
    peerKey_ = key;
    return peerValid_;
}

void DatagramHandler::answerHeartbeat(const uint8_t* data, size_t len, const Endpoint& from) {
    if (!HasValidChecksum({data, len}) || !findPeer(data)) return;
    const auto reply = BuildEchoReply(peer_.conf);
    socket_.SendTo(reply.data(), reply.size(), from);
}

void DatagramHandler::forwardToTun(uint8_t* data, size_t len, const Endpoint& from,
                                   std::chrono::nanoseconds queued,
                                   QueueDelayControl::Clock::time_point now) {
    // Data counts only from the address and port that logged in with this SID and Token.
    if (tun_ == nullptr || len == kHeaderSize || !findPeer(data) || !peer_.endpoint.sameAs(from)) {
        return;
    }
    uint8_t* packet = data + kHeaderSize;
    const size_t packetLen = len - kHeaderSize;
    if (data[kTypeOffset] == static_cast<uint8_t>(MsgType::MaskedData)) {
        ApplyMask(packet, packetLen, peer_.dataKey);
    }
    if (CarriesTcpData(packet, packetLen) && queueDelay_.ShouldDrop(queued, now)) {
        reportDrops(now);
        return;
    }
    toWrite_.push_back({packet, packetLen});
    answerExpected_ = answerExpected_ || DrawsImmediateAnswer(packet, packetLen);
}

void DatagramHandler::reportDrops(QueueDelayControl::Clock::time_point now) {
    if (now - lastReport_ < std::chrono::seconds(1)) return;
    const uint64_t dropped = queueDelay_.Dropped();
    LogLine("dropped " + std::to_string(dropped - reportedDrops_) +
            " TCP packets that waited too long in the receive queue (" + std::to_string(dropped) +
            " in all)");
    reportedDrops_ = dropped;
    lastReport_ = now;
}

bool DatagramHandler::flush() {
    peerValid_ = false;
    if (toWrite_.empty()) return false;
    // A packet the device refuses is lost, as on any link.
    tun_->WriteBatch(toWrite_);
    toWrite_.clear();
    return std::exchange(answerExpected_, false);
}

}  // namespace pelix::server
