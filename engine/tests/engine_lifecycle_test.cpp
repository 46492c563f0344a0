// The engine's own reconnection against a caller's Stop, Logout, Login and the engine's end.
// Gates hold the reconnection at chosen points (opening the adapter, closing it, right after its
// login) while the caller acts; then the adapters and monitors must all be accounted for.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "engine/engine.h"
#include "support/scripted_server.h"

namespace pelix {
namespace {

using namespace std::chrono_literals;
using test::ScriptedServer;

// Holds the first thread that passes it after Arm until Open.
class Gate {
  public:
    // Arming comes after the setup's own login and start wherever a later pass is to be held,
    // since the next thread through is the one that stops.
    void Arm() {
        std::lock_guard lock(mu_);
        armed_ = true;
    }
    // Disarming on entry lets exactly one thread stop here; later ones return at once. reached_
    // and open_ are not reset, so a gate holds once in its life: armed again after Open, it would
    // report the thread and let it straight through.
    void Pass() {
        std::unique_lock lock(mu_);
        if (!armed_) return;
        armed_ = false;
        reached_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
    }
    // The wait ends after 5 s with false, so a reconnection that takes another path fails the test
    // instead of hanging it. A thread that arrived before this call still counts, because reached_
    // stays set.
    bool WaitReached() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 5s, [&] { return reached_; });
    }
    void Open() {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool reached_ = false;
    bool open_ = false;
};

// What the engine opened and closed; outlives the engine, so its end can be checked too.
struct Ledger {
    // Guards the counts, the set, the faults and the kill switch's state, which engine threads and
    // the test both touch. It is not recursive, and fault() and live() lock it themselves, so
    // neither may be called with it held. statePath is set before the engine exists and is read
    // without it.
    std::mutex mu;
    int devicesOpen = 0;
    int monitorsOpen = 0;
    std::set<const void*> liveMonitors;  // constructed and not yet destroyed
    // Collected here from whichever thread sees them and turned into test failures by the test's
    // own thread at the end of a case.
    std::vector<std::string> faults;
    bool blocking = false;  // the kill switch's
    // The rules of the latest Block; Lift leaves them in place, so they mean something only while
    // blocking is true.
    KillSwitchRules blockedFor;
    std::string statePath;  // the engine's record of what it changed on the machine

    // Whether the record names the kill switch's table, as a crash clean-up needs it to.
    bool tableRecorded() const {
        // Read afresh from disk on each call, because the file is what a later process would find.
        // A file that cannot be opened yields no lines and counts as not recorded.
        std::ifstream file(statePath);
        for (std::string line; std::getline(file, line);) {
            if (line == std::string(kKillSwitchStateKey) + " " + kKillSwitchTable) return true;
        }
        return false;
    }
    void fault(std::string what) {
        std::lock_guard lock(mu);
        faults.push_back(std::move(what));
    }
    // Compares the address alone, so it can be asked about a monitor that is already destroyed
    // without touching its memory.
    bool live(const void* monitor) {
        std::lock_guard lock(mu);
        return liveMonitors.count(monitor) != 0;
    }
};

// Counts a monitor as open in the ledger from its Start to its Close.
template <class Monitor>
class LedgerMonitor : public Monitor {
  public:
    explicit LedgerMonitor(Ledger& l) : ledger_(l) {}
    Error Start() override {
        std::lock_guard lock(ledger_.mu);
        ++ledger_.monitorsOpen;
        started_ = true;
        return {};
    }
    Error Close() override {
        std::lock_guard lock(ledger_.mu);
        // started_ makes a repeated Close, or one without a Start, leave the count alone. Without
        // it a second Close would hide another monitor that was left open.
        if (started_) --ledger_.monitorsOpen;
        started_ = false;
        return {};
    }
    // The callback is dropped, so no network or interface change reaches the engine in these
    // tests; reconnections come from the server's close packets.
    int RegisterCallback(typename Monitor::Callback) override { return 1; }
    void UnregisterCallback(int) override {}

