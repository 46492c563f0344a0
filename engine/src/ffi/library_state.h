#pragma once

// What the exported functions share: one copy per loaded library.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "platform/ffi_platform.h"

namespace pelix::ffi {

// The text of the last failure; empty until the first one. Readers never see a torn value.
class LastError {
  public:
    void Set(std::string text) {
        text_.store(std::make_shared<const std::string>(std::move(text)));
    }
    std::string Get() const {
        const auto text = text_.load();
        return text ? *text : std::string();
    }

  private:
    std::atomic<std::shared_ptr<const std::string>> text_;
};

struct LibraryState {
    // Null until the first PELIXInit, replaced by every later one. Not locked: PELIXInit must not
    // run alongside any other call.
    std::unique_ptr<Engine> engine;
    // The host-fed platform of the last PELIXInit that asked for one; one without keeps it.
    std::shared_ptr<ffiPlatform> platform;
    LastError lastError;
    // A device descriptor from the host. The desktop engine opens its own device and never reads
    // it; it stays because PELIXSetTunFd belongs to the interface hosts bind.
    std::atomic<int32_t> tunFd{-1};
};

// Never destroyed: the process may end while the engine's threads still run, and nothing is
// logged out then.
inline LibraryState& State() {
    static LibraryState* const state = new LibraryState;
    return *state;
}

}  // namespace pelix::ffi
