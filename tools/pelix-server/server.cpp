/*
 * Ties the socket, the optional device, the logins and the sessions together and runs them on up
 * to two threads. The receive thread takes datagrams in batches and gives them to the handler,
 * then flushes client data to the device; the second thread, present only with a device, runs the
 * forwarder. Closing sessions and toggling silence act from the caller's thread, on state the
 * receive loop also uses. Stopping closes the socket first and the device after the receive thread
 * has ended.
 */
#include "server.h"

#include "log_line.h"
#include "messages.h"

namespace pelix::server {
namespace {

// A UDP length field has 16 bits, so no datagram can exceed this size.
constexpr size_t kMaxDatagram = 65536;
// About 50 ms of a 1 Gbit/s stream of full-sized packets, for a device reader that loses the CPU.
constexpr uint32_t kTunQueueLength = 4096;

// SID, Token and VIP stay unset here; LoginService fills them in for each login.
SrvConfig offerOf(const ServerOptions& o) {
    SrvConfig offer;
    offer.MTU = o.mtu;
    offer.DNSServers = o.dnsServers;
    offer.Gateway = o.gateway;
    offer.Encrypt = o.encrypt;
    return offer;
}

Result<std::unique_ptr<TunDevice>> openTun(const ServerOptions& o, const AddressPool& pool) {
    TunOptions tun;
    tun.name = o.tunName;
    tun.inet4Addresses = {IPPrefix::v4(pool.serverAddress().bytes(), pool.prefixLength())};
    tun.mtu = o.mtu;
    tun.autoRoute = false;  // the pool's network route comes with the address
    tun.offloads = true;
    tun.queueLength = kTunQueueLength;
    auto created = CreateTunDevice(tun);
    if (!created.ok()) return Error::wrap("create tun", created.error);
    if (Error e = created.value->Start()) {
        created.value->Close();
        return Error::wrap("start tun", e);
    }
    return std::move(created.value);
}

}  // namespace

Result<std::unique_ptr<Server>> Server::create(const ServerOptions& options, UserTable users) {
    // The socket is bound first, so a bad or busy listen address fails before any device is
    // created.
    auto socket = BindUdpSocket(options.listen);
    if (!socket.ok()) return socket.error;
    std::unique_ptr<TunDevice> tun;
    if (!options.tunName.empty()) {
        // This pool is a temporary that only yields the device's address and prefix. The
        // constructor builds the lasting one from the same two options, so both agree on the
        // server's address.
        auto opened = openTun(options, AddressPool(options.pool, options.address));
        if (!opened.ok()) return opened.error;
        tun = std::move(opened.value);
    }
    return std::unique_ptr<Server>(
        new Server(options, std::move(users), std::move(socket.value), std::move(tun)));
}

// Members are initialized in the order the class declares them, not in the order of this list.
// handler_ dereferences socket_ and reads the capacity of batch_, so both must be declared before
// it.
Server::Server(const ServerOptions& options, UserTable users, std::unique_ptr<DatagramSocket> socket,
               std::unique_ptr<TunDevice> tun)
    : users_(std::move(users)),
      pool_(options.pool, options.address),
      socket_(std::move(socket)),
      tun_(std::move(tun)),
      login_(users_, pool_, sessions_, offerOf(options)),
      batch_(kMaxDatagram),
      handler_(*socket_, login_, sessions_, tun_.get(), batch_.capacity()),
      silent_(options.silent) {
    if (tun_) {
        forwarder_.emplace(*tun_, *socket_, sessions_,
                           FragmentPolicy{options.fragmentOver, options.fragmentReverse}, silent_,
                           options.mtu);
    }
}

Server::~Server() {
    stop();
}

void Server::start() {
    receiver_ = std::thread([this] { receiveLoop(); });
    if (forwarder_) tunReader_ = std::thread([this] { forwarder_->run(stopping_); });
}

// Runs again from the destructor after an explicit stop; the joinable tests then skip threads that
// were already joined.
void Server::stop() {
    stopping_ = true;
    // A closed socket is what ends receiveLoop, so this must come before the join or the join
    // would wait forever.
    socket_->Close();
    if (receiver_.joinable()) receiver_.join();
    // The receive thread has ended, so nothing writes to the device any more.
    if (tun_) tun_->Close();
    if (tunReader_.joinable()) tunReader_.join();
}

void Server::receiveLoop() {
    for (;;) {
        const auto r = socket_->RecvBatch(batch_);
        if (r.closed) break;
        // In silent mode the whole batch is thrown away unhandled, logins and heartbeats included.
        if (r.error || silent_) continue;
        const auto now = QueueDelayControl::Clock::now();
        for (size_t i = 0; i < batch_.size(); ++i) {
            handler_.handle(batch_.data(i), batch_.len(i), batch_.from(i), batch_.queued(i), now);
        }
        // What the system answered within the write (a ping's reply, TCP's ACKs) goes out now,
        // not once the device's thread wakes. After packets that draw none (UDP) the read
        // would find nothing.
        if (handler_.flush() && forwarder_) forwarder_->sendQueued();
    }
}

void Server::closeAllSessions() {
    // takeAll hands over the sessions and empties the table before the first close message goes
    // out.
    for (const auto& session : sessions_.takeAll()) {
        const Peer& peer = session.peer;
        const auto close = BuildClose(peer.conf);
        // SendTo returns an error that tests true on failure, hence the negation. A failed send is
        // only logged; the session is gone either way.
        const bool sent = !socket_->SendTo(close.data(), close.size(), peer.endpoint);
        LogLine("close " + PrintableText(session.user) + " at " + peer.endpoint.toString() +
                ": vip " + peer.conf.VIP.toString() + ", sid " + HexText(peer.conf.SID) +
                ", token " + HexText(peer.conf.Token) + (sent ? "" : " (send failed)"));
    }
}

bool Server::toggleSilent() {
    // Load and store are two separate steps, so toggles must come from one thread at a time, as
    // they do from main's signal loop.
    const bool now = !silent_.load();
    silent_ = now;
    LogLine(now ? "silent: ignoring every datagram" : "answering again");
    return now;
}

}  // namespace pelix::server
