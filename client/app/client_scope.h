#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "data/models/app_settings.h"
#include "data/models/config_profile.h"
#include "data/repositories/settings_repo.h"
#include "domain/async_cell.h"

class QQmlEngine;
class QJSEngine;

// The parts of the client core that the frame and its first screens reach.
struct ClientSources {
    AsyncCell<std::shared_ptr<SettingsRepo>>* settingsRepo = nullptr;
    AsyncCell<AppSettings>* settings = nullptr;
    AsyncCell<QList<ConfigProfile>>* configs = nullptr;
    // Asks the tunnel controller to reconnect; the outcome shows in the tunnel's view.
    std::function<void()> reconnect;
    // Ends the program with the given exit status.
    std::function<void(int)> exit;
};

// The client core as the QML side sees it: one scope per run, installed before the first
// view is built. It also holds the theme mode the settings select: dark until settings
// first arrive and when they fail; while they are read again the last mode stays, so a
// reload never flashes dark.
class ClientScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ThemeModes::ThemeMode themeMode READ themeMode NOTIFY themeModeChanged)
    // The program's command-line arguments, without the program path, in order.
    Q_PROPERTY(QStringList arguments MEMBER _arguments CONSTANT)

  public:
    explicit ClientScope(ClientSources sources, QStringList arguments = {},
                         QObject* parent = nullptr);

    // The scope QML engines see; the caller keeps ownership.
    static void install(ClientScope* scope);
    static ClientScope* installed();
    static ClientScope* create(QQmlEngine*, QJSEngine*);

    const ClientSources& sources() const { return _sources; }

    // Reading it starts watching the settings.
    ThemeMode themeMode();

    Q_INVOKABLE void reconnect();
    Q_INVOKABLE void exit(int status);

  signals:
    void themeModeChanged();

  private:
    void _followSettings();

    ClientSources _sources;
    QStringList _arguments;
    ThemeMode _themeMode = ThemeMode::dark;
    bool _watching = false;
};
