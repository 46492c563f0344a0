#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/error_texts.h"
#include "platform/dns_linux.h"
#include "platform/machine_state_linux.h"
#include "platform/monitors.h"
#include "platform/netlink_linux.h"
#include "platform/sys_error_linux.h"
#include "platform/tun_device.h"
#include "platform/tun_routes_linux.h"
#include "platform/tun_vnet_linux.h"
#include "platform/unique_fd_linux.h"

namespace pelix {

namespace {

const char kClosedText[] = "tun device closed";
// Packets one WriteBatch merges at a time; a receive batch of the session fits.
constexpr size_t kWriteBatch = 1024;
// Reads of up to 64 KiB kept ahead of the reader (with offloads): about what a bulk TCP upload
// keeps queued in the device here, so a ping read behind it can pass it.
constexpr size_t kReadAhead = 48;

// Lifetime: Close (any thread) wakes Read and Write and removes the adapter, but the descriptor is
// closed only by the destructor, so it cannot be reused under a thread still inside Read or
// Write. The owner destroys the device once no thread is inside them.
//
// With offloads, every packet crosses the descriptor behind a virtio_net_hdr: reads go through
// the read-ahead (which cuts TCP super-packets and lets pings pass them), writes through the
// writer (which merges segments).
class LinuxTunDevice final : public TunDevice {
  public:
    LinuxTunDevice(TunOptions options, UniqueFd fd, UniqueFd wake, int index, bool vnet)
        : options_(std::move(options)),
          fd_(std::move(fd)),
          wake_(std::move(wake)),
          kick_(vnet ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1),
          index_(index),
          dns_(options_.name, options_.dns, options_.machineState) {
        if (vnet) {
            readAhead_ = std::make_unique<VnetReadAhead>(kReadAhead);
            writer_ = std::make_unique<VnetWriter>(kWriteBatch);
        }
    }
    ~LinuxTunDevice() override { Close(); }

    const std::string& Name() const override { return options_.name; }

    Error Start() override {
        std::lock_guard lock(mu_);
        if (closed_.load()) return Error(kClosedText);
        if (started_) return {};
        netlink::Client nl;
        if (int e = nl.Open()) return SysError("open netlink socket", e);
        if (options_.machineState) {
            if (auto e = options_.machineState->Put(kAdapterStateKey, options_.name)) return e;
            recorded_ = true;
        }
        if (auto e = configureLink(nl)) {
            unconfigureLink(nl);
            return e;
        }
        if (options_.autoRoute) {
            if (auto e = installRoutes()) {
                unconfigureLink(nl);
                return e;
            }
        }
        if (auto e = dns_.Apply(options_.dnsServers)) warn(e.text());
        started_ = true;
        return {};
    }

    Result<size_t> Read(uint8_t* buf, size_t cap) override { return ReadOneOfBatch(buf, cap); }

    Error Write(const uint8_t* packet, size_t len) override {
        VnetHeader plain;
        const iovec iov[2] = {{&plain, sizeof plain}, {const_cast<uint8_t*>(packet), len}};
        return writer_ ? writeVector(iov, 2) : writeVector(iov + 1, 1);
    }

    Result<size_t> ReadBatch(std::span<uint8_t* const> bufs, size_t cap,
                             std::span<size_t> sizes) override {
        // The last batch ended on an empty queue: wait first rather than read in vain.
        for (bool wait = drained_;; wait = true) {
            if (wait) {
                if (auto e = WaitReadable()) return e;
            }
            auto r = TryReadBatch(bufs, cap, sizes);
            if (!r.ok() || r.value > 0) return r;
        }
    }

    bool CanReadWithoutWaiting() const override { return true; }

    Error WaitReadable() override {
        // The kick: a reader (of another thread) left cut segments behind in a full batch.
        pollfd fds[3] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}, {kick_.get(), POLLIN, 0}};
        if (::poll(fds, kick_.get() >= 0 ? 3 : 2, -1) < 0 && errno != EINTR)
            return SysError("poll " + options_.name, errno);
        if (fds[1].revents != 0) return Error(kClosedText);
        if (fds[2].revents != 0) {
            uint64_t count;
            [[maybe_unused]] const auto n = ::read(kick_.get(), &count, sizeof count);
        }
        return {};
    }

