/*
 * Maps engine state codes to TunnelState values, builds log text for them, and wraps optional and
 * list fields as the QVariant forms that the gadget properties read. copyWith makes the next view
 * from the current one, which stays untouched.
 */
#include "domain/tunnel_view.h"

#include <QMetaEnum>

#include "pelix.h"

namespace {

QVariantList values(const QList<qint64>& history) {
    QVariantList list;
    list.reserve(history.size());
    for (qint64 rate : history) list.append(rate);
    return list;
}

template <typename T>
QVariant valueOrNull(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

}  // namespace

TunnelState tunnelStateFromCode(int code) {
    switch (code) {
        case PELIX_STATE_LOGGING_IN:
            return TunnelState::logging;
        case PELIX_STATE_LOGGED_IN:
            return TunnelState::loggedIn;
        case PELIX_STATE_RUNNING:
            return TunnelState::running;
        case PELIX_STATE_STOPPING:
            return TunnelState::stopping;
        // A code without a case above also lands here, so it shows as no tunnel.
        default:
            return TunnelState::loggedOut;
    }
}

QString tunnelStateText(TunnelState state) {
    // valueToKey gives null for a value outside the enum, and the result is then just the prefix.
    const char* name = QMetaEnum::fromType<TunnelState>().valueToKey(static_cast<int>(state));
    return QStringLiteral("TunnelState.") + QLatin1String(name);
}

QVariantList TunnelStats::rxHistoryValues() const {
    return values(rxHistory);
}

QVariantList TunnelStats::txHistoryValues() const {
    return values(txHistory);
}

QVariant TunnelStats::startedAtValue() const {
    return valueOrNull(startedAt);
}

TunnelView TunnelView::copyWith(const Changes& changes) const {
    // value_or peels only the outer layer of lastError, so kNoError replaces the old text with
    // none.
    return TunnelView{changes.state.value_or(state), changes.activeId ? changes.activeId : activeId,
                      changes.stats.value_or(stats), changes.lastError.value_or(lastError)};
}

QVariant TunnelView::activeIdValue() const {
    return valueOrNull(activeId);
}

QVariant TunnelView::lastErrorValue() const {
    return valueOrNull(lastError);
}
