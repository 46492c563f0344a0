#pragma once

// One client-side tunnel session: a UDP socket, the login exchange, and the
// threads that carry traffic. Its log lines keep their wording: people reading the engine's
// console know them. Threads of one login:
//   remoteToTunLoop  server -> device (and heartbeat replies, close, fragments)
//   heartbeatLoop    keeps the session alive, notices a dead server
//   tunToRemoteLoop  device -> server, between Start and Stop
// Close and the next Login wait for all of them, so neither may run on one.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/cancel_token.h"
#include "common/endpoint.h"
#include "common/error.h"
#include "common/srv_config.h"
#include "log/line_throttle.h"
#include "log/logger.h"
#include "platform/tun_device.h"
#include "tunnel/buffer_pool.h"
#include "tunnel/fragment.h"
#include "tunnel/network_session.h"
#include "tunnel/protocol.h"
#include "tunnel/queue_delay.h"
#include "tunnel/datagram_socket.h"

namespace pelix {

// The largest IP packet the send path carries: a pool buffer behind the tunnel header.
inline constexpr size_t kMaxTunnelPacket = kPacketBufferSize - kHeaderSize;

struct TunnelTiming {
    std::chrono::milliseconds authWait{10'000};
    std::chrono::milliseconds heartbeatPeriod{2'000};
    int64_t dataTimeIntval = 30;  // seconds without a sign of life before "data timeout"
};

class UDPTunnel {
  public:
    using DisconnectHandler = std::function<void(const Error&)>;
    // Called by Login once the server's address is known, before anything is sent to it; an
    // error ends the login with that error.
    using ServerFoundHandler = std::function<Error(const Endpoint&)>;

    explicit UDPTunnel(log::Logger logger, TunnelTiming timing = {},
                       DatagramSocketBinder bindSocket = BindUdpSocket);
    ~UDPTunnel();
    UDPTunnel(const UDPTunnel&) = delete;
    UDPTunnel& operator=(const UDPTunnel&) = delete;

    Result<SrvConfig> Login(const CancelToken& callerCtx, const std::string& listenAddr,
                            const std::string& serverAddr, const std::string& user,
                            const std::string& password, uint32_t mtu);
    void Start(std::shared_ptr<TunDevice> device);
    void Stop();
    void Close();

    Endpoint ServerEndpoint() const { return serverAddr; }
    void SetDisconnectHandler(DisconnectHandler handler);
    void SetServerFoundHandler(ServerFoundHandler handler);
    // Counters of the current login; null before the first successful one.
    std::shared_ptr<NetworkSession> CurrentSession() const;

  private:
    Error initSocket(const std::string& listenAddr);
    Error resolveServerEndpoint(const CancelToken& callerCtx, const std::string& serverAddr);
    Error sendAuthRequest(const std::string& user, const std::string& password, uint32_t mtu);
    void initCryptoAndSession();
    void spawn(std::function<void()> body);
    void joinThreads();

    struct SendPath;
    std::shared_ptr<SendPath> newSendPath(std::shared_ptr<TunDevice> device,
                                          NetworkSession* session);
    void tunToRemoteLoop(std::shared_ptr<SendPath> path, uint64_t gen);
    // Sends what the device has queued now, unless the sending thread is at it already.
    void sendQueued(SendPath& path);
    // Packets of sizes[i] bytes at bufs[i] + 8 (0: none) become datagrams, sent and counted.
    void buildAndSendUDP(std::span<const std::unique_ptr<PacketBuffer>> bufs,
                         std::span<const size_t> sizes, NetworkSession* session);
    void remoteToTunLoop(NetworkSession* session);
    struct ReceiveState;
    // `queued`: how long it waited in the socket's queue (negative: unknown).
    void handleIncomingPacket(uint8_t* data, size_t len, const Endpoint& from,
                              std::chrono::nanoseconds queued, ReceiveState& rs);
    // Queues the packet for the device; flushToTun writes the queue, once per received batch.
    void writeToTun(ReceiveState& rs, uint8_t* packet, size_t len);
    void flushToTun(ReceiveState& rs);
    void heartbeatLoop(NetworkSession* session);
    static int64_t bootSeconds();
    void updateActivity();
    void reportDisconnect(const Error& cause);

    // Members without a trailing underscore carry the names of the session's design documents
    // (dataTimeIntval with its spelling too), so both read side by side; the others are this
    // implementation's own.
    log::Logger logger;
    TunnelTiming timing_;
    DatagramSocketBinder bindSocket_;
    std::mutex connMu_;  // Close may come from the engine while a Login swaps the socket
    std::unique_ptr<DatagramSocket> conn;
    BufferPool bufPool;
    CancelToken ctx;
    std::mutex threadsMu_;
    std::vector<std::thread> threads_;  // the session's running threads
    Digest xorKey{};
    mutable std::mutex sessionMu_;
    std::shared_ptr<NetworkSession> currentSession;
    Endpoint serverAddr;
    SrvConfig srvConf;
    // The device while forwarding. Each thread that uses it holds its own
    // reference and refreshes it when the generation moves on.
    std::mutex deviceMu_;
    std::shared_ptr<TunDevice> tunDevice;
    std::shared_ptr<SendPath> sendPath_;  // its device -> server path
    std::atomic<uint64_t> deviceGen_{0};
    std::atomic<bool> isForwarding{false};
    // Whole seconds on the boot clock: a step of the wall clock is no silence, a suspend is.
    std::atomic<int64_t> lastActiveTime{0};
    int64_t dataTimeIntval;
    std::unique_ptr<FragmentManager> fragManager;
    // Bulk TCP data from the server that waited too long in the socket's queue is dropped, so
    // that queue stays short for everything else; the receive thread's.
    QueueDelayControl queueDelay_;
    // Lines the data threads may repeat for every packet.
    log::LineThrottle sendErrorLines_;
    log::LineThrottle dropLines_;
    std::mutex handlerMu_;
    DisconnectHandler onDisconnect;
    ServerFoundHandler onServerFound_;
};

}  // namespace pelix
