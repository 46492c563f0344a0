/*
 * Binding the engine library's functions at run time, for C programs that load
 * libpelix with dlopen (pelix.dll with LoadLibrary on Windows) instead of linking it.
 */
#ifndef PELIX_LOADER_H
#define PELIX_LOADER_H

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "pelix.h"

/* Copies the address of export `name` of `lib` into the function pointer at `out`; 0 when
 * missing. Through memcpy: ISO C has no cast between object and function pointers. */
static inline int pelix_lookup(void* lib, const char* name, void* out, size_t size) {
#if defined(_WIN32)
    FARPROC symbol = GetProcAddress((HMODULE)lib, name);
#else
    void* symbol = dlsym(lib, name);
#endif
    if (!symbol || size != sizeof symbol) return 0;
    memcpy(out, &symbol, size);
    return 1;
}

/* Typed by the prototypes of pelix.h. */
struct PelixFunctions {
    __typeof__(&PELIXInit) init;
    __typeof__(&PELIXLogin) login;
    __typeof__(&PELIXStart) start;
    __typeof__(&PELIXStop) stop;
    __typeof__(&PELIXLogout) logout;
    __typeof__(&PELIXGetState) getState;
    __typeof__(&PELIXGetSrvConfig) getSrvConfig;
    __typeof__(&PELIXReadStats) readStats;
    __typeof__(&PELIXUpdateInterface) updateInterface;
    __typeof__(&PELIXReconnect) reconnect;
    __typeof__(&PELIXSetTunFd) setTunFd;
    __typeof__(&PELIXGetLastError) getLastError;
    __typeof__(&PELIXFreeString) freeString;
};

/* Looks up every export of `lib`; 0 when one is missing. freeString is bound before
 * getLastError, so a caller never holds an error text it cannot give back. */
static inline int pelix_bind(void* lib, struct PelixFunctions* f) {
#define PELIX_BIND(field, name)                                          \
    do {                                                                 \
        if (!pelix_lookup(lib, #name, &f->field, sizeof f->field)) return 0; \
    } while (0)
    PELIX_BIND(init, PELIXInit);
    PELIX_BIND(login, PELIXLogin);
    PELIX_BIND(start, PELIXStart);
    PELIX_BIND(stop, PELIXStop);
    PELIX_BIND(logout, PELIXLogout);
    PELIX_BIND(getState, PELIXGetState);
    PELIX_BIND(getSrvConfig, PELIXGetSrvConfig);
    PELIX_BIND(readStats, PELIXReadStats);
    PELIX_BIND(updateInterface, PELIXUpdateInterface);
    PELIX_BIND(reconnect, PELIXReconnect);
    PELIX_BIND(setTunFd, PELIXSetTunFd);
    PELIX_BIND(freeString, PELIXFreeString);
    PELIX_BIND(getLastError, PELIXGetLastError);
#undef PELIX_BIND
    return 1;
}

/* Writes "PROGRAM: STEP failed: <the engine's last error>" to standard error; returns 1. */
static inline int pelix_report_failure(const struct PelixFunctions* f, const char* program,
                                       const char* step) {
    char* why = f->getLastError ? f->getLastError() : NULL;
    fprintf(stderr, "%s: %s failed: %s\n", program, step, why ? why : "");
    if (why) f->freeString(why);
    return 1;
}

#endif /* PELIX_LOADER_H */
