/*
 * Works out from the tunnel's state and two profile ids what the action button does, and builds
 * the label for switching nodes.
 */
#include "ui/pages/status/status_action.h"

StatusAction statusAction(TunnelState state, const std::optional<QString>& target,
                          const std::optional<QString>& activeId) {
    switch (state) {
        case TunnelState::logging: return StatusAction::Logging;
        case TunnelState::stopping: return StatusAction::Stopping;
        case TunnelState::running:
            // Two empty optionals compare equal, so a running tunnel with neither id gives
            // Disconnect; one empty and one set gives SwitchNode.
            return target == activeId ? StatusAction::Disconnect : StatusAction::SwitchNode;
        case TunnelState::loggedOut:
        case TunnelState::loggedIn: break;
    }
    return StatusAction::Connect;
}

QString switchLabel(const QList<ConfigProfile>& profiles, const std::optional<QString>& target) {
    QString name;
    for (const ConfigProfile& p : profiles) {
        if (target && p.id == *target) {
            name = p.name;
            break;
        }
    }
    return QStringLiteral("切换到 ") + (name.isEmpty() ? QStringLiteral("所选节点") : name);
}
