// A long run through the library's C interface, as the client drives it: many connects and
// disconnects, then the server restarted again and again while traffic flows. Afterwards nothing
// of the engine may be left (descriptors, threads, adapters, addresses, routes), its memory
// must stay flat, and every datagram sent while the tunnel was up must have arrived.
//
// Not part of `make test` (it takes minutes): `make soak`. SOAK_CYCLES and SOAK_RESTARTS
// change the counts (100 and 20).

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "counted_traffic.h"
#include "dir_entries.h"
#include "server_fixture.h"
#include "support/pelix_library.h"

namespace pelix::e2e {
namespace {

using test::countEntries;

constexpr char kAdapter[] = "nerova0";  // the first adapter of the base name "nerova"
constexpr char kSinkAddress[] = "10.8.0.1";  // the server's side of the tunnel
constexpr uint16_t kSinkPort = 9009;
constexpr size_t kDatagramBytes = 1000;
constexpr auto kSendGap = std::chrono::microseconds(2000);  // 500 datagrams a second
// Every tenth restart kills the server without a word; the others close the sessions first,
// as a server does that is shut down in order.
constexpr int kHardKillEvery = 10;

int countFromEnvironment(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

std::string run(const std::vector<std::string>& argv) {
    auto r = RunCommand(argv, 30s);
    if (!r.ok()) {
        ADD_FAILURE() << r.error.text();
        return {};
    }
    return r.value.output;
}

long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// What the process and the client namespace hold that the engine could leave behind.
struct Holdings {
    size_t descriptors = 0, threads = 0;
    // The main tables: the local ones follow the system's own link-local addresses, which
    // appear once their duplicate check is done, whatever the engine does.
    std::string links, addresses, routes4, routes6;

    static Holdings now() {
        return {countEntries("/proc/self/fd"), countEntries("/proc/self/task"),
                run({"ip", "-br", "link", "show"}), run({"ip", "-br", "addr", "show"}),
                run({"ip", "-4", "route", "show"}), run({"ip", "-6", "route", "show"})};
    }
};

long medianOf(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class Soak : public ServerTest {
  protected:
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // State 3 is published while the adapter is still being opened: traffic passes once its
    // routes are in place as well.
    bool tunnelUp(std::chrono::seconds limit) {
        return waitFor(
            [&] {
                return lib.GetState() == PELIX_STATE_RUNNING &&
                       run({"ip", "-4", "route", "show", "dev", kAdapter}).find("0.0.0.0/1") !=
                           std::string::npos;
            },
            limit);
    }

    void connect(const std::string& address) {
        ASSERT_EQ(lib.Init(address.c_str(), "0.0.0.0:0", "nerova", 0), 0) << lib.LastError();
        ASSERT_EQ(lib.Login("alice", kAlicePassword, 1400), 0) << lib.LastError();
        ASSERT_EQ(lib.Start(), 0) << lib.LastError();
        ASSERT_TRUE(tunnelUp(15s));
    }

    void disconnect() {
        ASSERT_EQ(lib.Stop(), 0) << lib.LastError();
        ASSERT_EQ(lib.GetState(), PELIX_STATE_LOGGED_IN);
        ASSERT_EQ(lib.Logout(), 0) << lib.LastError();
        ASSERT_EQ(lib.GetState(), PELIX_STATE_LOGGED_OUT);
    }

    // One counted period of `length`, then a sample of the resident memory while connected.
    void countedTraffic(std::chrono::milliseconds length) {
        ASSERT_TRUE(traffic->beginPeriod(15s)) << "nothing arrives through the tunnel";
        std::this_thread::sleep_for(length);
        EXPECT_TRUE(traffic->endPeriod(5s)) << "datagrams of the period are missing";
        resident.push_back(residentKiB());
    }

    test::PelixLibrary lib;
    std::unique_ptr<CountedTraffic> traffic;
    std::vector<long> resident;  // KiB, one sample per cycle and per restart
};

TEST_F(Soak, CyclesAndServerRestartsLeaveNothingAndLoseNothing) {
    const int cycles = countFromEnvironment("SOAK_CYCLES", 100);
    const int restarts = countFromEnvironment("SOAK_RESTARTS", 20);
    const auto began = std::chrono::steady_clock::now();
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    const std::string address = server->address();
    auto opened = test::PelixLibrary::Open(PELIX_LIBRARY_PATH);
    ASSERT_TRUE(opened.ok()) << opened.error.text();
    lib = opened.value;
    auto started =
        CountedTraffic::Start(env_->serverNs, kSinkAddress, kSinkPort, kDatagramBytes, kSendGap);
    ASSERT_TRUE(started.ok()) << started.error.text();
    traffic = std::move(started.value);
    const Holdings before = Holdings::now();

    for (int i = 0; i < cycles; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(connect(address));
        ASSERT_NO_FATAL_FAILURE(countedTraffic(200ms));
        ASSERT_NO_FATAL_FAILURE(disconnect());
    }

    ASSERT_NO_FATAL_FAILURE(connect(address));
    int hardKills = 0;
    for (int r = 0; r < restarts; ++r) {
        SCOPED_TRACE("restart " + std::to_string(r));
        ASSERT_NO_FATAL_FAILURE(countedTraffic(1s));
        const bool hard = (r + 1) % kHardKillEvery == 0;
        if (hard) {
            // Back at once with no memory of the session: only the silence tells the engine.
            ++hardKills;
            ASSERT_FALSE(server->signal(SIGKILL));
            server->stop();
            server = startServer({"--tun", "pxs0", "--listen", address});
            ASSERT_TRUE(server);
            ASSERT_TRUE(waitFor([&] { return lib.GetState() != PELIX_STATE_RUNNING; }, 60s))
                << "the engine never noticed the server's restart";
        } else {
            ASSERT_FALSE(server->closeAllSessions());
            ASSERT_TRUE(waitFor([&] { return lib.GetState() != PELIX_STATE_RUNNING; }, 10s));
            server->stop();
            server = startServer({"--tun", "pxs0", "--listen", address});
            ASSERT_TRUE(server);
        }
        ASSERT_TRUE(tunnelUp(90s)) << "no reconnection";
    }
    ASSERT_NO_FATAL_FAILURE(countedTraffic(1s));
    ASSERT_NO_FATAL_FAILURE(disconnect());

    const Holdings after = Holdings::now();
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.links, before.links);
    EXPECT_EQ(after.addresses, before.addresses);
    EXPECT_EQ(after.routes4, before.routes4);
    EXPECT_EQ(after.routes6, before.routes6);
    EXPECT_EQ(run({"ip", "route", "show", "table", "all", "proto", "157"}), "");
    EXPECT_EQ(run({"ip", "-6", "route", "show", "table", "all", "proto", "157"}), "");

    // Memory while connected, early against late. The allocator keeps what freed threads and
    // sessions used for the next ones, so the first samples already hold a connection's worth;
    // 4 MiB is what a leak of 40 KiB per cycle (less than one session's packet buffers) would
    // add over 100 cycles.
    const size_t tenth = std::max<size_t>(1, resident.size() / 10);
    const long first = medianOf({resident.begin(), resident.begin() + tenth});
    const long last = medianOf({resident.end() - tenth, resident.end()});
    EXPECT_LE(last, first + 4096) << "resident memory grew from " << first << " to " << last
                                  << " KiB";

    const auto f = traffic->figures();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    std::cout << "soak: " << cycles << " connect/disconnect cycles, " << restarts
              << " server restarts (" << hardKills << " killed without a word), "
              << seconds.count() << " s\n"
              << "soak: descriptors " << before.descriptors << " -> " << after.descriptors
              << ", threads " << before.threads << " -> " << after.threads
              << ", own routes left: "
              << (after.routes4 == before.routes4 && after.routes6 == before.routes6 ? "none"
                                                                                    : "some")
              << ", adapters and addresses "
              << (after.links == before.links && after.addresses == before.addresses ? "as before"
                                                                                     : "changed")
              << "\n"
              << "soak: resident memory while connected, median of the first tenth " << first
              << " KiB, of the last tenth " << last << " KiB (" << resident.size()
              << " samples)\n"
              << "soak: " << f.periods << " connected periods, " << f.counted
              << " datagrams sent in them (" << f.counted * f.datagramBytes << " bytes), "
              << f.arrived << " arrived, " << (f.counted - f.arrived) * f.datagramBytes
              << " bytes lost; " << f.numbered << " datagrams made in all\n";
    EXPECT_EQ(f.arrived, f.counted);
    EXPECT_GT(f.counted, 0u);
}

}  // namespace
}  // namespace pelix::e2e
