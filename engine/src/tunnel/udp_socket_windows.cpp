// The system's UDP socket on Windows (Winsock) behind DatagramSocket.

// clang-format off
// winsock2.h first: mswsock.h (SIO_UDP_CONNRESET) builds on its types.
#include <winsock2.h>

#include <mswsock.h>
#include <ws2tcpip.h>
// clang-format on

#include <atomic>
#include <iterator>

#include "common/error_texts.h"
#include "common/socket_address.h"
#include "common/system_error_windows.h"
#include "tunnel/datagram_socket.h"
#include "tunnel/listen_address.h"

namespace pelix {
namespace {

// Room for bursts: a receiver that loses the CPU for a few milliseconds at 1 Gbit/s.
constexpr int kSocketBufferBytes = 4 << 20;
// Datagrams one RecvBatch takes at most; each waits in a buffer of the batch's largest size.
constexpr size_t kBatchDatagrams = 64;
// A send that finds the system's queue full looks again this often (UDP sends on Windows
// rarely wait at all).
constexpr auto kSendRetry = std::chrono::milliseconds(1);

Error socketError(std::string_view op, int code = WSAGetLastError()) {
    return WindowsError(op, static_cast<uint32_t>(code));
}

// An error of an earlier send that Windows reports on a later receive (an ICMP "port
// unreachable" as WSAECONNRESET): it says nothing about this datagram, so it is passed over.
bool staleSendError(int code) {
    return code == WSAECONNRESET || code == WSAENETRESET;
}

struct WindowsBatchStorage final : DatagramBatch::Storage {
    explicit WindowsBatchStorage(size_t maxDatagram)
        : maxDatagram(maxDatagram), buffers(maxDatagram * kBatchDatagrams) {}
    size_t maxDatagram;
    std::vector<uint8_t> buffers;
    Endpoint from[kBatchDatagrams];
};

// A non-blocking socket whose receives wait on the socket's read event next to a close event.
class WinsockUdpSocket final : public DatagramSocket {
  public:
    WinsockUdpSocket(SOCKET s, WSAEVENT readable, HANDLE closed, int family)
        : socket_(s), readable_(readable), closedEvent_(closed), family_(family) {}
    ~WinsockUdpSocket() override {
        closesocket(socket_);
        WSACloseEvent(readable_);
        CloseHandle(closedEvent_);
    }
    WinsockUdpSocket(const WinsockUdpSocket&) = delete;
    WinsockUdpSocket& operator=(const WinsockUdpSocket&) = delete;

    Endpoint LocalEndpoint() const override {
        Endpoint local;
        int len = sizeof local.addr;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&local.addr), &len);
        return local;
    }

    using DatagramSocket::SendTo;
    Error SendTo(std::initializer_list<std::span<const uint8_t>> parts,
                 const Endpoint& to) override {
        WSABUF bufs[4];
        DWORD n = 0;
        for (const auto& part : parts) {
            if (n == std::size(bufs))
                return Error(std::string(texts::kSendOperation) + ": too many parts");
            bufs[n++] = {static_cast<ULONG>(part.size()),
                         reinterpret_cast<char*>(const_cast<uint8_t*>(part.data()))};
        }
        const Endpoint dst = toSocketFamily(to);
        for (;;) {
            if (closed_.load(std::memory_order_relaxed)) return Error(texts::kSocketClosed);
            DWORD sent = 0;
            if (WSASendTo(socket_, bufs, n, &sent, 0, dst.sa(), static_cast<int>(dst.size()),
                          nullptr, nullptr) == 0)
                return {};
            const int code = WSAGetLastError();
            if (code != WSAEWOULDBLOCK) return socketError(texts::kSendOperation, code);
            // Queue full: wait for room rather than drop.
            if (WaitForSingleObject(closedEvent_, static_cast<DWORD>(kSendRetry.count())) ==
                WAIT_OBJECT_0)
                return Error(texts::kSocketClosed);
        }
    }

    Sent SendBatch(std::span<const std::span<const uint8_t>> datagrams,
                   const Endpoint& to) override {
        Sent s;
        for (const auto& d : datagrams) {
            if (Error e = SendTo({d}, to)) {
                s.error = std::move(e);
                break;
            }
            ++s.count;
        }
        return s;
    }

