// The order in which a device's routes are added, followed and removed, on a stand-in routing
// table that writes down what it is asked; the systems' own tables are tested on a real one
// (platform_netns_test on Linux).

#include "platform/tun_routes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/callback_list.h"

namespace pelix {
namespace {

// What the stand-in table was asked, and how it answers.
struct Ledger {
    // A request is written down before its answer is chosen, so one that fails is listed too.
    std::vector<std::string> asked;
    std::set<std::string> failing;  // requests answered with an error
    // The path is part of the server request's text, so changing it is what makes the next Place
    // see a different route.
    std::string path = "eth0";      // where the server's route leads out
};

// A route here is simply the text of the request that added it, so its deletion reads "delete "
// plus that text and whole sequences compare as strings. The state lives in the Ledger outside,
// which lets a test change the answers while routes are in place; the ledger must outlive the
// table, which keeps a reference.
class LedgerTable {
  public:
    using Device = Ledger*;
    using Route = std::string;

    LedgerTable(const std::string&, Device ledger, const std::function<void(const std::string&)>&)
        : ledger_(*ledger) {}
    Error Open() { return {}; }
    Error AddRefused(const IPPrefix& block, std::vector<Route>& added) {
        return add("refuse " + block.toString(), added);
    }
    Error AddThrough(const IPPrefix& block, std::vector<Route>& added) {
        return add("through " + block.toString(), added);
    }
    // Asks for nothing when the wanted route is already installed. Otherwise the new route is
    // requested before the old one goes, and a refusal returns with `installed` unchanged, so the
    // old route stays on record. With eth0 installed and the path now wlan0, the ledger gets
    // "server ... via wlan0", then "delete server ... via eth0".
    Error Place(const IPPrefix& dst, std::optional<Route>& installed) {
        const std::string want = "server " + dst.toString() + " via " + ledger_.path;
        if (installed == want) return {};
        if (Error e = ask(want)) return e;
        // Written straight to the ledger, past `failing`: deleting a replaced route cannot fail
        // here.
        if (installed) ledger_.asked.push_back("delete " + *installed);
        installed = want;
        return {};
    }
    Error Delete(const Route& route) { return ask("delete " + route); }

  private:
    Error ask(const std::string& request) {
        ledger_.asked.push_back(request);
        if (ledger_.failing.count(request)) return Error(request + " failed");
        return {};
    }
    Error add(const std::string& request, std::vector<Route>& added) {
        // A refused request must not enter `added`, or the clean-up would delete a route that was
        // never there.
        if (Error e = ask(request)) return e;
        added.push_back(request);
        return {};
    }

    Ledger& ledger_;
};

using Routes = BasicTunRoutes<LedgerTable>;

// The default interface changes only when a test calls Move(). The callbacks are told of no
// interface at all; the new way out is what Place reads from the ledger's path.
class StandInMonitor final : public DefaultInterfaceMonitor {
  public:
    Error Start() override { return {}; }
    Error Close() override { return {}; }
    void RegisterMyInterface(const std::string&) override {}
    std::string MyInterface() const override { return {}; }
    int RegisterCallback(Callback cb) override {
        ++registered;
        return callbacks_.Add(std::move(cb));
    }
    void UnregisterCallback(int handle) override {
        --registered;
        callbacks_.Remove(handle);
    }
    std::optional<NetworkInterface> DefaultInterface() const override { return std::nullopt; }

    // Tests look at the ledger right after this call without waiting, so they depend on the
    // callbacks having finished by then.
    void Move() { callbacks_.Call(std::nullopt, 0); }
    // Callbacks added minus callbacks removed; zero after a removal or a failed add shows that
    // none was left behind.
    int registered = 0;

  private:
    CallbackList<const std::optional<NetworkInterface>&, int> callbacks_;
};

// Holds only while the path is "eth0", the ledger's default.
const std::string kServer = "server 203.0.113.5/32 via eth0";

class TunRoutesTest : public testing::Test {
  protected:
    TunOptions options() {
        TunOptions o;
        o.name = "nrv0";
        o.routes = {IPPrefix::v4({0, 0, 0, 0}, 0)};
        o.excludedRoutes = {IPPrefix::v4({203, 0, 113, 5}, 32)};
        o.refusedRoutes = {IPPrefix::v6({}, 0)};
        o.interfaceMonitor = &monitor;
        o.onWarning = [this](const std::string& text) { warnings.push_back(text); };
        return o;
    }

