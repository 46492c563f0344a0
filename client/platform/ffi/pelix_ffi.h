#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

// The engine library's exports as the worker sees them. Each export is looked up
// the first time it is needed, so a missing one fails only the requests that use it
// (with BridgeError). Lives on the worker thread only.
class PelixFfi {
  public:
    // Tries each location in turn; throws BridgeError with the loader's message.
    static std::unique_ptr<PelixFfi> open(const QStringList& locations);

    int32_t init(const char* server, const char* listen, const char* name, int32_t flag);
    int32_t login(const char* user, const char* password, uint32_t mtu);
    int32_t start();
    int32_t stop();
    int32_t logout();
    int32_t getState();
    void updateInterface(const char* name, int32_t index);
    // The last error text, or nothing when the library has none; every non-null
    // string the library hands out is given back to it.
    std::optional<QString> takeLastError();
    // (received, sent) byte counters.
    std::pair<uint64_t, uint64_t> takeStats();

  private:
    using InitFn = int32_t(const char*, const char*, const char*, int32_t);
    using LoginFn = int32_t(const char*, const char*, uint32_t);
    using CallFn = int32_t();
    using UpdateInterfaceFn = void(const char*, int32_t);
    using GetLastErrorFn = char*();
    using FreeStringFn = void(char*);
    using ReadStatsFn = void(uint64_t*, uint64_t*);

    explicit PelixFfi(std::unique_ptr<QLibrary> lib) : _lib(std::move(lib)) {}

    template <typename Fn>
    Fn* bound(Fn*& slot, const char* exportName);

    std::unique_ptr<QLibrary> _lib;
    InitFn* _init = nullptr;
    LoginFn* _login = nullptr;
    CallFn* _start = nullptr;
    CallFn* _stop = nullptr;
    CallFn* _logout = nullptr;
    CallFn* _getState = nullptr;
    UpdateInterfaceFn* _updateInterface = nullptr;
    GetLastErrorFn* _getLastError = nullptr;
    FreeStringFn* _freeString = nullptr;
    ReadStatsFn* _readStats = nullptr;
};
