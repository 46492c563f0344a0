#include <sys/socket.h>
#include <unistd.h>

#include "control/peer_user.h"

// The kernel's record of who connected, which the peer cannot forge.
bool peerIsSameUser(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    return size == sizeof credentials && credentials.uid == geteuid();
}
