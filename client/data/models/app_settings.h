#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The theme the user chose; the names are the stored texts.
namespace ThemeModes {
Q_NAMESPACE
enum class ThemeMode { system, light, dark };
Q_ENUM_NS(ThemeMode)
}  // namespace ThemeModes
using ThemeModes::ThemeMode;

QString themeModeName(ThemeMode mode);
// "light" and "system" select those modes; anything else, absent included, is dark.
ThemeMode themeModeFromName(const std::optional<QString>& name);

// The user's settings and the last connected profile.
struct AppSettings {
    Q_GADGET
    Q_PROPERTY(bool defaultEncrypted MEMBER defaultEncrypted)
    Q_PROPERTY(int defaultMtu MEMBER defaultMtu)
    Q_PROPERTY(bool defaultKeepAlive MEMBER defaultKeepAlive)
    Q_PROPERTY(ThemeModes::ThemeMode themeMode MEMBER themeMode)
    Q_PROPERTY(QString locale MEMBER locale)
    Q_PROPERTY(bool launchAtStartup MEMBER launchAtStartup)
    Q_PROPERTY(bool autoConnect MEMBER autoConnect)
    Q_PROPERTY(bool killSwitch MEMBER killSwitch)
    Q_PROPERTY(bool startMinimized MEMBER startMinimized)
    Q_PROPERTY(
        QString lastActiveConfigId READ lastActiveConfigIdText WRITE setLastActiveConfigIdText)

  public:
    bool defaultEncrypted = true;
    int defaultMtu = 1420;
    bool defaultKeepAlive = false;
    ThemeMode themeMode = ThemeMode::dark;
    QString locale = QStringLiteral("system");
    bool launchAtStartup = false;
    bool autoConnect = false;
    // Block traffic outside the tunnel while it is wanted but not up.
    bool killSwitch = false;
    // Start with the window hidden and only the tray icon shown, where there is a tray.
    bool startMinimized = false;
    std::optional<QString> lastActiveConfigId;

    // Fields to replace in copyWith; an absent field keeps its value.
    struct Changes {
        std::optional<bool> defaultEncrypted = {};
        std::optional<int> defaultMtu = {};
        std::optional<bool> defaultKeepAlive = {};
        std::optional<ThemeMode> themeMode = {};
        std::optional<QString> locale = {};
        std::optional<bool> launchAtStartup = {};
        std::optional<bool> autoConnect = {};
        std::optional<bool> killSwitch = {};
        std::optional<bool> startMinimized = {};
        std::optional<QString> lastActiveConfigId = {};
        bool clearLastActiveConfigId = false;
    };

    AppSettings copyWith(const Changes& changes) const;

    bool operator==(const AppSettings&) const = default;

  private:
    // Through the property an empty id means none, both ways.
    QString lastActiveConfigIdText() const { return lastActiveConfigId.value_or(QString()); }
    void setLastActiveConfigIdText(const QString& id) {
        lastActiveConfigId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }
};

size_t qHash(const AppSettings& settings, size_t seed = 0);
