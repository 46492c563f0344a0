#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "data/models/app_settings.h"

class Providers;
class QQmlEngine;
class QJSEngine;

// The client core as the QML side sees it: one scope per run, installed before the first
// view is built. Page controllers reach the shared providers through it; QML itself sees only
// the theme mode and the arguments. It also holds the theme mode the settings select: dark until
// settings first arrive and when they fail; while they are read again the last mode stays, so a
// reload never flashes dark.
class ClientScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ThemeModes::ThemeMode themeMode READ themeMode NOTIFY themeModeChanged)
    // The program's command-line arguments, without the program path, in order.
    Q_PROPERTY(QStringList arguments MEMBER _arguments CONSTANT)

  public:
    // Ends the program with the given exit status.
    using Exit = std::function<void(int)>;

    // `providers` must outlive the scope.
    ClientScope(Providers& providers, Exit exit, QStringList arguments = {},
                QObject* parent = nullptr);

    // The scope QML engines see; the caller keeps ownership.
    static void install(ClientScope* scope);
    static ClientScope* installed();
    static ClientScope* create(QQmlEngine*, QJSEngine*);

    Providers& providers() const { return _providers; }

    // Reading it starts watching the settings.
    ThemeMode themeMode();

    // Asks the tunnel controller to reconnect; the outcome shows in the tunnel's view.
    void reconnect();
    Q_INVOKABLE void exit(int status);

  signals:
    void themeModeChanged();

  private:
    void _followSettings();

    Providers& _providers;
    Exit _exit;
    QStringList _arguments;
    ThemeMode _themeMode = ThemeMode::dark;
    bool _watching = false;
};
