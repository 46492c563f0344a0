#include "datagram_handler.h"

#include "messages.h"

namespace pelix::server {

void DatagramHandler::handle(uint8_t* data, size_t len, const Endpoint& from) {
    if (len < kHeaderSize) return;
    switch (static_cast<MsgType>(data[0])) {
        case MsgType::Open:
            if (const auto req = ParseOpen({data, len})) {
                socket_.send(from, login_.answer(*req, from));
            }
            break;
        case MsgType::EchoReq:
            answerHeartbeat(data, len, from);
            break;
        case MsgType::PlainData:
        case MsgType::MaskedData:
            forwardToTun(data, len, from);
            break;
        default:
            break;
    }
}

void DatagramHandler::answerHeartbeat(const uint8_t* data, size_t len, const Endpoint& from) {
    if (!HasValidChecksum({data, len}) || !sessions_.findByKey(SessionKeyOf(data), peer_)) return;
    socket_.send(from, BuildEchoReply(peer_.conf));
}

void DatagramHandler::forwardToTun(uint8_t* data, size_t len, const Endpoint& from) {
    // Data counts only from the address and port that logged in with this SID and Token.
    if (tun_ == nullptr || len == kHeaderSize || !sessions_.findByKey(SessionKeyOf(data), peer_) ||
        !peer_.endpoint.sameAs(from)) {
        return;
    }
    uint8_t* packet = data + kHeaderSize;
    const size_t packetLen = len - kHeaderSize;
    if (data[0] == static_cast<uint8_t>(MsgType::MaskedData)) {
        ApplyMask(packet, packetLen, peer_.dataKey);
    }
    tun_->Write(packet, packetLen);  // a packet the device refuses is lost, as on any link
}

}  // namespace pelix::server
