/*
 * Keeps the logged-in clients in two maps under one mutex: a session key leads to the session, and
 * a virtual address leads to that key. Opening and emptying change both maps within one lock, so a
 * lookup by address can go through the key without meeting a missing session. Lookups hand out
 * copies, which stay usable after the session itself has ended.
 */
#include "session_table.h"

#include <sys/random.h>

#include "messages.h"

namespace pelix::server {
namespace {

// getrandom may fill less than was asked or be interrupted, so the loop goes on until no bytes are
// left.
void randomBytes(uint8_t* out, size_t len) {
    while (len > 0) {
        const ssize_t n = getrandom(out, len, 0);
        if (n > 0) {
            out += n;
            len -= static_cast<size_t>(n);
        }
    }
}

}  // namespace

SessionTable::Opened SessionTable::open(std::string user, const Endpoint& from,
                                        const IPv4Address& vip, const Digest& dataKey,
                                        uint32_t encrypt) {
    Opened result;
    Peer& peer = result.peer;
    peer.endpoint = from;
    peer.dataKey = dataKey;
    peer.conf.Encrypt = encrypt;
    peer.conf.VIP = vip;

    std::lock_guard lock(mu_);
    if (const auto it = keyByVip_.find(vip.networkOrder()); it != keyByVip_.end()) {
        byKey_.erase(it->second);
        keyByVip_.erase(it);
        result.replaced = true;
    }
    uint64_t key;
    // The key comes from the configuration just filled, so SID and Token are drawn again while a
    // live session has the same one. The lock is held until the insert, so no other thread can
    // take the key in between.
    do {
        randomBytes(peer.conf.SID.data(), peer.conf.SID.size());
        randomBytes(peer.conf.Token.data(), peer.conf.Token.size());
        key = SessionKeyOf(peer.conf);
    } while (byKey_.contains(key));
    byKey_.emplace(key, ClientSession{std::move(user), peer});
    keyByVip_.emplace(vip.networkOrder(), key);
    return result;
}

bool SessionTable::findByKey(uint64_t sessionKey, Peer& out) const {
    std::lock_guard lock(mu_);
    const auto it = byKey_.find(sessionKey);
    if (it == byKey_.end()) return false;
    out = it->second.peer;
    return true;
}

bool SessionTable::findByVip(uint32_t vipNetworkOrder, Peer& out) const {
    std::lock_guard lock(mu_);
    const auto it = keyByVip_.find(vipNetworkOrder);
    if (it == keyByVip_.end()) return false;
    out = byKey_.at(it->second).peer;
    return true;
}

std::vector<ClientSession> SessionTable::takeAll() {
    std::lock_guard lock(mu_);
    std::vector<ClientSession> all;
    all.reserve(byKey_.size());
    for (auto& [key, session] : byKey_) all.push_back(std::move(session));
    byKey_.clear();
    keyByVip_.clear();
    return all;
}

}  // namespace pelix::server
