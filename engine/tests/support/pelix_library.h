#pragma once

// The engine library as the client uses it: opened by file name, its functions looked up by name.

#include <string>

#include "common/error.h"
#include "pelix.h"

namespace pelix::test {

struct PelixLibrary {
    decltype(&PELIXInit) Init = nullptr;
    decltype(&PELIXLogin) Login = nullptr;
    decltype(&PELIXStart) Start = nullptr;
    decltype(&PELIXStop) Stop = nullptr;
    decltype(&PELIXLogout) Logout = nullptr;
    decltype(&PELIXGetState) GetState = nullptr;
    decltype(&PELIXGetSrvConfig) GetSrvConfig = nullptr;
    decltype(&PELIXReadStats) ReadStats = nullptr;
    decltype(&PELIXUpdateInterface) UpdateInterface = nullptr;
    decltype(&PELIXReconnect) Reconnect = nullptr;
    decltype(&PELIXSetTunFd) SetTunFd = nullptr;
    decltype(&PELIXGetLastError) GetLastError = nullptr;
    decltype(&PELIXFreeString) FreeString = nullptr;

    // Fails when the library cannot be opened or lacks one of the functions. It is never closed.
    static Result<PelixLibrary> Open(const std::string& path);
    // Opens a copy of the library made for this call alone, so its state is that of a library
    // just loaded, whatever earlier callers did (opening one file twice gives the same copy).
    static Result<PelixLibrary> OpenFreshCopy(const std::string& path);

    // The text functions' results, given back to the library.
    std::string LastError() const { return take(GetLastError()); }
    std::string SrvConfig() const { return take(GetSrvConfig()); }

  private:
    std::string take(char* s) const;
};

}  // namespace pelix::test
