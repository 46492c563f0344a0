// The login exchange: bind, resolve the server, send OPEN, wait for the answer.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/error_texts.h"
#include "common/host_port.h"
#include "common/socket_address.h"
#include "tunnel/udp_tunnel.h"

namespace pelix {
namespace {

// How often a wait of the login looks at the caller's cancellation.
constexpr auto kCancelCheck = std::chrono::milliseconds(50);

// getaddrinfo cannot be interrupted, so it runs on a thread of its own that the
// caller stops waiting for once cancelled; the shared state outlives either side.
Result<std::vector<Endpoint>> lookupHost(const CancelToken& cancel, const std::string& host) {
    struct Lookup {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        Result<std::vector<Endpoint>> result;
    };
    if (Error err = StartSockets()) return err;
    auto state = std::make_shared<Lookup>();
    std::thread([state, host] {
        addrinfo hints{};
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* res = nullptr;
        const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
        Result<std::vector<Endpoint>> r;
        if (rc != 0) {
            r = Error(texts::LookupFailed(host, gai_strerror(rc)));
        } else {
            for (addrinfo* a = res; a; a = a->ai_next) {
                r.value.push_back(Endpoint::fromSockaddr(a->ai_addr, a->ai_addrlen));
            }
            freeaddrinfo(res);
            // An answer without addresses becomes an error, because resolveServerEndpoint takes
            // the front of the list without checking it.
            if (r.value.empty()) r = Error(texts::kLookup + host + ": " + texts::kNoSuchHost);
        }
        // The lookup above ran without the lock; only the hand-over holds it. Result and flag
        // change together under the mutex the waiter reads them with.
        std::lock_guard lock(state->mu);
        state->result = std::move(r);
        state->done = true;
        state->cv.notify_all();
    }).detach();

    std::unique_lock lock(state->mu);
    // The flag is tested before each wait, so a lookup that finished early or a spurious wake-up
    // does no harm. A cancelled caller leaves after about one kCancelCheck, and the detached
    // thread later fills a state nobody reads.
    while (!state->done) {
        if (cancel.Cancelled()) return Error(texts::kContextCanceled);
        state->cv.wait_for(lock, kCancelCheck);
    }
    return std::move(state->result);
}

// Also accepts an IPv4 address carried in IPv6 form (::ffff:a.b.c.d), which a resolver can return
// in place of a plain one.
bool isV4OrMapped(const Endpoint& e) {
    if (e.isV4()) return true;
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(&e.addr);
    return e.isV6() && IN6_IS_ADDR_V4MAPPED(&s6->sin6_addr);
}

// The lookup passes no service name, so its results carry no useful port and the configured one is
// filled in here, in network byte order. An endpoint of another family stays unchanged.
void setPort(Endpoint& e, uint16_t port) {
    if (e.isV4()) reinterpret_cast<sockaddr_in*>(&e.addr)->sin_port = htons(port);
    if (e.isV6()) reinterpret_cast<sockaddr_in6*>(&e.addr)->sin6_port = htons(port);
}

}  // namespace

// Runs the whole exchange on the calling thread and returns the server's configuration. The
// receive and heartbeat threads start only after a valid OpenAck, so until then this function is
// the socket's only reader.
Result<SrvConfig> UDPTunnel::Login(const CancelToken& callerCtx, const std::string& listenAddr,
                                   const std::string& serverAddrText, const std::string& user,
                                   const std::string& password, uint32_t mtu) {
    // Tear down what the previous login left.
    ctx.Cancel();
    Stop();
    {
        std::lock_guard lock(connMu_);
        if (conn) conn->Close();
    }
    // The old threads use conn through a plain pointer. The socket is therefore closed first, to
    // let them finish, and the object is destroyed only after the join.
    joinThreads();
    {
        std::lock_guard lock(connMu_);
        conn.reset();
    }
    // The old token stays cancelled; without a fresh one the new heartbeat loop would end at its
    // first wait.
    ctx = CancelToken();

    if (Error err = initSocket(listenAddr)) return err;
    if (Error err = resolveServerEndpoint(callerCtx, serverAddrText)) {
        Close();
        return err;
    }
    ServerFoundHandler serverFound;
    {
        std::lock_guard lock(handlerMu_);
        serverFound = onServerFound_;
    }
    if (serverFound) {
        if (Error err = serverFound(serverAddr)) {
            Close();
            return err;
        }
    }
    if (Error err = sendAuthRequest(user, password, mtu)) {
        Close();
        return Error(texts::kSendAuthFailed + err.text());
    }

    auto buf = bufPool.Get();
    // One deadline covers the whole wait, so unrelated datagrams that are skipped below do not
    // prolong it.
    const auto deadline = std::chrono::steady_clock::now() + timing_.authWait;
    for (;;) {
        if (callerCtx.Cancelled()) {
            bufPool.Put(std::move(buf));
            return Error(texts::kContextCanceled);
        }
        // Wait in short slices so a cancelled caller (a logout) is not kept waiting.
        const auto slice = std::min(deadline, std::chrono::steady_clock::now() + kCancelCheck);
        const auto r = conn->RecvFrom(buf->data(), buf->size(), slice);
        // An error once the slice has run out just means nothing came, and the wait goes on. In
        // the last slice the test fails: with the deadline at 10000 ms and the time at 9970, slice
        // is 10000 rather than 10020, so the error is returned as the login timeout. An error
        // before the slice ends, or a closed socket, is returned at once.
        if (r.error && !r.closed && slice < deadline &&
            std::chrono::steady_clock::now() >= slice) {
            continue;
        }
        if (r.error) {
            bufPool.Put(std::move(buf));
            return Error::wrap(texts::kAuthTimeout, r.error);
        }
        // Datagrams from other senders cannot end the login, and the length is checked before the
        // type byte is read.
        if (!r.from.sameAs(serverAddr) || r.len < kHeaderSize) continue;
        const std::span<const uint8_t> datagram(buf->data(), r.len);
        const auto type = static_cast<MsgType>(datagram[kTypeOffset]);
        if (type == MsgType::ErrorAnswer) {
            bufPool.Put(std::move(buf));
            return Error(ParseErrorAnswer(datagram));
        }
        if (type != MsgType::OpenAck) continue;

        SrvConfig conf;
        Error err = DeserializeAuthResp(datagram, conf);
        bufPool.Put(std::move(buf));
        if (err) return err;
        // The configuration and the session must be in place before the threads are spawned:
        // heartbeatLoop reads srvConf without a lock.
        srvConf = conf;
        initCryptoAndSession();
        // The threads get a plain pointer. currentSession owns the object and is replaced only by
        // a later Login, after these threads have been joined.
        NetworkSession* session = CurrentSession().get();
        spawn([this, session] { remoteToTunLoop(session); });
        spawn([this, session] { heartbeatLoop(session); });
        return conf;
    }
}

Error UDPTunnel::initSocket(const std::string& listenAddr) {
    auto hp = SplitHostPort(listenAddr);
    if (!hp.ok()) return Error::wrap(texts::kResolveLocalAddrFailed, hp.error);
    // Checked before binding, so a malformed port is reported as a bad local address and not as a
    // failed bind.
    if (auto port = ParsePort(hp.value.port); !port.ok()) {
        return Error::wrap(texts::kResolveLocalAddrFailed, port.error);
    }
    auto sock = bindSocket_(listenAddr);
    if (!sock.ok()) {
        // Name lookups fail before anything is bound; everything else is the bind itself.
        const bool lookup = sock.error.text().rfind(texts::kLookup, 0) == 0;
        return Error::wrap(lookup ? texts::kResolveLocalAddrFailed : texts::kBindLocalPortFailed,
                           sock.error);
    }
    std::lock_guard lock(connMu_);
    conn = std::move(sock.value);
    return {};
}

Error UDPTunnel::resolveServerEndpoint(const CancelToken& callerCtx, const std::string& text) {
    auto hp = SplitHostPort(text);
    if (!hp.ok()) {
        return Error::wrap(texts::kInvalidServerAddress, hp.error);
    }
    auto port = ParsePort(hp.value.port);
    if (!port.ok()) return Error::wrap(texts::kInvalidServerPort, port.error);

    // A literal address needs no lookup, so this path starts no thread and cannot be cancelled.
    if (auto literal = Endpoint::fromLiteral(hp.value.host, port.value)) {
        serverAddr = *literal;
        logger.Info("Controller IP parsed directly from config", "endpoint", serverAddr.toString());
        return {};
    }
    logger.Info("Input is domain. Resolving controller address...", "host", hp.value.host);
    auto found = lookupHost(callerCtx, hp.value.host);
    if (!found.ok()) {
        return Error::wrap(texts::kResolveServerDomainFailed + hp.value.host + "]", found.error);
    }
    // Prefers the first IPv4 address in the resolver's order and falls back to the first of any
    // kind: v6, v4a, v4b gives v4a, while a list of v6 addresses gives its first.
    Endpoint chosen = found.value.front();
    for (const auto& e : found.value) {
        if (isV4OrMapped(e)) {
            chosen = e;
            break;
        }
    }
    setPort(chosen, port.value);
    serverAddr = chosen;
    logger.Info("Controller domain resolved successfully", "ip", serverAddr.addressText());
    return {};
}

Error UDPTunnel::sendAuthRequest(const std::string& user, const std::string& password,
                                 uint32_t mtu) {
    auto req = SerializeAuthReq(user, password, mtu);
    if (!req.ok()) return Error::wrap(texts::kSerializeAuthFailed, req.error);
    // The key for the data packets is created with the request, so it is kept before sending and
    // is ready when the answer arrives.
    xorKey = req.value.dataKey;
    logger.Info("OPEN Handshake packet generated with custom protocol", "user", user, "total_bytes",
                req.value.datagram.size());
    Error err = conn->SendTo(req.value.datagram.data(), req.value.datagram.size(), serverAddr);
    // Starts the silence count for this login. Otherwise the first heartbeat check would compare
    // against zero or against the previous login's last activity.
    updateActivity();
    return err;
}

// Sets no key, since sendAuthRequest already stored xorKey. srvConf must be filled first because
// its VIP goes into the session. A caller still holding the previous session keeps it alive
// through its own reference.
void UDPTunnel::initCryptoAndSession() {
    auto session = NewNetworkSession(1, serverAddr, srvConf.VIP);
    std::lock_guard lock(sessionMu_);
    currentSession = std::move(session);
}

}  // namespace pelix
