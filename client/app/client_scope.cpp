/*
 * Keeps the one scope that C++ callers and QML engines share, and passes their requests on to the
 * providers and the exit callback. It has to be installed before an engine asks for the singleton,
 * since create only hands out what is there.
 */
#include "app/client_scope.h"

#include <QJSEngine>

#include "app/providers.h"

namespace {

QPointer<ClientScope>& current() {
    // Turns null when the scope is destroyed, so later callers get nullptr and not a dangling
    // pointer.
    static QPointer<ClientScope> scope;
    return scope;
}

}  // namespace

ClientScope::ClientScope(Providers& providers, Exit exit, QStringList arguments, QObject* parent)
    : QObject(parent),
      _providers(providers),
      _exit(std::move(exit)),
      _arguments(std::move(arguments)) {}

void ClientScope::install(ClientScope* scope) {
    current() = scope;
}

ClientScope* ClientScope::installed() {
    return current();
}

ClientScope* ClientScope::create(QQmlEngine*, QJSEngine*) {
    ClientScope* scope = current();
    // Otherwise the engine would own the singleton and delete an object that belongs to its
    // installer.
    if (scope) QJSEngine::setObjectOwnership(scope, QJSEngine::CppOwnership);
    return scope;
}

ThemeMode ClientScope::themeMode() {
    if (!_watching) {
        _watching = true;
        connect(&_providers.settingsProvider(), &ProviderCell::changed, this,
                &ClientScope::_followSettings);
        // Settings that have already arrived count in this very read, without waiting for a
        // change.
        _followSettings();
    }
    return _themeMode;
}

void ClientScope::_followSettings() {
    ThemeMode mode = _themeMode;
    AsyncCell<AppSettings>& cell = _providers.settingsProvider();
    if (const std::optional<AppSettings> settings = cell.data()) {
        mode = settings->themeMode;
    } else if (!cell.loading()) {
        mode = ThemeMode::dark;
    }
    if (mode == _themeMode) return;
    _themeMode = mode;
    emit themeModeChanged();
}

void ClientScope::reconnect() {
    _providers.tunnelProvider().read()->reconnect();
}

void ClientScope::exit(int status) {
    if (_exit) _exit(status);
}
