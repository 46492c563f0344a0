/*
 * Turns the command line into a ServerOptions, starting from the defaults in the struct.
 * ParseCommandLine splits arguments into names and values, and applyOption checks each value and
 * stores it, so the rest of the server can rely on the ranges tested here. The first bad option
 * ends parsing with an Error that names it. The one rule that spans two options, address inside
 * pool, is checked after the last argument.
 */
#include "options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

namespace pelix::server {
namespace {

// 63 addresses take 252 bytes; a 64th would make 256, one more than a length byte can express.
constexpr size_t kMaxDnsServers = 63;  // 4 bytes each in one attribute whose length is a byte

std::optional<IPv4Address> parseIPv4(std::string_view text) {
    // inet_pton reads up to a NUL, which a piece of a larger text, such as the part before a '/',
    // does not have at its end.
    const std::string s(text);
    std::array<uint8_t, 4> bytes{};
    if (inet_pton(AF_INET, s.c_str(), bytes.data()) != 1) return std::nullopt;
    return IPv4Address(bytes);
}

// Accepts plain decimal digits that fill the whole text. from_chars itself refuses an empty text,
// a sign, a leading space and a number too large for 64 bits; the test on `end` refuses leftovers,
// as in "24x". Both limits are inclusive.
std::optional<uint64_t> parseNumber(std::string_view text, uint64_t min, uint64_t max) {
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) {
        return std::nullopt;
    }
    return v;
}

Error badValue(std::string_view option, std::string_view expected, std::string_view got) {
    return Error(std::string(option) + ": expected " + std::string(expected) + ", got '" +
                 std::string(got) + "'");
}

struct AddressInNetwork {
    IPv4Address address;
    IPPrefix network;  // host bits cleared
    bool isHost;       // neither the network's first nor its last address
};

// "A.B.C.D/N" with N from 8 to 30.
std::optional<AddressInNetwork> parseAddressInNetwork(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto addr = parseIPv4(text.substr(0, slash));
    const auto bits = parseNumber(text.substr(slash + 1), 8, 30);
    if (!addr || !bits) return std::nullopt;
    // For /24 the shift is 8 and the mask 0xffffff00. The range 8 to 30 keeps the shift between 2
    // and 24; a shift by 32, as /0 would need, is undefined for a 32-bit value.
    const uint32_t mask = ~uint32_t{0} << (32 - *bits);
    const uint32_t host = ntohl(addr->networkOrder());
    const uint32_t net = host & mask;
    return AddressInNetwork{
        *addr,
        IPPrefix::v4({static_cast<uint8_t>(net >> 24), static_cast<uint8_t>(net >> 16),
                      static_cast<uint8_t>(net >> 8), static_cast<uint8_t>(net)},
                     static_cast<uint8_t>(*bits)),
        host != net && host != (net | ~mask)};
}

bool inNetwork(const IPv4Address& a, const IPPrefix& network) {
    const uint32_t mask = ~uint32_t{0} << (32 - network.bits);
    uint32_t net;
    std::memcpy(&net, network.bytes.data(), 4);
    return ((ntohl(a.networkOrder()) ^ ntohl(net)) & mask) == 0;
}

// Given again, --users, --user and --dns add to their lists, while the other options overwrite the
// earlier value.
Error applyOption(ServerOptions& o, std::string_view name, std::string_view value) {
    if (name == "--listen") {
        o.listen = value;
    } else if (name == "--users") {
        o.userFiles.emplace_back(value);
    } else if (name == "--user") {
        // The first colon splits, so a password may contain colons but a name cannot: "bob:a:b" is
        // user "bob" with password "a:b". An empty name is refused here, an empty password is
        // passed on.
        const size_t colon = value.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            return badValue(name, "NAME:PASSWORD", value);
        }
        o.users.emplace_back(value.substr(0, colon), value.substr(colon + 1));
    } else if (name == "--pool") {
        const auto pool = parseAddressInNetwork(value);
        if (!pool) return badValue(name, "an IPv4 network A.B.C.D/N with N from 8 to 30", value);
        o.pool = pool->network;
    } else if (name == "--address") {
        const auto own = parseAddressInNetwork(value);
        if (!own || !own->isHost) {
            return badValue(name, "a host address A.B.C.D/N with N from 8 to 30", value);
        }
        // Sets the pool as well, so the last of --pool and --address decides the network. A later
        // --pool leaves this address in place, which is why the two are compared again at the end
        // of parsing.
        o.address = own->address;
        o.pool = own->network;
    } else if (name == "--mtu") {
        const auto mtu = parseNumber(value, 68, 65535);
        if (!mtu) return badValue(name, "a number from 68 to 65535", value);
        o.mtu = static_cast<uint16_t>(*mtu);
    } else if (name == "--dns") {
        const auto ip = parseIPv4(value);
        if (!ip) return badValue(name, "an IPv4 address", value);
        // Tested before the push, so the 63rd server is still taken and the 64th refused.
        if (o.dnsServers.size() == kMaxDnsServers) {
            return Error("--dns: at most " + std::to_string(kMaxDnsServers) + " servers");
        }
        o.dnsServers.push_back(*ip);
    } else if (name == "--gateway") {
        const auto ip = parseIPv4(value);
        if (!ip) return badValue(name, "an IPv4 address", value);
        o.gateway = *ip;
    } else if (name == "--encrypt") {
        const auto v = parseNumber(value, 0, 255);
        if (!v) return badValue(name, "a number from 0 to 255", value);
        o.encrypt = static_cast<uint8_t>(*v);
    } else if (name == "--tun") {
        // An empty name has to be refused, because an empty tunName means that no device is
        // wanted.
        if (value.empty() || value.size() > 15) return badValue(name, "1 to 15 characters", value);
        o.tunName = value;
    } else if (name == "--fragment-over") {
        // Starts at 1 because 0 is the stored default for never fragmenting.
        const auto v = parseNumber(value, 1, 65535);
        if (!v) return badValue(name, "a number from 1 to 65535", value);
        o.fragmentOver = *v;
    } else {
        return Error("unknown option '" + std::string(name) + "'");
    }
    return {};
}

}  // namespace

