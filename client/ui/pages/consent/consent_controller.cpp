/*
 * Records the user's consent through the settings repository and reports the outcome. agree clears
 * the last error and starts _store, a coroutine that ends in either the agreed signal or the error
 * text.
 */
#include "ui/pages/consent/consent_controller.h"

#include <QPointer>
#include <stdexcept>

#include "app/client_scope.h"
#include "app/policy_links.h"
#include "app/providers.h"

namespace {

const QString kNotStored = QStringLiteral("同意记录保存失败，请重试");

}  // namespace

void ConsentController::agree() {
    _setError(QString());
    _store();
}

QCoro::Task<> ConsentController::_store() {
    // The screen may go away while the store is awaited, so this is tested before any member is
    // touched again.
    QPointer<ConsentController> self(this);
    QPointer<ClientScope> scope = ClientScope::installed();
    bool stored = false;
    try {
        // Thrown so that a missing scope ends in the same message as a failed write.
        if (!scope) throw std::runtime_error("no client scope");
        const std::shared_ptr<SettingsRepo> repo =
            co_await scope->providers().settingsRepoProvider().value();
        co_await repo->setAgreedPolicyVersion();
        stored = true;
    } catch (...) {
        // Unrecorded: the screen stays, says so, and the user may try again.
    }
    if (!self) co_return;
    if (stored) {
        emit agreed();
    } else {
        _setError(kNotStored);
    }
}

void ConsentController::_setError(const QString& error) {
    if (error == _error) return;
    _error = error;
    emit errorChanged();
}

void ConsentController::refuse() {
    if (ClientScope* scope = ClientScope::installed()) scope->exit(0);
}

void ConsentController::openLink(const QUrl& url) {
    PolicyLinks::open(url);
}
