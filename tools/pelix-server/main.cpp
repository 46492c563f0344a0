// pelix-server: the server side of the tunnel protocol, for tests, demos and benchmarks.

#include <pthread.h>
#include <signal.h>

#include <cstdio>

#include "log_line.h"
#include "options.h"
#include "server.h"
#include "user_table.h"

using namespace pelix;
using namespace pelix::server;

namespace {

// User files are read before the --user entries, and the first error ends the load. An empty table
// counts as an error too, since nobody could log in.
Result<UserTable> loadUsers(const ServerOptions& options) {
    UserTable users;
    for (const auto& file : options.userFiles) {
        if (Error e = users.loadFile(file)) return e;
    }
    for (const auto& [name, password] : options.users) {
        if (Error e = users.add(name, password)) return Error::wrap("--user", e);
    }
    if (users.empty()) return Error("no users: give --users FILE or --user NAME:PASSWORD");
    return users;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = ParseCommandLine(argc, argv);
    // Exit status 2 stands for a bad command line or user list, 1 for a server that could not be
    // set up. Parsing goes on after --help, so a bad option beside it still ends here.
    if (!parsed.ok()) {
        std::fprintf(stderr, "pelix-server: %s\nTry 'pelix-server --help'.\n",
                     parsed.error.text().c_str());
        return 2;
    }
    const ServerOptions& options = parsed.value;
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    auto users = loadUsers(options);
    if (!users.ok()) {
        LogLine(users.error.text());
        return 2;
    }

    // Blocked before any thread starts, so they reach only the sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, sig);
    // New threads inherit this mask. Left unblocked, SIGUSR1 would by default end the process;
    // blocked, a signal that arrives during setup stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto server = Server::create(options, std::move(users.value));
    if (!server.ok()) {
        LogLine(server.error.text());
        return 1;
    }
    server.value->start();
    const std::string where = server.value->localEndpoint().toString();
    LogLine("listening on " + where +
            (options.tunName.empty() ? ", no device" : ", device " + options.tunName) +
            (options.silent ? ", silent" : ""));
    // The e2e tests and the benchmark wait for this line and take the bound address from it.
    std::printf("ready %s\n", where.c_str());
    // Stdout is fully buffered when it is a pipe, so without the flush a waiting reader might not
    // see the line while the server runs.
    std::fflush(stdout);

    for (bool running = true; running;) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0) continue;
        switch (sig) {
            case SIGUSR1:
                server.value->closeAllSessions();
                break;
            case SIGUSR2:
                server.value->toggleSilent();
                break;
            default:
                // SIGTERM, SIGINT and SIGHUP all land here and lead to the orderly stop below.
                running = false;
        }
    }
    server.value->stop();
    LogLine("stopped");
    return 0;
}
