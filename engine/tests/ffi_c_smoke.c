/*
 * A whole connection from C, through nothing but pelix.h (bound with pelix_loader.h) and dlopen:
 *
 *   ffi_c_smoke LIBRARY SERVER USER PASSWORD PING_TARGET
 *
 * logs in, opens the adapter, pings PING_TARGET across the tunnel, checks the counters, stops
 * and logs out. Exits 0 when every step behaves, 1 otherwise (the failing step on stderr).
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelix_loader.h"

static struct PelixFunctions pelix;

static int fail(const char* step) {
    return pelix_report_failure(&pelix, "ffi_c_smoke", step);
}

int main(int argc, char** argv) {
    uint64_t rx = 1, tx = 1;
    char command[256];
    char* conf;
    void* lib;

    if (argc != 6) {
        fprintf(stderr, "usage: %s LIBRARY SERVER USER PASSWORD PING_TARGET\n", argv[0]);
        return 2;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "ffi_c_smoke: %s\n", dlerror());
        return 1;
    }
    if (!pelix_bind(lib, &pelix)) return fail("looking up the functions");

    if (pelix.init(argv[2], "0.0.0.0:0", "", 0) != 0) return fail("init");
    if (pelix.login(argv[3], argv[4], 1400) != 0) return fail("login");
    if (pelix.start() != 0) return fail("start");
    if (pelix.getState() != PELIX_STATE_RUNNING) return fail("state after start");

    conf = pelix.getSrvConfig();
    printf("server configuration %s\n", conf);
    if (strncmp(conf, "{\"dns\":", 7) != 0) return fail("server configuration");
    pelix.freeString(conf);

    snprintf(command, sizeof command, "ping -n -q -c 3 -i 0.2 -W 2 %s", argv[5]);
    if (system(command) != 0) return fail("ping across the tunnel");
    pelix.readStats(&rx, &tx);
    printf("received %llu, sent %llu bytes\n", (unsigned long long)rx, (unsigned long long)tx);
    if (rx == 0 || tx == 0) return fail("counters after traffic");

    if (pelix.stop() != 0) return fail("stop");
    if (pelix.getState() != PELIX_STATE_LOGGED_IN) return fail("state after stop");
    if (pelix.logout() != 0) return fail("logout");
    pelix.readStats(&rx, &tx);
    if (pelix.getState() != PELIX_STATE_LOGGED_OUT || rx != 0 || tx != 0) {
        return fail("state and counters after logout");
    }
    printf("ok\n");
    return 0;
}