  protected:
    Ledger& ledger_;
    bool started_ = false;
};

using LedgerNetworkMonitor = LedgerMonitor<NetworkMonitor>;

class LedgerInterfaceMonitor : public LedgerMonitor<DefaultInterfaceMonitor> {
  public:
    explicit LedgerInterfaceMonitor(Ledger& l) : LedgerMonitor(l) {
        std::lock_guard lock(ledger_.mu);
        ledger_.liveMonitors.insert(this);
    }
    ~LedgerInterfaceMonitor() override {
        std::lock_guard lock(ledger_.mu);
        ledger_.liveMonitors.erase(this);
        // For this monitor, destruction while started counts as closing. The network monitor has
        // no such destructor, so one that is dropped without Close stays in the count.
        if (started_) --ledger_.monitorsOpen;
    }
    void RegisterMyInterface(const std::string&) override {}
    std::string MyInterface() const override { return {}; }
    std::optional<NetworkInterface> DefaultInterface() const override { return std::nullopt; }
};

// Keeps its state in the ledger, so an adapter's close can tell whether it was blocking.
class LedgerKillSwitch : public KillSwitch {
  public:
    explicit LedgerKillSwitch(Ledger& l) : ledger_(l) {}
    Error Block(const KillSwitchRules& rules) override {
        // Checked before the lock is taken, since fault() locks the same mutex. The order matters
        // to the engine as well: a crash between blocking and recording would leave a table that
        // no clean-up knows of.
        if (!ledger_.tableRecorded()) ledger_.fault("blocked before the table was recorded");
        std::lock_guard lock(ledger_.mu);
        ledger_.blocking = true;
        ledger_.blockedFor = rules;
        return {};
    }
    Error Lift() override {
        std::lock_guard lock(ledger_.mu);
        ledger_.blocking = false;
        return {};
    }
    Result<bool> Present() override {
        std::lock_guard lock(ledger_.mu);
        return ledger_.blocking;
    }

  private:
    Ledger& ledger_;
};

// An adapter that, like the real one, follows the default-interface monitor from Start to Close.
class LedgerTun : public TunDevice {
  public:
    LedgerTun(TunOptions o, Ledger& l, Gate& closing)
        : options_(std::move(o)), ledger_(l), closing_(closing) {}
    ~LedgerTun() override {
        // Close sets closed_ first, so an adapter destroyed after any Close passes this check, and
        // one the engine merely dropped is reported.
        if (!closed_) ledger_.fault("an adapter was destroyed without being closed");
    }
    const std::string& Name() const override { return options_.name; }
    Error Start() override {
        if (options_.interfaceMonitor) use("start");
        std::lock_guard lock(ledger_.mu);
        ++ledger_.devicesOpen;
        return {};
    }
    Result<size_t> Read(uint8_t*, size_t) override {
        std::unique_lock lock(mu_);
        // No packet ever comes from this adapter: a reader sleeps here until Close and then gets
        // an error, which is how the engine's reading thread is let go.
        cv_.wait(lock, [&] { return closed_.load(); });
        return Error("device closed");
    }
    Error Write(const uint8_t*, size_t) override { return {}; }
    Error Close() override {
        // The first caller does the work; a second returns at once, even while the first is still
        // held at the gate, so the device is subtracted once.
        if (closed_.exchange(true)) return {};
        {
            // closed_ was set without mu_. Taking mu_ before notifying keeps a reader that has
            // just seen false, but is not yet asleep, from missing the wake-up.
            std::lock_guard lock(mu_);
            cv_.notify_all();
        }
        // Held after the reader is released but before the monitor is used and the device counted
        // as closed. If a caller's Logout destroys the monitor in that gap, the check below
        // records a fault.
        closing_.Pass();
        if (options_.interfaceMonitor) use("close");
        std::lock_guard lock(ledger_.mu);
        --ledger_.devicesOpen;
        return {};
    }

  private:
    // The real adapter registers and removes a callback here: the monitor must still exist.
    void use(const char* when) {
        if (!ledger_.live(options_.interfaceMonitor)) {
            ledger_.fault(std::string("the adapter's ") + when + " used a destroyed monitor");
        }
    }

