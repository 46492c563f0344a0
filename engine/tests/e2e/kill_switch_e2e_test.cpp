// The kill switch in the client namespace against pelix-server: traffic outside the tunnel is
// blocked while a reconnection runs and the server stays reachable; a disconnect lifts the
// block, and the next start of a process that died while blocking removes what it left (and
// only then: a start beside a live one leaves its block alone).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/error_texts.h"
#include "engine/engine.h"
#include "engine_fixture.h"
#include "support/pelix_library.h"

namespace pelix::e2e {
namespace {

// Set for the child runs of this program, which play a process that dies while blocking and
// the next one to start.
constexpr char kChildServerVar[] = "KILL_SWITCH_CHILD_SERVER";
constexpr char kBlockingLine[] = "child: login under way";
constexpr char kCleanUpLine[] = "cleaned up after an unclean exit: kill switch table inet nerova";

// Whether one ping to `address` (outside the tunnel: the server namespace's own address) is
// answered.
bool pingAnswered(const std::string& address) {
    auto r = RunCommand({"ping", "-n", "-q", "-c", "1", "-W", "1", address}, 10s);
    return r.ok() && r.value.exitCode == 0;
}

bool tablePresent() {
    auto killSwitch = NewSystemKillSwitch();
    auto present = killSwitch->Present();
    EXPECT_TRUE(present.ok()) << present.error.text();
    return present.ok() && present.value;
}

template <class Condition>
bool waitUntil(Condition done, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

class KillSwitchE2E : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        auto present = NewSystemKillSwitch()->Present();
        if (!present.ok()) GTEST_SKIP() << "no nftables here: " << present.error.text();
        ASSERT_FALSE(present.value) << "a table from an earlier case";
    }

    void TearDown() override {
        if (engine) engine->Logout();
        engine.reset();
    }

    bool running() { return engine->GetState() == StateRunning; }

    std::unique_ptr<Engine> engine;
};

TEST_F(KillSwitchE2E, BlocksWhileReconnectingAndLiftsOnDisconnect) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    engine = std::make_unique<Engine>(CancelToken(), "", "0.0.0.0:0", server->address(),
                                      log::Logger(), quickDeps());
    ASSERT_FALSE(engine->SetKillSwitch(true));
    ASSERT_FALSE(engine->Login("alice", kAlicePassword, 1400));
    EXPECT_TRUE(tablePresent()) << "logged in, not up yet";
    ASSERT_FALSE(engine->Start());
    EXPECT_FALSE(tablePresent()) << "up: nothing blocked";
    EXPECT_TRUE(pingAnswered(env_->serverIp));

    // The server falls silent: the engine gives the session up and tries again and again.
    ASSERT_FALSE(server->toggleSilent());
    ASSERT_TRUE(waitUntil([&] { return engine->GetState() == StateLoggedOut; }));
    ASSERT_TRUE(waitUntil(tablePresent));
    EXPECT_FALSE(pingAnswered(env_->serverIp));
    // ... and gets back in through the block once the server answers again.
    ASSERT_FALSE(server->toggleSilent());
    ASSERT_TRUE(waitUntil([&] { return running() && !tablePresent(); }));
    EXPECT_TRUE(pingAnswered(env_->serverIp));

    // Blocked again, then the user disconnects: between two attempts there is no login left to
    // end, which Logout reports, but the block goes all the same.
    ASSERT_FALSE(server->toggleSilent());
    ASSERT_TRUE(waitUntil(tablePresent));
    const auto loggedOut = engine->Logout();
    EXPECT_TRUE(!loggedOut || loggedOut.text() == texts::kAlreadyLoggedOut) << loggedOut.text();
    EXPECT_FALSE(tablePresent());
    EXPECT_TRUE(pingAnswered(env_->serverIp));
}

