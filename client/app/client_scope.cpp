#include "app/client_scope.h"

#include <QJSEngine>

namespace {

QPointer<ClientScope>& current() {
    static QPointer<ClientScope> scope;
    return scope;
}

}  // namespace

ClientScope::ClientScope(ClientSources sources, QStringList arguments, QObject* parent)
    : QObject(parent), _sources(std::move(sources)), _arguments(std::move(arguments)) {}

void ClientScope::install(ClientScope* scope) {
    current() = scope;
}

ClientScope* ClientScope::installed() {
    return current();
}

ClientScope* ClientScope::create(QQmlEngine*, QJSEngine*) {
    ClientScope* scope = current();
    if (scope) QJSEngine::setObjectOwnership(scope, QJSEngine::CppOwnership);
    return scope;
}

ThemeMode ClientScope::themeMode() {
    if (!_watching && _sources.settings) {
        _watching = true;
        connect(_sources.settings, &ProviderCell::changed, this, &ClientScope::_followSettings);
        _followSettings();
    }
    return _themeMode;
}

void ClientScope::_followSettings() {
    ThemeMode mode = _themeMode;
    if (const std::optional<AppSettings> settings = _sources.settings->data()) {
        mode = settings->themeMode;
    } else if (!_sources.settings->loading()) {
        mode = ThemeMode::dark;
    }
    if (mode == _themeMode) return;
    _themeMode = mode;
    emit themeModeChanged();
}

void ClientScope::reconnect() {
    if (_sources.reconnect) _sources.reconnect();
}

void ClientScope::exit(int status) {
    if (_sources.exit) _sources.exit(status);
}
