// Datagrams reaching the tunnel session over the in-memory socket, in each of its states: while
// its login waits for the answer, logged in, forwarding to a device, and stopped again.
// Input: [state][records of [kind][length, 2 bytes][datagram]]. Kind bit 0: from another
// sender; bit 1: carries this login's SID and Token; bit 2: carries its header's checksum.
// The three logged-in sessions live across inputs, so what one keeps (fragments waiting for
// their other half) meets later inputs; the waiting login is a fresh login per input, refused
// after the input's datagrams.

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "support/memory_socket.h"
#include "support/scripted_server.h"
#include "tunnel/udp_tunnel.h"

using namespace pelix;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr std::array<uint8_t, 2> kSid{0x12, 0x34};
constexpr std::array<uint8_t, 4> kToken{0xde, 0xad, 0xbe, 0xef};
constexpr int kWaitMs = 10'000;  // far beyond any wait of a healthy session

enum class State { AwaitingAnswer, LoggedIn, Forwarding, Stopped, Count };

Endpoint v4(uint32_t address, uint16_t port) {
    Endpoint e;
    auto* s4 = reinterpret_cast<sockaddr_in*>(&e.addr);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(port);
    s4->sin_addr.s_addr = htonl(address);
    return e;
}

struct Datagram {
    Bytes bytes;
    bool stranger = false;
};

std::vector<Datagram> split(const uint8_t* data, size_t size) {
    std::vector<Datagram> out;
    for (size_t at = 0; size - at >= 3;) {
        const uint8_t kind = data[at];
        const size_t len =
            std::min<size_t>(size - at - 3, (size_t{data[at + 1]} << 8) | data[at + 2]);
        Datagram d{Bytes(data + at + 3, data + at + 3 + len), (kind & 1) != 0};
        at += 3 + len;
        if ((kind & 2) && d.bytes.size() >= kHeaderSize) {
            std::memcpy(d.bytes.data() + kSidOffset, kSid.data(), kSid.size());
            std::memcpy(d.bytes.data() + kTokenOffset, kToken.data(), kToken.size());
        }
        if ((kind & 4) && d.bytes.size() >= kChecksumEnd) WriteChecksum(d.bytes.data());
        out.push_back(std::move(d));
    }
    return out;
}

// A device that takes whatever the session writes (its bytes are read, so a packet pointing
// at freed or foreign memory shows) and has nothing to read until it is closed.
class SinkTun final : public TunDevice {
  public:
    const std::string& Name() const override { return _name; }
    Error Start() override { return {}; }
    Result<size_t> Read(uint8_t*, size_t) override {
        std::unique_lock lock(_mu);
        _cv.wait(lock, [&] { return _closed; });
        return Error("device closed");
    }
    Error Write(const uint8_t* packet, size_t len) override {
        std::memcpy(_scratch.data(), packet, std::min(len, _scratch.size()));
        return {};
    }
    Error Close() override {
        std::lock_guard lock(_mu);
        _closed = true;
        _cv.notify_all();
        return {};
    }

  private:
    const std::string _name = "fuzz0";
    std::array<uint8_t, 65536> _scratch{};
    std::mutex _mu;
    std::condition_variable _cv;
    bool _closed = false;
};

// One session over its own in-memory socket.
class Session {
  public:
    // Logs in; each datagram of `duringLogin` arrives before `answer`. Whatever of them
    // stays queued is left to the receive thread of a successful login.
    Result<SrvConfig> Login(const std::vector<Datagram>* duringLogin, Bytes answer) {
        _duringLogin = duringLogin;
        _answer = std::move(answer);
        auto conf = _tunnel.Login(CancelToken(), "0.0.0.0:0", "192.0.2.1:7000", "u", "p", 1400);
        _duringLogin = nullptr;
        return conf;
    }

    void Deliver(const std::vector<Datagram>& datagrams) {
        for (const auto& d : datagrams) deliver(d);
        // A receive thread that never comes back for more is a fault in itself.
        if (!_socket->WaitIdle(kWaitMs)) std::abort();
    }