    Received RecvFrom(uint8_t* buf, size_t cap, Deadline deadline) override {
        Received r;
        for (;;) {
            if (closed_.load(std::memory_order_relaxed)) return closedResult();
            // Reset before trying: a datagram that comes after the try sets it again.
            WSAResetEvent(readable_);
            if (takeOne(buf, cap, r) != Take::Empty) return r;
            DWORD timeoutMs = INFINITE;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    *deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    r.error = Error(texts::kIoTimeout);
                    return r;
                }
                timeoutMs = static_cast<DWORD>(left.count());
            }
            HANDLE events[2] = {readable_, closedEvent_};
            WaitForMultipleObjects(2, events, FALSE, timeoutMs);
        }
    }

    Received RecvBatch(DatagramBatch& batch) override {
        auto* s = dynamic_cast<WindowsBatchStorage*>(batch.storage());
        if (!s || s->maxDatagram != batch.maxDatagram()) {
            auto made = std::make_unique<WindowsBatchStorage>(batch.maxDatagram());
            s = made.get();
            batch.setStorage(std::move(made));
        }
        batch.clear();
        // The first datagram is waited for; the rest are those already queued.
        Received first = RecvFrom(s->buffers.data(), s->maxDatagram, std::nullopt);
        if (first.error || first.closed) return first;
        s->from[0] = first.from;
        batch.add(s->buffers.data(), first.len, s->from[0]);
        for (size_t i = 1; i < kBatchDatagrams; ++i) {
            uint8_t* buf = s->buffers.data() + i * s->maxDatagram;
            // An error ends the batch here; the next receive reports it.
            Received more;
            if (takeOne(buf, s->maxDatagram, more) != Take::Got) break;
            s->from[i] = more.from;
            batch.add(buf, more.len, s->from[i]);
        }
        Received r;
        r.len = batch.size();
        return r;
    }

    void Close() override {
        if (closed_.exchange(true)) return;
        SetEvent(closedEvent_);
    }

  private:
    Received closedResult() const {
        Received r;
        r.error = Error(texts::kSocketClosed);
        r.closed = true;
        return r;
    }

    enum class Take { Got, Empty, Failed };
    // One receive that does not wait, into `r`. Datagrams longer than `cap` are dropped, as is
    // an error of an earlier send.
    Take takeOne(uint8_t* buf, size_t cap, Received& r) {
        for (;;) {
            sockaddr_storage from{};
            int fromLen = sizeof from;
            const int n = recvfrom(socket_, reinterpret_cast<char*>(buf), static_cast<int>(cap), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n >= 0) {
                r.len = static_cast<size_t>(n);
                r.from =
                    Endpoint::fromSockaddr(reinterpret_cast<sockaddr*>(&from), fromLen).unmapped();
                return Take::Got;
            }
            const int code = WSAGetLastError();
            if (code == WSAEMSGSIZE || staleSendError(code)) continue;
            if (code == WSAEWOULDBLOCK) return Take::Empty;
            r.error = socketError(texts::kReceiveOperation, code);
            return Take::Failed;
        }
    }

    Endpoint toSocketFamily(const Endpoint& to) const {
        return family_ == AF_INET6 ? to.mapped() : to;
    }

    SOCKET socket_;
    WSAEVENT readable_;
    HANDLE closedEvent_;
    int family_;
    std::atomic<bool> closed_{false};
};

// A socket of the local endpoint's family, bound, non-blocking and signalling `readable`.
Result<std::unique_ptr<DatagramSocket>> open(const Endpoint& local) {
    const int family = local.addr.ss_family;
    SOCKET s = WSASocketW(family, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return socketError("socket");
    if (family == AF_INET6) {
        const DWORD off = 0;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
    }
    if (bind(s, local.sa(), static_cast<int>(local.size())) != 0) {
        Error err = socketError("bind " + local.toString());
        closesocket(s);
        return err;
    }
    const int size = kSocketBufferBytes;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
    // Without this an ICMP "port unreachable" for an earlier send ends a later receive.
    BOOL reportResets = FALSE;
    DWORD ignored = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &reportResets, sizeof reportResets, nullptr, 0, &ignored,
             nullptr, nullptr);

    WSAEVENT readable = WSACreateEvent();
    if (readable == WSA_INVALID_EVENT) {
        Error err = socketError("WSACreateEvent");
        closesocket(s);
        return err;
    }
    // Also makes the socket non-blocking.
    if (WSAEventSelect(s, readable, FD_READ) != 0) {
        Error err = socketError("WSAEventSelect");
        WSACloseEvent(readable);
        closesocket(s);
        return err;
    }
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!closed) {
        Error err = WindowsError("CreateEvent", GetLastError());
        WSACloseEvent(readable);
        closesocket(s);
        return err;
    }
    return std::unique_ptr<DatagramSocket>(new WinsockUdpSocket(s, readable, closed, family));
}

}  // namespace

Result<std::unique_ptr<DatagramSocket>> BindUdpSocket(const std::string& listenAddr) {
    if (Error err = StartSockets()) return err;  // before the name lookup
    auto where = ResolveListenAddress(listenAddr);
    if (!where.ok()) return where.error;
    auto sock = open(where.value.local);
    if (!sock.ok() && where.value.ipv4Fallback) return open(*where.value.ipv4Fallback);
    return sock;
}

}  // namespace pelix
