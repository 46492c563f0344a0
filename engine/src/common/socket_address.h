#pragma once

// The system's socket address types and calls (sockaddr_in, sockaddr_storage, AF_INET,
// inet_pton, getaddrinfo): POSIX headers on Linux, Winsock's on Windows, same names.

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "common/error.h"

namespace pelix {

// Winsock has to be started once per process before a name is resolved or a socket made; the
// first call starts it, later ones give the first one's result. Nothing to do on Linux.
#if defined(_WIN32)
Error StartSockets();  // system_error_windows.cpp
#else
inline Error StartSockets() {
    return {};
}
#endif

}  // namespace pelix
