#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "pelix.h"

// The engine library's exports as the worker sees them. Each export is looked up
// the first time it is needed, so a missing one fails only the requests that use it
// (with BridgeError). Lives on the worker thread only.
class PelixFfi {
  public:
    // Tries each location in turn; throws BridgeError with the loader's message.
    static std::unique_ptr<PelixFfi> open(const QStringList& locations);

    int32_t init(const char* server, const char* listen, const char* name, int32_t flag);
    int32_t login(const char* user, const char* password, uint32_t mtu);
    int32_t setKillSwitch(int32_t on);
    int32_t start();
    int32_t stop();
    int32_t logout();
    int32_t reconnect();
    int32_t getState();
    void updateInterface(const char* name, int32_t index);
    // The last error text, or nothing when the library has none; every non-null
    // string the library hands out is given back to it.
    std::optional<QString> takeLastError();
    // (received, sent) byte counters.
    std::pair<uint64_t, uint64_t> takeStats();

  private:
    explicit PelixFfi(std::unique_ptr<QLibrary> lib) : _lib(std::move(lib)) {}

    template <typename Fn>
    Fn* bound(Fn*& slot, const char* exportName);

    std::unique_ptr<QLibrary> _lib;
    // Typed from the library's own header (only its declarations; nothing is linked), so a
    // changed export fails to compile here instead of misbehaving at run time.
    decltype(&PELIXInit) _init = nullptr;
    decltype(&PELIXLogin) _login = nullptr;
    decltype(&PELIXSetKillSwitch) _setKillSwitch = nullptr;
    decltype(&PELIXStart) _start = nullptr;
    decltype(&PELIXStop) _stop = nullptr;
    decltype(&PELIXLogout) _logout = nullptr;
    decltype(&PELIXReconnect) _reconnect = nullptr;
    decltype(&PELIXGetState) _getState = nullptr;
    decltype(&PELIXUpdateInterface) _updateInterface = nullptr;
    decltype(&PELIXGetLastError) _getLastError = nullptr;
    decltype(&PELIXFreeString) _freeString = nullptr;
    decltype(&PELIXReadStats) _readStats = nullptr;
};
