/*
 * Reads and changes systemd-resolved's settings for single links through blocking sd-bus calls.
 * Connect opens the one connection that all later calls on the object share, and the destructor
 * closes it. Calls with simple arguments go through sd_bus_call_method, while those with lists
 * build their message step by step. A failing step leaves a negative errno value in r, which skips
 * the remaining steps and is turned into text by busError.
 */
#include "platform/resolved_linux.h"

#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>

namespace pelix {

namespace {

constexpr char kService[] = "org.freedesktop.resolve1";
constexpr char kPath[] = "/org/freedesktop/resolve1";
constexpr char kManager[] = "org.freedesktop.resolve1.Manager";
constexpr char kLink[] = "org.freedesktop.resolve1.Link";

// Frees what sd-bus hands out when the scope ends.
struct BusError {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&e); }
};
struct Reply {
    sd_bus_message* m = nullptr;
    ~Reply() { sd_bus_message_unref(m); }
};

// "resolved SetLinkDNS: <its message>", or the system's text where the bus gave none.
Error busError(const char* what, int r, const BusError& err) {
    std::string text = std::string("systemd-resolved ") + what + ": ";
    if (sd_bus_error_is_set(&err.e) && err.e.message) {
        text += err.e.message;
    } else {
        // sd-bus returns errors as negative errno values, such as -ETIMEDOUT, hence the sign
        // change.
        text += std::strerror(-r);
    }
    return Error(text);
}

}  // namespace

Result<std::unique_ptr<ResolvedBus>> ResolvedBus::Connect(const std::string& address,
                                                          std::chrono::milliseconds limit) {
    sd_bus* bus = nullptr;
    int r = 0;
    if (address.empty()) {
        // Honours DBUS_SYSTEM_BUS_ADDRESS, unless the program runs with raised rights.
        r = sd_bus_open_system(&bus);
    } else if ((r = sd_bus_new(&bus)) >= 0) {
        // The address has to be set before the start. As a bus client the connection also says
        // Hello, which a message bus expects before anything else.
        if ((r = sd_bus_set_address(bus, address.c_str())) >= 0 &&
            (r = sd_bus_set_bus_client(bus, 1)) >= 0)
            r = sd_bus_start(bus);
    }
    if (r < 0) {
        sd_bus_unref(bus);
        return Error(std::string("connect to the system bus: ") + std::strerror(-r));
    }
    // sd-bus counts in microseconds: a limit of 500 ms becomes 500000. Calls made with a timeout
    // of 0, as in SetLinkDNS, use this value.
    sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(limit.count()) * 1000);
    return std::unique_ptr<ResolvedBus>(new ResolvedBus(bus));
}

ResolvedBus::~ResolvedBus() {
    sd_bus_flush_close_unref(bus_);
}

bool ResolvedBus::Running() {
    BusError err;
    Reply reply;
    // sd-bus stores a D-Bus boolean as an int, so a bool would be too small here.
    int has = 0;
    // Asks the bus itself rather than resolved, so the question does not start the service. A
    // failed call counts as not running.
    return sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner", &err.e, &reply.m, "s",
                              kService) >= 0 &&
           sd_bus_message_read(reply.m, "b", &has) >= 0 && has;
}

// Builds the arguments ia(iay): the link, then for each server a struct of address family and the
// four raw address bytes. An empty list is sent as an empty array.
Error ResolvedBus::SetLinkDNS(int ifindex, const std::vector<IPv4Address>& servers) {
    Reply call;
    int r = sd_bus_message_new_method_call(bus_, &call.m, kService, kPath, kManager, "SetLinkDNS");
    if (r >= 0) r = sd_bus_message_append(call.m, "i", ifindex);
    if (r >= 0) r = sd_bus_message_open_container(call.m, 'a', "(iay)");
    for (const auto& s : servers) {
        if (r >= 0) r = sd_bus_message_open_container(call.m, 'r', "iay");
        if (r >= 0) r = sd_bus_message_append(call.m, "i", AF_INET);
        if (r >= 0) r = sd_bus_message_append_array(call.m, 'y', s.bytes().data(), 4);
        if (r >= 0) r = sd_bus_message_close_container(call.m);
    }
    if (r >= 0) r = sd_bus_message_close_container(call.m);
    BusError err;
    Reply reply;
    if (r >= 0) r = sd_bus_call(bus_, call.m, 0, &err.e, &reply.m);
    return r < 0 ? busError("SetLinkDNS", r, err) : Error();
}

