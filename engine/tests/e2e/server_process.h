#pragma once

// The pieces an end-to-end test needs: where with-netns.sh put the two ends, and a pelix-server
// running in the server namespace.
//
//   auto env = e2e::Environment::fromProcess();          // nothing outside with-netns.sh
//   if (!env) GTEST_SKIP() << e2e::kNotInFixture;
//   auto server = e2e::ServerProcess::start(*env, {"--user", "alice:secret", "--tun", "pxs0"});
//   ASSERT_TRUE(server.ok()) << server.error.text();
//   PELIXInit(server.value->address().c_str(), ...);    // "10.99.0.1:<port>"
//   server.value->closeAllSessions();                    // SIGUSR1
//   ASSERT_TRUE(server.value->waitForLog("close alice", 5s));
//   EXPECT_EQ(server.value->stop(), 0);                  // also done by the destructor

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "common/endpoint.h"
#include "common/error.h"

namespace pelix::e2e {

inline constexpr std::string_view kNotInFixture =
    "not inside the network namespaces: run the test through engine/tests/e2e/with-netns.sh";

// The two namespaces of with-netns.sh; the test itself runs in the client one.
struct Environment {
    std::string serverNs;
    std::string clientNs;
    std::string serverIp;  // 10.99.0.1, reachable from the client namespace
    std::string clientIp;  // 10.99.0.2
    // Empty without IPv6: a global address the client reaches through its IPv6 default route,
    // and the server side's link-local address with the client's link as its scope.
    std::string serverIp6;
    std::string serverLinkLocal;

    // From the PELIX_E2E_* variables; nothing when one is missing.
    static std::optional<Environment> fromProcess();

    // The command line that runs argv inside the server namespace (for ping, iperf3, ip ...).
    std::vector<std::string> inServerNs(std::vector<std::string> argv) const;
};

// pelix-server (PELIX_SERVER_PATH) running in the server namespace. Its log lines (stderr) and
// its "ready" line (stdout) are collected and echoed to the test's stderr.
class ServerProcess {
  public:
    // Starts the server with these arguments and waits for its "ready" line. Without a --listen
    // argument it listens on the server namespace's address with a port of its own choosing.
    static Result<std::unique_ptr<ServerProcess>> start(
        const Environment& env, std::vector<std::string> args,
        std::chrono::milliseconds readyTimeout = 10s);
    // Stops the server if it still runs.
    ~ServerProcess() = default;

    // "a.b.c.d:port" or "[v6]:port" the server listens on, as a client's server address.
    const std::string& address() const { return address_; }
    const Endpoint& endpoint() const { return endpoint_; }

    Error closeAllSessions() { return process_->signal(SIGUSR1); }  // a CLOSE to every client
    Error toggleSilent() { return process_->signal(SIGUSR2); }
    Error signal(int sig) { return process_->signal(sig); }

    // Waits until the server's output holds `text` ("login alice", "close alice", ...).
    bool waitForLog(std::string_view text, std::chrono::milliseconds timeout = 5s) {
        return process_->waitForOutput(text, timeout);
    }
    std::string log() const { return process_->output(); }

    // SIGTERM (the server removes its device and exits 0), SIGKILL after `grace`; the exit code.
    int stop(std::chrono::milliseconds grace = 3s) { return process_->stop(grace); }
    ChildProcess& process() { return *process_; }

  private:
    ServerProcess(std::unique_ptr<ChildProcess> process, std::string address, Endpoint endpoint)
        : process_(std::move(process)), address_(std::move(address)), endpoint_(endpoint) {}

    std::unique_ptr<ChildProcess> process_;
    std::string address_;
    Endpoint endpoint_;
};

}  // namespace pelix::e2e
