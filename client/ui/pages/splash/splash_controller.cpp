/*
 * Picks the first screen and leaves the splash once. The window's next frame starts both a
 * fallback timer and the decision coroutine, and whichever reaches _go first wins. _go then holds
 * the route back until the minimum display time has passed.
 */
#include "ui/pages/splash/splash_controller.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "app/client_scope.h"
#include "app/providers.h"
#include "data/ui_hints.h"
#include "ui/common/frame_hook.h"

namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

const QString kConsent = QStringLiteral("/consent");
const QString kStatus = QStringLiteral("/status");
const QString kLogin = QStringLiteral("/login");

}  // namespace

// The minimum time counts from construction, not from the first frame.
SplashController::SplashController(QObject* parent)
    : QObject(parent), _shownAt(nowMs()), _minMs(UiHints::current().splashMinMs) {}

void SplashController::setWindow(QQuickWindow* window) {
    if (window == _window) return;
    _window = window;
    emit windowChanged();
    if (!_window || _started) return;
    _started = true;
    // Waiting for a frame lets the splash appear before the work of deciding begins.
    afterNextFrame(_window, this, [this] { _start(); });
}

void SplashController::_start() {
    _fallback.setSingleShot(true);
    // The interval is read here, so a fallbackMs set after the first frame has no effect.
    _fallback.setInterval(_fallbackMs);
    connect(&_fallback, &QTimer::timeout, this, [this] { _go(kLogin); });
    _fallback.start();
    _decide(ClientScope::installed());
}

QCoro::Task<> SplashController::_decide(QPointer<ClientScope> scope) {
    // Both the splash and the scope can vanish during a wait, so each is held by a QPointer.
    QPointer<SplashController> self(this);
    QString target;
    bool reconnect = false;
    try {
        // Thrown so that a missing scope takes the same path as a failed read: to the login
        // screen, without reconnecting.
        if (!scope) throw std::runtime_error("no client scope");
        Providers& providers = scope->providers();
        const std::shared_ptr<SettingsRepo> repo =
            co_await providers.settingsRepoProvider().value();
        if (!self) co_return;
        // Consent comes before any settings or profiles are read, and this path never reconnects.
        if (repo->agreedPolicyVersion() < SettingsRepo::kPolicyVersion) {
            _go(kConsent);
            co_return;
        }
        const AppSettings settings = co_await providers.settingsProvider().value();
        const QList<ConfigProfile> profiles = co_await providers.configsProvider().value();
        if (!self) co_return;
        // The remembered id may name a profile that has since been deleted, so it counts only if
        // the list still contains it.
        const bool lastExists =
            settings.lastActiveConfigId &&
            std::any_of(profiles.begin(), profiles.end(), [&](const ConfigProfile& p) {
                return p.id == *settings.lastActiveConfigId;
            });
        target = lastExists ? kStatus : kLogin;
        reconnect = lastExists && settings.autoConnect;
    } catch (...) {
        target = kLogin;
        reconnect = false;
    }
    if (!self) co_return;
    // A decision that comes after the fallback has left is ignored wholly: no connect either.
    if (!_go(target)) co_return;
    // The tunnel's progress shows on the status screen; nothing here waits for it.
    if (reconnect) afterNextFrame(_window, scope, [scope] { scope->reconnect(); });
}

bool SplashController::_go(const QString& route) {
    // The flag is set at the decision, not at the signal, so a second caller is turned away even
    // while the first route waits out the minimum time.
    if (_navigated) return false;
    _navigated = true;
    _fallback.stop();
    // With a minimum of 800 ms and 300 ms already shown, 500 ms remain; zero or less means leaving
    // at once.
    const qint64 remaining = _minMs - (nowMs() - _shownAt);
    if (remaining > 0) {
        // With this as the timer's context, the pending navigation is dropped if the splash is
        // destroyed first.
        QTimer::singleShot(std::chrono::milliseconds(remaining), this,
                           [this, route] { emit navigate(route); });
    } else {
        emit navigate(route);
    }
    return true;
}
