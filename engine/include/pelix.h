/*
 * pelix: the tunnel engine's C interface.
 *
 * Functions returning int give 0 on success and -1 on failure; the failure's
 * text is then available from PELIXGetLastError until the next failure.
 * Strings returned by the library are fresh malloc'd copies, never NULL (unless
 * memory is exhausted); give each back with PELIXFreeString. Input strings are
 * copied before a call returns; a NULL one reads as "". No C++ exception ever
 * leaves a function. PELIXInit must not run concurrently with any other call.
 */
#ifndef PELIX_H
#define PELIX_H

#include <stdint.h>

#if defined(_WIN32)
#define PELIX_API __declspec(dllexport)
#else
#define PELIX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Engine state codes returned by PELIXGetState. */
enum {
    PELIX_STATE_LOGGED_OUT = 0,
    PELIX_STATE_LOGGING_IN = 1,
    PELIX_STATE_LOGGED_IN = 2,
    PELIX_STATE_RUNNING = 3,
    PELIX_STATE_STOPPING = 4
};

/* server: "host:port"; listen: local UDP address, e.g. "0.0.0.0:0"; name: adapter
 * base name (may be empty); platformFlag: 0 on the desktop (non-zero: host-fed
 * platform services, which cannot open a TUN device). Nothing is contacted yet.
 * Replaces the engine of an earlier call, logging it out first. */
PELIX_API int PELIXInit(const char* server, const char* listen, const char* name, int platformFlag);
/* Blocks until the server answers or the 10-second authentication wait ends. */
PELIX_API int PELIXLogin(const char* user, const char* password, uint32_t mtu);
PELIX_API int PELIXStart(void);
PELIX_API int PELIXStop(void);
PELIX_API int PELIXLogout(void);
PELIX_API int PELIXGetState(void);
/* {"dns":[...],"gateway":"...","mtu":N,"vip":"..."} after a successful login, else "". */
PELIX_API char* PELIXGetSrvConfig(void);
/* Cumulative bytes of the current login, tunnel headers included; zeros when none.
 * Either pointer may be NULL. */
PELIX_API void PELIXReadStats(uint64_t* rxBytes, uint64_t* txBytes);
/* The host's default interface, for an engine made with a non-zero platformFlag;
 * index -1: no default interface. */
PELIX_API void PELIXUpdateInterface(const char* name, int index);
/* Brings a running tunnel up again at once through the engine's own reconnection (as
 * after a dead tunnel, without its first wait), for a host that knows the old one is
 * stale: after a resume from sleep. While that reconnection waits between attempts,
 * it tries again now. -1 when no tunnel runs or is being reconnected. */
PELIX_API int PELIXReconnect(void);
PELIX_API void PELIXSetTunFd(int fd);
/* Non-zero: while a tunnel is wanted but not up (logging in, reconnecting), traffic outside it
 * except to the server (and loopback, the adapter, DHCP) is blocked by a firewall table of the
 * library's own, lifted once the tunnel runs and at logout. Applies to the engine of the last
 * PELIXInit, which starts with it off. Fails without an engine and where the system has no
 * kill switch. The first PELIXInit of a process removes such a table left by a crashed one. */
PELIX_API int PELIXSetKillSwitch(int on);
PELIX_API char* PELIXGetLastError(void);
PELIX_API void PELIXFreeString(char* s);

#ifdef __cplusplus
}
#endif

#endif /* PELIX_H */
