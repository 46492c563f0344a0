/*
 * The client end of the benchmark tunnel, through nothing but pelix.h (bound with
 * pelix_loader.h) and dlopen, as the desktop client drives the library:
 *
 *   pelix_bench_client LIBRARY SERVER USER PASSWORD MTU [ADAPTER]
 *
 * logs in, opens the adapter, prints "running" and the server's configuration, then carries
 * traffic until SIGTERM or SIGINT; then stops, prints the counters and logs out.
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelix_loader.h"

static struct PelixFunctions pelix;

static int fail(const char* step) {
    return pelix_report_failure(&pelix, "pelix_bench_client", step);
}

int main(int argc, char** argv) {
    sigset_t signals;
    int sig = 0;
    uint64_t rx = 0, tx = 0;
    char* conf;
    void* lib;

    if (argc != 6 && argc != 7) {
        fprintf(stderr, "usage: %s LIBRARY SERVER USER PASSWORD MTU [ADAPTER]\n", argv[0]);
        return 2;
    }
    /* Blocked before the library starts any thread, so only sigwait sees them. */
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, NULL);

    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "pelix_bench_client: %s\n", dlerror());
        return 1;
    }
    if (!pelix_bind(lib, &pelix)) return fail("looking up the functions");
    if (pelix.init(argv[2], "0.0.0.0:0", argc == 7 ? argv[6] : "", 0) != 0) return fail("init");
    if (pelix.login(argv[3], argv[4], (uint32_t)strtoul(argv[5], NULL, 10)) != 0) {
        return fail("login");
    }
    if (pelix.start() != 0) return fail("start");
    conf = pelix.getSrvConfig();
    printf("running %s\n", conf);
    fflush(stdout);
    pelix.freeString(conf);

    while (sigwait(&signals, &sig) != 0) {
    }
    pelix.readStats(&rx, &tx);
    printf("received %llu, sent %llu bytes\n", (unsigned long long)rx, (unsigned long long)tx);
    if (pelix.stop() != 0) return fail("stop");
    if (pelix.logout() != 0) return fail("logout");
    return 0;
}
