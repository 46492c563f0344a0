#pragma once

// What each exported function does, under its C name in exports.cpp. Kept in the engine's static
// core: the shared library then exports the C names alone, none of the C++ they are built from.

#include <cstdint>

namespace pelix::ffi {

int Init(const char* server, const char* listen, const char* name, int platformFlag) noexcept;
int Login(const char* user, const char* password, uint32_t mtu) noexcept;
int Start() noexcept;
int Stop() noexcept;
int Logout() noexcept;
int GetState() noexcept;
char* GetSrvConfig() noexcept;
void ReadStats(uint64_t* rxBytes, uint64_t* txBytes) noexcept;
void UpdateInterface(const char* name, int index) noexcept;
int Reconnect() noexcept;
void SetTunFd(int fd) noexcept;
int SetKillSwitch(int on) noexcept;
char* GetLastError() noexcept;
void FreeString(char* s) noexcept;

}  // namespace pelix::ffi
