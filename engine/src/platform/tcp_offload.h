#pragma once

// TCP segmentation and its inverse in user space, for TUN devices with offloads: the kernel
// hands over one TCP packet of up to 64 KiB where the link would carry many, and takes such a
// packet back in one write. Each tunnel datagram still carries one link-sized IP packet.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/packet_span.h"

namespace pelix {

// A TCP packet (IPv4 or IPv6) whose payload is to be cut into segments of `segmentSize` bytes.
class TcpSuperPacket {
  public:
    // `transportOffset` is where the TCP header starts. Nothing when the packet is not TCP over
    // IP, its headers do not fit, or the segment size is 0.
    static std::optional<TcpSuperPacket> Parse(const uint8_t* data, size_t len,
                                               size_t transportOffset, size_t segmentSize);

    size_t SegmentCount() const {
        return payloadLen() == 0 ? 1 : (payloadLen() + segmentSize_ - 1) / segmentSize_;
    }
    // Writes segment `i` with its own headers (lengths, IPv4 ID, sequence number, flags and
    // checksums as the kernel would set them); its length, or 0 when it does not fit `cap`.
    size_t WriteSegment(size_t i, uint8_t* out, size_t cap) const;

  private:
    TcpSuperPacket(const uint8_t* data, size_t len, size_t tcpOffset, size_t headerLen,
                   size_t segmentSize)
        : data_(data),
          len_(len),
          tcpOffset_(tcpOffset),
          headerLen_(headerLen),
          segmentSize_(segmentSize) {}
    size_t payloadLen() const { return len_ - headerLen_; }

    const uint8_t* data_;
    size_t len_;
    size_t tcpOffset_;
    size_t headerLen_;  // IP and TCP headers
    size_t segmentSize_;
};

// Merges consecutive TCP segments of one flow, in order, into larger packets, as receive
// offload does: same addresses, ports, IP fields, acknowledgement, window and options;
// contiguous sequence numbers; full-sized segments but for the last; only ACK (and PSH on the
// last) set; correct checksums. Anything else is written as it came. Segments of different
// flows may be reordered among each other, never within a flow. Allocates only in its
// constructor.
class TcpCoalescer {
  public:
    static constexpr size_t kMaxMerged = 65535;  // IP length of a merged packet

    struct Group {
        uint32_t first = 0;        // index of the packet that carries the headers
        uint32_t last = 0;         // index of the latest member
        uint32_t count = 0;        // members
        uint32_t headerLen = 0;    // IP and TCP headers of each member
        uint32_t tcpOffset = 0;    // where the TCP header starts
        uint32_t segmentSize = 0;  // payload of the first member
        uint32_t totalLen = 0;     // IP length once merged
        uint32_t nextSeq = 0;
        bool open = false;      // later segments of the flow may still join
        bool verified = false;  // the first member's checksum was checked
        bool v6 = false;
    };

    explicit TcpCoalescer(size_t maxPackets);

    // Groups the packets; every packet ends up in exactly one group, and Groups() lists the
    // groups in the order of their first packets.
    void Plan(std::span<const PacketSpan> packets);
    std::span<const Group> Groups() const { return {groups_.data(), groupCount_}; }
    // The member after `index` in its group, or -1.
    int32_t Next(uint32_t index) const { return next_[index]; }

    // For a group of two or more: rewrites the first packet's headers for the merged packet
    // (lengths, IPv4 header checksum, PSH of the last member) and leaves in its TCP checksum
    // field the pseudo-header sum, for the kernel to complete.
    static void Finish(const Group& g, std::span<const PacketSpan> packets);

  private:
    bool join(Group& g, std::span<const PacketSpan> packets, uint32_t index, size_t tcpOffset,
              size_t headerLen, uint32_t seq);
    Group* openGroupOf(std::span<const PacketSpan> packets, const PacketSpan& p, bool v6,
                       size_t tcpOffset);
    void add(const Group& g);

    std::vector<Group> groups_;
    size_t groupCount_ = 0;
    std::vector<int32_t> next_;
    std::vector<uint32_t> open_;  // indices into groups_ of groups that may still grow
    size_t openCount_ = 0;
};

}  // namespace pelix
