/*
 * Builds rtnetlink requests, sends them and turns the kernel's answers into routes, links and
 * errno values. Each Client operation fills a Message and passes it to transact, which matches
 * replies by sequence number and hands data messages to a callback until an acknowledgement or
 * end-of-dump arrives. Open must succeed before any of them. Parsing copies headers out of the
 * receive buffer and checks each length before moving on. The subscription functions use a
 * separate non-blocking socket whose messages serve only as a signal that something changed.
 */
#include "platform/netlink_linux.h"

#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelix::netlink {

namespace {

constexpr size_t kReceiveBuffer = 64 * 1024;
// Applies to each receive, not to a whole request, so a long dump may take longer in total.
constexpr timeval kReplyTimeout{5, 0};

// Copies the value out because netlink aligns data to four bytes only, which is not enough for
// every type, and a cast would also break the aliasing rules.
template <class T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Calls fn(type, payload, length) per attribute of a block; false when an attribute overruns it
// or fn refuses one.
template <class F>
bool forEachAttr(const uint8_t* p, size_t len, F&& fn) {
    while (len > 0) {
        if (len < sizeof(rtattr)) return false;
        const auto attr = load<rtattr>(p);
        if (attr.rta_len < sizeof(rtattr) || attr.rta_len > len) return false;
        // The mask removes the nested and byte-order flag bits, so fn can compare plain attribute
        // numbers.
        if (!fn(attr.rta_type & NLA_TYPE_MASK, p + RTA_LENGTH(0), attr.rta_len - RTA_LENGTH(0)))
            return false;
        // rta_len leaves out the padding, so the step rounds up: a length of 9 advances 12 bytes.
        // The last attribute may come without its padding, and then the step reaches or passes the
        // end and the walk finishes normally.
        const size_t step = RTA_ALIGN(attr.rta_len);
        if (step >= len) break;
        p += step;
        len -= step;
    }
    return true;
}

// Accepts only the exact size for the family, 4 or 16 bytes. An IPv4 address fills the first four
// bytes and the rest become zero; on a mismatch out keeps its old value.
bool readAddress(const uint8_t* p, size_t len, size_t want, std::array<uint8_t, 16>& out) {
    if (len != want) return false;
    out = {};
    std::memcpy(out.data(), p, len);
    return true;
}

bool readU32(const uint8_t* p, size_t len, uint32_t& out) {
    if (len != sizeof out) return false;
    out = load<uint32_t>(p);
    return true;
}

// The first hop of an RTA_MULTIPATH list.
bool readFirstHop(const uint8_t* p, size_t len, size_t addrSize, RouteEntry& r) {
    if (len < sizeof(rtnexthop)) return false;
    const auto hop = load<rtnexthop>(p);
    if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > len) return false;
    // Set before the hop's attributes are checked, so r may be half filled when this returns
    // false. ParseRoute then drops the whole route.
    r.oif = hop.rtnh_ifindex;
    return forEachAttr(p + RTNH_LENGTH(0), hop.rtnh_len - RTNH_LENGTH(0),
                       [&](uint16_t type, const uint8_t* v, size_t n) {
                           if (type != RTA_GATEWAY) return true;
                           std::array<uint8_t, 16> gw;
                           if (!readAddress(v, n, addrSize, gw)) return false;
                           r.gateway = gw;
                           return true;
                       });
}

}  // namespace

// Starts with just the 16-byte netlink header. From here on len_ and nlmsg_len move together, so
// the header states the true size after every append.
Message::Message(uint16_t type, uint16_t flags) {
    len_ = NLMSG_HDRLEN;
    auto* h = header();
    h->nlmsg_len = NLMSG_HDRLEN;
    h->nlmsg_type = type;
    h->nlmsg_flags = flags | NLM_F_REQUEST;
}

// Overflow is sticky: once one piece does not fit, later ones are ignored even if they would, and
// transact refuses the message. The buffer starts zeroed, so padding bytes are zero.
void Message::append(const void* data, size_t len) {
    const size_t padded = NLMSG_ALIGN(len);
    if (overflow_ || len_ + padded > buf_.size()) {
        overflow_ = true;
        return;
    }
    std::memcpy(buf_.data() + len_, data, len);
    len_ += padded;
    header()->nlmsg_len = static_cast<uint32_t>(len_);
}

