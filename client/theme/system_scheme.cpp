#include "theme/system_scheme.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSettings>

bool systemPrefersDark() {
#ifdef Q_OS_WIN
    // Windows' own key and value for the apps' light or dark choice.
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                       "Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    if (light.isValid()) return light.toInt() == 0;
#endif
    // Elsewhere the platform theme's palette tells: dark windows mean a dark system theme.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128;
}
