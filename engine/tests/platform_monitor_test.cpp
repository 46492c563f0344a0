// The host-fed side of the platform: ffiPlatform, the default-interface monitor it feeds, and how
// the engine and the library wire them.

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "engine/engine.h"
#include "ffi/library.h"
#include "ffi/library_state.h"
#include "platform/ffi_platform.h"
#include "platform/platform_default_interface_monitor.h"
#include "support/scripted_server.h"

namespace pelix {
namespace {

using namespace std::chrono_literals;
using test::ScriptedServer;

class FakeFinder : public InterfaceFinder {
  public:
    Result<std::vector<NetworkInterface>> Interfaces() override { return list; }
    std::vector<NetworkInterface> list = {
        {1, "lo", 65536, ""}, {2, "eth0", 1500, ""}, {3, "wlan0", 1500, ""}};
};

// What the callbacks heard, "-" for no interface.
struct Heard {
    void operator()(const std::optional<NetworkInterface>& itf, int flags) {
        std::lock_guard lock(mu);
        names.push_back(itf ? itf->Name + "/" + std::to_string(itf->Index) : "-");
        EXPECT_EQ(flags, 0);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mu);
        return std::exchange(names, {});
    }
    std::mutex mu;
    std::vector<std::string> names;
};

class PlatformMonitorTest : public testing::Test {
  protected:
    ffiPlatform platform;
    FakeFinder finder;
    PlatformDefaultInterfaceMonitor monitor{platform, finder};
};

TEST_F(PlatformMonitorTest, TheIndexAloneDecidesAndOnlyChangesAreTold) {
    Heard first, second;
    monitor.RegisterCallback(std::ref(first));
    monitor.RegisterCallback(std::ref(second));
    struct Step {
        const char* what;
        std::string name;
        int32_t index;
        std::vector<std::string> told;
        std::string current;  // "-" for none
        std::function<void(FakeFinder&)> beforehand = nullptr;
    };
    const Step steps[] = {
        {"first interface", "eth0", 2, {"eth0/2"}, "eth0/2"},
        {"same again", "eth0", 2, {}, "eth0/2"},
        {"the name is not used", "whatever", 2, {}, "eth0/2"},
        {"unknown index", "eth9", 9, {}, "eth0/2"},
        {"another interface", "", 3, {"wlan0/3"}, "wlan0/3"},
        {"renamed in the system",
         "wlan0",
         3,
         {"wl1/3"},
         "wl1/3",
         [](FakeFinder& f) { f.list[2].Name = "wl1"; }},
        {"no default interface", "", -1, {"-"}, "-"},
        {"still none", "", -1, {"-"}, "-"},
        {"unknown index after none", "", 9, {}, "-"},
        {"back", "lo", 1, {"lo/1"}, "lo/1"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.beforehand) step.beforehand(finder);
        monitor.UpdateDefaultInterface(step.name, step.index);
        EXPECT_EQ(first.take(), step.told);
        EXPECT_EQ(second.take(), step.told);
        const auto current = monitor.DefaultInterface();
        EXPECT_EQ(current ? current->Name + "/" + std::to_string(current->Index) : "-",
                  step.current);
    }
}

TEST_F(PlatformMonitorTest, CallbacksMayCallBackIntoTheMonitorAndThePlatform) {
    ASSERT_FALSE(monitor.Start());
    std::optional<NetworkInterface> seen;
    int handle = 0;
    handle = monitor.RegisterCallback([&](const std::optional<NetworkInterface>&, int) {
        seen = monitor.DefaultInterface();  // already the new one
        monitor.RegisterMyInterface("tun0");
        EXPECT_EQ(monitor.MyInterface(), "tun0");
        monitor.RegisterCallback([](const std::optional<NetworkInterface>&, int) {});
        monitor.UnregisterCallback(handle);
        monitor.Close();  // the platform's listener, from inside its call
    });

    // Delivered the host's way: platform, listener, callbacks, all on this thread.
    EXPECT_TRUE(platform.notifyInterfaceUpdate("eth0", 2));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->Name, "eth0");
    EXPECT_FALSE(platform.notifyInterfaceUpdate("wlan0", 3)) << "closed from the callback";
    EXPECT_EQ(monitor.DefaultInterface()->Name, "eth0");
}

