/*
 * Translates between a TUN device whose reads and writes begin with a VnetHeader and callers that
 * handle single IP packets. Inbound, VnetReadAhead reads into free slots, where a VnetReader
 * completes a checksum or cuts a TCP super packet into segments; packets that may overtake are
 * handed out before the rest, and what does not fit waits in its slot for the next Take. Outbound,
 * VnetWriter has the coalescer group a batch, counts packets per flow, and writes the groups of
 * sparse flows first, each group in one call.
 */
#include "platform/tun_vnet_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/inet_checksum.h"

namespace pelix {
namespace {

constexpr size_t kHeader = sizeof(VnetHeader);
constexpr uint16_t kUdpChecksumOffset = 6;
constexpr uint16_t kTcpChecksumOffset = 16;
constexpr size_t kMaxWriteBatch = 256;  // packets planned at once; writev takes at most 1024 parts

}  // namespace

// Expects `n` bytes already read into the buffer. Each case that cannot be used leaves count_ at
// 0, so the slot has nothing to hand out.
void VnetReader::Load(size_t n) {
    next_ = count_ = 0;
    super_.reset();
    if (n <= kHeader) return;
    VnetHeader h;
    std::memcpy(&h, buf_.get(), kHeader);
    uint8_t* packet = buf_.get() + kHeader;
    len_ = n - kHeader;
    // The ECN bit can accompany a TCP kind, so it is masked out before the kinds are compared.
    switch (h.gsoType & ~kVnetGsoEcn) {
        case kVnetGsoNone:
            if (h.flags & kVnetNeedsChecksum) {
                // The field holds the pseudo-header sum; the rest is ours to add.
                const size_t start = h.csumStart, field = start + h.csumOffset;
                // Also keeps `len_ - start` below from wrapping, since field is never less than
                // start. For UDP after a 20-byte IPv4 header, start is 20 and field 26, so at
                // least 28 bytes are needed.
                if (field + 2 > len_) return;
                uint16_t sum =
                    static_cast<uint16_t>(~ChecksumFold(ChecksumAdd(packet + start, len_ - start)));
                // UDP is told by its field offset. In ones' complement 0xffff equals 0, so the
                // receiver's sum still comes out right.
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

// To be called only while HasNext holds. A packet larger than `cap` is used up all the same and
// gives 0, which handOut skips without spending a buffer on it.
size_t VnetReader::Next(uint8_t* out, size_t cap) {
    const size_t i = next_++;
    if (super_) return super_->WriteSegment(i, out, cap);
    if (len_ > cap) return 0;
    std::memcpy(out, buf_.get() + kHeader, len_);
    return len_;
}

// True for ICMP and UDP only, so TCP keeps its place in rest_. For IPv6 just the first next-header
// byte is read; a packet with extension headers does not overtake.
bool VnetReader::MayOvertake() const {
    constexpr uint8_t kIcmp = 1, kUdp = 17, kIcmpV6 = 58;
    if (super_ || count_ == 0) return false;
    const uint8_t* p = buf_.get() + kHeader;
    if (len_ >= 20 && p[0] >> 4 == 4) return p[9] == kIcmp || p[9] == kUdp;
    if (len_ >= 40 && p[0] >> 4 == 6) return p[6] == kIcmpV6 || p[6] == kUdp;
    return false;
}

VnetReadAhead::VnetReadAhead(size_t slots) : slots_(slots), first_(slots), rest_(slots) {
    free_.reserve(slots);
    // Filled backwards, so slot 0 is at the back and is taken first.
    for (size_t i = slots; i-- > 0;) free_.push_back(static_cast<uint32_t>(i));
}

// Reads until the device is empty or fails, or no slot is free. The result says whether a read
// succeeded, even if it held nothing usable.
bool VnetReadAhead::fill(const ReadFn& read, Taken& t) {
    bool any = false;
    while (!free_.empty()) {
        VnetReader& r = slots_[free_.back()];
        const ssize_t got = read(r.buffer(), VnetReader::kBufferSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                t.drained = true;
            } else {
                t.error = errno;
            }
            break;
        }
        any = true;
        r.Load(static_cast<size_t>(got));
        if (!r.HasNext()) continue;  // nothing usable: the slot stays free
        (r.MayOvertake() ? first_ : rest_).push(free_.back());
        free_.pop_back();
    }
    return any;
}

void VnetReadAhead::handOut(Queue& q, std::span<uint8_t* const> bufs, size_t cap,
                            std::span<size_t> sizes, Taken& t) {
    // A super packet of 40 segments with 32 buffers left gives 32 now; its slot stays at the front
    // of the queue and gives the other 8 in the next Take. A slot is free again only after its
    // last packet.
    while (q.size() > 0 && t.count < bufs.size()) {
        VnetReader& r = slots_[q.front()];
        while (r.HasNext() && t.count < bufs.size()) {
            if (const size_t len = r.Next(bufs[t.count], cap)) sizes[t.count++] = len;
        }
        if (r.HasNext()) return;
        free_.push_back(q.front());
        q.pop();
    }
}

// `read` must not block: EAGAIN is how fill learns that the device is empty. Handing out frees
// slots, so another round can read more while buffers remain. An error is returned together with
// the packets taken before it.
VnetReadAhead::Taken VnetReadAhead::Take(std::span<uint8_t* const> bufs, size_t cap,
                                         std::span<size_t> sizes, const ReadFn& read) {
    Taken t;
    while (t.count < bufs.size()) {
        const bool gotAny = fill(read, t);
        if (!Pending()) break;
        handOut(first_, bufs, cap, sizes, t);
        handOut(rest_, bufs, cap, sizes, t);
        // The device is empty, failed, or gave nothing this round: hand over what there is.
        if (t.drained || t.error != 0 || !gotAny) break;
    }
    return t;
}

namespace {

// FNV-1a over the bytes that tell a flow apart: addresses, protocol, and the ports of TCP and UDP
// (not in later IPv4 fragments). Anything else is one flow.
uint64_t flowKey(const PacketSpan& p) {
    uint64_t h = 14695981039346656037ull;
    const auto mix = [&h](const uint8_t* b, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    const uint8_t* d = p.data;
    size_t transport = 0;
    uint8_t protocol = 0;
    if (p.len >= 20 && d[0] >> 4 == 4) {
        protocol = d[9];
        mix(d + 12, 8);
        // The offset is the low five bits of byte 6 and all of byte 7. The mask drops the flags,
        // so a packet that merely has "don't fragment" set still has its ports read.
        const bool later = (d[6] & 0x1f) != 0 || d[7] != 0;  // fragment offset
        transport = later ? 0 : static_cast<size_t>(d[0] & 0x0f) * 4;
    } else if (p.len >= 40 && d[0] >> 4 == 6) {
        protocol = d[6];
        mix(d + 8, 32);
        transport = 40;
    } else {
        return 0;
    }
    mix(&protocol, 1);
    if ((protocol == 6 || protocol == 17) && transport != 0 && p.len >= transport + 4) {
        mix(d + transport, 4);
    }
    return h;
}

// Packets of one flow in a batch up to which it counts as sparse: a ping, a DNS question, a
// game's update.
constexpr uint32_t kSparsePackets = 2;

}  // namespace

// At most 256 groups share 512 flow entries, so a probe in flowOf always meets its key or an
// outdated entry; the size must stay a power of two for the mask. `maxPackets` must be at least 1,
// as Write advances by it.
VnetWriter::VnetWriter(size_t maxPackets)
    : coalescer_(std::min(maxPackets, kMaxWriteBatch)),
      iov_(std::min(maxPackets, kMaxWriteBatch) + 2),
      flows_(2 * kMaxWriteBatch),
      groupFlow_(std::min(maxPackets, kMaxWriteBatch)) {}

VnetWriter::FlowCount& VnetWriter::flowOf(uint64_t key) {
    const size_t mask = flows_.size() - 1;
    for (size_t i = key & mask;; i = (i + 1) & mask) {
        FlowCount& f = flows_[i];
        // An entry with an older stamp counts as empty and is claimed here, which saves clearing
        // the table for each chunk.
        if (f.stamp != stamp_) f = {key, 0, stamp_};
        if (f.key == key) return f;
    }
}

Error VnetWriter::Write(std::span<const PacketSpan> packets, const WriteFn& write) {
    Error first;
    const size_t chunk = iov_.size() - 2;
    // 600 packets go as 256, 256 and 88 when the chunk is 256; flows are counted and ordered
    // within each chunk alone.
    for (size_t at = 0; at < packets.size(); at += chunk) {
        const auto part = packets.subspan(at, std::min(chunk, packets.size() - at));
        coalescer_.Plan(part);
        const auto groups = coalescer_.Groups();
        // Sparse flows go first, so a ping does not wait behind a bulk flow's megabytes; each
        // flow keeps its own order, as all its packets go in the same pass.
        if (++stamp_ == 0) {
            // After the stamp wraps, old entries could pass for current ones.
            std::fill(flows_.begin(), flows_.end(), FlowCount{});
            stamp_ = 1;
        }
        for (size_t i = 0; i < groups.size(); ++i) {
            groupFlow_[i] = flowKey(part[groups[i].first]);
            // Counts packets, not groups: 40 segments merged into one group make their flow a bulk
            // one.
            flowOf(groupFlow_[i]).packets += groups[i].count;
        }
        for (const bool sparse : {true, false}) {
            for (size_t i = 0; i < groups.size(); ++i) {
                // A flow with 2 packets goes in the first pass, one with 3 in the second. A failed
                // group does not stop the others; the first error is returned.
                if ((flowOf(groupFlow_[i]).packets <= kSparsePackets) != sparse) continue;
                if (Error e = writeGroup(groups[i], part, write); e && !first) first = std::move(e);
            }
        }
    }
    return first;
}

// A lone packet goes out whole behind a zeroed header. `h` lives on this stack frame and iov_
// points to it, so `write` must be done with the parts when it returns.
Error VnetWriter::writeGroup(const TcpCoalescer::Group& g, std::span<const PacketSpan> part,
                             const WriteFn& write) {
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
            // Only the head keeps its headers. Three packets of 1440 bytes with 40 of headers
            // become the VnetHeader, 1440, 1400 and 1400 bytes, which the kernel can cut again by
            // gsoSize.
            iov_[n++] = {p.data + g.headerLen, p.len - g.headerLen};
        }
    }
    return write(iov_.data(), n);
}

}  // namespace pelix
