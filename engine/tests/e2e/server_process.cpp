/*
 * Starts pelix-server in the server namespace and finds out where it listens.
 * Environment::fromProcess reads the namespaces and addresses from the environment; start builds
 * the command line, waits for the "ready" line and parses the address in it. Until that address is
 * known the server cannot be used, so a failure on the way stops the child and returns its output
 * or the odd address as an error.
 */
#include "server_process.h"

#include <algorithm>
#include <cstdlib>

#include "common/host_port.h"

namespace pelix::e2e {
namespace {

constexpr std::string_view kReady = "ready ";

// A variable that is set but empty counts as missing.
std::optional<std::string> variable(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

// "a.b.c.d:port" or "[v6]:port" as the server printed it.
std::optional<Endpoint> parseEndpoint(const std::string& text) {
    const auto hp = SplitHostPort(text);
    if (!hp.ok()) return std::nullopt;
    const auto port = ParsePort(hp.value.port);
    // Port 0 asks for a free port, so it cannot be the port a running server reports.
    if (!port.ok() || port.value == 0) return std::nullopt;
    return Endpoint::fromLiteral(hp.value.host, port.value);
}

}  // namespace

std::optional<Environment> Environment::fromProcess() {
    auto serverNs = variable("PELIX_E2E_SERVER_NS"), clientNs = variable("PELIX_E2E_CLIENT_NS");
    auto serverIp = variable("PELIX_E2E_SERVER_IP"), clientIp = variable("PELIX_E2E_CLIENT_IP");
    if (!serverNs || !clientNs || !serverIp || !clientIp) return std::nullopt;
    // The IPv6 addresses are optional: a missing one becomes an empty string and does not make the
    // environment unusable.
    return Environment{*serverNs, *clientNs, *serverIp, *clientIp,
                       variable("PELIX_E2E_SERVER_IP6").value_or(""),
                       variable("PELIX_E2E_SERVER_LINK_LOCAL").value_or("")};
}

std::vector<std::string> Environment::inServerNs(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {"ip", "netns", "exec", serverNs});
    return argv;
}

Result<std::unique_ptr<ServerProcess>> ServerProcess::start(
    const Environment& env, std::vector<std::string> args, std::chrono::milliseconds readyTimeout) {
    // The prefix test also accepts the "--listen=..." spelling.
    const bool listens = std::any_of(
        args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--listen"); });
    if (!listens) {
        args.insert(args.end(), {"--listen", env.serverIp + ":0"});
    }
    // The program goes in front of its arguments before inServerNs puts "ip netns exec" in front
    // of both.
    args.insert(args.begin(), PELIX_SERVER_PATH);
    auto child = ChildProcess::start(env.inServerNs(std::move(args)));
    if (!child.ok()) return child.error;
    auto& process = *child.value;

    // The line is complete once its newline is there.
    const bool ready = process.waitForOutput(kReady, readyTimeout);
    const std::string out = process.output();
    const size_t at = out.find(kReady);
    const size_t end = at == std::string::npos ? at : out.find('\n', at);
    if (!ready || end == std::string::npos) {
        process.stop();
        return Error("pelix-server did not get ready: " + out);
    }
    std::string address = out.substr(at + kReady.size(), end - at - kReady.size());
    const auto endpoint = parseEndpoint(address);
    if (!endpoint) {
        process.stop();
        return Error("pelix-server reported an odd address: " + address);
    }
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<ServerProcess>(
        new ServerProcess(std::move(child.value), std::move(address), *endpoint));
}

}  // namespace pelix::e2e