void Message::PutAttr(uint16_t type, const void* data, size_t len) {
    // The attribute's own length excludes padding while the message length includes it. A 5-byte
    // value gives rta_len 9 but takes up 12 bytes.
    const size_t total = RTA_ALIGN(RTA_LENGTH(len));
    if (overflow_ || len_ + total > buf_.size()) {
        overflow_ = true;
        return;
    }
    rtattr attr{static_cast<unsigned short>(RTA_LENGTH(len)), type};
    std::memcpy(buf_.data() + len_, &attr, sizeof attr);
    std::memcpy(buf_.data() + len_ + RTA_LENGTH(0), data, len);
    len_ += total;
    header()->nlmsg_len = static_cast<uint32_t>(len_);
}

// Shared by adding and deleting. Destination, gateway, interface and metric are written only when
// set, so a default route is expressed by a prefix length of 0 and no RTA_DST.
Message RouteMessage(uint16_t type, uint16_t flags, const RouteEntry& route) {
    Message m(type, flags);
    rtmsg rt{};
    rt.rtm_family = static_cast<uint8_t>(route.dst.family);
    rt.rtm_dst_len = route.dst.bits;
    // The header field has only eight bits. Table 1000 goes out as unspecified here and in full in
    // the RTA_TABLE attribute below.
    rt.rtm_table = static_cast<uint8_t>(route.table < 256 ? route.table : RT_TABLE_UNSPEC);
    rt.rtm_protocol = route.protocol;
    rt.rtm_type = route.type;
    // A deletion matches any scope; a new unicast route without gateway is on the link.
    rt.rtm_scope = type == RTM_DELROUTE                       ? RT_SCOPE_NOWHERE
                   : route.gateway || route.type != RTN_UNICAST ? RT_SCOPE_UNIVERSE
                                                                : RT_SCOPE_LINK;
    m.PutHeader(rt);
    m.PutU32(RTA_TABLE, route.table);
    const size_t addrSize = route.dst.addressSize();
    if (route.dst.bits > 0) m.PutAttr(RTA_DST, route.dst.bytes.data(), addrSize);
    if (route.gateway) m.PutAttr(RTA_GATEWAY, route.gateway->data(), addrSize);
    if (route.oif > 0) m.PutU32(RTA_OIF, static_cast<uint32_t>(route.oif));
    if (route.metric > 0) m.PutU32(RTA_PRIORITY, route.metric);
    return m;
}

Message AddressMessage(uint16_t type, uint16_t flags, int ifIndex, const IPPrefix& address) {
    Message m(type, flags);
    ifaddrmsg ifa{};
    ifa.ifa_family = static_cast<uint8_t>(address.family);
    ifa.ifa_prefixlen = address.bits;
    ifa.ifa_scope = RT_SCOPE_UNIVERSE;
    ifa.ifa_index = static_cast<uint32_t>(ifIndex);
    m.PutHeader(ifa);
    // For IPv4, IFA_ADDRESS names the peer on a point-to-point link; giving it the same value as
    // IFA_LOCAL means there is no separate peer.
    m.PutAttr(IFA_LOCAL, address.bytes.data(), address.addressSize());
    m.PutAttr(IFA_ADDRESS, address.bytes.data(), address.addressSize());
    return m;
}

void ForEachMessage(const uint8_t* data, size_t len,
                    const std::function<void(const nlmsghdr&)>& fn) {
    while (len >= sizeof(nlmsghdr)) {
        const auto h = load<nlmsghdr>(data);
        if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > len) return;
        // Passes the message in place rather than the copy h, since callers read the payload that
        // follows the header. The reference is valid only as long as the buffer is.
        fn(*reinterpret_cast<const nlmsghdr*>(data));
        const size_t step = NLMSG_ALIGN(h.nlmsg_len);
        if (step >= len) return;
        data += step;
        len -= step;
    }
}

