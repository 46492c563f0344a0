/*
 * Plays the tunnel server on a loopback UDP socket, with one thread that records each datagram of
 * at least 8 bytes and then answers logins and heartbeats according to the public settings. The
 * mutex guards the record and the address of the last client to log in; the test's thread reads
 * both through the counting, waiting and sending methods. Settings that are not atomic are read by
 * the server's thread without a lock, so they have to be set before the client's first datagram.
 * Send needs a login to have arrived, and masked data needs UseKeyOf called first.
 */
#include "support/scripted_server.h"

#include <chrono>
#include <cstring>

#include "support/raw_socket.h"

namespace pelix::test {
namespace {

// Header (flag 0) and its checksum, as the server starts its answers to a login and its close.
std::vector<uint8_t> ChecksummedHeader(MsgType type, const std::array<uint8_t, 2>& sid,
                                       const std::array<uint8_t, 4>& token) {
    // The buffer ends where the checksum does. Whatever a caller appends later, such as the
    // OPENACK attributes, is therefore not reflected in the checksum.
    std::vector<uint8_t> d(kChecksumEnd);
    WriteHeader(d.data(), type, 0, sid, token);
    WriteChecksum(d.data());
    return d;
}

}  // namespace

std::vector<uint8_t> AcceptingOpenAck(const std::array<uint8_t, 2>& sid,
                                      const std::array<uint8_t, 4>& token, uint8_t encrypt,
                                      uint16_t mtu) {
    std::vector<uint8_t> reply = ChecksummedHeader(MsgType::OpenAck, sid, token);
    // Each attribute is a type, a length that counts these two bytes as well, and the value: 4, 6
    // is followed by four address bytes. The MTU goes high byte first, so 1400 (0x0578) becomes 5,
    // 120.
    const std::vector<uint8_t> attrs = {
        4, 6,  10, 8, 0, 2, 3, 4,      static_cast<uint8_t>(mtu >> 8), static_cast<uint8_t>(mtu), 5,
        6, 10, 8,  0, 1, 8, 3, encrypt};
    reply.insert(reply.end(), attrs.begin(), attrs.end());
    return reply;
}

ScriptedServer::ScriptedServer(bool ipv6) {
    fd_ = OpenRawUdp(ipv6 ? AF_INET6 : AF_INET);
    if (ipv6) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&local_.addr);
        s6->sin6_family = AF_INET6;
        s6->sin6_addr = in6addr_loopback;
    } else {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&local_.addr);
        s4->sin_family = AF_INET;
        s4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    bind(fd_, local_.sa(), local_.size());
    socklen_t len = sizeof local_.addr;
    // No port is chosen above; reading the bound address back is what gives Address() the real
    // one.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local_.addr), &len);
    // Started last, because serve() uses the socket at once.
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    // The thread sees the flag after one poll at most, about 20 ms when idle. The socket is closed
    // only after the join, so serve() cannot poll a descriptor that is already closed.
    stop_ = true;
    thread_.join();
    CloseRaw(fd_);
}

std::string ScriptedServer::Address() const {
    return local_.toString();
}

