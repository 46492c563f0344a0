// The built engine library driven the way the client drives it: dlopen, dlsym, the C functions.
// Each case opens a library of its own, as fresh as after loading.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "child_process.h"
#include "dir_entries.h"
#include "support/pelix_library.h"
#include "support/scripted_server.h"

namespace pelix {
namespace {

using namespace std::chrono_literals;
using test::countEntries;
using test::PelixLibrary;
using test::ScriptedServer;

// Port 0 lets the system pick a free local port, so test runs do not collide.
constexpr char kLoopback[] = "127.0.0.1:0";

// The C functions take no engine handle: the engine is state inside the loaded library. A copy for
// each case keeps the last error, the state and the counters of one case out of the next.
class FfiTest : public testing::Test {
  protected:
    void SetUp() override {
        auto opened = PelixLibrary::OpenFreshCopy(PELIX_LIBRARY_PATH);
        ASSERT_TRUE(opened.ok()) << opened.error.text();
        lib = opened.value;
    }
    // Nothing of an engine may keep running in the copy this case leaves behind.
    void TearDown() override {
        // Also runs when SetUp failed, and then the function pointer is empty. The result is
        // ignored, because a case may have logged out already.
        if (lib.Logout) lib.Logout();
    }

    struct Stats {
        uint64_t rx, tx;
    };
    Stats stats() const {
        // Starts from non-zero values, so a zero read by a case shows that the library wrote it.
        Stats s{0xdead, 0xbeef};
        lib.ReadStats(&s.rx, &s.tx);
        return s;
    }

