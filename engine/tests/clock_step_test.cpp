// Steps of the wall clock (an NTP correction, a user setting the time) must not age fragments or
// fake a silent server. This program replaces the C library's wall clock with one the test can
// step; the other clocks are passed through to the kernel.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "support/scripted_server.h"
#include "tunnel/fragment.h"
#include "tunnel/udp_tunnel.h"

namespace {

std::atomic<int64_t> wallShiftSeconds{0};

}  // namespace

// Every reader of the wall clock in this program, the C++ library's included, comes here.
extern "C" int clock_gettime(clockid_t id, timespec* ts) {
    const int rc = static_cast<int>(syscall(SYS_clock_gettime, id, ts));
    if (rc == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
        ts->tv_sec += wallShiftSeconds.load();
    }
    return rc;
}

extern "C" time_t time(time_t* out) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out) *out = ts.tv_sec;
    return ts.tv_sec;
}

namespace pelix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

class WallClockStep : public testing::Test {
  protected:
    void TearDown() override { wallShiftSeconds = 0; }
    static void step(int64_t seconds) { wallShiftSeconds += seconds; }
};

TEST_F(WallClockStep, IsSeenByThisProgram) {
    const auto before = std::chrono::system_clock::now();
    step(-3600);
    EXPECT_LT(std::chrono::system_clock::now(), before - 3000s);
    EXPECT_LT(std::time(nullptr), std::chrono::system_clock::to_time_t(before) - 3000);
}

// A fragment datagram of four data bytes, each `fill`.
Bytes fragment(uint32_t id, bool last, uint8_t fill) {
    FragmentControl control;
    control.eop = last;
    control.length = 4;
    const uint32_t word = EncodeFragmentControl(control);
    Bytes m(kFragmentHeaderSize + control.length, fill);
    m[0] = static_cast<uint8_t>(MsgType::IPFragment);
    for (int i = 0; i < 4; ++i) {
        m[kFragmentIdOffset + i] = static_cast<uint8_t>(id >> (24 - 8 * i));
        m[kFragmentControlOffset + i] = static_cast<uint8_t>(word >> (8 * i));
    }
    return m;
}

TEST_F(WallClockStep, BackwardsDoesNotKeepStaleHalvesFresh) {
    FragmentManager manager;
    for (uint32_t id = 1; id <= kFragmentSlots; ++id) {
        ASSERT_FALSE(manager.HandleIPFrag(fragment(id, false, 0)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kFragmentMaxWaitMs + 50));
    step(-3600);

    // Every waiting half is stale now, so a new packet finds a slot and is joined.
    ASSERT_FALSE(manager.HandleIPFrag(fragment(100, false, 0xaa)));
    const auto joined = manager.HandleIPFrag(fragment(100, true, 0xbb));
    ASSERT_TRUE(joined) << "the new packet found every slot taken by a stale half";
    EXPECT_EQ(*joined, (Bytes{0xaa, 0xaa, 0xaa, 0xaa, 0xbb, 0xbb, 0xbb, 0xbb}));
}

TEST_F(WallClockStep, ForwardsIsNoSilence) {
    test::ScriptedServer server;
    server.answerHeartbeats = false;  // the login's own answer is the last sign of life
    TunnelTiming timing;
    timing.heartbeatPeriod = 20ms;
    UDPTunnel tunnel(log::Logger(), timing);
    std::atomic<int> disconnects{0};
    tunnel.SetDisconnectHandler([&](const Error&) { ++disconnects; });
    auto conf = tunnel.Login(CancelToken(), "0.0.0.0:0", server.Address(), "abc", "secret", 1400);
    ASSERT_TRUE(conf.ok()) << conf.error.text();

    step(2 * timing.dataTimeIntval);
    server.WaitFor(MsgType::EchoReq, server.CountOf(MsgType::EchoReq) + 5);
    EXPECT_EQ(disconnects.load(), 0) << "a step of the wall clock was taken for a dead server";
    tunnel.Close();
}

}  // namespace
}  // namespace pelix