std::optional<RouteEntry> ParseRoute(const nlmsghdr& msg) {
    if (msg.nlmsg_type != RTM_NEWROUTE || msg.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return std::nullopt;
    const auto* base = reinterpret_cast<const uint8_t*>(&msg);
    const auto rt = load<rtmsg>(base + NLMSG_HDRLEN);
    if (rt.rtm_family != AF_INET && rt.rtm_family != AF_INET6) return std::nullopt;

    RouteEntry r;
    r.dst.family = rt.rtm_family;
    r.dst.bits = rt.rtm_dst_len;
    // Only a starting value: an RTA_TABLE attribute replaces it, as table numbers above 255 do not
    // fit the header.
    r.table = rt.rtm_table;
    r.protocol = rt.rtm_protocol;
    r.type = rt.rtm_type;
    const size_t addrSize = r.dst.addressSize();
    // Rejects impossible prefixes, such as 33 bits for IPv4, before they reach code that relies on
    // the range.
    if (r.dst.bits > addrSize * 8) return std::nullopt;

    const size_t attrsAt = NLMSG_SPACE(sizeof(rtmsg));
    if (msg.nlmsg_len < attrsAt) return r;
    // Returning false from the visitor rejects the whole route; unknown attribute types are
    // skipped instead, so newer kernels can add some.
    const bool ok = forEachAttr(base + attrsAt, msg.nlmsg_len - attrsAt,
                                [&](uint16_t type, const uint8_t* v, size_t n) {
                                    std::array<uint8_t, 16> addr;
                                    uint32_t u = 0;
                                    switch (type) {
                                        case RTA_DST:
                                            if (!readAddress(v, n, addrSize, addr)) return false;
                                            r.dst.bytes = addr;
                                            return true;
                                        case RTA_GATEWAY:
                                            if (!readAddress(v, n, addrSize, addr)) return false;
                                            r.gateway = addr;
                                            return true;
                                        case RTA_OIF:
                                            if (!readU32(v, n, u)) return false;
                                            r.oif = static_cast<int>(u);
                                            return true;
                                        case RTA_PRIORITY:
                                            return readU32(v, n, r.metric);
                                        case RTA_TABLE:
                                            return readU32(v, n, r.table);
                                        case RTA_MULTIPATH:
                                            // An interface already read from RTA_OIF takes
                                            // precedence, and the hop list is then not looked at.
                                            return r.oif != 0 || readFirstHop(v, n, addrSize, r);
                                        default:
                                            return true;
                                    }
                                });
    if (!ok) return std::nullopt;
    return r;
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

int Client::Open() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) return errno;
    // The port id stays 0, which lets the kernel assign a unique one at bind.
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) return errno;
    // The kernel answers at once; the limit only keeps a lost answer from hanging the caller.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &kReplyTimeout, sizeof kReplyTimeout) < 0)
        return errno;
    buf_.resize(kReceiveBuffer);
    return 0;
}

// Sends one request and reads until its final answer. The request must carry NLM_F_ACK or
// NLM_F_DUMP, because otherwise a success may bring no closing message and the loop would run into
// the timeout. onReply may already have seen data when an error is returned.
int Client::transact(Message& request, const std::function<void(const nlmsghdr&)>& onReply) {
    if (fd_ < 0) return EBADF;
    if (request.overflowed()) return EMSGSIZE;
    // A fresh number per request lets a late answer to an earlier, timed-out request be recognised
    // and skipped.
    const uint32_t seq = ++seq_;
    request.header()->nlmsg_seq = seq;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return errno;

    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLen = sizeof from;
        // With MSG_TRUNC the call returns the datagram's real length even if the buffer was too
        // small, which is what the size check below depends on.
        const ssize_t n = ::recvfrom(fd_, buf_.data(), buf_.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR) continue;
            // On this blocking socket EAGAIN means the receive timeout ran out.
            return errno == EAGAIN ? ETIMEDOUT : errno;
        }
        if (static_cast<size_t>(n) > buf_.size()) return EMSGSIZE;
        if (from.nl_pid != 0) continue;  // only the kernel speaks for the kernel

        std::optional<int> result;
        ForEachMessage(buf_.data(), static_cast<size_t>(n), [&](const nlmsghdr& h) {
            // After the final message the rest of the datagram is ignored, as are messages of
            // other requests.
            if (result || h.nlmsg_seq != seq) return;
            const auto* payload = reinterpret_cast<const uint8_t*>(&h) + NLMSG_HDRLEN;
            if (h.nlmsg_type == NLMSG_ERROR) {
                if (h.nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                    result = EBADMSG;
                    return;
                }
                // The kernel sends negative errno values, and 0 as an acknowledgement: -17 becomes
                // 17 (EEXIST), while 0 ends the request successfully.
                result = -load<nlmsgerr>(payload).error;
            } else if (h.nlmsg_type == NLMSG_DONE) {
                // The end of a dump may carry a status of its own, so a dump that failed midway is
                // reported as an error.
                const int err = h.nlmsg_len >= NLMSG_LENGTH(sizeof(int)) ? load<int>(payload) : 0;
                result = -err;
            } else {
                onReply(h);
            }
        });
        if (result) return *result;
    }
}

