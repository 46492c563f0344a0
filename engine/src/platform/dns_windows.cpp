/*
 * Sets an adapter's DNS servers as one comma-separated list, through a system function looked up
 * at run time. Apply and Revert both go through set, which turns the LUID into the GUID that
 * function takes. Apply notes success in applied_, and Revert acts only while that is true, so an
 * adapter that was not changed is left alone.
 */
#include "platform/dns_windows.h"

#include "common/system_error_windows.h"

namespace pelix {

namespace {

// Declared from the system's documentation: older mingw headers lack it.
struct DnsInterfaceSettings {
    // Passed to the system by pointer, so the order and types of the fields must match its layout
    // exactly.
    ULONG Version;
    ULONG64 Flags;
    PWSTR Domain;
    PWSTR NameServer;
    PWSTR SearchList;
    ULONG RegistrationEnabled;
    ULONG RegisterAdapterName;
    ULONG EnableLLMNR;
    ULONG QueryAdapterName;
    PWSTR ProfileNameServer;
};
constexpr ULONG kDnsSettingsVersion1 = 1;
constexpr ULONG64 kDnsSettingNameServer = 0x0002;
using SetInterfaceDnsSettingsFn = DWORD(WINAPI*)(GUID, const DnsInterfaceSettings*);

SetInterfaceDnsSettingsFn setInterfaceDnsSettings() {
    // Runs once, under the static's thread-safe initialisation; a failed lookup is kept as null
    // too, which set reports as an error.
    static const auto fn = [] {
        HMODULE iphlpapi = GetModuleHandleW(L"iphlpapi.dll");
        if (!iphlpapi)
            iphlpapi = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return iphlpapi ? reinterpret_cast<SetInterfaceDnsSettingsFn>(reinterpret_cast<void*>(
                              GetProcAddress(iphlpapi, "SetInterfaceDnsSettings")))
                        : nullptr;
    }();
    return fn;
}

}  // namespace

AdapterDns::AdapterDns(std::string ifName, NET_LUID luid)
    : ifName_(std::move(ifName)), luid_(luid) {}

Error AdapterDns::Apply(const std::vector<IPv4Address>& servers) {
    std::wstring list;
    for (const auto& s : servers) {
        if (!s.valid()) continue;
        if (!list.empty()) list += L',';
        list += WideFromUtf8(s.toString());
    }
    if (list.empty()) return {};
    if (auto e = set(list)) return e;
    applied_ = true;
    return {};
}

Error AdapterDns::Revert() {
    if (!applied_) return {};
    // On failure applied_ stays true, so Revert can be tried again.
    if (auto e = set(L"")) return e;
    applied_ = false;
    return {};
}

Error AdapterDns::set(const std::wstring& servers) {
    const std::string what = "set DNS servers of " + ifName_;
    const auto fn = setInterfaceDnsSettings();
    if (!fn)
        return Error(what +
                     ": this system has no SetInterfaceDnsSettings (Windows 10 2004 or later)");
    GUID guid;
    if (const DWORD e = ConvertInterfaceLuidToGuid(&luid_, &guid); e != NO_ERROR)
        return WindowsError(what, e);
    std::wstring copy = servers;  // the structure takes a writable text
    DnsInterfaceSettings settings{};
    settings.Version = kDnsSettingsVersion1;
    // The system takes only the fields that the flags name, so the zeroed others change nothing.
    settings.Flags = kDnsSettingNameServer;
    settings.NameServer = copy.data();
    if (const DWORD e = fn(guid, &settings); e != NO_ERROR) return WindowsError(what, e);
    return {};
}

}  // namespace pelix
