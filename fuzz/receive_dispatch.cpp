// Datagrams reaching the tunnel session over the in-memory socket, in each of its states: while
// its login waits for the answer, logged in, forwarding to a device, and stopped again.
// Input: [state][records of [kind][length, 2 bytes][datagram]]. Kind bit 0: from another
// sender; bit 1: carries this login's SID and Token; bit 2: carries its header's checksum.

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/fake_tun.h"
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

// One session for the whole run; each input logs in afresh, which ends what the last one left.
class Harness {
  public:
    void Run(State state, const std::vector<Datagram>& datagrams) {
        _duringLogin = state == State::AwaitingAnswer ? &datagrams : nullptr;
        const auto conf =
            _tunnel.Login(CancelToken(), "0.0.0.0:0", "192.0.2.1:7000", "u", "p", 1400);
        _duringLogin = nullptr;
        if (state == State::AwaitingAnswer || !conf.ok()) {
            _tunnel.Close();
            return;
        }

        std::shared_ptr<test::FakeTun> tun;
        if (state == State::Forwarding || state == State::Stopped) {
            tun = std::make_shared<test::FakeTun>(TunOptions{});
            _tunnel.Start(tun);
            if (state == State::Stopped) _tunnel.Stop();
        }
        for (const auto& d : datagrams) deliver(d);
        // A receive thread that never comes back for more is a fault in itself.
        if (!_socket->WaitIdle(kWaitMs)) std::abort();
        if (tun) {
            _tunnel.Stop();
            tun->Close();
        }
        // Ends the login's threads within this input, so what they allocated is freed by its end.
        _tunnel.Close();
    }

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
            _socket->Deliver(test::AcceptingOpenAck(kSid, kToken, 1), _server);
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
    test::MemorySocket* _socket = nullptr;  // the current login's; the session owns it
    UDPTunnel _tunnel{log::Logger(), timing(), [this](const std::string& a) { return bind(a); }};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each accepted login answer is printed; the fuzzer's own report is on stderr.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* harness = new Harness;  // never destroyed: its threads outlive the run
    if (size == 0) return 0;
    const auto state = static_cast<State>(data[0] % static_cast<uint8_t>(State::Count));
    harness->Run(state, split(data + 1, size - 1));
    return 0;
}
