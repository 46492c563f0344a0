/*
 * Converts the theme to and from its stored text, makes changed copies of the settings and hashes
 * them. Equality is defaulted and picks up new fields by itself, but copyWith and qHash list
 * theirs by hand and must be extended with the struct.
 */
#include "data/models/app_settings.h"

#include <QHashFunctions>

QString themeModeName(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::system:
            return QStringLiteral("system");
        case ThemeMode::light:
            return QStringLiteral("light");
        case ThemeMode::dark:
            break;
    }
    return QStringLiteral("dark");
}

ThemeMode themeModeFromName(const std::optional<QString>& name) {
    // An absent name equals no text, so it falls through to dark.
    if (name == QStringLiteral("light")) return ThemeMode::light;
    if (name == QStringLiteral("system")) return ThemeMode::system;
    return ThemeMode::dark;
}

AppSettings AppSettings::copyWith(const Changes& changes) const {
    // The copy starts from the defaults, not from this object, so a field left out below would be
    // reset by every change. With killSwitch on, a change of only defaultMtu to 1380 gives 1380
    // and keeps killSwitch on.
    AppSettings copy;
    copy.defaultEncrypted = changes.defaultEncrypted.value_or(defaultEncrypted);
    copy.defaultMtu = changes.defaultMtu.value_or(defaultMtu);
    copy.defaultKeepAlive = changes.defaultKeepAlive.value_or(defaultKeepAlive);
    copy.themeMode = changes.themeMode.value_or(themeMode);
    copy.locale = changes.locale.value_or(locale);
    copy.launchAtStartup = changes.launchAtStartup.value_or(launchAtStartup);
    copy.autoConnect = changes.autoConnect.value_or(autoConnect);
    copy.killSwitch = changes.killSwitch.value_or(killSwitch);
    copy.startMinimized = changes.startMinimized.value_or(startMinimized);
    // An absent id already means keep, so removing it needs its own flag, which wins even when a
    // new id is given too.
    copy.lastActiveConfigId = changes.clearLastActiveConfigId ? std::nullopt
                              : changes.lastActiveConfigId    ? changes.lastActiveConfigId
                                                              : lastActiveConfigId;
    return copy;
}

size_t qHash(const AppSettings& s, size_t seed) {
    // has_value() is hashed as well because equality tells no id from an empty one, while
    // value_or() makes them look the same.
    return qHashMulti(seed, s.defaultEncrypted, s.defaultMtu, s.defaultKeepAlive,
                      static_cast<int>(s.themeMode), s.locale, s.launchAtStartup, s.autoConnect,
                      s.killSwitch,
                      s.startMinimized,
                      s.lastActiveConfigId.value_or(QString()), s.lastActiveConfigId.has_value());
}
