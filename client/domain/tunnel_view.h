#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

// The client's tunnel states; the engine's state codes map onto them.
namespace TunnelStates {
Q_NAMESPACE
enum class TunnelState { loggedOut, logging, loggedIn, running, stopping };
Q_ENUM_NS(TunnelState)
}  // namespace TunnelStates
using TunnelStates::TunnelState;

// The engine's PELIX_STATE_* codes 1 to 4 name a state; every other code (0, -1 for a missing
// library) is loggedOut.
TunnelState tunnelStateFromCode(int code);
// "TunnelState." and the state's name, as log lines show it.
QString tunnelStateText(TunnelState state);

// A snapshot of the tunnel's traffic; rates and histories are in bits per second.
struct TunnelStats {
    Q_GADGET
    Q_PROPERTY(qint64 rxBytes MEMBER rxBytes CONSTANT)
    Q_PROPERTY(qint64 txBytes MEMBER txBytes CONSTANT)
    Q_PROPERTY(qint64 rxRate MEMBER rxRate CONSTANT)
    Q_PROPERTY(qint64 txRate MEMBER txRate CONSTANT)
    Q_PROPERTY(QVariantList rxHistory READ rxHistoryValues CONSTANT)
    Q_PROPERTY(QVariantList txHistory READ txHistoryValues CONSTANT)
    Q_PROPERTY(QVariant startedAt READ startedAtValue CONSTANT)

  public:
    static constexpr qsizetype kHistoryLength = 60;

    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    qint64 rxRate = 0;
    qint64 txRate = 0;
    QList<qint64> rxHistory = {};  // oldest first, at most kHistoryLength
    QList<qint64> txHistory = {};
    std::optional<qint64> startedAt =
        {};  // milliseconds since the Unix epoch; none without a tunnel

    bool operator==(const TunnelStats&) const = default;

    // The histories as QML takes them.
    QVariantList rxHistoryValues() const;
    QVariantList txHistoryValues() const;

  private:
    QVariant startedAtValue() const;  // null without a tunnel
};

// What every screen shows of the tunnel. The default value is the idle view.
struct TunnelView {
    Q_GADGET
    Q_PROPERTY(TunnelStates::TunnelState state MEMBER state CONSTANT)
    Q_PROPERTY(QVariant activeId READ activeIdValue CONSTANT)
    Q_PROPERTY(TunnelStats stats MEMBER stats CONSTANT)
    Q_PROPERTY(QVariant lastError READ lastErrorValue CONSTANT)

  public:
    TunnelState state = TunnelState::loggedOut;
    std::optional<QString> activeId = {};  // the profile in use or being connected
    TunnelStats stats = {};
    std::optional<QString> lastError = {};  // the user message of the last failure

    // Fields to replace in copyWith; an absent field keeps its value. activeId cannot be
    // cleared this way; for lastError an engaged, empty inner value clears it.
    struct Changes {
        std::optional<TunnelState> state = {};
        std::optional<QString> activeId = {};
        std::optional<TunnelStats> stats = {};
        std::optional<std::optional<QString>> lastError = {};
    };

    TunnelView copyWith(const Changes& changes) const;

    bool operator==(const TunnelView&) const = default;

  private:
    QVariant activeIdValue() const;   // null when none
    QVariant lastErrorValue() const;  // null when none
};