    PelixLibrary lib;
};

TEST(FfiExports, OnlyTheInterfaceFunctions) {
    FILE* nm = popen("nm -D --defined-only '" PELIX_LIBRARY_PATH "' 2>/dev/null", "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (fgets(line, sizeof line, nm)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Each nm line for a defined symbol has three fields, as in "0000000000001a20 T
        // PELIXInit", and only the last is kept.
        fields >> address >> type >> name;
        names.insert(name);
    }
    // Skips only when nm failed and printed nothing, as when the shell cannot find it. If names
    // were printed, they are compared whatever the exit status.
    if (pclose(nm) != 0 && names.empty()) GTEST_SKIP() << "nm (binutils) is not available";
    const std::set<std::string> expected = {
        "PELIXInit",     "PELIXLogin",        "PELIXStart",           "PELIXStop",
        "PELIXLogout",   "PELIXGetState",     "PELIXGetSrvConfig",    "PELIXReadStats",
        "PELIXSetTunFd", "PELIXGetLastError", "PELIXUpdateInterface", "PELIXFreeString",
        "PELIXReconnect",        "PELIXSetKillSwitch"};
    // Equality catches both a missing function and an internal symbol that has leaked into the
    // exports.
    EXPECT_EQ(names, expected);
}

TEST_F(FfiTest, WithoutAnEngine) {
    EXPECT_EQ(lib.LastError(), "");
    EXPECT_EQ(lib.GetState(), PELIX_STATE_LOGGED_OUT);
    EXPECT_EQ(lib.SrvConfig(), "");
    EXPECT_EQ(stats().rx, 0u);
    EXPECT_EQ(stats().tx, 0u);
    // Either pointer may be null, together or alone, and the one that is given is still written:
    // rx goes from 7 to 0.
    lib.ReadStats(nullptr, nullptr);
    uint64_t rx = 7;
    lib.ReadStats(&rx, nullptr);
    EXPECT_EQ(rx, 0u);
    // These calls return nothing and must do no harm without an engine. The first steps below
    // still expect an empty last error, so they must not set one either.
    lib.UpdateInterface("eth0", 2);
    lib.UpdateInterface(nullptr, -1);
    lib.SetTunFd(5);
    lib.FreeString(nullptr);

    // Each call in turn, and the last error after it: only failures change it.
    struct Step {
        const char* call;
        std::function<int()> run;
        int result;
        std::string lastError;
    };
    // The order of rows matters, because the last error carries over. The failed login sets its
    // text, the stop after it succeeds and leaves that text, and the failed start replaces it.
    const Step steps[] = {
        {"stop", lib.Stop, 0, ""},
        {"logout", lib.Logout, 0, ""},
        {"login", [&] { return lib.Login("alice", "secret", 1400); }, -1,
         "engine not initialized, call PELIXInit first"},
        {"stop", lib.Stop, 0, "engine not initialized, call PELIXInit first"},
        {"start", lib.Start, -1, "engine not initialized"},
        {"reconnect", lib.Reconnect, -1, "engine not initialized"},
        {"logout", lib.Logout, 0, "engine not initialized"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        EXPECT_EQ(step.run(), step.result);
        EXPECT_EQ(lib.LastError(), step.lastError);
    }
    EXPECT_EQ(lib.GetState(), PELIX_STATE_LOGGED_OUT);
}

TEST_F(FfiTest, EngineFailuresBecomeTheLastErrorAndStayAfterSuccesses) {
    ScriptedServer server;
    const std::string address = server.Address();
    struct Step {
        const char* call;
        std::function<int()> run;
        int result;
        std::string lastError;
        int state;
    };
    // The last column is the state after the call: 0 when logged out, 2 when logged in. A second
    // init replaces the engine but keeps the last error, and so does a login that succeeds after a
    // rejected one.
    const Step steps[] = {
        {"init", [&] { return lib.Init(address.c_str(), kLoopback, "", 0); }, 0, "", 0},
        {"logout", lib.Logout, -1, "engine is already logged out", 0},
        {"start", lib.Start, -1, "Must be in LoggedIn state to connect tunnel", 0},
        {"init again", [&] { return lib.Init(address.c_str(), kLoopback, "", 0); }, 0,
         "Must be in LoggedIn state to connect tunnel", 0},
        {"rejected login",
         [&] {
             server.loginAnswer = ScriptedServer::LoginAnswer::Reject;
             return lib.Login("alice", "wrong", 1400);
         },
         -1, "Login failed:invpass", 0},
        {"login",
         [&] {
             server.loginAnswer = ScriptedServer::LoginAnswer::Accept;
             return lib.Login("alice", "secret", 1400);
         },
         0, "Login failed:invpass", 2},
        {"login again", [&] { return lib.Login("alice", "secret", 1400); }, 0,
         "Login failed:invpass", 2},
        {"stop", lib.Stop, -1, "engine is not in active connection state", 2},
        // Logged in without the adapter: the caller's own start is due, not a reconnection.
        {"reconnect", lib.Reconnect, -1, "no tunnel to re-establish", 2},
        {"logout", lib.Logout, 0, "no tunnel to re-establish", 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        EXPECT_EQ(step.run(), step.result);
        EXPECT_EQ(lib.LastError(), step.lastError);
        EXPECT_EQ(lib.GetState(), step.state);
    }
    // One Open is from the rejected login and one from the accepted login.
    EXPECT_EQ(server.CountOf(MsgType::Open), 2) << "the second login of a session sends nothing";

    // Every call gives a copy of its own.
    char* a = lib.GetLastError();
    // Both copies are held at once. If the first were freed before this call, the same address
    // could be handed out again and the comparison would mean nothing.
    char* b = lib.GetLastError();
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, b);
    lib.FreeString(a);
    lib.FreeString(b);
}

// pelix-server on loopback: without a device it needs no rights.
std::unique_ptr<e2e::ChildProcess> startLoopbackServer(std::vector<std::string> extra,
                                                       std::string& address) {
    std::vector<std::string> argv = {PELIX_SERVER_PATH, "--listen", "127.0.0.1:0", "--user",
                                     "alice:secret"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto child = e2e::ChildProcess::start(argv);
    if (!child.ok()) {
        // ASSERT macros work only in functions that return void, so this records the failure and
        // returns null for the caller to assert on.
        ADD_FAILURE() << child.error.text();
        return nullptr;
    }
    const std::string ready = "ready ";
    const bool started = child.value->waitForOutput(ready, 10s);
    const std::string out = child.value->output();
    // If the marker is absent, the search for the line end starts past the text and finds nothing,
    // so the one check on `end` covers both cases.
    const size_t at = out.find(ready), end = out.find('\n', at);
    if (!started || end == std::string::npos) {
        ADD_FAILURE() << "pelix-server did not get ready: " << out;
        return nullptr;
    }
    address = out.substr(at + ready.size(), end - at - ready.size());
    // The pointer is a member of `child`, so it is not moved implicitly on return.
    return std::move(child.value);
}

TEST_F(FfiTest, ServerConfigurationAndCountersOfALogin) {
    struct Case {
        std::vector<std::string> serverArgs;
        std::string json;
    };
    // The JSON is compared as text, so key order and spacing count too. Without a gateway the
    // field reads "invalid IP", and in the second row the server's 1380 wins over the 1400 passed
    // to the login.
    const Case cases[] = {
        {{}, R"({"dns":[],"gateway":"invalid IP","mtu":1400,"vip":"10.8.0.2"})"},
        {{"--dns", "10.8.0.53", "--dns", "9.9.9.9", "--gateway", "10.8.0.1", "--mtu", "1380"},
         R"({"dns":["10.8.0.53","9.9.9.9"],"gateway":"10.8.0.1","mtu":1380,"vip":"10.8.0.2"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string address;
        auto server = startLoopbackServer(c.serverArgs, address);
        ASSERT_TRUE(server);
        // Both rows share one library, so this init also has to clear the configuration that the
        // previous row's engine kept after logout.
        ASSERT_EQ(lib.Init(address.c_str(), kLoopback, "", 0), 0);
        EXPECT_EQ(lib.SrvConfig(), "") << "before the first login";

        ASSERT_EQ(lib.Login("alice", "secret", 1400), 0) << lib.LastError();
        EXPECT_EQ(lib.GetState(), PELIX_STATE_LOGGED_IN);
        EXPECT_EQ(lib.SrvConfig(), c.json);
        // Heartbeats are not traffic.
        EXPECT_EQ(stats().rx, 0u);
        EXPECT_EQ(stats().tx, 0u);

        ASSERT_EQ(lib.Logout(), 0) << lib.LastError();
        EXPECT_EQ(lib.GetState(), PELIX_STATE_LOGGED_OUT);
        EXPECT_EQ(lib.SrvConfig(), c.json) << "kept after logout";
        EXPECT_EQ(stats().rx, 0u);
        EXPECT_EQ(stats().tx, 0u);
    }
}

TEST_F(FfiTest, EngineLogsInfoLinesInColourToStandardOutput) {
    ScriptedServer server;
    server.loginAnswer = ScriptedServer::LoginAnswer::Reject;
    char path[] = "/tmp/pelix-stdout-XXXXXX";
    const int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    // The file loses its name at once but lives on until its descriptors close, so nothing is left
    // in /tmp even if the case fails.
    unlink(path);
    // Empties this program's own buffered output first. Otherwise it could be written after the
    // switch and land in the capture.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(capture, STDOUT_FILENO);
    // The results are stored and checked only after standard output is restored, so that failure
    // messages do not go into the capture.
    const int init = lib.Init(server.Address().c_str(), kLoopback, "", 0);
    const int login = lib.Login("alice", "wrong", 1400);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string out(4096, '\0');
    // Reads from offset 0 without regard to the shared file position, which the writes have moved
    // to the end. A failed read returns -1 and is treated as empty text.
    out.resize(std::max<ssize_t>(0, pread(capture, out.data(), out.size(), 0)));
    close(capture);
    EXPECT_EQ(init, 0);
    EXPECT_EQ(login, -1);
    // Seconds counted from the PELIXInit, not from some distant zero time.
    EXPECT_EQ(out.rfind("\x1b[36mINFO\x1b[0m[0000] PELIX: Login Start\n", 0), 0u) << out;
}

TEST_F(FfiTest, HostFedPlatformCannotOpenTheDevice) {
    ScriptedServer server;
    ASSERT_EQ(lib.Init(server.Address().c_str(), kLoopback, "", 1), 0);
    lib.UpdateInterface("lo", 1);  // no monitor listens yet
    ASSERT_EQ(lib.Login("alice", "secret", 1400), 0) << lib.LastError();
    // The failed start must not cost the login: the state stays logged in, and the logout at the
    // end succeeds.
    EXPECT_EQ(lib.Start(), -1);
    EXPECT_EQ(lib.LastError(), "platform tun not supported on windows");
    EXPECT_EQ(lib.GetState(), PELIX_STATE_LOGGED_IN);
    EXPECT_EQ(lib.Logout(), 0);
}

TEST_F(FfiTest, InitWhileLoggedInReleasesThePreviousEngine) {
    ScriptedServer server;
    // Counted after the server has been created, so what it already holds is part of the baseline
    // and only the engine's share shows up later.
    const size_t threadsBefore = countEntries("/proc/self/task");
    const size_t fdsBefore = countEntries("/proc/self/fd");

    ASSERT_EQ(lib.Init(server.Address().c_str(), kLoopback, "", 0), 0);
    ASSERT_EQ(lib.Login("alice", "secret", 1400), 0) << lib.LastError();
    // Shows that a logged-in engine does raise the count. Without this, the equality after the
    // second init would prove nothing.
    ASSERT_GT(countEntries("/proc/self/task"), threadsBefore);

    // The first engine's socket, threads (heartbeat among them) and monitors go with it.
    ASSERT_EQ(lib.Init(server.Address().c_str(), kLoopback, "", 0), 0);
    // An exact match also requires that the new engine holds no thread or descriptor before its
    // login.
    EXPECT_EQ(countEntries("/proc/self/task"), threadsBefore);
    EXPECT_EQ(countEntries("/proc/self/fd"), fdsBefore);
    EXPECT_EQ(lib.GetState(), PELIX_STATE_LOGGED_OUT);
    EXPECT_EQ(lib.LastError(), "");

    // The new engine logs in on its own.
    ASSERT_EQ(lib.Login("alice", "secret", 1400), 0) << lib.LastError();
    EXPECT_EQ(server.CountOf(MsgType::Open), 2);
}

}  // namespace
}  // namespace pelix
