#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/ip_address.h"
#include "common/ip_prefix.h"
#include "platform/dns_linux.h"
#include "platform/packet_span.h"

namespace pelix {

class InterfaceFinder;
class DefaultInterfaceMonitor;
class MachineState;

// The machine-state entry that names the adapter while it is up.
inline constexpr char kAdapterStateKey[] = "adapter";

// What the engine asks of a new virtual adapter.
struct TunOptions {
    std::string name;
    std::vector<IPPrefix> inet4Addresses;  // VIP/32
    uint32_t mtu = 0;
    std::vector<IPv4Address> dnsServers;
    DnsEnvironment dns;
    // Where the device records what it changes before changing it; none: nothing is recorded.
    MachineState* machineState = nullptr;
    bool autoRoute = false;
    bool strictRoute = false;
    std::vector<IPPrefix> routes;          // through the device: 0.0.0.0/0 or ::/0
    std::vector<IPPrefix> excludedRoutes;  // kept on the previous path: server/32 or /128
    // Answered "unreachable" on this machine (::/0 while the tunnel carries no IPv6), so
    // applications fail at once and fall back instead of leaving outside the tunnel. Routes the
    // machine has that are more specific (its own networks, link-local) and the excluded routes
    // stay usable.
    std::vector<IPPrefix> refusedRoutes;
    InterfaceFinder* interfaceFinder = nullptr;
    DefaultInterfaceMonitor* interfaceMonitor = nullptr;
    bool multiPendingPackets = false;
    // Let the system hand over TCP data in packets of up to 64 KiB and take them back the same
    // way, with checksums left to us (Linux: IFF_VNET_HDR and TUNSETOFFLOAD). The device cuts
    // and merges them itself, so its users still see link-sized IP packets. Where the system
    // refuses, the device works without.
    bool offloads = false;
    // Packets the system holds for Read before it drops more (its transmit queue); 0: its
    // default. A deep queue rides out a reader that loses the CPU for a few milliseconds.
    uint32_t queueLength = 0;
    // Told of problems that do not stop the device (e.g. DNS servers that could not be set);
    // may be called from a monitor's thread.
    std::function<void(const std::string&)> onWarning;
};

// A virtual network adapter carrying IP packets (no extra header).
//
// Contract: Read blocks until one packet is there and copies it to `buf`; it
// returns an error once the device is closed (also when Close is called from
// another thread while Read waits). Write sends one whole IP packet. Read and
// Write may run on different threads at the same time; one thread at a time reads
// (Read, ReadBatch) and one at a time writes (Write, WriteBatch). Start configures the
// adapter (address, MTU, link up, DNS servers, routes); Close undoes everything
// Start did and removes the adapter. Close may be called more than once.
//
// Batches, for fewer system calls per packet; the defaults make one Read or Write each.
// ReadBatch blocks like Read until there is a packet, then, without waiting for more, fills
// up to `bufs.size()` of the caller's buffers of `cap` bytes with one packet each and puts
// their lengths into `sizes`; it returns how many it filled. A packet longer than `cap` is
// dropped (a device without offloads cuts it, as Read does). It may hand out packets of
// different flows in another order than the system queued them (a ping before bulk TCP),
// never those of one. WriteBatch writes the packets
// in order; it may rewrite their headers in place to merge consecutive TCP segments of one
// flow, and may reorder packets of different flows, never those of one. Its error is the
// first one met; the other packets are still written.
class TunDevice {
  public:
    virtual ~TunDevice() = default;
    virtual const std::string& Name() const = 0;
    virtual Error Start() = 0;
    virtual Result<size_t> Read(uint8_t* buf, size_t cap) = 0;
    virtual Error Write(const uint8_t* packet, size_t len) = 0;
    virtual Error Close() = 0;

    virtual Result<size_t> ReadBatch(std::span<uint8_t* const> bufs, size_t cap,
                                     std::span<size_t> sizes) {
        auto r = Read(bufs[0], cap);
        if (!r.ok()) return r.error;
        sizes[0] = r.value;
        return size_t{1};
    }
    // ReadBatch in two halves, for readers that take a lock around reading and sending but must
    // not hold it while they wait: WaitReadable waits until a packet is queued (or the device is
    // closed: the error); TryReadBatch takes what is queued without waiting, 0 when nothing is.
    // A thread that has just written may thus pick up what the system answered within the write.
    // Only where CanReadWithoutWaiting says so.
    virtual bool CanReadWithoutWaiting() const { return false; }
    virtual Error WaitReadable() { return {}; }
    virtual Result<size_t> TryReadBatch(std::span<uint8_t* const>, size_t, std::span<size_t>) {
        return size_t{0};
    }
    virtual Error WriteBatch(std::span<const PacketSpan> packets) {
        Error first;
        for (const auto& p : packets) {
            if (Error e = Write(p.data, p.len); e && !first) first = std::move(e);
        }
        return first;
    }

  protected:
    // Read for a device whose ReadBatch is its own: a batch of one.
    Result<size_t> ReadOneOfBatch(uint8_t* buf, size_t cap) {
        size_t len = 0;
        uint8_t* const bufs[1] = {buf};
        auto r = ReadBatch(bufs, cap, {&len, 1});
        if (!r.ok()) return r.error;
        return len;
    }
};

// Creates the adapter named in the options (removing stale leftovers of an
// adapter with that name first). Fails with the system's text; a lack of rights
// reads "permission denied".
Result<std::unique_ptr<TunDevice>> CreateTunDevice(const TunOptions& options);

// Removes what a device of that name left when its program ended without closing it: the
// adapter itself, and our routes through any link.
Error RemoveStaleAdapter(const std::string& name);

}  // namespace pelix
