#pragma once

#include <mutex>
#include <string>

#include "platform/platform_interface.h"

namespace pelix {

// The platform services of a host that drives the engine through the library's C interface:
// the host reports the default interface, and notifyInterfaceUpdate passes it on.
class ffiPlatform final : public PlatformInterface {
  public:
    Error StartDefaultInterfaceMonitor(InterfaceUpdateListener* l) override;
    // Clears the listener, whichever it is. Once this returns no call reaches the old one, unless
    // this runs inside that call.
    Error CloseDefaultInterfaceMonitor(InterfaceUpdateListener* l) override;
    // The system's own list.
    Result<InterfaceIterator> GetInterfaces() override;
    // Always fails: the engine opens its devices itself.
    Result<int32_t> OpenTun(const TunOptions& options) override;

    // Calls the listener on this thread, outside the lock, so it may call back into us.
    // False when there is no listener.
    bool notifyInterfaceUpdate(const std::string& name, int32_t index);

  private:
    std::mutex mu;  // guards listener
    InterfaceUpdateListener* listener = nullptr;
    // Held while the listener runs, so Close can wait for a call that still uses the old one.
    // Recursive: the listener may notify or close from inside its call.
    std::recursive_mutex callMu_;
};

}  // namespace pelix
