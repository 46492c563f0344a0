#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/ip_prefix.h"
#include "platform/route_table_linux.h"

// A small client of the kernel's routing service (rtnetlink): just what the TUN facility and the
// monitors need.
namespace pelix::netlink {

// One request, built in place. Our requests are small; one that would not fit is refused when
// sent (EMSGSIZE) instead of being cut.
class Message {
  public:
    Message(uint16_t type, uint16_t flags);

    // The family header (rtmsg, ifaddrmsg, ifinfomsg) that follows nlmsghdr.
    template <class T>
    void PutHeader(const T& body) {
        append(&body, sizeof body);
    }
    void PutAttr(uint16_t type, const void* data, size_t len);
    void PutU32(uint16_t type, uint32_t value) { PutAttr(type, &value, sizeof value); }

    nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(buf_.data()); }
    const uint8_t* data() const { return buf_.data(); }
    size_t size() const { return len_; }
    bool overflowed() const { return overflow_; }

  private:
    void append(const void* data, size_t len);

    alignas(nlmsghdr) std::array<uint8_t, 256> buf_{};
    size_t len_ = 0;
    bool overflow_ = false;
};

Message RouteMessage(uint16_t type, uint16_t flags, const RouteEntry& route);
Message AddressMessage(uint16_t type, uint16_t flags, int ifIndex, const IPPrefix& address);

// Calls `fn` for each whole message of a datagram, stopping at the first whose length does not
// fit. `data` must be 4-byte aligned.
void ForEachMessage(const uint8_t* data, size_t len,
                    const std::function<void(const nlmsghdr&)>& fn);

// The route of an RTM_NEWROUTE message; nullopt when it is malformed or of another family.
// A multipath route is reported by its first hop.
std::optional<RouteEntry> ParseRoute(const nlmsghdr& msg);

struct LinkInfo {
    int index = 0;
    std::string kind;  // "tun", "veth", ...; empty for plain hardware links
};

// A request socket. Each call returns 0 or an errno value; calls on one client must not overlap.
class Client {
  public:
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();

    int Open();
    int FindLink(const std::string& name, LinkInfo& out);  // ENODEV when there is no such link
    int DeleteLink(int index);
    int SetLink(int index, uint32_t mtu, bool up);  // mtu 0 leaves the MTU as it is
    int AddAddress(int index, const IPPrefix& address);
    int DeleteAddress(int index, const IPPrefix& address);
    int AddRoute(const RouteEntry& route, bool replace);
    int DeleteRoute(const RouteEntry& route);
    int DumpRoutes(int family, std::vector<RouteEntry>& out);

  private:
    int transact(Message& request, const std::function<void(const nlmsghdr&)>& onReply);

    int fd_ = -1;
    uint32_t seq_ = 0;
    std::vector<uint8_t> buf_;
};

// Whether a deletion failed only because the thing was already gone (with its link, or by hand).
inline bool AlreadyGone(int err) {
    return err == ESRCH || err == ENOENT || err == ENODEV;
}

// A non-blocking socket that receives the kernel's notices of link, address and route changes
// of both families. Returns 0 or an errno value.
int OpenSubscription(int& fd);

// Reads every notice waiting on a subscription socket; 0 once none is left, else an errno value.
// A lost notice (the socket overran) is not an error: the caller rereads the state anyway.
int DrainNotices(int fd);

}  // namespace pelix::netlink