void ScriptedServer::serve() {
    uint8_t buf[4096];
    while (!stop_) {
        if (PollReadable(fd_, 20) <= 0) continue;
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        const auto n = recvfrom(fd_, reinterpret_cast<char*>(buf), sizeof buf, 0,
                                reinterpret_cast<sockaddr*>(&from), &fromLen);
        // Also catches the -1 of a failed receive. Since nothing shorter is recorded, CountOf and
        // WaitFor can read d[0] without a length check.
        if (n < 8) continue;
        const std::vector<uint8_t> d(buf, buf + n);
        const Endpoint sender = Endpoint::fromSockaddr(reinterpret_cast<sockaddr*>(&from), fromLen);
        {
            // Recorded before it is answered: a client that has the reply can rely on its request
            // being counted.
            std::lock_guard lock(mu_);
            received_.push_back(d);
        }
        cv_.notify_all();

        const auto type = static_cast<MsgType>(d[0]);
        if (type == MsgType::Open) {
            {
                // Remembered for rejected and unanswered logins too, so Send can reach those
                // clients as well.
                std::lock_guard lock(mu_);
                client_ = sender;
            }
            const auto answer = loginAnswer.load();
            if (answer == LoginAnswer::Silent) continue;
            std::vector<uint8_t> reply;
            if (answer == LoginAnswer::Reject) {
                // A rejection is 24 bytes, zero but for the type, then the text and a closing
                // zero: "invpass" gives 24 + 7 + 1 = 32 bytes.
                reply.assign(24, 0);
                reply[0] = static_cast<uint8_t>(MsgType::ErrorAnswer);
                reply.insert(reply.end(), rejectText.begin(), rejectText.end());
                reply.push_back(0);
            } else {
                reply = AcceptingOpenAck(sid, token, encrypt, mtu);
            }
            sendto(fd_, reinterpret_cast<const char*>(reply.data()), static_cast<int>(reply.size()),
                   0, sender.sa(), sender.size());
        } else if (type == MsgType::EchoReq && answerHeartbeats) {
            std::vector<uint8_t> reply(kHeaderSize);
            WriteHeader(reply.data(), MsgType::EchoReply, 0, sid, token);
            sendto(fd_, reinterpret_cast<const char*>(reply.data()), static_cast<int>(reply.size()),
                   0, sender.sa(), sender.size());
        }
    }
}

void ScriptedServer::UseKeyOf(const std::string& user, const std::string& password) {
    // The login request is built only for the key derived with it and is not sent.
    dataKey_ = SerializeAuthReq(user, password, 0).value.dataKey;
}

void ScriptedServer::Send(const std::vector<uint8_t>& datagram) {
    Endpoint to;
    {
        std::lock_guard lock(mu_);
        // Copied out so that the lock is not held during the send. The socket is the one serve()
        // answers from, so the client sees the same source address.
        to = client_;
    }
    sendto(fd_, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()),
           0, to.sa(), to.size());
}

std::vector<uint8_t> ScriptedServer::DataPacket(const std::vector<uint8_t>& ip,
                                                const std::array<uint8_t, 4>* tokenOverride) const {
    SrvConfig conf;
    conf.SID = sid;
    conf.Token = tokenOverride ? *tokenOverride : token;
    conf.Encrypt = encrypt;
    // The first 8 bytes are for the header and the IP packet follows, so 100 bytes of IP give 108.
    // The packet must be in place before BuildDataPacket, which works on this buffer.
    std::vector<uint8_t> out(8 + ip.size());
    std::memcpy(out.data() + 8, ip.data(), ip.size());
    BuildDataPacket(out.data(), ip.size(), conf, dataKey_);
    return out;
}

std::vector<uint8_t> ScriptedServer::ClosePacket(bool validChecksum) const {
    std::vector<uint8_t> d = ChecksummedHeader(MsgType::Close, sid, token);
    // Inverting one byte is sure to differ from the right value, while the rest of the packet
    // stays valid.
    if (!validChecksum) d[kChecksumOffset] ^= 0xff;
    return d;
}

int ScriptedServer::CountOf(MsgType type) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& d : received_) n += d[0] == static_cast<uint8_t>(type);
    return n;
}

std::vector<uint8_t> ScriptedServer::WaitFor(MsgType type, int count, int timeoutMs) const {
    std::unique_lock lock(mu_);
    std::vector<uint8_t> last;
    // Each wake scans the whole record again, so datagrams that came before the call count too.
    // When time runs out the result is still the latest match, or empty if there was none; with
    // `count` above 1, a non-empty result does not prove that enough arrived.
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int n = 0;
        for (const auto& d : received_) {
            if (d[0] == static_cast<uint8_t>(type)) {
                ++n;
                last = d;
            }
        }
        return n >= count;
    });
    return last;
}

}  // namespace pelix::test
