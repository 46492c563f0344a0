#include "tun_forwarder.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "log_line.h"
#include "messages.h"
#include "tunnel/protocol.h"

namespace pelix::server {
namespace {

constexpr size_t kMaxIPPacket = 65535;
constexpr size_t kIPv4HeaderMin = 20;
constexpr size_t kIPv4DestinationOffset = 16;

}  // namespace

TunForwarder::TunForwarder(TunDevice& tun, UdpSocket& socket, const SessionTable& sessions,
                           FragmentPolicy fragments, const std::atomic<bool>& silent)
    : tun_(tun),
      socket_(socket),
      sessions_(sessions),
      fragments_(fragments),
      silent_(silent),
      buf_(kHeaderSize + kMaxIPPacket) {}

void TunForwarder::run(const std::atomic<bool>& stopping) {
    while (!stopping) {
        const auto read = tun_.Read(buf_.data() + kHeaderSize, buf_.size() - kHeaderSize);
        if (!read.ok()) {
            if (stopping) break;
            LogLine("tun read failed: " + read.error.text());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no busy loop
            continue;
        }
        forward(read.value);
    }
}

void TunForwarder::forward(size_t len) {
    uint8_t* packet = buf_.data() + kHeaderSize;
    if (silent_ || len < kIPv4HeaderMin || (packet[0] >> 4) != 4) return;
    uint32_t destination;
    std::memcpy(&destination, packet + kIPv4DestinationOffset, 4);
    if (!sessions_.findByVip(destination, peer_)) return;

    if (fragments_.over != 0 && len > fragments_.over) {
        sendFragments(packet, len);
        return;
    }
    const size_t total = BuildDataPacket(buf_.data(), len, peer_.conf, peer_.dataKey);
    socket_.send(peer_.endpoint, {buf_.data(), total});
}

void TunForwarder::sendFragments(const uint8_t* packet, size_t len) {
    const size_t firstLen = len / 2;
    const size_t secondLen = len - firstLen;
    if (secondLen > kMaxFragmentData) return;  // a fragment cannot announce more data

    const uint32_t id = nextPacketId_++;
    uint8_t first[kFragmentHeaderSize], second[kFragmentHeaderSize];
    WriteFragmentHeader(first, peer_.conf, id, false, 0, firstLen);
    WriteFragmentHeader(second, peer_.conf, id, true, firstLen, secondLen);
    const std::span<const uint8_t> firstData(packet, firstLen),
        secondData(packet + firstLen, secondLen);
    if (fragments_.reverse) {
        socket_.send(peer_.endpoint, second, secondData);
        socket_.send(peer_.endpoint, first, firstData);
    } else {
        socket_.send(peer_.endpoint, first, firstData);
        socket_.send(peer_.endpoint, second, secondData);
    }
}

}  // namespace pelix::server
