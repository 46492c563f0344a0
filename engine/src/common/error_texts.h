#pragma once

#include <string>

// Texts of the engine's failures that leave the library through PELIXGetLastError, in one place.
// The client matches on them: it turns them into user messages by looking for words in them
// ("timeout", "auth", "refused", "unreachable", "sendto", ...), so changing one changes what
// the user is told. Wrapping errors read "<wrapper>: <inner>" (Error::wrap).

namespace pelix::texts {

// The library's functions without an engine.
inline constexpr char kNotInitializedForLogin[] = "engine not initialized, call PELIXInit first";
inline constexpr char kNotInitialized[] = "engine not initialized";

// The engine's state machine.
inline constexpr char kInvalidLoginState[] = "Engine is in invalid state for login";
inline constexpr char kNotLoggedIn[] = "Must be in LoggedIn state to connect tunnel";
inline constexpr char kNotRunning[] = "engine is not in active connection state";
inline constexpr char kAlreadyLoggedOut[] = "engine is already logged out";
// Re-establishing asked for without a running tunnel or a reconnection under way.
inline constexpr char kNothingToReestablish[] = "no tunnel to re-establish";
// Directly followed by the session's text, without a blank.
inline constexpr char kLoginFailed[] = "Login failed:";
// After kLoginFailed: a logout came while the session was logging in.
inline constexpr char kLoggedOutWhileLoggingIn[] = "logged out while logging in";
// Wrappers: "<wrapper>: <cause>". A login whose monitors did not start reports kInitMonitor
// around one of the two starts.
inline constexpr char kInitMonitor[] = "Init Monitor";
inline constexpr char kStartNetworkMonitor[] = "start network monitor";
inline constexpr char kStartInterfaceMonitor[] = "start interface monitor";
// Start: the adapter could not be made or brought up; the device's own text follows.
inline constexpr char kCreateTun[] = "create tun";
inline constexpr char kStartTun[] = "start tun";
// Start with a host-fed platform interface: the engine never opens its own adapter then.
inline constexpr char kPlatformTunUnsupported[] = "platform tun not supported on windows";
// Setting the kill switch on a system without one.
inline constexpr char kKillSwitchUnsupported[] = "kill switch not supported on this system";

// The session's login; the engine puts "Login failed:" in front of each.
inline constexpr char kResolveLocalAddrFailed[] = "resolve local addr failed";
inline constexpr char kBindLocalPortFailed[] = "bind local port failed";
inline constexpr char kInvalidServerAddress[] = "invalid server address format (expected host:port)";
inline constexpr char kInvalidServerPort[] = "invalid server port";
// Followed by the host and "]".
inline constexpr char kResolveServerDomainFailed[] = "failed to resolve server domain [";
inline constexpr char kSerializeAuthFailed[] = "failed to serialize custom auth request";
// Directly followed by the send error, without a blank.
inline constexpr char kSendAuthFailed[] = "failed to send auth packet:";
inline constexpr char kAuthTimeout[] = "auth timeout";
inline constexpr char kContextCanceled[] = "context canceled";
// Name lookups; the socket's binding tells them from bind failures by this start.
inline constexpr char kLookup[] = "lookup ";
// The client tells a server name that does not resolve by this phrase.
inline constexpr char kNoSuchHost[] = "no such host";

// A failed lookup of the server's name: "lookup <host>: <the system's text> (no such host)".
// Whatever the system says (unknown name, no answer from the name server), the server's address
// could not be found, which is what the client tells the user on "no such host".
inline std::string LookupFailed(const std::string& host, const std::string& systemText) {
    return kLookup + host + ": " + systemText + " (" + kNoSuchHost + ")";
}

// Decoding the login answer.
inline constexpr char kOpenAckTooShort[] = "OPENACK packet too short: ";
inline constexpr char kOpenAckChecksum[] = "OPENACK 校验失败: MD5 不匹配";
inline constexpr char kOpenAckWithoutVip[] = "OPENACK 中未包含有效的 VIP";

// The adapter's name is refused before the system sees it; the client tells the user to leave
// the name empty on this phrase.
inline constexpr char kBadTunName[] = "bad tun name";

// Why the session reports the tunnel dead.
inline constexpr char kDataTimeout[] = "data timeout";
inline constexpr char kServerClosed[] = "server closed";
// The adapter failed while forwarding (deleted from outside); the device's text follows.
inline constexpr char kAdapterLost[] = "adapter lost";

// The socket: "<operation>: <the system's text>", and its own two texts. The client calls any
// text with "sendto" a failed send.
inline constexpr char kSendOperation[] = "write udp: sendto";
inline constexpr char kReceiveOperation[] = "read udp";
inline constexpr char kSocketClosed[] = "use of closed network connection";
inline constexpr char kIoTimeout[] = "i/o timeout";

}  // namespace pelix::texts
