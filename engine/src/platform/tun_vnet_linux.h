#pragma once

// The packet format of a Linux TUN device opened with IFF_VNET_HDR and offloads: every packet
// comes and goes behind a virtio_net_hdr that says whether it is a TCP super-packet and whether
// its checksum is left to complete.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/error.h"
#include "platform/tcp_offload.h"

namespace pelix {

// struct virtio_net_hdr of <linux/virtio_net.h> (which a C++ compiler cannot read), in the
// machine's byte order as TUN devices use it.
struct VnetHeader {
    uint8_t flags = 0;
    uint8_t gsoType = 0;
    uint16_t hdrLen = 0;  // IP and transport headers
    uint16_t gsoSize = 0;
    uint16_t csumStart = 0;
    uint16_t csumOffset = 0;
};
static_assert(sizeof(VnetHeader) == 10);

inline constexpr uint8_t kVnetNeedsChecksum = 1;
inline constexpr uint8_t kVnetGsoNone = 0, kVnetGsoTcpV4 = 1, kVnetGsoTcpV6 = 4, kVnetGsoEcn = 0x80;

// Turns what one read() of the device returned into link-sized IP packets with complete
// checksums, handed out one by one.
class VnetReader {
  public:
    static constexpr size_t kBufferSize = sizeof(VnetHeader) + 65535;

    VnetReader() : buf_(kBufferSize) {}

    uint8_t* buffer() { return buf_.data(); }
    // Takes in the `n` bytes one read() put into buffer(); what cannot be made sense of is dropped.
    void Load(size_t n);
    bool HasNext() const { return next_ < count_; }
    // Copies the next packet to `out`; its length, or 0 when it does not fit `cap` (dropped).
    size_t Next(uint8_t* out, size_t cap);

  private:
    std::vector<uint8_t> buf_;
    size_t len_ = 0;  // of the packet behind the header
    std::optional<TcpSuperPacket> super_;
    size_t next_ = 0;
    size_t count_ = 0;
};

// Writes IP packets behind their virtio_net_hdr, consecutive TCP segments of one flow merged
// into one write; flows with few packets in the batch before the others.
class VnetWriter {
  public:
    // Gives one packet (header first) to the device as an iovec array; the device's write error.
    using WriteFn = std::function<Error(const iovec*, size_t)>;

    explicit VnetWriter(size_t maxPackets);

    // The first error of the writes; every packet is attempted. At most `maxPackets` at a time.
    Error Write(std::span<const PacketSpan> packets, const WriteFn& write);

  private:
    struct FlowCount {
        uint64_t key = 0;
        uint32_t packets = 0;
        uint32_t stamp = 0;  // entries of an older stamp are free
    };
    FlowCount& flowOf(uint64_t key);
    Error writeGroup(const TcpCoalescer::Group& g, std::span<const PacketSpan> part,
                     const WriteFn& write);

    TcpCoalescer coalescer_;
    std::vector<iovec> iov_;
    std::vector<FlowCount> flows_;     // packets per flow in the batch; open addressing
    std::vector<uint64_t> groupFlow_;  // the flow of each group
    uint32_t stamp_ = 0;
};

}  // namespace pelix
