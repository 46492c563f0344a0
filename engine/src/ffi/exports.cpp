// The library's exported names; library.cpp holds what they do.

#include "ffi/library.h"
#include "pelix.h"

namespace ffi = pelix::ffi;

extern "C" {

// Forwards each C entry point to its counterpart in pelix::ffi, passing arguments and results
// through unchanged. PELIXInit has to come before login, start, reconnect and the kill switch,
// which otherwise return -1 and leave the reason for PELIXGetLastError.
int PELIXInit(const char* server, const char* listen, const char* name, int platformFlag) {
    return ffi::Init(server, listen, name, platformFlag);
}
int PELIXLogin(const char* user, const char* password, uint32_t mtu) {
    return ffi::Login(user, password, mtu);
}
int PELIXStart(void) {
    return ffi::Start();
}
int PELIXStop(void) {
    return ffi::Stop();
}
int PELIXLogout(void) {
    return ffi::Logout();
}
int PELIXGetState(void) {
    return ffi::GetState();
}
// The text is allocated for the caller, who gives it back through PELIXFreeString; it is empty
// while there is no configuration.
char* PELIXGetSrvConfig(void) {
    return ffi::GetSrvConfig();
}
void PELIXReadStats(uint64_t* rxBytes, uint64_t* txBytes) {
    ffi::ReadStats(rxBytes, txBytes);
}
void PELIXUpdateInterface(const char* name, int index) {
    ffi::UpdateInterface(name, index);
}
int PELIXReconnect(void) {
    return ffi::Reconnect();
}
void PELIXSetTunFd(int fd) {
    ffi::SetTunFd(fd);
}
int PELIXSetKillSwitch(int on) {
    return ffi::SetKillSwitch(on);
}
char* PELIXGetLastError(void) {
    return ffi::GetLastError();
}
void PELIXFreeString(char* s) {
    ffi::FreeString(s);
}

}  // extern "C"
