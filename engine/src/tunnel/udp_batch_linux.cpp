// Many datagrams per system call: sendmmsg/recvmmsg, and UDP GSO/GRO where the kernel has them.

#include <netinet/udp.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/error_texts.h"
#include "tunnel/udp_socket_linux.h"

namespace pelix {
namespace {

constexpr size_t kSendMessages = 64;  // per sendmmsg
constexpr size_t kMaxSegments = 64;   // per segmented send, the kernel's limit
// UDP payload of one segmented send: what fits one IPv6 packet, hence one IPv4 packet too.
constexpr size_t kMaxSegmentedBytes = 65535 - 40 - 8;
constexpr size_t kRecvMessages = 64;  // per recvmmsg, one datagram each
// Per recvmmsg when each may hold a run: 256 KiB, so no packet waits behind a megabyte.
constexpr size_t kCoalescedMessages = 4;
constexpr size_t kCoalescedBufferSize = 65535;  // room for a run of coalesced datagrams
// Room for the coalesced segment size and the kernel's receive time.
constexpr size_t kControlSize = CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(timespec));

struct SendScratch {
    std::array<mmsghdr, kSendMessages> msgs{};
    std::array<iovec, kSendMessages> iov{};  // one per datagram
    std::array<std::array<uint8_t, CMSG_SPACE(sizeof(uint16_t))>, kSendMessages> control{};
    std::array<size_t, kSendMessages + 1> firstDatagram{};  // of each message, then the end
};

// Messages for the datagrams from `first` on, at most one iovec each: a run of equal sizes (the
// last one may be shorter) no larger than `maxSegment` becomes one segmented send. Returns the
// number of messages.
size_t buildSends(std::span<const std::span<const uint8_t>> datagrams, size_t first,
                  const Endpoint& dst, size_t maxSegment, SendScratch& s) {
    const size_t last = std::min(datagrams.size(), first + s.iov.size());
    size_t m = 0, d = first;
    while (m < kSendMessages && d < last) {
        const size_t size = datagrams[d].size();
        size_t end = d + 1, bytes = size;
        if (size > 0 && size <= maxSegment) {
            while (end < last && end - d < kMaxSegments && datagrams[end - 1].size() == size &&
                   datagrams[end].size() <= size &&
                   bytes + datagrams[end].size() <= kMaxSegmentedBytes) {
                bytes += datagrams[end++].size();
            }
        }
        for (size_t k = d; k < end; ++k) {
            s.iov[k - first] = {const_cast<uint8_t*>(datagrams[k].data()), datagrams[k].size()};
        }
        msghdr& h = s.msgs[m].msg_hdr;
        h = msghdr{};
        h.msg_name = const_cast<sockaddr*>(dst.sa());
        h.msg_namelen = dst.size();
        h.msg_iov = &s.iov[d - first];
        h.msg_iovlen = end - d;
        if (end - d > 1) {
            h.msg_control = s.control[m].data();
            h.msg_controllen = s.control[m].size();
            cmsghdr* c = CMSG_FIRSTHDR(&h);
            c->cmsg_level = SOL_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            const uint16_t segment = static_cast<uint16_t>(size);
            std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
        }
        s.firstDatagram[m++] = d;
        d = end;
    }
    s.firstDatagram[m] = d;
    return m;
}

}  // namespace

UdpSocket::Sent UdpSocket::SendBatch(std::span<const std::span<const uint8_t>> datagrams,
                                     const Endpoint& to) {
    const Endpoint dst = toSocketFamily(to);
    SendScratch s;
    Sent sent;
    while (sent.count < datagrams.size()) {
        if (closed_.load(std::memory_order_relaxed)) {
            sent.error = Error(texts::kSocketClosed);
            return sent;
        }
        const size_t maxSegment = segmentLimit_.Current(SegmentLimit::Clock::now());
        const size_t m = buildSends(datagrams, sent.count, dst, maxSegment, s);
        const int n = sendmmsg(fd_, s.msgs.data(), static_cast<unsigned>(m), MSG_NOSIGNAL);
        if (n > 0) {
            sent.count = s.firstDatagram[static_cast<size_t>(n)];
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait(POLLOUT);  // send buffer full: wait for room rather than drop
            continue;
        }
        const int err = errno;
        if (s.msgs[0].msg_hdr.msg_iovlen > 1 &&
            segmentLimit_.Refused(err, datagrams[sent.count].size(), SegmentLimit::Clock::now())) {
            continue;  // the same datagrams in smaller runs or one by one
        }
        sent.error = systemError(texts::kSendOperation, err);
        return sent;
    }
    return sent;
}