    TunOptions options_;
    Ledger& ledger_;
    Gate& closing_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::atomic<bool> closed_{false};
};

class ListedInterfaces : public InterfaceFinder {
  public:
    Result<std::vector<NetworkInterface>> Interfaces() override {
        return std::vector<NetworkInterface>{{1, "lo", 65536, ""}};
    }
};

// Where the reconnection is held while the caller acts.
enum class Hold { Nothing, OpeningAdapter, ClosingAdapter, AfterLogin };

struct Scene {
    std::string stateDir;
    ScriptedServer server;
    Ledger ledger;
    Gate opening, closing, afterLogin;
    std::unique_ptr<Engine> engine;

    explicit Scene(std::chrono::milliseconds firstDelay) {
        // A writable array, because mkdtemp replaces the X's in place with the name it made.
        char dir[] = "/tmp/pelix-lifecycle-XXXXXX";
        EXPECT_NE(mkdtemp(dir), nullptr);
        stateDir = dir;
        ledger.statePath = stateDir + "/state";
        EngineDeps deps;
        deps.machineStatePath = ledger.statePath;
        deps.tunnelTiming.authWait = 500ms;
        deps.tunnelTiming.heartbeatPeriod = 50ms;
        deps.firstReconnectDelay = firstDelay;
        // A maximum equal to the first delay leaves the wait no room to grow, so a test can reckon
        // with one figure.
        deps.maxReconnectDelay = firstDelay;
        deps.newInterfaceFinder = [] { return std::make_unique<ListedInterfaces>(); };
        // Called on every login, the first included. A login held at this gate has not yet built
        // its monitors, so the ledger shows none for it.
        deps.newDesktopMonitors = [this](InterfaceFinder&) {
            // The last step of a login.
            afterLogin.Pass();
            DesktopMonitors m;
            m.network = std::make_unique<LedgerNetworkMonitor>(ledger);
            m.defaultInterface = std::make_unique<LedgerInterfaceMonitor>(ledger);
            return m;
        };
        deps.newKillSwitch = [this] { return std::make_unique<LedgerKillSwitch>(ledger); };
        deps.createTun = [this](const TunOptions& o) -> Result<std::unique_ptr<TunDevice>> {
            // Held before the adapter exists: while the gate is closed, devicesOpen does not yet
            // count the new one.
            opening.Pass();
            return std::unique_ptr<TunDevice>(std::make_unique<LedgerTun>(o, ledger, closing));
        };
        engine = std::make_unique<Engine>(CancelToken(), "", "0.0.0.0:0", server.Address(),
                                          log::Logger(), std::move(deps));
    }
    ~Scene() {
        // The engine goes before its state directory, which it may still write to while shutting
        // down. A case that already destroyed the engine makes this reset do nothing.
        engine.reset();
        std::filesystem::remove_all(stateDir);
    }

    // Null means that nothing is held; the test then acts during the reconnection's wait instead
    // of at a gate.
    Gate* gate(Hold hold) {
        switch (hold) {
            case Hold::OpeningAdapter: return &opening;
            case Hold::ClosingAdapter: return &closing;
            case Hold::AfterLogin: return &afterLogin;
            case Hold::Nothing: break;
        }
        return nullptr;
    }

    bool blocking() {
        std::lock_guard lock(ledger.mu);
        return ledger.blocking;
    }

