/*
 * Builds changed copies of a profile and hashes one over the same ten fields that its equality
 * compares, so equal profiles hash alike.
 */
#include "data/models/config_profile.h"

#include <QHashFunctions>

ConfigProfile ConfigProfile::copyWith(const Changes& changes) const {
    // Starts from defaults, not from this profile, so a field without a line below would silently
    // revert to its default.
    ConfigProfile copy;
    copy.id = changes.id.value_or(id);
    copy.name = changes.name.value_or(name);
    copy.serverAddr = changes.serverAddr.value_or(serverAddr);
    copy.interfaceName = changes.interfaceName.value_or(interfaceName);
    copy.username = changes.username.value_or(username);
    copy.encrypted = changes.encrypted.value_or(encrypted);
    copy.mtu = changes.mtu.value_or(mtu);
    copy.keepAlive = changes.keepAlive.value_or(keepAlive);
    copy.createdAt = changes.createdAt.value_or(createdAt);
    copy.updatedAt = changes.updatedAt.value_or(updatedAt);
    return copy;
}

size_t qHash(const ConfigProfile& p, size_t seed) {
    return qHashMulti(seed, p.id, p.name, p.serverAddr, p.interfaceName, p.username, p.encrypted,
                      p.mtu, p.keepAlive, p.createdAt, p.updatedAt);
}