TEST_F(KillSwitchE2E, FailedFirstLoginAndSwitchingOffLift) {
    auto server = startServer();
    ASSERT_TRUE(server);
    engine = std::make_unique<Engine>(CancelToken(), "", "0.0.0.0:0", server->address(),
                                      log::Logger(), quickDeps());
    ASSERT_FALSE(engine->SetKillSwitch(true));
    EXPECT_TRUE(engine->Login("alice", "not the password", 1400));
    EXPECT_FALSE(tablePresent()) << "no tunnel wanted after a refused login";
    EXPECT_TRUE(pingAnswered(env_->serverIp));

    ASSERT_FALSE(engine->Login("alice", kAlicePassword, 1400));
    ASSERT_TRUE(tablePresent());
    ASSERT_FALSE(engine->SetKillSwitch(false));
    EXPECT_FALSE(tablePresent());
    EXPECT_TRUE(pingAnswered(env_->serverIp));
}

// Run as a child: logs in with the kill switch on to a server that never answers, and waits to
// be killed.
TEST(KillSwitchChild, DiesWhileBlocking) {
    const char* server = std::getenv(kChildServerVar);
    if (!server) GTEST_SKIP() << "run by CrashLeftoverGoesAtTheNextStart";
    EngineDeps deps;
    deps.tunnelTiming.authWait = 120s;
    Engine engine(CancelToken(), "", "0.0.0.0:0", server, log::Logger(), std::move(deps));
    ASSERT_FALSE(engine.SetKillSwitch(true));
    std::printf("%s\n", kBlockingLine);
    std::fflush(stdout);
    engine.Login("alice", kAlicePassword, 1400);
}

// Run as a child: the first engine of a process, through the library as the client loads it.
TEST(KillSwitchChild, StartsTheLibrary) {
    const char* server = std::getenv(kChildServerVar);
    if (!server) GTEST_SKIP() << "run by CrashLeftoverGoesAtTheNextStart";
    auto lib = test::PelixLibrary::Open(PELIX_LIBRARY_PATH);
    ASSERT_TRUE(lib.ok()) << lib.error.text();
    ASSERT_EQ(lib.value.Init(server, "0.0.0.0:0", "", 0), 0) << lib.value.LastError();
}

std::unique_ptr<ChildProcess> runChild(const std::string& test, const std::string& server) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    auto child = ChildProcess::start({"env", std::string(kChildServerVar) + "=" + server, self,
                                      "--gtest_filter=KillSwitchChild." + test});
    EXPECT_TRUE(child.ok()) << child.error.text();
    return child.ok() ? std::move(child.value) : nullptr;
}

TEST_F(KillSwitchE2E, CrashLeftoverGoesAtTheNextStart) {
    auto server = startServer();
    ASSERT_TRUE(server);
    ASSERT_FALSE(server->toggleSilent());
    ASSERT_TRUE(server->waitForLog("silent"));

    auto dying = runChild("DiesWhileBlocking", server->address());
    ASSERT_TRUE(dying);
    ASSERT_TRUE(dying->waitForOutput(kBlockingLine, 10s));
    ASSERT_TRUE(waitUntil(tablePresent));

    // Another process's start while the holder lives: its block stands.
    auto beside = runChild("StartsTheLibrary", server->address());
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->wait(30s), 0);
    EXPECT_EQ(beside->output().find("unclean exit"), std::string::npos) << beside->output();
    EXPECT_TRUE(tablePresent()) << "a live holder's table removed";
    EXPECT_FALSE(pingAnswered(env_->serverIp));

    ASSERT_FALSE(dying->signal(SIGKILL));
    ASSERT_EQ(dying->wait(10s), 128 + SIGKILL);
    EXPECT_TRUE(tablePresent()) << "nothing ran to remove it";
    EXPECT_FALSE(pingAnswered(env_->serverIp));

    auto next = runChild("StartsTheLibrary", server->address());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->wait(30s), 0);
    EXPECT_TRUE(next->waitForOutput(kCleanUpLine, 5s)) << next->output();
    EXPECT_FALSE(tablePresent());
    EXPECT_TRUE(pingAnswered(env_->serverIp));
}

}  // namespace
}  // namespace pelix::e2e