    // The state says running while the adapter still opens; the block is lifted once it runs.
    bool waitForLift() {
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (blocking() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
        return !blocking();
    }
    bool waitForState(int32_t s) {
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (engine->GetState() != s && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
        return engine->GetState() == s;
    }
};

TEST(EngineLifecycle, CallerAgainstTheReconnection) {
    struct Case {
        const char* name;
        // Gated cases use 20 ms to reach their gate quickly; the others use 400 ms, a window wide
        // enough for the caller to act within the wait.
        Hold hold;
        std::chrono::milliseconds firstDelay;
        std::function<void(Scene&)> meanwhile;  // on the caller's thread
        bool tunnelUp;                          // at the end: running, one adapter, one pair
    };
    const Case cases[] = {
        {"stop and logout while the loop opens the adapter", Hold::OpeningAdapter, 20ms,
         [](Scene& s) {
             s.engine->Stop();
             s.engine->Logout();
         },
         false},
        {"logout while the loop closes the adapter", Hold::ClosingAdapter, 20ms,
         [](Scene& s) { s.engine->Logout(); }, false},
        {"logout once the loop has logged in, before its start", Hold::AfterLogin, 20ms,
         [](Scene& s) { s.engine->Logout(); }, false},
        {"the engine goes while the loop opens the adapter", Hold::OpeningAdapter, 20ms,
         [](Scene& s) { s.engine.reset(); }, false},
        {"the caller logs in and starts during the loop's wait", Hold::Nothing, 400ms,
         [](Scene& s) {
             EXPECT_FALSE(s.engine->Login("abc", "secret", 1400));
             EXPECT_FALSE(s.engine->Start());
         },
         true},
        {"logout during the loop's wait, then the server closes again", Hold::Nothing, 400ms,
         [](Scene& s) {
             s.engine->Logout();
             // This close packet belongs to a session the caller has already ended, so it must not
             // set off another reconnection.
             s.server.Send(s.server.ClosePacket(true));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(c.firstDelay);
        // An Error tests true when it holds a failure, so ASSERT_FALSE here means that the call
        // succeeded.
        ASSERT_FALSE(s.engine->Login("abc", "secret", 1400));
        ASSERT_FALSE(s.engine->Start());
        Gate* gate = s.gate(c.hold);
        // Armed only now because the first login and start pass the same gates and would otherwise
        // be the ones held.
        if (gate) gate->Arm();

        s.server.Send(s.server.ClosePacket(true));
        if (gate) {
            ASSERT_TRUE(gate->WaitReached()) << "the reconnection never got there";
        } else {
            ASSERT_TRUE(s.waitForState(StateLoggedOut)) << "the reconnection never waited";
        }
        // On a thread of its own, since the call may have to wait for the held reconnection, and
        // this thread is the one that opens the gate.
        auto caller = std::async(std::launch::async, [&] { c.meanwhile(s); });
        if (gate) {
            // Let the caller get as far as it can before the reconnection goes on.
            caller.wait_for(200ms);
            gate->Open();
        }
        ASSERT_EQ(caller.wait_for(5s), std::future_status::ready) << "the caller hung";
        const int opens = s.server.CountOf(MsgType::Open);
        // Long enough for a leftover wait to run out and show itself as another login: 20 ms gives
        // max(300, 40) = 300 ms, and 400 ms gives max(300, 800) = 800 ms.
        std::this_thread::sleep_for(std::max<std::chrono::milliseconds>(300ms, 2 * c.firstDelay));

        EXPECT_EQ(s.server.CountOf(MsgType::Open), opens) << "logged in again on its own";
        if (s.engine) {
            EXPECT_EQ(s.engine->GetState(), c.tunnelUp ? StateRunning : StateLoggedOut);
        }
        if (c.tunnelUp) {
            const int beats = s.server.CountOf(MsgType::EchoReq);
            // About four heartbeats at 50 ms each, so a live session must have sent at least one
            // more.
            std::this_thread::sleep_for(200ms);
            EXPECT_GT(s.server.CountOf(MsgType::EchoReq), beats) << "the session is dead";
        }
        {
            // The block releases the lock before the engine is destroyed below; closing adapters
            // and monitors takes the same mutex and would deadlock.
            std::lock_guard lock(s.ledger.mu);
            EXPECT_EQ(s.ledger.devicesOpen, c.tunnelUp ? 1 : 0) << "adapters open";
            // Two is one pair: the network monitor and the default-interface monitor of a single
            // login. Four would mean that the loop's login and the caller's both survived.
            EXPECT_EQ(s.ledger.monitorsOpen, c.tunnelUp ? 2 : 0) << "monitors open";
        }
        s.engine.reset();
        std::lock_guard lock(s.ledger.mu);
        EXPECT_EQ(s.ledger.devicesOpen, 0) << "adapters left open by the engine's end";
        EXPECT_EQ(s.ledger.monitorsOpen, 0) << "monitors left open by the engine's end";
        for (const auto& f : s.ledger.faults) ADD_FAILURE() << f;
    }
}

// With the kill switch on, nothing may leave outside the tunnel while it is wanted: blocked from
// the login's server lookup until the adapter runs, and already blocking when a reconnection
// takes the old adapter (and its routes) down.
TEST(EngineLifecycle, KillSwitchCoversEveryMomentTheTunnelIsDown) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> end;  // while the reconnection waits
    };
    const Case cases[] = {
        {"logout", [](Scene& s) { s.engine->Logout(); }},
        {"switched off", [](Scene& s) { EXPECT_FALSE(s.engine->SetKillSwitch(false)); }},
        {"the engine goes", [](Scene& s) { s.engine.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(400ms);
        ASSERT_FALSE(s.engine->SetKillSwitch(true));
        s.afterLogin.Arm();
        // Login stops at the armed gate, so it runs on another thread while this one looks at the
        // block.
        auto login = std::async(std::launch::async,
                                [&] { return s.engine->Login("abc", "secret", 1400); });
        ASSERT_TRUE(s.afterLogin.WaitReached());
        EXPECT_TRUE(s.blocking()) << "logging in";
        {
            std::lock_guard lock(s.ledger.mu);
            EXPECT_EQ(s.ledger.blockedFor.server.toString(), s.server.Address());
            EXPECT_EQ(s.ledger.blockedFor.adapterName, s.engine->Config().InterfaceName);
        }
        s.afterLogin.Open();
        ASSERT_FALSE(login.get());
        ASSERT_FALSE(s.engine->Start());
        // Checked without waiting, as the lift is expected by the time the caller's Start returns.
        // After a reconnection the state can say running earlier, hence waitForLift there.
        EXPECT_FALSE(s.blocking()) << "up";

        s.closing.Arm();
        s.server.Send(s.server.ClosePacket(true));
        ASSERT_TRUE(s.closing.WaitReached());
        // The old adapter's Close has begun but not finished here, so the block must have been put
        // up before the engine called it.
        EXPECT_TRUE(s.blocking()) << "the old adapter goes while nothing blocks";
        s.closing.Open();
        ASSERT_TRUE(s.waitForState(StateRunning)) << "the reconnection never came back";
        EXPECT_TRUE(s.waitForLift()) << "up again";

        s.server.Send(s.server.ClosePacket(true));
        // The 400 ms delay starts about now, and the case's ending has to fall inside it, before
        // the loop logs in again.
        ASSERT_TRUE(s.waitForState(StateLoggedOut));
        EXPECT_TRUE(s.blocking()) << "waiting to reconnect";
        c.end(s);
        // The ledger outlives the engine, so this also holds for the case that destroys it: the
        // block must be gone when the call returns.
        EXPECT_FALSE(s.blocking()) << "nothing wanted any more";
        EXPECT_FALSE(s.ledger.tableRecorded()) << "a lifted table left for the next start";
        for (const auto& f : s.ledger.faults) ADD_FAILURE() << f;
    }
}

// No tunnel was ever up, so there is none to return to: the block raised for the login must be
// lifted by the time Login returns its error, or the machine would stay cut off.
TEST(EngineLifecycle, RefusedFirstLoginLiftsTheKillSwitch) {
    Scene s(400ms);
    ASSERT_FALSE(s.engine->SetKillSwitch(true));
    s.server.loginAnswer = ScriptedServer::LoginAnswer::Reject;
    EXPECT_TRUE(s.engine->Login("abc", "secret", 1400));
    EXPECT_FALSE(s.blocking());
}

}  // namespace
}  // namespace pelix
