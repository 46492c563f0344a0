#pragma once

// The packet format of a Linux TUN device opened with IFF_VNET_HDR and offloads: every packet
// comes and goes behind a virtio_net_hdr that says whether it is a TCP super-packet and whether
// its checksum is left to complete.

#include <sys/uio.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

    // The buffer's pages are touched only once used.
    VnetReader() : buf_(new uint8_t[kBufferSize]) {}

    uint8_t* buffer() { return buf_.get(); }
    // Takes in the `n` bytes one read() put into buffer(); what cannot be made sense of is dropped.
    void Load(size_t n);
    bool HasNext() const { return next_ < count_; }
    // Copies the next packet to `out`; its length, or 0 when it does not fit `cap` (dropped).
    size_t Next(uint8_t* out, size_t cap);
    // Whether the loaded packet is a ping, an ICMP error or UDP (IPv6: without extension
    // headers): what may pass the TCP queued before it.
    bool MayOvertake() const;

  private:
    std::unique_ptr<uint8_t[]> buf_;
    size_t len_ = 0;  // of the packet behind the header
    std::optional<TcpSuperPacket> super_;
    size_t next_ = 0;
    size_t count_ = 0;
};

// Reads the device ahead of its user, up to `slots` reads, and hands out pings, ICMP and UDP
// before the TCP read before them: under a bulk upload the device's queue holds megabytes of TCP
// super-packets, and a ping (or a DNS question, a game's datagram) would wait behind all of them.
// TCP keeps its order, and so does the rest: only packets of different flows pass one another.
class VnetReadAhead {
  public:
    // One read() of the device into `buf`: the bytes read, or -1 with errno set.
    using ReadFn = std::function<ssize_t(uint8_t* buf, size_t cap)>;
    struct Taken {
        size_t count = 0;
        bool drained = false;  // a read found the device empty
        int error = 0;         // a read's errno other than EAGAIN and EINTR
    };

    explicit VnetReadAhead(size_t slots);

    // Reads what the device holds, as far as the slots go, then fills up to `bufs.size()` of the
    // caller's buffers of `cap` bytes, one link-sized packet each (too long: dropped), and puts
    // their lengths into `sizes`; again while room is left and the device had more.
    Taken Take(std::span<uint8_t* const> bufs, size_t cap, std::span<size_t> sizes,
               const ReadFn& read);
    // Packets read and not handed out yet.
    bool Pending() const { return first_.size() + rest_.size() > 0; }

  private:
    // A queue of slot numbers, in a fixed ring (nothing allocated per packet).
    class Queue {
      public:
        explicit Queue(size_t cap) : v_(cap) {}
        size_t size() const { return n_; }
        uint32_t front() const { return v_[head_]; }
        void push(uint32_t x) { v_[(head_ + n_++) % v_.size()] = x; }
        void pop() {
            head_ = (head_ + 1) % v_.size();
            --n_;
        }

      private:
        std::vector<uint32_t> v_;
        size_t head_ = 0, n_ = 0;
    };
    // Reads until the device is empty or the slots are taken; false when nothing could be read.
    bool fill(const ReadFn& read, Taken& t);
    void handOut(Queue& q, std::span<uint8_t* const> bufs, size_t cap, std::span<size_t> sizes,
                 Taken& t);

    std::vector<VnetReader> slots_;
    std::vector<uint32_t> free_;  // a stack: a light load keeps using the same few slots
    Queue first_;                 // what may overtake
    Queue rest_;                  // TCP and the rest, in device order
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
