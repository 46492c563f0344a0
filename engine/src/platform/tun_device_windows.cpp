// The TUN device on Windows: an adapter of the Wintun driver, whose library is loaded at run time.

// winsock2.h goes before the system headers that build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include "platform/tun_device_windows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/error_texts.h"
#include "common/system_error_windows.h"
#include "platform/dns_windows.h"
#include "platform/monitors.h"
#include "platform/tun_routes_windows.h"
#include "platform/wintun_api_windows.h"

namespace pelix {

namespace {

const char kClosedText[] = "tun device closed";
// The adapters' kind, as the system lists it.
const wchar_t kTunnelType[] = L"Nerova";
// Ring size when the options ask for no queue length: some 2000 full-sized packets.
constexpr DWORD kDefaultRing = 0x400000;
// Interface metric of the adapter: lower than the system's automatic ones, so its DNS servers
// are asked first.
constexpr ULONG kInterfaceMetric = 1;

// A power of two the driver accepts, large enough for `packets` of up to 2 KiB.
DWORD ringCapacity(uint32_t packets) {
    if (packets == 0) return kDefaultRing;
    const uint64_t want = static_cast<uint64_t>(packets) * 2048;
    DWORD ring = WintunApi::kMinRingCapacity;
    while (ring < want && ring < WintunApi::kMaxRingCapacity) ring <<= 1;
    return ring;
}

// Lifetime: Close (any thread) wakes Read and removes the routes and DNS settings at once, then
// waits for the threads inside Read or Write to leave before it ends the session and removes the
// adapter, so neither is used after it is gone.
class WintunDevice final : public TunDevice {
  public:
    WintunDevice(const WintunApi& api, TunOptions options, WintunApi::Adapter adapter,
                 WintunApi::Session session, NET_LUID luid, HANDLE closed)
        : api_(api),
          options_(std::move(options)),
          adapter_(adapter),
          session_(session),
          luid_(luid),
          readable_(api.GetReadWaitEvent(session)),
          closedEvent_(closed),
          dns_(options_.name, luid) {}
    ~WintunDevice() override {
        Close();
        CloseHandle(closedEvent_);
    }

    const std::string& Name() const override { return options_.name; }

    Error Start() override {
        std::lock_guard lock(mu_);
        if (closed_.load()) return Error(kClosedText);
        if (started_) return {};
        if (auto e = configureInterface()) return e;
        if (options_.autoRoute) {
            if (auto e = installRoutes()) {
                unconfigureInterface();
                return e;
            }
        }
        if (auto e = dns_.Apply(options_.dnsServers)) warn(e.text());
        started_ = true;
        return {};
    }

    Result<size_t> Read(uint8_t* buf, size_t cap) override { return ReadOneOfBatch(buf, cap); }

    // Takes what the ring holds, up to the batch; waits only while it is empty.
    Result<size_t> ReadBatch(std::span<uint8_t* const> bufs, size_t cap,
                             std::span<size_t> sizes) override {
        Inside inside(*this);
        if (!inside) return Error(kClosedText);
        size_t n = 0;
        for (;;) {
            if (closed_.load(std::memory_order_relaxed)) return Error(kClosedText);
            while (n < bufs.size()) {
                DWORD size = 0;
                BYTE* packet = api_.ReceivePacket(session_, &size);
                if (!packet) {
                    const DWORD e = GetLastError();
                    if (e == ERROR_NO_MORE_ITEMS) break;
                    if (n > 0) return n;
                    return ringError("read", e);
                }
                // A packet longer than the caller's buffer is cut, as a read of a shorter
                // buffer cuts it on other systems.
                const size_t len = std::min<size_t>(size, cap);
                std::memcpy(bufs[n], packet, len);
                api_.ReleaseReceivePacket(session_, packet);
                sizes[n++] = len;
            }
            if (n > 0) return n;
            const HANDLE events[2] = {readable_, closedEvent_};
            const DWORD w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (w == WAIT_OBJECT_0 + 1) return Error(kClosedText);
            if (w == WAIT_FAILED) return WindowsError("wait for " + options_.name, GetLastError());
        }
    }

    Error Write(const uint8_t* packet, size_t len) override {
        Inside inside(*this);
        if (!inside) return Error(kClosedText);
        if (len == 0 || len > WintunApi::kMaxPacketSize)
            return Error("write " + options_.name + ": packet of " + std::to_string(len) +
                         " bytes");
        BYTE* slot = api_.AllocateSendPacket(session_, static_cast<DWORD>(len));
        if (!slot) {
            const DWORD e = GetLastError();
            // The system has not taken the earlier packets yet: this one is lost, as on a full
            // queue elsewhere.
            if (e == ERROR_BUFFER_OVERFLOW) return Error("write " + options_.name + ": ring full");
            return ringError("write", e);
        }
        std::memcpy(slot, packet, len);
        api_.SendPacket(session_, slot);
        return {};
    }

    Error Close() override {
        if (closed_.exchange(true)) return {};
        SetEvent(closedEvent_);

        std::lock_guard lock(mu_);
        Error failed;
        if (auto e = dns_.Revert()) warn(e.text());
        if (routes_) failed = routes_->Remove();
        routes_.reset();
        // Readers leave at once (the event is set); a writer copies one packet.
        while (inside_.load() > 0) Sleep(1);
        // Removing the adapter takes its address and remaining routes along.
        api_.EndSession(session_);
        api_.CloseAdapter(adapter_);
        return failed;
    }

