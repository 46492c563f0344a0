// What the exported functions do. No exception leaves them: a failure becomes -1 and its text
// in the last-error store.

#include "ffi/library.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/error_texts.h"
#include "ffi/library_state.h"
#include "log/factory.h"
#include "log/logger.h"
#include "platform/debug_log.h"

namespace pelix::ffi {
namespace {

// Input strings are copied at once; NULL reads as the empty text.
std::string text(const char* p) {
    return p ? std::string(p) : std::string();
}

// NULL only when memory is exhausted.
char* copyOut(std::string_view s) noexcept {
    auto* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out) {
        std::memcpy(out, s.data(), s.size());
        out[s.size()] = '\0';
    }
    return out;
}

int fail(std::string_view why) noexcept {
    try {
        State().lastError.Set(std::string(why));
    } catch (...) {  // out of memory: the previous text stays
    }
    return -1;
}

// Runs one call that reports an Error.
template <class F>
int guarded(F&& body) noexcept {
    try {
        const Error err = body();
        return err ? fail(err.text()) : 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown failure");
    }
}

// Runs one call that returns text; a failure gives the empty text.
template <class F>
char* guardedText(F&& body) noexcept {
    try {
        return copyOut(body());
    } catch (...) {
        return copyOut("");
    }
}

// For the calls that cannot fail: whatever goes wrong is dropped.
template <class F>
void guardedVoid(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// {"dns":[...],"gateway":"...","mtu":N,"vip":"..."}, compact, members in this order: callers of
// PELIXGetSrvConfig read these keys, and an address the server did not send as "invalid IP".
std::string srvConfigJson(const SrvConfig& conf) {
    auto dns = nlohmann::ordered_json::array();
    for (const auto& server : conf.DNSServers) dns.push_back(server.toString());
    nlohmann::ordered_json json;
    json["dns"] = std::move(dns);
    json["gateway"] = conf.Gateway.toString();
    json["mtu"] = conf.MTU;
    json["vip"] = conf.VIP.toString();
    return json.dump();
}

}  // namespace

int Init(const char* server, const char* listen, const char* name, int platformFlag) noexcept {
    return guarded([&] {
        auto& s = State();
        // Every engine line on standard output carries this tag; people reading the console
        // tell the engine's lines from the host's by it.
        log::Logger logger(log::NewLibraryFactory(), "PELIX");
        SetPlatformDebugLog([logger](const std::string& line) { logger.Debug(line); });
        EngineDeps deps;
        if (platformFlag != 0) {
            s.platform = std::make_shared<ffiPlatform>();
            deps.platform = s.platform;
        }
        // The previous engine logs out as it goes, so none of its socket, adapter, routes or
        // threads outlive it; and it goes first, so its adapter name is free for the new one.
        s.engine.reset();
        s.engine = std::make_unique<Engine>(CancelToken(), text(name), text(listen), text(server),
                                            std::move(logger), std::move(deps));
        return Error();
    });
}

int Login(const char* user, const char* password, uint32_t mtu) noexcept {
    return guarded([&] {
        const auto& engine = State().engine;
        if (!engine) return Error(texts::kNotInitializedForLogin);
        return engine->Login(text(user), text(password), mtu);
    });
}

int Start() noexcept {
    return guarded([] {
        const auto& engine = State().engine;
        if (!engine) return Error(texts::kNotInitialized);
        return engine->Start();
    });
}

int Stop() noexcept {
    return guarded([] {
        const auto& engine = State().engine;
        return engine ? engine->Stop() : Error();
    });
}

int Logout() noexcept {
    return guarded([] {
        const auto& engine = State().engine;
        return engine ? engine->Logout() : Error();
    });
}

int GetState() noexcept {
    const auto& engine = State().engine;
    return engine ? engine->GetState() : 0;
}

char* GetSrvConfig() noexcept {
    return guardedText([] {
        const auto& engine = State().engine;
        const auto conf = engine ? engine->ServerConfig() : std::nullopt;
        return conf ? srvConfigJson(*conf) : std::string();
    });
}

void ReadStats(uint64_t* rxBytes, uint64_t* txBytes) noexcept {
    if (rxBytes) *rxBytes = 0;
    if (txBytes) *txBytes = 0;
    guardedVoid([&] {
        const auto& engine = State().engine;
        const auto session = engine ? engine->CurrentSession() : nullptr;
        if (!session) return;
        const auto snapshot = session->GetSnapshot();
        if (rxBytes) *rxBytes = snapshot.rxBytes;
        if (txBytes) *txBytes = snapshot.txBytes;
    });
}

void UpdateInterface(const char* name, int index) noexcept {
    guardedVoid([&] {
        if (const auto& platform = State().platform) {
            platform->notifyInterfaceUpdate(text(name), index);
        }
    });
}

int Reconnect() noexcept {
    return guarded([] {
        const auto& engine = State().engine;
        if (!engine) return Error(texts::kNotInitialized);
        return engine->Reestablish();
    });
}

void SetTunFd(int fd) noexcept {
    State().tunFd.store(fd);
}

int SetKillSwitch(int on) noexcept {
    return guarded([&] {
        const auto& engine = State().engine;
        if (!engine) return Error(texts::kNotInitialized);
        return engine->SetKillSwitch(on != 0);
    });
}

char* GetLastError() noexcept {
    return guardedText([] { return State().lastError.Get(); });
}

void FreeString(char* s) noexcept {
    std::free(s);
}

}  // namespace pelix::ffi