namespace {

// The system's buffers and message headers for one batch; made on its first receive.
struct LinuxBatchStorage final : DatagramBatch::Storage {
    LinuxBatchStorage(size_t maxDatagram, bool coalescing);
    // Splits what the kernel put into the first `messages` buffers into datagrams; `now` is the
    // receive's time on the kernel's timestamp clock.
    void collect(size_t messages, DatagramBatch& batch, const timespec& now);

    size_t maxDatagram;
    size_t bufferSize;
    bool drained = false;  // the last receive left nothing queued
    std::vector<uint8_t> storage;
    std::vector<mmsghdr> headers;
    std::vector<iovec> iov;
    std::vector<Endpoint> names;
    std::vector<uint8_t> control;
};

static_assert(kRecvMessages <= DatagramBatch::kCapacity &&
                  kCoalescedMessages * kMaxSegments <= DatagramBatch::kCapacity,
              "one receive must fit a batch");

LinuxBatchStorage::LinuxBatchStorage(size_t maxDatagram, bool coalescing)
    : maxDatagram(maxDatagram),
      bufferSize(coalescing ? std::max(maxDatagram, kCoalescedBufferSize) : maxDatagram) {
    const size_t messages = coalescing ? kCoalescedMessages : kRecvMessages;
    storage.resize(messages * bufferSize);
    headers.resize(messages);
    iov.resize(messages);
    names.resize(messages);
    control.resize(messages * kControlSize);
    for (size_t i = 0; i < messages; ++i) {
        iov[i] = {storage.data() + i * bufferSize, bufferSize};
        msghdr& h = headers[i].msg_hdr;
        h.msg_iov = &iov[i];
        h.msg_iovlen = 1;
        h.msg_name = &names[i].addr;
        h.msg_control = control.data() + i * kControlSize;
    }
}

void LinuxBatchStorage::collect(size_t messages, DatagramBatch& batch, const timespec& now) {
    batch.clear();
    for (size_t i = 0; i < messages; ++i) {
        const msghdr& h = headers[i].msg_hdr;
        const size_t len = headers[i].msg_len;
        if (len == 0 || (h.msg_flags & MSG_TRUNC)) continue;  // empty, or cut short
        size_t segment = len;
        std::chrono::nanoseconds queued(-1);
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&h), c)) {
            if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
                int size = 0;
                std::memcpy(&size, CMSG_DATA(c), sizeof size);
                if (size > 0) segment = static_cast<size_t>(size);
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec at{};
                std::memcpy(&at, CMSG_DATA(c), sizeof at);
                queued = std::chrono::seconds(now.tv_sec - at.tv_sec) +
                         std::chrono::nanoseconds(now.tv_nsec - at.tv_nsec);
            }
        }
        names[i] = names[i].unmapped();
        uint8_t* base = storage.data() + i * bufferSize;
        for (size_t off = 0; off < len; off += segment) {
            const size_t n = std::min(segment, len - off);
            if (n <= maxDatagram) batch.add(base + off, n, names[i], queued);
        }
    }
}

}  // namespace

UdpSocket::Received UdpSocket::RecvBatch(DatagramBatch& batch) {
    if (!coalescingTried_) {
        coalescingTried_ = true;
        const int on = 1;
        coalescing_ = setsockopt(fd_, SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
    }
    auto* s = dynamic_cast<LinuxBatchStorage*>(batch.storage());
    if (!s) {
        auto made = std::make_unique<LinuxBatchStorage>(batch.maxDatagram(), coalescing_);
        s = made.get();
        batch.setStorage(std::move(made));
    }
    Received r;
    // After a short batch the queue was empty: wait first rather than ask in vain.
    if (s->drained) wait(POLLIN);
    for (;;) {
        if (closed_.load(std::memory_order_relaxed)) {
            r.error = Error(texts::kSocketClosed);
            r.closed = true;
            return r;
        }
        for (auto& h : s->headers) {
            h.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
            h.msg_hdr.msg_controllen = kControlSize;
            h.msg_hdr.msg_flags = 0;
        }
        const int n = recvmmsg(fd_, s->headers.data(), static_cast<unsigned>(s->headers.size()),
                               MSG_DONTWAIT, nullptr);
        if (n > 0) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);  // the clock of the kernel's timestamps
            s->drained = static_cast<size_t>(n) < s->headers.size();
            s->collect(static_cast<size_t>(n), batch, now);
            if (batch.size() == 0) continue;
            r.len = batch.size();
            return r;
        }
        if (n == 0 || errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            r.error = systemError(texts::kReceiveOperation);
            return r;
        }
        wait(POLLIN);
    }
}

}  // namespace pelix