  private:
    // Counts a thread inside Read or Write; false once the device is closed.
    class Inside {
      public:
        explicit Inside(WintunDevice& d) : d_(d) {
            d_.inside_.fetch_add(1);
            entered_ = !d_.closed_.load();
            if (!entered_) d_.inside_.fetch_sub(1);
        }
        ~Inside() {
            if (entered_) d_.inside_.fetch_sub(1);
        }
        explicit operator bool() const { return entered_; }

      private:
        WintunDevice& d_;
        bool entered_;
    };

    Error ringError(const char* op, DWORD e) {
        // The driver ends the session when the adapter is removed from outside.
        if (e == ERROR_HANDLE_EOF) return Error("adapter " + options_.name + " is gone");
        return WindowsError(std::string(op) + " " + options_.name, e);
    }

    Error configureInterface() {
        for (const auto& a : options_.inet4Addresses) {
            MIB_UNICASTIPADDRESS_ROW row;
            InitializeUnicastIpAddressEntry(&row);
            row.InterfaceLuid = luid_;
            row.Address = SockaddrOf(a);
            row.OnLinkPrefixLength = a.bits;
            row.DadState = IpDadStatePreferred;
            const DWORD e = CreateUnicastIpAddressEntry(&row);
            if (e != NO_ERROR && e != ERROR_OBJECT_ALREADY_EXISTS)
                return WindowsError("add address " + a.toString() + " to " + options_.name, e);
            addresses_.push_back(row);
        }
        MIB_IPINTERFACE_ROW row;
        InitializeIpInterfaceEntry(&row);
        row.Family = AF_INET;
        row.InterfaceLuid = luid_;
        if (const DWORD e = GetIpInterfaceEntry(&row); e != NO_ERROR)
            return WindowsError("read interface " + options_.name, e);
        row.NlMtu = options_.mtu;
        row.UseAutomaticMetric = FALSE;
        row.Metric = kInterfaceMetric;
        row.SitePrefixLength = 0;  // must be 0 for IPv4
        if (const DWORD e = SetIpInterfaceEntry(&row); e != NO_ERROR)
            return WindowsError("set MTU " + std::to_string(options_.mtu) + " on " + options_.name,
                                e);
        return {};
    }

    void unconfigureInterface() {
        for (auto& row : addresses_) DeleteUnicastIpAddressEntry(&row);
        addresses_.clear();
    }

    Error installRoutes() {
        auto routes = TunRoutes::Add(options_, luid_);
        if (!routes.ok()) return routes.error;
        routes_ = std::move(routes.value);
        return {};
    }

    void warn(const std::string& text) {
        if (options_.onWarning) options_.onWarning(text);
    }

    const WintunApi& api_;
    const TunOptions options_;
    const WintunApi::Adapter adapter_;
    const WintunApi::Session session_;
    const NET_LUID luid_;
    const HANDLE readable_;     // the driver's; ends with the session
    const HANDLE closedEvent_;  // ours, set by Close
    std::atomic<bool> closed_{false};
    std::atomic<int> inside_{0};
    std::mutex mu_;  // serialises Start and Close
    bool started_ = false;
    std::vector<MIB_UNICASTIPADDRESS_ROW> addresses_;
    std::shared_ptr<TunRoutes> routes_;
    AdapterDns dns_;
};

// The system keeps adapter names (aliases) to 127 UTF-16 units; an empty one it would make up.
Result<std::wstring> adapterName(const std::string& name) {
    const std::wstring wide = WideFromUtf8(name);
    if (wide.empty() || wide.size() >= WintunApi::kMaxAdapterName)
        return Error(std::string(texts::kBadTunName) + ": invalid adapter name \"" + name + "\"");
    return wide;
}

Error checkNameFree(const WintunApi& api, const std::string& name, const std::wstring& wide) {
    if (WintunApi::Adapter other = api.OpenAdapter(wide.c_str())) {
        api.CloseAdapter(other);  // only lets go of the handle
        return Error("adapter name " + name + " is taken by another adapter");
    }
    return {};
}

}  // namespace

// Adapters of this driver go away with the process that made them, and the routes through
// them with them; an adapter of that name that is still there belongs to a running program.
Error RemoveStaleAdapter(const std::string& name) {
    auto wide = adapterName(name);
    if (!wide.ok()) return wide.error;
    auto api = LoadWintun();
    if (!api.ok()) return api.error;
    return checkNameFree(*api.value, name, wide.value);
}

Result<std::unique_ptr<TunDevice>> CreateTunDevice(const TunOptions& options) {
    auto api = LoadWintun();
    if (!api.ok()) return api.error;
    return CreateWintunDevice(*api.value, options);
}

Result<std::unique_ptr<TunDevice>> CreateWintunDevice(const WintunApi& api,
                                                      const TunOptions& options) {
    const std::string& name = options.name;
    auto wide = adapterName(name);
    if (!wide.ok()) return wide.error;
    if (auto e = checkNameFree(api, name, wide.value)) return e;

    WintunApi::Adapter adapter = api.CreateAdapter(wide.value.c_str(), kTunnelType, nullptr);
    if (!adapter) return WindowsError("create adapter " + name, GetLastError());
    NET_LUID luid;
    api.GetAdapterLUID(adapter, &luid);
    WintunApi::Session session = api.StartSession(adapter, ringCapacity(options.queueLength));
    if (!session) {
        const DWORD e = GetLastError();
        api.CloseAdapter(adapter);
        return WindowsError("start session on " + name, e);
    }
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!closed) {
        const DWORD e = GetLastError();
        api.EndSession(session);
        api.CloseAdapter(adapter);
        return WindowsError("create event", e);
    }
    return std::unique_ptr<TunDevice>(
        std::make_unique<WintunDevice>(api, options, adapter, session, luid, closed));
}

}  // namespace pelix
