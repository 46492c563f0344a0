#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "data/models/config_profile.h"
#include "domain/tunnel_view.h"

// What the status screen's action button offers.
namespace StatusActions {
Q_NAMESPACE
QML_NAMED_ELEMENT(StatusAction)
enum class StatusAction {
    Logging,     // disabled, "正在登录..."
    Stopping,    // disabled, "断开中..."
    Disconnect,  // the tunnel runs through the chosen node
    Connect,     // no tunnel
    SwitchNode,  // the tunnel runs through another node than the chosen one
};
Q_ENUM_NS(StatusAction)
}  // namespace StatusActions
using StatusActions::StatusAction;

// `target` is the node chosen in the picker, else the tunnel's own profile.
StatusAction statusAction(TunnelState state, const std::optional<QString>& target,
                          const std::optional<QString>& activeId);

// "切换到 " and the target's name, or "所选节点" when the target is gone or has no name.
QString switchLabel(const QList<ConfigProfile>& profiles, const std::optional<QString>& target);
