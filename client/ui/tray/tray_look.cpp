/*
 * Turns the tunnel's state into what the tray displays: a colour, an icon in that colour, a
 * tooltip and a menu entry. The functions keep no state of their own and work from their
 * arguments, so a caller feeds the result of colour() to icon() and asks again after a change. The
 * switches have no default; a state they do not name gets the result written after them.
 */
#include "ui/tray/tray_look.h"

#include <QPainter>
#include <QPixmap>

#include "theme/app_theme.h"
#include "theme/color_scheme.h"
#include "ui/pages/status/status_format.h"

namespace TrayLook {

namespace {

QString stateLabel(TunnelState state) {
    switch (state) {
        case TunnelState::running: return QStringLiteral("已连接");
        case TunnelState::logging:
        // Logged in still reads as connecting, because no tunnel runs until the running state.
        case TunnelState::loggedIn: return QStringLiteral("连接中");
        case TunnelState::stopping: return QStringLiteral("断开中");
        case TunnelState::loggedOut: break;
    }
    return QStringLiteral("已断开");
}

QPixmap disc(const QColor& colour, int size) {
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined pixels; without the fill the corners around the disc would show
    // them.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A dark rim keeps the disc apart from light and dark panels alike.
    const qreal rim = size / 16.0;
    painter.setPen(QPen(QColor::fromRgba(0xFF06101E), rim));
    painter.setBrush(colour);
    // The pen straddles the outline, so the inset keeps the whole stroke inside the pixmap: at
    // size 32 the rim is 2, the ellipse spans 2 to 30 and the stroke reaches 1 to 31.
    painter.drawEllipse(QRectF(rim, rim, size - 2 * rim, size - 2 * rim));
    return pixmap;
}

}  // namespace

QColor colour(const TunnelView& view) {
    switch (view.state) {
        case TunnelState::running: return QColor::fromRgba(AppTheme::kUpGreen);
        case TunnelState::logging:
        case TunnelState::loggedIn:
        case TunnelState::stopping: return QColor::fromRgba(AppTheme::kWarnAmber);
        case TunnelState::loggedOut: break;
    }
    // An error shows only when logged out; in the other states above their own colour wins, even
    // with lastError set.
    return view.lastError ? QColor::fromRgba(AppTheme::kErrorRed) : ColorScheme::dark().muted;
}

QIcon icon(const QColor& colour) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(disc(colour, size));
    return icon;
}

QString toolTip(const TunnelView& view, const QString& profileName) {
    QString text = QStringLiteral("Nerova · ") + stateLabel(view.state);
    if (view.state != TunnelState::loggedOut && !profileName.isEmpty())
        text += u' ' + profileName;
    if (view.state == TunnelState::running) {
        text += QStringLiteral("\n↓ ") + StatusFormat::rate(view.stats.rxRate) +
                QStringLiteral("  ↑ ") + StatusFormat::rate(view.stats.txRate);
    }
    return text;
}

ConnectionEntry connectionEntry(TunnelState state, const QString& profileName) {
    switch (state) {
        case TunnelState::running:
            return {QStringLiteral("断开连接"), ConnectionEntry::Act::disconnect};
        case TunnelState::logging: return {QStringLiteral("正在登录..."), ConnectionEntry::Act::none};
        case TunnelState::stopping: return {QStringLiteral("断开中..."), ConnectionEntry::Act::none};
        case TunnelState::loggedOut:
        case TunnelState::loggedIn: break;
    }
    // A login without a running tunnel offers connecting just as the logged-out state does, while
    // logging and stopping give an entry without an action.
    const QString text = profileName.isEmpty() ? QStringLiteral("连接")
                                               : QStringLiteral("连接 ") + profileName;
    return {text, ConnectionEntry::Act::connect};
}

}  // namespace TrayLook