    Result<size_t> TryReadBatch(std::span<uint8_t* const> bufs, size_t cap,
                                std::span<size_t> sizes) override {
        if (closed_.load(std::memory_order_relaxed)) return Error(kClosedText);
        if (readAhead_) return takeReadAhead(bufs, cap, sizes);
        size_t n = 0;
        drained_ = false;
        while (n < bufs.size()) {
            if (closed_.load(std::memory_order_relaxed)) return Error(kClosedText);
            const ssize_t got = ::read(fd_.get(), bufs[n], cap);
            if (got >= 0) {
                sizes[n++] = static_cast<size_t>(got);
                continue;
            }
            if (errno == EINTR) continue;
            drained_ = errno == EAGAIN;
            if (n > 0 || drained_) return n;  // nothing more queued: hand over what there is
            return SysError("read " + options_.name, errno);
        }
        return n;
    }

    Error WriteBatch(std::span<const PacketSpan> packets) override {
        if (!writer_) return TunDevice::WriteBatch(packets);
        return writer_->Write(packets,
                              [this](const iovec* iov, size_t n) { return writeVector(iov, n); });
    }

    Error Close() override {
        if (closed_.exchange(true)) return {};
        const uint64_t one = 1;
        // The counter stays readable, so every waiter wakes, now and later.
        [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);

        std::lock_guard lock(mu_);
        if (auto e = dns_.Revert()) warn(e.text());
        Error failed;
        if (routes_) failed = routes_->Remove();
        routes_.reset();
        // Deleting the link takes its addresses and the routes through it along.
        netlink::Client nl;
        int e = nl.Open();
        if (e == 0) e = nl.DeleteLink(index_);
        if (e != 0 && !netlink::AlreadyGone(e) && !failed)
            failed = SysError("delete adapter " + options_.name, e);
        if (recorded_ && !failed) failed = options_.machineState->Drop(kAdapterStateKey);
        return failed;
    }

  private:
    Result<size_t> takeReadAhead(std::span<uint8_t* const> bufs, size_t cap,
                                 std::span<size_t> sizes) {
        const auto t = readAhead_->Take(bufs, cap, sizes, [this](uint8_t* buf, size_t n) {
            return ::read(fd_.get(), buf, n);
        });
        drained_ = t.drained;
        if (t.count == bufs.size() && readAhead_->Pending() && kick_.get() >= 0) {
            // A thread waiting in WaitReadable would not see them: wake it.
            const uint64_t one = 1;
            [[maybe_unused]] const auto w = ::write(kick_.get(), &one, sizeof one);
        }
        if (t.count == 0 && t.error != 0) return SysError("read " + options_.name, t.error);
        return t.count;
    }

    Error configureLink(netlink::Client& nl) {
        for (const auto& a : options_.inet4Addresses)
            if (int e = nl.AddAddress(index_, a))
                return SysError("add address " + a.toString() + " to " + options_.name, e);
        if (int e = nl.SetLink(index_, options_.mtu, true))
            return SysError("set MTU " + std::to_string(options_.mtu) + " on " + options_.name, e);
        return {};
    }

    void unconfigureLink(netlink::Client& nl) {
        nl.SetLink(index_, 0, false);
        for (const auto& a : options_.inet4Addresses) nl.DeleteAddress(index_, a);
    }

    Error installRoutes() {
        auto routes = TunRoutes::Add(options_, index_);
        if (!routes.ok()) return routes.error;
        routes_ = std::move(routes.value);
        return {};
    }

    Error writeVector(const iovec* iov, size_t n) {
        for (;;) {
            if (closed_.load(std::memory_order_relaxed)) return Error(kClosedText);
            if (::writev(fd_.get(), iov, static_cast<int>(n)) >= 0) return {};
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return SysError("write " + options_.name, errno);
            if (auto e = waitFor(POLLOUT)) return e;
        }
    }