int Client::FindLink(const std::string& name, LinkInfo& out) {
    // The acknowledgement follows the link message, so transact sees the data first and then
    // stops.
    Message m(RTM_GETLINK, NLM_F_ACK);
    ifinfomsg ifi{};
    ifi.ifi_family = AF_UNSPEC;
    m.PutHeader(ifi);
    // The extra byte sends the terminating NUL along with the name.
    m.PutAttr(IFLA_IFNAME, name.c_str(), name.size() + 1);
    out = {};
    const int err = transact(m, [&](const nlmsghdr& h) {
        const size_t attrsAt = NLMSG_SPACE(sizeof(ifinfomsg));
        if (h.nlmsg_type != RTM_NEWLINK || h.nlmsg_len < attrsAt) return;
        const auto* base = reinterpret_cast<const uint8_t*>(&h);
        out.index = load<ifinfomsg>(base + NLMSG_HDRLEN).ifi_index;
        // The result is not checked: a malformed attribute block costs at most the kind, and the
        // index read above stays.
        forEachAttr(base + attrsAt, h.nlmsg_len - attrsAt,
                    [&](uint16_t type, const uint8_t* v, size_t n) {
                        // The kind sits one level down, inside the nested link-info block. strnlen
                        // handles it with or without a terminating NUL.
                        if (type != IFLA_LINKINFO) return true;
                        return forEachAttr(v, n, [&](uint16_t inner, const uint8_t* k, size_t kn) {
                            if (inner == IFLA_INFO_KIND)
                                out.kind.assign(reinterpret_cast<const char*>(k),
                                                strnlen(reinterpret_cast<const char*>(k), kn));
                            return true;
                        });
                    });
    });
    if (err == 0 && out.index <= 0) return ENODEV;
    return err;
}

int Client::DeleteLink(int index) {
    Message m(RTM_DELLINK, NLM_F_ACK);
    ifinfomsg ifi{};
    ifi.ifi_family = AF_UNSPEC;
    ifi.ifi_index = index;
    m.PutHeader(ifi);
    return transact(m, [](const nlmsghdr&) {});
}

int Client::SetLink(int index, uint32_t mtu, bool up) {
    Message m(RTM_NEWLINK, NLM_F_ACK);
    ifinfomsg ifi{};
    ifi.ifi_family = AF_UNSPEC;
    ifi.ifi_index = index;
    ifi.ifi_flags = up ? IFF_UP : 0;
    // Limits the change to the up flag, so the link's other flags stay as they are.
    ifi.ifi_change = IFF_UP;
    m.PutHeader(ifi);
    if (mtu > 0) m.PutU32(IFLA_MTU, mtu);
    return transact(m, [](const nlmsghdr&) {});
}

int Client::AddAddress(int index, const IPPrefix& address) {
    // Create with replace makes this repeatable: an address already present is updated instead of
    // failing with EEXIST.
    auto m = AddressMessage(RTM_NEWADDR, NLM_F_ACK | NLM_F_CREATE | NLM_F_REPLACE, index, address);
    return transact(m, [](const nlmsghdr&) {});
}

int Client::DeleteAddress(int index, const IPPrefix& address) {
    auto m = AddressMessage(RTM_DELADDR, NLM_F_ACK, index, address);
    return transact(m, [](const nlmsghdr&) {});
}

int Client::AddRoute(const RouteEntry& route, bool replace) {
    // Without replace, NLM_F_EXCL makes an existing equal route fail with EEXIST rather than be
    // overwritten.
    const uint16_t flags = NLM_F_ACK | NLM_F_CREATE | (replace ? NLM_F_REPLACE : NLM_F_EXCL);
    auto m = RouteMessage(RTM_NEWROUTE, flags, route);
    return transact(m, [](const nlmsghdr&) {});
}

int Client::DeleteRoute(const RouteEntry& route) {
    auto m = RouteMessage(RTM_DELROUTE, NLM_F_ACK, route);
    return transact(m, [](const nlmsghdr&) {});
}

// Replaces the contents of out with the routes of one family from all tables the kernel reports;
// choosing a table is left to the caller. After an error out may hold part of the list.
int Client::DumpRoutes(int family, std::vector<RouteEntry>& out) {
    Message m(RTM_GETROUTE, NLM_F_DUMP);
    rtmsg rt{};
    rt.rtm_family = static_cast<uint8_t>(family);
    m.PutHeader(rt);
    out.clear();
    return transact(m, [&](const nlmsghdr& h) {
        if (auto r = ParseRoute(h); r && r->dst.family == family) out.push_back(*r);
    });
}

int OpenSubscription(int& fd) {
    fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return errno;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                      RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        fd = -1;
        return err;
    }
    return 0;
}

int DrainNotices(int fd) {
    alignas(nlmsghdr) uint8_t buf[8192];
    for (;;) {
        // The contents are thrown away, so a notice longer than the buffer being cut does no harm.
        if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) continue;
        if (errno == EAGAIN) return 0;
        // EINTR and ENOBUFS just lead to another read; the latter reports lost notices, and those
        // still queued must be drained too.
        if (errno != EINTR && errno != ENOBUFS) return errno;
    }
}

}  // namespace pelix::netlink
