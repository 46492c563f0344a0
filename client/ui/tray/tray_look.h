#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include "domain/tunnel_view.h"

// How the tray shows the tunnel: the icon's colour, the tooltip and the menu's connection entry.
namespace TrayLook {

// Green while running, amber while the tunnel comes up or goes down, red after a failure,
// grey when idle.
QColor colour(const TunnelView& view);
// A disc of `colour`, drawn at the sizes trays ask for.
QIcon icon(const QColor& colour);
// "Nerova · 已连接 <profile>" and, while running, a second line with the ↓/↑ speeds.
QString toolTip(const TunnelView& view, const QString& profileName);

// The connection entry of the menu: what it says and does in each state.
struct ConnectionEntry {
    enum class Act { none, connect, disconnect };
    QString text;
    Act act = Act::none;  // none: shown disabled

    bool operator==(const ConnectionEntry&) const = default;
};
ConnectionEntry connectionEntry(TunnelState state, const QString& profileName);

}  // namespace TrayLook
