/*
 * Passes the host's reports to a single listener; notifyInterfaceUpdate takes callMu_ and then mu,
 * while Close releases mu before taking callMu_, so the two cannot deadlock.
 */
#include "platform/ffi_platform.h"

namespace pelix {

Error ffiPlatform::StartDefaultInterfaceMonitor(InterfaceUpdateListener* l) {
    std::lock_guard lock(mu);
    listener = l;
    return {};
}

Error ffiPlatform::CloseDefaultInterfaceMonitor(InterfaceUpdateListener*) {
    {
        std::lock_guard lock(mu);
        listener = nullptr;
    }
    // A notify that copied the old pointer holds callMu_ until its call returns; later ones find
    // the pointer already null.
    std::lock_guard wait(callMu_);
    return {};
}

Result<InterfaceIterator> ffiPlatform::GetInterfaces() {
    auto list = SystemInterfaceFinder().Interfaces();
    if (!list.ok()) return list.error;
    return InterfaceIterator(std::move(list.value));
}

Result<int32_t> ffiPlatform::OpenTun(const TunOptions&) {
    return Error("host-fed TUN devices are not supported");
}

bool ffiPlatform::notifyInterfaceUpdate(const std::string& name, int32_t index) {
    std::lock_guard calling(callMu_);
    InterfaceUpdateListener* l;
    {
        std::lock_guard lock(mu);
        l = listener;
    }
    if (!l) return false;
    l->UpdateDefaultInterface(name, index);
    return true;
}

}  // namespace pelix