Result<ServerOptions> ParseCommandLine(int argc, const char* const* argv) {
    ServerOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--fragment-reverse") {
            o.fragmentReverse = true;
        } else {
            // "--name value" or "--name=value"
            std::string_view name = arg, value;
            // Only the first '=' splits, so "--user=bob:a=b" keeps "bob:a=b" as its value. A flag
            // written as "--silent=1" also comes this way and ends as an unknown option.
            const size_t eq = arg.find('=');
            if (eq != std::string_view::npos && arg.starts_with("--")) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
            } else if (i + 1 < argc) {
                // Takes the next argument whatever it looks like: in "--mtu --silent" the second
                // word becomes the value and is refused as a number.
                value = argv[++i];
            } else {
                return Error("option '" + std::string(arg) + "' needs a value");
            }
            if (Error e = applyOption(o, name, value)) return e;
        }
    }
    if (o.address.valid() && !inNetwork(o.address, o.pool)) {
        return Error("--address: " + o.address.toString() + " is outside the pool " +
                     o.pool.toString());
    }
    return o;
}

// The defaults and ranges in this text are typed by hand; change them together with ServerOptions
// and applyOption.
std::string UsageText() {
    return R"(Usage: pelix-server [options]

A server for the Pelix UDP tunnel protocol, for tests, demos and benchmarks.
It logs users in, hands out virtual IPv4 addresses from a pool, answers heartbeats
and carries IP packets between its clients and a TUN device of its own.

Options:
  --listen HOST:PORT     UDP address to listen on (default 0.0.0.0:8700; port 0 picks one);
                         a wildcard host takes IPv4 and IPv6 clients
  --users FILE           read users from FILE: one "name:password" a line, '#' starts a comment
  --user NAME:PASSWORD   add one user (repeatable)
  --pool A.B.C.D/N       address pool (default 10.8.0.0/24): the server's device takes .1,
                         clients get .2, .3, ...; a user logging in again keeps its address
  --address A.B.C.D/N    the device's own address instead of the pool's first one; the pool
                         becomes its network, and clients get the other addresses in order
  --mtu N                MTU announced to clients and set on the device (default 1400)
  --dns A.B.C.D          DNS server announced to clients (repeatable; default none)
  --gateway A.B.C.D      gateway announced to clients (default: not announced)
  --encrypt N            encryption value announced to clients, 0..255 (default 1);
                         1 masks data packets with the client's key
  --tun NAME             create a TUN device NAME with the server's address and forward
                         client data through it (default: no device, client data is dropped)
  --fragment-over N      send IP packets longer than N bytes to clients as two fragments,
                         split in the middle (a half can carry at most 2047 bytes)
  --fragment-reverse     send the fragment that ends the packet first
  --silent               start silent: answer nothing until SIGUSR2
  -h, --help             show this text

Signals:
  SIGUSR1                send a close message to every client and forget all sessions
  SIGUSR2                toggle silent mode
  SIGTERM, SIGINT        exit, removing the TUN device

Once listening (and the device is up) it prints "ready HOST:PORT" on stdout;
logins, closes and errors are logged on stderr. A user has one session at a time:
a new login replaces the previous one.
)";
}

}  // namespace pelix::server
