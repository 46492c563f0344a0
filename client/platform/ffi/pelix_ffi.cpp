/*
 * Loads the engine library at run time and forwards each call to an export looked up by name.
 * bound() keeps every resolved address in its slot, so later calls skip the lookup. Error strings
 * and counters are copied into C++ values before they are returned.
 */
#include "platform/ffi/pelix_ffi.h"

#include "domain/pelix_bridge.h"

std::unique_ptr<PelixFfi> PelixFfi::open(const QStringList& locations) {
    // Survives only when the list is empty; each failed load overwrites it, so the last location's
    // error is thrown.
    QString message = QStringLiteral("no library location");
    for (const QString& location : locations) {
        auto lib = std::make_unique<QLibrary>(location);
        // Plain new, because make_unique cannot reach the private constructor.
        if (lib->load()) return std::unique_ptr<PelixFfi>(new PelixFfi(std::move(lib)));
        message = lib->errorString();
    }
    throw BridgeError(message);
}

template <typename Fn>
Fn* PelixFfi::bound(Fn*& slot, const char* exportName) {
    if (!slot) {
        slot = reinterpret_cast<Fn*>(_lib->resolve(exportName));
        // A failed lookup leaves the slot null, so the next call tries again.
        if (!slot) {
            throw BridgeError(QStringLiteral("cannot resolve symbol %1 in %2")
                                  .arg(QLatin1String(exportName), _lib->fileName()));
        }
    }
    return slot;
}

int32_t PelixFfi::init(const char* server, const char* listen, const char* name, int32_t flag) {
    return bound(_init, "PELIXInit")(server, listen, name, flag);
}

int32_t PelixFfi::login(const char* user, const char* password, uint32_t mtu) {
    return bound(_login, "PELIXLogin")(user, password, mtu);
}

int32_t PelixFfi::start() {
    return bound(_start, "PELIXStart")();
}

int32_t PelixFfi::stop() {
    return bound(_stop, "PELIXStop")();
}

int32_t PelixFfi::setKillSwitch(int32_t on) {
    return bound(_setKillSwitch, "PELIXSetKillSwitch")(on);
}

int32_t PelixFfi::logout() {
    return bound(_logout, "PELIXLogout")();
}

int32_t PelixFfi::reconnect() {
    return bound(_reconnect, "PELIXReconnect")();
}

int32_t PelixFfi::getState() {
    return bound(_getState, "PELIXGetState")();
}

void PelixFfi::updateInterface(const char* name, int32_t index) {
    bound(_updateInterface, "PELIXUpdateInterface")(name, index);
}

std::optional<QString> PelixFfi::takeLastError() {
    auto* getLastError = bound(_getLastError, "PELIXGetLastError");
    // Bound before the call, so a missing export cannot strand a returned string.
    auto* freeString = bound(_freeString, "PELIXFreeString");
    char* raw = getLastError();
    if (!raw) return std::nullopt;
    // Copies the text, since raw must not be read once it is freed.
    const QString text = QString::fromUtf8(raw);
    freeString(raw);
    // An empty text counts as no error, the same as null.
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::pair<uint64_t, uint64_t> PelixFfi::takeStats() {
    auto* readStats = bound(_readStats, "PELIXReadStats");
    // Both start at 0, so a counter the export leaves unwritten reads as 0.
    auto rx = std::make_unique<uint64_t>(0);
    auto tx = std::make_unique<uint64_t>(0);
    readStats(rx.get(), tx.get());
    return {*rx, *tx};
}
