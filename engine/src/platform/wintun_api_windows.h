#pragma once

// The functions of wintun.dll that the adapter uses, looked up at run time so that the engine
// starts (and its other parts work) on a machine without the driver's library. The types are
// declared here from the library's documented interface.

// winsock2.h goes before the system headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ifdef.h>
// clang-format on

#include <string>

#include "common/error.h"

namespace pelix {

struct WintunApi {
    using Adapter = struct WintunAdapterTag*;
    using Session = struct WintunSessionTag*;

    // Ring sizes a session accepts: powers of two between these.
    static constexpr DWORD kMinRingCapacity = 0x20000;
    static constexpr DWORD kMaxRingCapacity = 0x4000000;
    // The largest packet the driver carries.
    static constexpr DWORD kMaxPacketSize = 0xFFFF;
    // The longest adapter name, in UTF-16 units with the terminating zero.
    static constexpr size_t kMaxAdapterName = 128;

    // Each returns null (or nothing) on failure, with the reason in GetLastError.
    Adapter(WINAPI* CreateAdapter)(LPCWSTR name, LPCWSTR tunnelType, const GUID* requestedGuid);
    Adapter(WINAPI* OpenAdapter)(LPCWSTR name);
    void(WINAPI* CloseAdapter)(Adapter adapter);
    void(WINAPI* GetAdapterLUID)(Adapter adapter, NET_LUID* luid);
    Session(WINAPI* StartSession)(Adapter adapter, DWORD capacity);
    void(WINAPI* EndSession)(Session session);
    HANDLE(WINAPI* GetReadWaitEvent)(Session session);
    BYTE*(WINAPI* ReceivePacket)(Session session, DWORD* packetSize);
    void(WINAPI* ReleaseReceivePacket)(Session session, const BYTE* packet);
    BYTE*(WINAPI* AllocateSendPacket)(Session session, DWORD packetSize);
    void(WINAPI* SendPacket)(Session session, const BYTE* packet);
};

// The library's file name, as shipped beside the program.
inline constexpr wchar_t kWintunLibrary[] = L"wintun.dll";

// Loads wintun.dll from the program's folder or the system folder (never from the current
// folder or PATH: the engine runs with administrator rights), once per process; later calls
// return the same functions. The error names wintun.dll, and the function it lacks.
Result<const WintunApi*> LoadWintun();

// Loads the functions from the library at `path` (a file name is looked up as above); for
// LoadWintun and for tests with a library of their own. The library stays loaded.
Result<WintunApi> LoadWintunFrom(const std::wstring& path);

}  // namespace pelix