// Runs `body` on a thread of its own; false when it has not returned within the limit (it is
// then left behind, stuck).
bool returnsWithin(std::function<void()> body, std::chrono::milliseconds limit = 5s) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([body = std::move(body), done] {
        body();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

TEST_F(PlatformMonitorTest, ACallbackMayDeliverAnotherUpdate) {
    ASSERT_FALSE(monitor.Start());
    Heard heard;
    monitor.RegisterCallback(std::ref(heard));
    int handle = 0;
    handle = monitor.RegisterCallback([&](const std::optional<NetworkInterface>& itf, int) {
        // The host learns of the next change while telling of this one.
        if (itf && itf->Name == "eth0") platform.notifyInterfaceUpdate("wlan0", 3);
        if (itf && itf->Name == "wlan0") monitor.UnregisterCallback(handle);
    });

    ASSERT_TRUE(returnsWithin([&] { platform.notifyInterfaceUpdate("eth0", 2); }))
        << "a callback that delivered an update never returned";
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"eth0/2", "wlan0/3"}));
    EXPECT_EQ(monitor.DefaultInterface()->Name, "wlan0");

    // The list still serves other threads afterwards, and the removed callback stays removed.
    ASSERT_TRUE(returnsWithin([&] { platform.notifyInterfaceUpdate("eth0", 2); }));
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"eth0/2"}));
    monitor.Close();
}

// Records what reaches it; may run something of the test's inside the call.
struct Listener : InterfaceUpdateListener {
    void UpdateDefaultInterface(const std::string& name, int32_t index) override {
        updates.emplace_back(name, index);
        threads.push_back(std::this_thread::get_id());
        if (during) during();
    }
    std::vector<std::pair<std::string, int32_t>> updates;
    std::vector<std::thread::id> threads;
    std::function<void()> during;
};

TEST(FfiPlatform, PassesUpdatesToTheListenerOfTheMoment) {
    ffiPlatform platform;
    Listener one, two;
    EXPECT_FALSE(platform.notifyInterfaceUpdate("eth0", 2)) << "no listener yet";

    ASSERT_FALSE(platform.StartDefaultInterfaceMonitor(&one));
    EXPECT_TRUE(platform.notifyInterfaceUpdate("eth0", 2));
    ASSERT_FALSE(platform.StartDefaultInterfaceMonitor(&two));
    // Outside the platform's lock: the listener may start and close from inside its call.
    two.during = [&] {
        EXPECT_FALSE(platform.StartDefaultInterfaceMonitor(&two));
        EXPECT_FALSE(platform.CloseDefaultInterfaceMonitor(&one));  // clears whichever it is
    };
    EXPECT_TRUE(platform.notifyInterfaceUpdate("", -1));
    EXPECT_FALSE(platform.notifyInterfaceUpdate("wlan0", 3));

    using Update = std::pair<std::string, int32_t>;
    EXPECT_EQ(one.updates, (std::vector<Update>{{"eth0", 2}}));
    EXPECT_EQ(two.updates, (std::vector<Update>{{"", -1}}));
    EXPECT_EQ(two.threads, std::vector{std::this_thread::get_id()});
}

TEST(FfiPlatform, CloseWaitsForACallInProgress) {
    ffiPlatform platform;
    Listener listener;
    std::promise<void> entered, release;
    std::atomic<bool> finished{false};
    listener.during = [&] {
        entered.set_value();
        release.get_future().wait();
        finished = true;
    };
    ASSERT_FALSE(platform.StartDefaultInterfaceMonitor(&listener));
    std::thread host([&] { platform.notifyInterfaceUpdate("eth0", 2); });
    entered.get_future().wait();

    std::atomic<bool> finishedWhenClosed{false};
    std::thread closer([&] {
        platform.CloseDefaultInterfaceMonitor(&listener);
        finishedWhenClosed = finished.load();
    });
    // Gives Close the time to reach its wait; were it not to wait, it would return meanwhile.
    std::this_thread::sleep_for(50ms);
    release.set_value();
    closer.join();
    host.join();
    EXPECT_TRUE(finishedWhenClosed);
}

