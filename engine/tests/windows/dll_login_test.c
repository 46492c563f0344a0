/*
 * pelix.dll on Windows (under Wine here) against a real server, through nothing but pelix.h
 * and LoadLibrary:
 *
 *   dll_login_test.exe PELIX_DLL SERVER USER PASSWORD
 *
 * a wrong password is refused; the right one logs in and stays logged in through heartbeats,
 * opening the adapter fails cleanly where there is none, and logout leaves nothing behind. Exits 0 when
 * every step behaves, 1 otherwise (the failing step on stderr).
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "pelix_loader.h"

static struct PelixFunctions pelix;

static int fail(const char* step) {
    return pelix_report_failure(&pelix, "dll_login_test", step);
}

/* The last error starts with `prefix`. */
static int lastErrorStartsWith(const char* prefix) {
    char* why = pelix.getLastError();
    const int match = strncmp(why, prefix, strlen(prefix)) == 0;
    printf("last error: %s\n", why);
    pelix.freeString(why);
    return match;
}

int main(int argc, char** argv) {
    uint64_t rx = 1, tx = 1;
    char* conf;
    HMODULE lib;

    if (argc != 5) {
        fprintf(stderr, "usage: %s PELIX_DLL SERVER USER PASSWORD\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    lib = LoadLibraryA(argv[1]);
    if (!lib) {
        fprintf(stderr, "dll_login_test: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    if (!pelix_bind(lib, &pelix)) return fail("looking up the functions");

    if (pelix.init(argv[2], "0.0.0.0:0", "", 0) != 0) return fail("init");
    if (pelix.login(argv[3], "not the password", 1400) == 0) return fail("refusing a wrong password");
    if (!lastErrorStartsWith("Login failed:") || pelix.getState() != PELIX_STATE_LOGGED_OUT)
        return fail("error and state after a refused login");

    if (pelix.login(argv[3], argv[4], 1400) != 0) return fail("login");
    if (pelix.getState() != PELIX_STATE_LOGGED_IN) return fail("state after login");
    conf = pelix.getSrvConfig();
    printf("server configuration %s\n", conf);
    if (strncmp(conf, "{\"dns\":", 7) != 0 || !strstr(conf, "\"vip\":\"10.")) {
        pelix.freeString(conf);
        return fail("server configuration");
    }
    pelix.freeString(conf);

    /* Two heartbeat periods (2 s each); run_dll_login_test.sh sees them answered on the wire. */
    Sleep(4500);
    if (pelix.getState() != PELIX_STATE_LOGGED_IN) return fail("state after heartbeats");

    /* No adapter here: the start fails with the facility's text and the login stays. */
    if (pelix.start() == 0) return fail("start without an adapter");
    if (!lastErrorStartsWith("create tun") || pelix.getState() != PELIX_STATE_LOGGED_IN)
        return fail("error and state after a failed start");

    if (pelix.logout() != 0) return fail("logout");
    pelix.readStats(&rx, &tx);
    if (pelix.getState() != PELIX_STATE_LOGGED_OUT || rx != 0 || tx != 0)
        return fail("state and counters after logout");
    if (pelix.logout() == 0 || !lastErrorStartsWith("engine is already logged out"))
        return fail("a second logout");
    printf("ok\n");
    return 0;
}
