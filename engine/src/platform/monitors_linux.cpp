#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>

#include "platform/callback_list.h"
#include "platform/monitors.h"
#include "platform/netlink_linux.h"
#include "platform/route_table_linux.h"
#include "platform/sys_error_linux.h"

namespace pelix {

namespace {

// Watches the kernel's notices on its own thread and calls back after each batch of them.
class LinuxNetworkMonitor final : public NetworkMonitor {
  public:
    ~LinuxNetworkMonitor() override { Close(); }

    Error Start() override {
        std::lock_guard lock(mu_);
        if (thread_.joinable()) return {};
        if (int e = netlink::OpenSubscription(socket_)) return SysError("open netlink socket", e);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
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
            if (fds[1].revents != 0) return;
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

// Recomputes the default interface from the main routing table whenever the network changes.
class LinuxDefaultInterfaceMonitor final : public DefaultInterfaceMonitor {
  public:
    LinuxDefaultInterfaceMonitor(InterfaceFinder& finder, NetworkMonitor& network)
        : finder_(finder), network_(network) {}
    ~LinuxDefaultInterfaceMonitor() override { Close(); }

    Error Start() override {
        {
            std::lock_guard lock(mu_);
            if (handle_ != 0) return {};
            handle_ = network_.RegisterCallback([this] { update(); });
        }
        if (auto e = update()) {
            Close();
            return e;
        }
        return {};
    }

    Error Close() override {
        int handle;
        {
            std::lock_guard lock(mu_);
            handle = std::exchange(handle_, 0);
        }
        if (handle != 0) network_.UnregisterCallback(handle);
        return {};
    }

    void RegisterMyInterface(const std::string& name) override {
        std::lock_guard lock(mu_);
        myInterface_ = name;
    }
    std::string MyInterface() const override {
        std::lock_guard lock(mu_);
        return myInterface_;
    }
    int RegisterCallback(Callback cb) override { return callbacks_.Add(std::move(cb)); }
    void UnregisterCallback(int handle) override { callbacks_.Remove(handle); }
    std::optional<NetworkInterface> DefaultInterface() const override {
        std::lock_guard lock(mu_);
        return current_;
    }

  private:
    Error update() {
        std::lock_guard updating(updateMu_);
        netlink::Client nl;
        if (int e = nl.Open()) return SysError("open netlink socket", e);
        std::vector<RouteEntry> candidates;
        for (int family : {AF_INET, AF_INET6}) {
            std::vector<RouteEntry> table;
            if (int e = nl.DumpRoutes(family, table)) return SysError("read routes", e);
            auto defaults = DefaultRoutes(table);
            candidates.insert(candidates.end(), defaults.begin(), defaults.end());
        }

        const std::string mine = MyInterface();
        std::optional<NetworkInterface> found;
        for (const auto& route : candidates) {
            auto iface = finder_.ByIndex(route.oif);
            if (!iface.ok()) return {};  // an index the system does not list changes nothing
            if (iface.value.Name == mine) continue;
            found = std::move(iface.value);
            break;
        }

        bool changed;
        {
            std::lock_guard lock(mu_);
            changed = found.has_value() != current_.has_value() ||
                      (found && (found->Name != current_->Name || found->Index != current_->Index));
            current_ = found;
        }
        if (changed) callbacks_.Call(found, 0);
        return {};
    }

    InterfaceFinder& finder_;
    NetworkMonitor& network_;
    std::mutex updateMu_;  // one recomputation (and its notification) at a time
    mutable std::mutex mu_;
    int handle_ = 0;  // on the network monitor; 0 while stopped
    std::string myInterface_;
    std::optional<NetworkInterface> current_;
    CallbackList<const std::optional<NetworkInterface>&, int> callbacks_;
};

}  // namespace

std::unique_ptr<NetworkMonitor> NewNetworkMonitor() {
    return std::make_unique<LinuxNetworkMonitor>();
}

std::unique_ptr<DefaultInterfaceMonitor> NewDefaultInterfaceMonitor(InterfaceFinder& finder,
                                                                    NetworkMonitor& network) {
    return std::make_unique<LinuxDefaultInterfaceMonitor>(finder, network);
}

}  // namespace pelix