TEST(FfiPlatform, ListsTheSystemInterfacesAndOpensNoDevice) {
    ffiPlatform platform;
    auto it = platform.GetInterfaces();
    ASSERT_TRUE(it.ok()) << it.error.text();
    bool loopback = false;
    while (it.value.HasNext()) loopback |= it.value.Next().Name == "lo";
    EXPECT_TRUE(loopback);
    EXPECT_FALSE(platform.OpenTun({}).ok());
}

// Counts what the engine asks of its platform.
struct SpyPlatform : PlatformInterface {
    Error StartDefaultInterfaceMonitor(InterfaceUpdateListener*) override {
        ++starts;
        return {};
    }
    Error CloseDefaultInterfaceMonitor(InterfaceUpdateListener*) override {
        ++closes;
        return {};
    }
    Result<InterfaceIterator> GetInterfaces() override { return InterfaceIterator(); }
    Result<int32_t> OpenTun(const TunOptions&) override { return Error("not here"); }
    std::atomic<int> starts{0}, closes{0};
};

TEST(EngineWithPlatform, MonitorWithoutStartAndNoDevice) {
    ScriptedServer server;
    auto platform = std::make_shared<SpyPlatform>();
    std::atomic<int> devices{0};
    EngineDeps deps;
    deps.platform = platform;
    deps.newInterfaceFinder = [] { return std::make_unique<FakeFinder>(); };
    deps.createTun = [&](const TunOptions&) -> Result<std::unique_ptr<TunDevice>> {
        ++devices;
        return Error("no device in this test");
    };
    Engine engine(CancelToken(), "", "127.0.0.1:0", server.Address(), log::Logger(), deps);

    ASSERT_FALSE(engine.Login("alice", "secret", 1400));
    EXPECT_EQ(platform->starts, 0) << "the monitor is made, not started";
    EXPECT_EQ(engine.Start().text(), "platform tun not supported on windows");
    EXPECT_EQ(engine.GetState(), StateLoggedIn);
    EXPECT_EQ(devices, 0);
    ASSERT_FALSE(engine.Logout());
    EXPECT_EQ(platform->closes, 1) << "logout closes the monitor";
    EXPECT_EQ(platform->starts, 0);
}

// Through the library's own state, as PELIXInit leaves it.
TEST(HostFedLibrary, UpdatesReachOnlyAStartedMonitor) {
    ScriptedServer server;
    ASSERT_EQ(ffi::Init(server.Address().c_str(), "127.0.0.1:0", "", 1), 0);
    const auto platform = ffi::State().platform;
    ASSERT_TRUE(platform);
    // The login makes the engine's monitor, but nothing starts it.
    ASSERT_EQ(ffi::Login("alice", "secret", 1400), 0);
    EXPECT_FALSE(platform->notifyInterfaceUpdate("lo", 1));

    FakeFinder finder;
    PlatformDefaultInterfaceMonitor monitor(*platform, finder);
    ASSERT_FALSE(monitor.Start());
    ffi::UpdateInterface("eth0", 2);
    ASSERT_TRUE(monitor.DefaultInterface());
    EXPECT_EQ(monitor.DefaultInterface()->Name, "eth0");

    // The logout closes the engine's monitor, and closing clears the listener, whichever it is.
    ASSERT_EQ(ffi::Logout(), 0);
    EXPECT_FALSE(platform->notifyInterfaceUpdate("lo", 1));

    // An engine without a platform leaves the adapter of the earlier one in place.
    ASSERT_EQ(ffi::Init(server.Address().c_str(), "127.0.0.1:0", "", 0), 0);
    EXPECT_EQ(ffi::State().platform, platform);
    ASSERT_FALSE(monitor.Start());
    ffi::UpdateInterface("", -1);
    EXPECT_FALSE(monitor.DefaultInterface());
    monitor.Close();
}

}  // namespace
}  // namespace pelix
