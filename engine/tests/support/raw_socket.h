#pragma once

// The system's plain UDP socket calls, for test fakes that must not go through the engine's own
// socket: the few that differ between Linux and Windows under one name each.

#include "common/socket_address.h"

#if defined(_WIN32)

namespace pelix::test {

using RawSocket = SOCKET;

inline RawSocket OpenRawUdp(int family) {
    StartSockets();
    return socket(family, SOCK_DGRAM, IPPROTO_UDP);
}
// > 0 when a datagram waits within `timeoutMs`.
inline int PollReadable(RawSocket s, int timeoutMs) {
    WSAPOLLFD p{s, POLLRDNORM, 0};
    return WSAPoll(&p, 1, timeoutMs);
}
inline void CloseRaw(RawSocket s) {
    closesocket(s);
}

}  // namespace pelix::test

#else

#include <poll.h>
#include <unistd.h>

namespace pelix::test {

using RawSocket = int;

inline RawSocket OpenRawUdp(int family) {
    return socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}
inline int PollReadable(RawSocket s, int timeoutMs) {
    pollfd p{s, POLLIN, 0};
    return poll(&p, 1, timeoutMs);
}
inline void CloseRaw(RawSocket s) {
    close(s);
}

}  // namespace pelix::test

#endif
