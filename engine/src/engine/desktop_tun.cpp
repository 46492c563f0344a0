// Opening the adapter on the desktop and the monitors that keep its routes right.

#include <cstring>

#include "common/error_texts.h"
#include "engine/engine.h"
#include "platform/leftovers_linux.h"
#include "platform/platform_default_interface_monitor.h"

namespace pelix {
namespace {

// About 50 ms of a 1 Gbit/s stream of full-sized packets, for a send thread that loses the CPU.
constexpr uint32_t kTunQueueLength = 4096;

}  // namespace

DesktopMonitors NewDesktopMonitors(InterfaceFinder& finder) {
    DesktopMonitors m;
    m.network = NewNetworkMonitor();
    m.defaultInterface = NewDefaultInterfaceMonitor(finder, *m.network);
    return m;
}

Error Engine::initMonitors() {
    // A reconnection logs in again: the previous pair has nothing left to watch.
    closeMonitors();
    if (deps_.platform) {
        // Fed by the host, not started here: no update reaches it until someone starts it.
        auto finder = deps_.newInterfaceFinder();
        interfaceMonitor =
            std::make_unique<PlatformDefaultInterfaceMonitor>(*deps_.platform, *finder);
        interfaceFinder = std::move(finder);
        return {};
    }
    if (!deps_.newDesktopMonitors) return {};
    auto finder = deps_.newInterfaceFinder();
    auto monitors = deps_.newDesktopMonitors(*finder);
    if (Error err = monitors.network->Start()) {
        monitors.network->Close();
        return Error::wrap(texts::kStartNetworkMonitor, err);
    }
    if (Error err = monitors.defaultInterface->Start()) {
        monitors.network->Close();
        return Error::wrap(texts::kStartInterfaceMonitor, err);
    }
    interfaceFinder = std::move(finder);
    networkMonitor = std::move(monitors.network);
    interfaceMonitor = std::move(monitors.defaultInterface);
    watchDefaultInterface();
    return {};
}

void Engine::closeMonitors() {
    if (interfaceMonitor) {
        interfaceMonitor->Close();
        interfaceMonitor.reset();
    }
    if (networkMonitor) {
        networkMonitor->Close();
        networkMonitor.reset();
    }
}

TunOptions Engine::tunOptions(const SrvConfig& conf, const Endpoint& endpoint) const {
    TunOptions o;
    o.name = config.InterfaceName;
    o.inet4Addresses = {IPPrefix::v4(conf.VIP.bytes(), 32)};
    o.mtu = conf.MTU;
    if (o.mtu > kMaxTunnelPacket) {
        // Larger packets would not fit the send path's buffers and would vanish unseen; the
        // system splits them to this size instead.
        logger.Warn("Server MTU above the largest packet the tunnel sends", "mtu", conf.MTU,
                    "adapter_mtu", kMaxTunnelPacket);
        o.mtu = kMaxTunnelPacket;
    }
    o.dnsServers = conf.DNSServers;
    o.dns = deps_.dns;
    o.machineState = &machineState_;
    o.strictRoute = false;
    // The tunnel carries IPv4 alone, whichever family reaches the server: IPv4 goes into it and
    // IPv6 is refused here rather than leaving beside it.
    o.routes = {IPPrefix::v4({0, 0, 0, 0}, 0)};
    o.refusedRoutes = {IPPrefix::v6({}, 0)};
    // A server written as IPv4-mapped IPv6 is reached over IPv4: keep that address outside.
    const Endpoint server = endpoint.unmapped();
    if (server.isV4()) {
        const auto* s4 = reinterpret_cast<const sockaddr_in*>(&server.addr);
        std::array<uint8_t, 4> a;
        std::memcpy(a.data(), &s4->sin_addr, 4);
        o.excludedRoutes = {IPPrefix::v4(a, 32)};
    } else {
        const auto* s6 = reinterpret_cast<const sockaddr_in6*>(&server.addr);
        std::array<uint8_t, 16> a;
        std::memcpy(a.data(), &s6->sin6_addr, 16);
        o.excludedRoutes = {IPPrefix::v6(a, 128)};
    }
    o.interfaceFinder = interfaceFinder.get();
    o.interfaceMonitor = interfaceMonitor.get();
    o.multiPendingPackets = true;
    o.offloads = true;
    o.queueLength = kTunQueueLength;
    o.onWarning = [logger = logger](const std::string& text) { logger.Warn(text); };
    return o;
}

void Engine::undoLeftovers() {
    // A host-fed platform owns the machine's settings itself.
    if (deps_.platform) return;
    const auto report = UndoLeftovers(machineState_, {deps_.dns, killSwitch_.get()});
    if (!report.ignored.empty()) logger.Warn("machine state ignored: ", report.ignored);
    if (!report.undone.empty()) logger.Info("cleaned up after an unclean exit: ", report.undone);
    if (!report.failed.empty())
        logger.Warn("could not clean up after an unclean exit (trying again at the next start): ",
                    report.failed);
}

Result<std::shared_ptr<TunDevice>> Engine::openDesktopTun(TunOptions options) {
    options.autoRoute = true;
    auto created = deps_.createTun(options);
    if (!created.ok()) return Error::wrap(texts::kCreateTun, created.error);
    std::shared_ptr<TunDevice> device = std::move(created.value);
    if (Error err = device->Start()) {
        device->Close();
        return Error::wrap(texts::kStartTun, err);
    }
    if (interfaceMonitor) interfaceMonitor->RegisterMyInterface(device->Name());
    return device;
}

}  // namespace pelix