    // Waits until the device is ready for `events` or closed.
    Error waitFor(short events) {
        pollfd fds[2] = {{fd_.get(), events, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return SysError("poll " + options_.name, errno);
        if (fds[1].revents != 0) return Error(kClosedText);
        return {};
    }

    void warn(const std::string& text) {
        if (options_.onWarning) options_.onWarning(text);
    }

    const TunOptions options_;
    const UniqueFd fd_;
    const UniqueFd wake_;
    const UniqueFd kick_;  // with offloads: packets wait in the read-ahead
    const int index_;
    std::atomic<bool> closed_{false};
    std::mutex mu_;  // serialises Start and Close
    bool started_ = false;
    bool recorded_ = false;  // in the machine state, until all of it is removed
    std::shared_ptr<TunRoutes> routes_;
    LinkDns dns_;
    std::unique_ptr<VnetReadAhead> readAhead_;  // with offloads only, like the writer
    bool drained_ = false;  // the last read found the queue empty (reader's)
    std::unique_ptr<VnetWriter> writer_;
};

void setQueueLength(const std::string& name, uint32_t packets) {
    UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    ifr.ifr_qlen = static_cast<int>(packets);
    // Only a tuning: the device works with the system's default.
    if (s.get() >= 0) ::ioctl(s.get(), SIOCSIFTXQLEN, &ifr);
}

Error checkName(const std::string& name) {
    // The kernel would pick a name itself for '%'; the others it refuses.
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == ".." ||
        name.find_first_of("%/: \t\n") != name.npos)
        return Error(std::string(texts::kBadTunName) + ": invalid adapter name \"" + name + "\"");
    return {};
}

Error removeStale(netlink::Client& nl, const std::string& name) {
    netlink::LinkInfo link;
    if (int e = nl.FindLink(name, link); e == 0) {
        if (link.kind != "tun")
            return Error("adapter name " + name + " is taken by another kind of link");
        if (int d = nl.DeleteLink(link.index); d && !netlink::AlreadyGone(d))
            return SysError("remove stale adapter " + name, d);
    } else if (e != ENODEV) {
        return SysError("look up adapter " + name, e);
    }
    for (int family : {AF_INET, AF_INET6}) {
        std::vector<RouteEntry> table;
        if (int e = nl.DumpRoutes(family, table)) return SysError("read routes", e);
        for (const auto& r : table) {
            if (r.protocol != kOwnRouteProtocol) continue;
            if (int e = nl.DeleteRoute(r); e && !netlink::AlreadyGone(e))
                return SysError("remove stale route " + r.dst.toString(), e);
        }
    }
    return {};
}

}  // namespace

Error RemoveStaleAdapter(const std::string& name) {
    if (auto e = checkName(name)) return e;
    netlink::Client nl;
    if (int e = nl.Open()) return SysError("open netlink socket", e);
    return removeStale(nl, name);
}

Result<std::unique_ptr<TunDevice>> CreateTunDevice(const TunOptions& options) {
    const std::string& name = options.name;
    if (auto e = checkName(name)) return e;
    netlink::Client nl;
    if (int e = nl.Open()) return SysError("open netlink socket", e);
    if (auto e = removeStale(nl, name)) return e;

    UniqueFd fd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return SysError("open /dev/net/tun", errno);
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI | (options.offloads ? IFF_VNET_HDR : 0);
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    if (::ioctl(fd.get(), TUNSETIFF, &ifr) < 0) return SysError("create adapter " + name, errno);
    // Without these the kernel sends no super-packets, and the headers stay empty.
    if (options.offloads) {
        ::ioctl(fd.get(), TUNSETOFFLOAD, TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6 | TUN_F_TSO_ECN);
    }
    if (options.queueLength > 0) setQueueLength(name, options.queueLength);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) return SysError("eventfd", errno);
    netlink::LinkInfo link;
    if (int e = nl.FindLink(name, link)) return SysError("look up adapter " + name, e);

    return std::unique_ptr<TunDevice>(std::make_unique<LinuxTunDevice>(
        options, std::move(fd), std::move(wake), link.index, options.offloads));
}

}  // namespace pelix