    UDPTunnel& Tunnel() { return _tunnel; }

  private:
    void deliver(const Datagram& d) { _socket->Deliver(d.bytes, d.stranger ? _stranger : _server); }

    Result<std::unique_ptr<DatagramSocket>> bind(const std::string&) {
        auto socket = std::make_unique<test::MemorySocket>();
        _socket = socket.get();
        socket->onSend = [this](const test::MemorySocket::Datagram& sent) {
            if (sent.bytes.empty() || sent.bytes[0] != static_cast<uint8_t>(MsgType::Open)) return;
            if (_duringLogin) {
                for (const auto& d : *_duringLogin) deliver(d);
            }
            // Ends the login if nothing before it did.
            _socket->Deliver(_answer, _server);
        };
        return std::unique_ptr<DatagramSocket>(std::move(socket));
    }

    static TunnelTiming timing() {
        TunnelTiming t;
        t.authWait = std::chrono::milliseconds(kWaitMs);
        t.heartbeatPeriod = 1h;  // no heartbeats while fuzzing: the input is all that arrives
        return t;
    }

    const Endpoint _server = v4(0xc0000201, 7000);
    const Endpoint _stranger = v4(0xc0000202, 7000);
    const std::vector<Datagram>* _duringLogin = nullptr;
    Bytes _answer;
    test::MemorySocket* _socket = nullptr;  // the current login's; the session owns it
    UDPTunnel _tunnel{log::Logger(), timing(), [this](const std::string& a) { return bind(a); }};
};

constexpr char kRefusal[] = "refused at the end of the input";

Bytes refusal() {
    Bytes answer(kChecksumEnd, 0);
    answer[kTypeOffset] = static_cast<uint8_t>(MsgType::ErrorAnswer);
    answer.insert(answer.end(), kRefusal, kRefusal + sizeof kRefusal);
    return answer;
}

// The login's answer reaches it after the input's datagrams, so it only fails to decide the
// login when one of them from the server's address is an answer itself.
void awaitAnswer(Session& session, const std::vector<Datagram>& datagrams) {
    const auto conf = session.Login(&datagrams, refusal());
    const bool answered = std::any_of(datagrams.begin(), datagrams.end(), [](const Datagram& d) {
        const auto type = d.bytes.empty() ? 0 : d.bytes[kTypeOffset];
        return !d.stranger && (type == static_cast<uint8_t>(MsgType::OpenAck) ||
                               type == static_cast<uint8_t>(MsgType::ErrorAnswer));
    });
    if (!answered && (conf.ok() || conf.error.text() != kRefusal)) std::abort();
    // An answer among the input logged in: end its threads within this input, so what they
    // allocated is freed by its end.
    if (conf.ok()) session.Tunnel().Close();
}

// The logged-in sessions live for the whole run (never destroyed: their threads outlive it),
// so an input costs a hand-over to the receive thread rather than a login with its threads.
Session& loggedIn(State state) {
    static Session* sessions[3] = {};
    Session*& session = sessions[static_cast<int>(state) - 1];
    if (session) return *session;
    session = new Session;
    if (!session->Login(nullptr, test::AcceptingOpenAck(kSid, kToken, 1)).ok()) std::abort();
    if (state != State::LoggedIn) {
        const auto device = std::make_shared<SinkTun>();
        session->Tunnel().Start(device);
        if (state == State::Stopped) {
            session->Tunnel().Stop();
            device->Close();
        }
    }
    return *session;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each accepted login answer is printed; the fuzzer's own report is on stderr.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto state = static_cast<State>(data[0] % static_cast<uint8_t>(State::Count));
    const auto datagrams = split(data + 1, size - 1);
    if (state == State::AwaitingAnswer) {
        static Session* session = new Session;
        awaitAnswer(*session, datagrams);
    } else {
        loggedIn(state).Deliver(datagrams);
    }
    return 0;
}