    Ledger ledger;
    StandInMonitor monitor;
    std::vector<std::string> warnings;
};

// The server route goes in before the wide routes and comes out after them, so there is no moment
// when traffic to the server matches only a tunnel route.
TEST_F(TunRoutesTest, ServerRouteComesFirstAndEverythingGoesOnRemove) {
    auto routes = Routes::Add(options(), &ledger);
    ASSERT_TRUE(routes.ok()) << routes.error.text();
    EXPECT_EQ(ledger.asked, (std::vector<std::string>{kServer, "refuse ::/1", "refuse 8000::/1",
                                                      "through 0.0.0.0/1", "through 128.0.0.0/1"}));
    ledger.asked.clear();
    EXPECT_FALSE(routes.value->Remove());
    EXPECT_EQ(ledger.asked,
              (std::vector<std::string>{"delete refuse ::/1", "delete refuse 8000::/1",
                                        "delete through 0.0.0.0/1", "delete through 128.0.0.0/1",
                                        "delete " + kServer}));
    EXPECT_EQ(monitor.registered, 0);
}

// A failure part of the way leaves nothing of what came before it, and asks for nothing after.
TEST_F(TunRoutesTest, AFailedAddTakesBackWhatItAdded) {
    struct Case {
        std::string failing;
        std::vector<std::string> asked;
    };
    // The failure hits the first request, then the second of each pair. With "refuse 8000::/1"
    // failing, only "refuse ::/1" and the server route are deleted, as the failed request added
    // nothing.
    const Case cases[] = {
        {kServer, {kServer}},
        {"refuse 8000::/1",
         {kServer, "refuse ::/1", "refuse 8000::/1", "delete refuse ::/1", "delete " + kServer}},
        {"through 128.0.0.0/1",
         {kServer, "refuse ::/1", "refuse 8000::/1", "through 0.0.0.0/1", "through 128.0.0.0/1",
          "delete refuse ::/1", "delete refuse 8000::/1", "delete through 0.0.0.0/1",
          "delete " + kServer}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // Each case needs an empty record and the path back at its default.
        ledger = Ledger{};
        ledger.failing = {c.failing};
        auto routes = Routes::Add(options(), &ledger);
        EXPECT_EQ(routes.error.text(), c.failing + " failed");
        EXPECT_EQ(ledger.asked, c.asked);
        EXPECT_EQ(monitor.registered, 0);
    }
}

TEST_F(TunRoutesTest, ServerRouteFollowsTheDefaultInterfaceUntilRemoved) {
    auto routes = Routes::Add(options(), &ledger);
    ASSERT_TRUE(routes.ok()) << routes.error.text();
    ledger.asked.clear();

    ledger.path = "wlan0";
    monitor.Move();
    const std::string moved = "server 203.0.113.5/32 via wlan0";
    EXPECT_EQ(ledger.asked, (std::vector<std::string>{moved, "delete " + kServer}));

    // A move the table cannot follow is a warning; the route stays where it was.
    ledger.asked.clear();
    ledger.path = "eth1";
    // Place gives up before it touches the installed route, so the wlan0 route is still the one on
    // record.
    ledger.failing = {"server 203.0.113.5/32 via eth1"};
    monitor.Move();
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"keep the server route: server 203.0.113.5/32 via eth1 "
                                        "failed"}));

    ledger.asked.clear();
    EXPECT_FALSE(routes.value->Remove());
    // The last deletion must name the wlan0 route, not the eth1 route that was refused.
    EXPECT_EQ(ledger.asked.back(), "delete " + moved);
    ledger.asked.clear();
    // The routes object still exists here, so an empty ledger shows that Remove itself ended the
    // following.
    monitor.Move();
    EXPECT_TRUE(ledger.asked.empty());
}

}  // namespace
}  // namespace pelix
