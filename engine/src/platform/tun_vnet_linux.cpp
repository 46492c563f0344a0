#include "platform/tun_vnet_linux.h"

#include <algorithm>
#include <cstring>

#include "platform/inet_checksum.h"

namespace pelix {
namespace {

constexpr size_t kHeader = sizeof(VnetHeader);
constexpr uint16_t kUdpChecksumOffset = 6;
constexpr uint16_t kTcpChecksumOffset = 16;
constexpr size_t kMaxWriteBatch = 256;  // packets planned at once; writev takes at most 1024 parts

}  // namespace

void VnetReader::Load(size_t n) {
    next_ = count_ = 0;
    super_.reset();
    if (n <= kHeader) return;
    VnetHeader h;
    std::memcpy(&h, buf_.data(), kHeader);
    uint8_t* packet = buf_.data() + kHeader;
    len_ = n - kHeader;
    switch (h.gsoType & ~kVnetGsoEcn) {
        case kVnetGsoNone:
            if (h.flags & kVnetNeedsChecksum) {
                // The field holds the pseudo-header sum; the rest is ours to add.
                const size_t start = h.csumStart, field = start + h.csumOffset;
                if (field + 2 > len_) return;
                uint16_t sum =
                    static_cast<uint16_t>(~ChecksumFold(ChecksumAdd(packet + start, len_ - start)));
                if (sum == 0 && h.csumOffset == kUdpChecksumOffset) sum = 0xffff;  // 0: none
                std::memcpy(packet + field, &sum, 2);
            }
            count_ = 1;
            break;
        case kVnetGsoTcpV4:
        case kVnetGsoTcpV6:
            super_ = TcpSuperPacket::Parse(packet, len_, h.csumStart, h.gsoSize);
            if (super_) count_ = super_->SegmentCount();
            break;
        default:  // no other kind was offered to the kernel
            break;
    }
}

size_t VnetReader::Next(uint8_t* out, size_t cap) {
    const size_t i = next_++;
    if (super_) return super_->WriteSegment(i, out, cap);
    if (len_ > cap) return 0;
    std::memcpy(out, buf_.data() + kHeader, len_);
    return len_;
}

VnetWriter::VnetWriter(size_t maxPackets)
    : coalescer_(std::min(maxPackets, kMaxWriteBatch)),
      iov_(std::min(maxPackets, kMaxWriteBatch) + 2) {}

Error VnetWriter::Write(std::span<const PacketSpan> packets, const WriteFn& write) {
    Error first;
    const size_t chunk = iov_.size() - 2;
    for (size_t at = 0; at < packets.size(); at += chunk) {
        const auto part = packets.subspan(at, std::min(chunk, packets.size() - at));
        coalescer_.Plan(part);
        for (const auto& g : coalescer_.Groups()) {
            VnetHeader h{};
            const PacketSpan& head = part[g.first];
            size_t n = 0;
            iov_[n++] = {&h, kHeader};
            iov_[n++] = {head.data, head.len};
            if (g.count > 1) {
                TcpCoalescer::Finish(g, part);
                h.flags = kVnetNeedsChecksum;
                h.gsoType = g.v6 ? kVnetGsoTcpV6 : kVnetGsoTcpV4;
                h.hdrLen = static_cast<uint16_t>(g.headerLen);
                h.gsoSize = static_cast<uint16_t>(g.segmentSize);
                h.csumStart = static_cast<uint16_t>(g.tcpOffset);
                h.csumOffset = kTcpChecksumOffset;
                for (int32_t k = coalescer_.Next(g.first); k >= 0; k = coalescer_.Next(k)) {
                    const PacketSpan& p = part[k];
                    iov_[n++] = {p.data + g.headerLen, p.len - g.headerLen};
                }
            }
            if (Error e = write(iov_.data(), n); e && !first) first = std::move(e);
        }
    }
    return first;
}

}  // namespace pelix
