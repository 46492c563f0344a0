// A whole connection through the library's C interface, loaded as the client loads it, on a real
// adapter in the client namespace against pelix-server in the server namespace.

#include <gtest/gtest.h>

#include <thread>

#include "server_fixture.h"
#include "support/pelix_library.h"

namespace pelix::e2e {
namespace {

constexpr char kServerTunAddress[] = "10.8.0.1";  // a host behind the server
constexpr char kAdapter[] = "nerova0";            // the first adapter of the base name "nerova"
// An echo reply of ping's default size, behind the tunnel header.
constexpr uint64_t kReplyOnTheWire = 84 + 8;

int run(const std::vector<std::string>& argv) {
    auto r = RunCommand(argv, 60s);
    if (!r.ok()) {
        ADD_FAILURE() << r.error.text();
        return -1;
    }
    if (r.value.exitCode != 0) std::cerr << r.value.output;
    return r.value.exitCode;
}

bool adapterExists() {
    return run({"ip", "link", "show", "dev", kAdapter}) == 0;
}

class FfiE2E : public ServerTest {
  protected:
    struct Stats {
        uint64_t rx = 0, tx = 0;
    };
    Stats stats() const {
        Stats s{0xdead, 0xbeef};
        lib.ReadStats(&s.rx, &s.tx);
        return s;
    }

    test::PelixLibrary lib;
};

TEST_F(FfiE2E, ConnectCarryTrafficAndDisconnect) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    auto opened = test::PelixLibrary::Open(PELIX_LIBRARY_PATH);
    ASSERT_TRUE(opened.ok()) << opened.error.text();
    lib = opened.value;

    ASSERT_EQ(lib.Init(server->address().c_str(), "0.0.0.0:0", "nerova", 0), 0);
    ASSERT_EQ(lib.Login("alice", kAlicePassword, 1400), 0) << lib.LastError();
    ASSERT_EQ(lib.Start(), 0) << lib.LastError();
    EXPECT_EQ(lib.GetState(), PELIX_STATE_RUNNING);
    EXPECT_TRUE(adapterExists());
    const Stats before = stats();

    EXPECT_EQ(run({"ping", "-n", "-q", "-c", "3", "-i", "0.2", "-W", "2", kServerTunAddress}), 0);
    // The engine counts a packet just after passing it on, so ping may finish a moment earlier.
    const auto counted = [&] {
        const Stats now = stats();
        return now.rx - before.rx >= 3 * kReplyOnTheWire && now.tx >= 3 * kReplyOnTheWire;
    };
    for (int i = 0; i < 100 && !counted(); ++i) std::this_thread::sleep_for(20ms);
    const Stats after = stats();
    EXPECT_GE(after.rx - before.rx, 3 * kReplyOnTheWire);
    EXPECT_GE(after.tx, 3 * kReplyOnTheWire) << "the echo requests, and whatever else went out";

    ASSERT_EQ(lib.Stop(), 0) << lib.LastError();
    EXPECT_EQ(lib.GetState(), PELIX_STATE_LOGGED_IN);
    EXPECT_FALSE(adapterExists());
    ASSERT_EQ(lib.Logout(), 0) << lib.LastError();
    EXPECT_EQ(lib.GetState(), PELIX_STATE_LOGGED_OUT);
    EXPECT_EQ(stats().rx, 0u);
    EXPECT_EQ(stats().tx, 0u);
    EXPECT_EQ(lib.LastError(), "");
}

TEST_F(FfiE2E, AProgramInCNeedsNothingButTheHeader) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    EXPECT_EQ(run({FFI_C_SMOKE_PATH, PELIX_LIBRARY_PATH, server->address(), "alice", kAlicePassword,
                   kServerTunAddress}),
              0);
}

}  // namespace
}  // namespace pelix::e2e
