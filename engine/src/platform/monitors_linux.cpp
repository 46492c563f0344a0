/*
 * Wakes registered callbacks after kernel network notices, and supplies the default-route
 * interfaces that the route-based monitor works from. Start opens a notice socket and an eventfd,
 * then a thread polls both without taking the lock. Close therefore signals the eventfd, joins the
 * thread and only then closes the descriptors.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>

#include "platform/callback_list.h"
#include "platform/monitors.h"
#include "platform/netlink_linux.h"
#include "platform/route_default_interface_monitor.h"
#include "platform/route_table_linux.h"
#include "platform/sys_error_linux.h"

namespace pelix {

namespace {

// Watches the kernel's notices on its own thread and calls back after each batch of them.
class LinuxNetworkMonitor final : public NetworkMonitor {
  public:
    // A std::thread that is still joinable when destroyed ends the process, and the loop uses this
    // object's members, so it has to be joined first.
    ~LinuxNetworkMonitor() override { Close(); }

    Error Start() override {
        std::lock_guard lock(mu_);
        // A joinable thread is the mark of a started monitor, so a second Start changes nothing.
        if (thread_.joinable()) return {};
        if (int e = netlink::OpenSubscription(socket_)) return SysError("open netlink socket", e);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            // Saved first, because the close calls in closeFds may overwrite errno.
            const int e = errno;
            closeFds();
            return SysError("eventfd", e);
        }
        thread_ = std::thread([this] { watchLoop(); });
        return {};
    }

    Error Close() override {
        std::lock_guard lock(mu_);
        if (!thread_.joinable()) return {};
        if (thread_.get_id() == std::this_thread::get_id())
            return Error("network monitor cannot be closed from its own callback");
        // An eventfd takes writes of exactly eight bytes, hence the 64-bit value.
        const uint64_t one = 1;
        if (::write(wake_, &one, sizeof one) < 0) return SysError("wake network monitor", errno);
        thread_.join();
        closeFds();
        return {};
    }

    int RegisterCallback(Callback cb) override { return callbacks_.Add(std::move(cb)); }
    void UnregisterCallback(int handle) override { callbacks_.Remove(handle); }

  private:
    void watchLoop() {
        for (;;) {
            pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the socket, so a stop request wins over notices still waiting.
            if (fds[1].revents != 0) return;
            // Draining comes before the callbacks: a change that arrives while they run makes the
            // socket readable again and leads to another round.
            if (netlink::DrainNotices(socket_) != 0) return;
            callbacks_.Call();
        }
    }

    void closeFds() {
        if (socket_ >= 0) ::close(socket_);
        if (wake_ >= 0) ::close(wake_);
        socket_ = wake_ = -1;
    }

    std::mutex mu_;  // serialises Start and Close
    std::thread thread_;
    int socket_ = -1;
    int wake_ = -1;
    CallbackList<> callbacks_;
};

// The interfaces of the main table's default routes of both families, each family's best first.
Result<std::vector<int32_t>> defaultRouteInterfaces() {
    netlink::Client nl;
    if (int e = nl.Open()) return SysError("open netlink socket", e);
    std::vector<int32_t> out;
    for (int family : {AF_INET, AF_INET6}) {
        std::vector<RouteEntry> table;
        // A failure in either family discards the whole list, so callers do not mistake half of it
        // for the full one.
        if (int e = nl.DumpRoutes(family, table)) return SysError("read routes", e);
        for (const auto& route : DefaultRoutes(table)) out.push_back(route.oif);
    }
    return out;
}

}  // namespace

std::unique_ptr<NetworkMonitor> NewNetworkMonitor() {
    return std::make_unique<LinuxNetworkMonitor>();
}

std::unique_ptr<DefaultInterfaceMonitor> NewDefaultInterfaceMonitor(InterfaceFinder& finder,
                                                                    NetworkMonitor& network) {
    return std::make_unique<RouteDefaultInterfaceMonitor>(finder, network, defaultRouteInterfaces);
}

}  // namespace pelix