Error ResolvedBus::SetLinkRoutingDomains(int ifindex, const std::vector<std::string>& domains) {
    Reply call;
    int r =
        sd_bus_message_new_method_call(bus_, &call.m, kService, kPath, kManager, "SetLinkDomains");
    if (r >= 0) r = sd_bus_message_append(call.m, "i", ifindex);
    if (r >= 0) r = sd_bus_message_open_container(call.m, 'a', "(sb)");
    // The 1 is the routing-only flag: the domain decides which names go to this link and is not
    // used as a search suffix.
    for (const auto& d : domains)
        if (r >= 0) r = sd_bus_message_append(call.m, "(sb)", d.c_str(), 1);
    if (r >= 0) r = sd_bus_message_close_container(call.m);
    BusError err;
    Reply reply;
    if (r >= 0) r = sd_bus_call(bus_, call.m, 0, &err.e, &reply.m);
    return r < 0 ? busError("SetLinkDomains", r, err) : Error();
}

Error ResolvedBus::SetLinkDefaultRoute(int ifindex, bool enable) {
    BusError err;
    Reply reply;
    const int r = sd_bus_call_method(bus_, kService, kPath, kManager, "SetLinkDefaultRoute", &err.e,
                                     &reply.m, "ib", ifindex, int(enable));
    return r < 0 ? busError("SetLinkDefaultRoute", r, err) : Error();
}

Error ResolvedBus::RevertLink(int ifindex) {
    BusError err;
    Reply reply;
    const int r = sd_bus_call_method(bus_, kService, kPath, kManager, "RevertLink", &err.e,
                                     &reply.m, "i", ifindex);
    return r < 0 ? busError("RevertLink", r, err) : Error();
}

Result<std::vector<int>> ResolvedBus::LinksWithDNS() {
    BusError err;
    Reply reply;
    int r =
        sd_bus_get_property(bus_, kService, kPath, kManager, "DNS", &err.e, &reply.m, "a(iiay)");
    if (r >= 0) r = sd_bus_message_enter_container(reply.m, 'a', "(iiay)");
    // Holds each link once, in the order first seen: servers on links 3, 3 and 0 give just 3.
    std::vector<int> links;
    // One round per server. Entering a struct gives 0 at the end of the array, which leaves the
    // loop without an error; a negative r leaves it as a failure.
    while (r >= 0) {
        r = sd_bus_message_enter_container(reply.m, 'r', "iiay");
        if (r <= 0) break;
        int ifindex = 0, family = 0;
        if ((r = sd_bus_message_read(reply.m, "ii", &ifindex, &family)) < 0) break;
        // A struct can only be left once all of it was read, so the unused address bytes are
        // skipped.
        if ((r = sd_bus_message_skip(reply.m, "ay")) < 0) break;
        if ((r = sd_bus_message_exit_container(reply.m)) < 0) break;
        // 0 names the global servers, which belong to no link.
        if (ifindex > 0 && std::find(links.begin(), links.end(), ifindex) == links.end())
            links.push_back(ifindex);
    }
    if (r < 0) return busError("DNS", r, err);
    return links;
}

Result<bool> ResolvedBus::LinkDefaultRoute(int ifindex) {
    BusError err;
    Reply reply;
    // Points into reply once read, so reply has to live until the property call below is done.
    const char* path = nullptr;
    int r = sd_bus_call_method(bus_, kService, kPath, kManager, "GetLink", &err.e, &reply.m, "i",
                               ifindex);
    if (r >= 0) r = sd_bus_message_read(reply.m, "o", &path);
    if (r < 0) return busError("GetLink", r, err);
    int enabled = 0;
    BusError propErr;
    r = sd_bus_get_property_trivial(bus_, kService, path, kLink, "DefaultRoute", &propErr.e, 'b',
                                    &enabled);
    if (r < 0) return busError("DefaultRoute", r, propErr);
    return enabled != 0;
}

}  // namespace pelix
