/*
 * Builds a table of function pointers into the Wintun library at run time. LoadWintunFrom loads a
 * library and looks up one export after another, giving back either a complete table or an error.
 * LoadWintun wraps it with a table shared by the whole process, filled under a mutex by the first
 * call that succeeds.
 */
#include "platform/wintun_api_windows.h"

#include <mutex>

#include "common/system_error_windows.h"

namespace pelix {

namespace {

template <class Fn>
bool resolve(HMODULE module, const char* name, Fn& fn, std::string& missing) {
    // The pointer's declared type alone supplies the signature: GetProcAddress checks the name,
    // not the parameters, so a wrong declaration in WintunApi would go unnoticed here.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    // Only the first failed name is kept: if the second and fifth lookups fail, the error names
    // the second.
    if (!fn && missing.empty()) missing = name;
    return fn != nullptr;
}

}  // namespace

Result<WintunApi> LoadWintunFrom(const std::wstring& path) {
    // A bare file name is searched for in the program's folder and System32 only.
    const DWORD search = path.find_first_of(L"\\/") == std::wstring::npos
                             ? LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                             : 0;
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, search);
    const std::string shown = Utf8FromWide(path);
    if (!module) {
        return WindowsError("load " + shown +
                                " (the Wintun driver's library, expected beside the "
                                "program or in the system folder)",
                            GetLastError());
    }
    WintunApi api{};
    std::string missing;
    resolve(module, "WintunCreateAdapter", api.CreateAdapter, missing);
    resolve(module, "WintunOpenAdapter", api.OpenAdapter, missing);
    resolve(module, "WintunCloseAdapter", api.CloseAdapter, missing);
    resolve(module, "WintunGetAdapterLUID", api.GetAdapterLUID, missing);
    resolve(module, "WintunStartSession", api.StartSession, missing);
    resolve(module, "WintunEndSession", api.EndSession, missing);
    resolve(module, "WintunGetReadWaitEvent", api.GetReadWaitEvent, missing);
    resolve(module, "WintunReceivePacket", api.ReceivePacket, missing);
    resolve(module, "WintunReleaseReceivePacket", api.ReleaseReceivePacket, missing);
    resolve(module, "WintunAllocateSendPacket", api.AllocateSendPacket, missing);
    resolve(module, "WintunSendPacket", api.SendPacket, missing);
    if (!missing.empty()) {
        // The pointers found so far die with the local table, so nothing refers to the library
        // once it is unloaded.
        FreeLibrary(module);
        return Error(shown + " has no function " + missing +
                     " (an older or a different library than the Wintun driver's)");
    }
    // The module handle is dropped without FreeLibrary, because unloading would leave every
    // pointer in the table dangling.
    return api;
}

Result<const WintunApi*> LoadWintun() {
    static std::mutex mu;
    static WintunApi loaded{};
    static bool done = false;
    // Held during the load too, so a second early caller waits and then finds the finished table.
    std::lock_guard lock(mu);
    if (done) return &loaded;
    // Not kept on failure: the library may be put in place before the next try.
    auto api = LoadWintunFrom(kWintunLibrary);
    if (!api.ok()) return api.error;
    // Written once, before `done` is set, so callers may read through the returned pointer without
    // the lock.
    loaded = api.value;
    done = true;
    return &loaded;
}

}  // namespace pelix
