#include "control/peer_user.h"

// No way to tell here: every peer is refused.
bool peerIsSameUser(qintptr) {
    return false;
}
