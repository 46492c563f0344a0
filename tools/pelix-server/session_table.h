#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/endpoint.h"
#include "common/srv_config.h"
#include "tunnel/protocol.h"

namespace pelix::server {

// What the data paths need of a logged-in client. `conf` holds SID, Token, Encrypt and VIP
// only, so copying a peer never allocates.
struct Peer {
    Endpoint endpoint;
    SrvConfig conf;
    Digest dataKey{};
};

struct ClientSession {
    std::string user;
    Peer peer;
};

// The logged-in clients, by SID/Token and by virtual address. Safe for several threads.
class SessionTable {
  public:
    struct Opened {
        Peer peer;
        bool replaced = false;  // the user's previous session ended
    };

    // A new session under a fresh random SID and Token. The address belongs to one user, so a
    // session that holds it already is the same user's previous one: it ends.
    Opened open(std::string user, const Endpoint& from, const IPv4Address& vip,
                const Digest& dataKey, uint32_t encrypt);

    // Copy the peer into `out`; false when there is none.
    bool findByKey(uint64_t sessionKey, Peer& out) const;
    bool findByVip(uint32_t vipNetworkOrder, Peer& out) const;

    std::vector<ClientSession> takeAll();

  private:
    mutable std::mutex mu_;
    std::unordered_map<uint64_t, ClientSession> byKey_;
    std::unordered_map<uint32_t, uint64_t> keyByVip_;
};

}  // namespace pelix::server
