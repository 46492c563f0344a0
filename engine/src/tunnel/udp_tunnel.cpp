/*
 * Runs the tunnel's lifetime: starting and joining its threads, lending a device to the sending
 * thread, and the heartbeat that notices silence. Start publishes the device and its send path
 * under one lock with a new generation number; Stop drops both and moves the number on, without
 * waiting for the sender. Close cancels, stops and closes the socket before it joins, and that
 * order matters because the join has no time limit. Handlers and the session are copied out under
 * their own locks.
 */
#include "tunnel/udp_tunnel.h"

#include "common/boot_clock.h"
#include "common/error_texts.h"

namespace pelix {

UDPTunnel::UDPTunnel(log::Logger logger, TunnelTiming timing, DatagramSocketBinder bindSocket)
    : logger(std::move(logger)),
      timing_(timing),
      bindSocket_(std::move(bindSocket)),
      dataTimeIntval(timing.dataTimeIntval),
      fragManager(std::make_unique<FragmentManager>()) {}

UDPTunnel::~UDPTunnel() {
    ctx.Cancel();
    isForwarding = false;
    if (conn) conn->Close();
    joinThreads();
}

void UDPTunnel::spawn(std::function<void()> body) {
    std::lock_guard lock(threadsMu_);
    threads_.emplace_back(std::move(body));
}

void UDPTunnel::joinThreads() {
    // The list is swapped out so that the joins run without threadsMu_ held. It also leaves the
    // member empty: the destructor after a Close has nothing left to join.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsMu_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
}

void UDPTunnel::Start(std::shared_ptr<TunDevice> device) {
    auto path = newSendPath(device, CurrentSession().get());
    uint64_t gen;
    {
        std::lock_guard lock(deviceMu_);
        tunDevice = std::move(device);
        sendPath_ = path;
        // Taken under the same lock as the device, so the number passed to the thread belongs to
        // this device. A later Start or Stop makes it differ.
        gen = ++deviceGen_;
    }
    isForwarding = true;
    spawn([this, path = std::move(path), gen] { tunToRemoteLoop(path, gen); });
}

void UDPTunnel::Stop() {
    isForwarding = false;
    std::lock_guard lock(deviceMu_);
    tunDevice.reset();
    sendPath_.reset();
    ++deviceGen_;
}

void UDPTunnel::Close() {
    ctx.Cancel();
    Stop();
    {
        std::lock_guard lock(connMu_);
        if (conn) conn->Close();
    }
    joinThreads();
    logger.Info("Tunnel resources fully released.");
}

void UDPTunnel::SetDisconnectHandler(DisconnectHandler handler) {
    std::lock_guard lock(handlerMu_);
    onDisconnect = std::move(handler);
}

void UDPTunnel::SetServerFoundHandler(ServerFoundHandler handler) {
    std::lock_guard lock(handlerMu_);
    onServerFound_ = std::move(handler);
}

void UDPTunnel::reportDisconnect(const Error& cause) {
    // Called from a copy, without handlerMu_, so the handler may itself call SetDisconnectHandler
    // without a deadlock.
    DisconnectHandler handler;
    {
        std::lock_guard lock(handlerMu_);
        handler = onDisconnect;
    }
    if (handler) handler(cause);
}

std::shared_ptr<NetworkSession> UDPTunnel::CurrentSession() const {
    std::lock_guard lock(sessionMu_);
    return currentSession;
}

int64_t UDPTunnel::bootSeconds() {
    return BootMillis() / 1000;
}

void UDPTunnel::updateActivity() {
    lastActiveTime.store(bootSeconds(), std::memory_order_relaxed);
}

void UDPTunnel::heartbeatLoop(NetworkSession* session) {
    std::optional<std::chrono::steady_clock::time_point> lastBeat;
    uint64_t reportedDrops = queueDelay_.Dropped();
    while (!ctx.WaitFor(timing_.heartbeatPeriod)) {
        const int64_t now = bootSeconds();
        // Whole seconds and a strict comparison: with an interval of 30 and the last activity at
        // 100, second 130 still passes and 131 is reported. The loop then ends, so one login
        // reports this timeout once.
        if (lastActiveTime.load(std::memory_order_relaxed) + dataTimeIntval < now) {
            reportDisconnect(Error(texts::kDataTimeout));
            return;
        }
        const auto steadyNow = std::chrono::steady_clock::now();
        if (!lastBeat || steadyNow - *lastBeat >= timing_.heartbeatPeriod) {
            lastBeat = steadyNow;
            const auto beat = SerializeHeartbeat(srvConf.SID, srvConf.Token);
            if (Error err = conn->SendTo(beat.data(), beat.size(), serverAddr)) {
                // A failed send does not end the loop. The next try comes a period later, and the
                // silence check above decides when the server counts as gone.
                logger.Error("Cannot send heartbeat packet to controller", "error", err);
            } else {
                logger.Debug("Tunnel PELIX_ECHOREQ heartbeat sent successfully");
            }
        }
        if (session) session->CalculateInstantSpeed();
        if (const uint64_t dropped = queueDelay_.Dropped(); dropped != reportedDrops) {
            // Dropped() is a running total, so the difference is logged: 5 reported before and 12
            // now gives a count of 7.
            logger.Debug("Dropped TCP packets that waited too long in the receive queue", "count",
                         dropped - reportedDrops, "total", dropped);
            reportedDrops = dropped;
        }
    }
}

}  // namespace pelix
