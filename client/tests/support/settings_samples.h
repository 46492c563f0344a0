#pragma once

#include <QString>

#include "data/models/app_settings.h"

// Every field away from its default, so a field that falls back to its default shows.
inline AppSettings settingsAwayFromDefaults() {
    AppSettings s;
    s.defaultEncrypted = false;
    s.defaultMtu = 1300;
    s.defaultKeepAlive = true;
    s.themeMode = ThemeMode::light;
    s.locale = QStringLiteral("en-US");
    s.launchAtStartup = true;
    s.autoConnect = true;
    s.killSwitch = true;
    s.startMinimized = true;
    s.lastActiveConfigId = QStringLiteral("p1");
    return s;
}

// Every field on one line, for comparisons and failure messages. No last profile reads
// "<none>", apart from an empty id.
inline QString settingsText(const AppSettings& s) {
    return QStringLiteral(
               "enc=%1 mtu=%2 keep=%3 theme=%4 locale=%5 launch=%6 auto=%7 kill=%8 min=%9 last=%10")
        .arg(s.defaultEncrypted)
        .arg(s.defaultMtu)
        .arg(s.defaultKeepAlive)
        .arg(themeModeName(s.themeMode), s.locale)
        .arg(s.launchAtStartup)
        .arg(s.autoConnect)
        .arg(s.killSwitch)
        .arg(s.startMinimized)
        .arg(s.lastActiveConfigId.value_or(QStringLiteral("<none>")));
}
