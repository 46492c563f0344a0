#include "ui/pages/consent/consent_controller.h"

#include <QPointer>

#include "app/client_scope.h"
#include "app/policy_links.h"

void ConsentController::agree() {
    _store();
}

QCoro::Task<> ConsentController::_store() {
    QPointer<ConsentController> self(this);
    QPointer<ClientScope> scope = ClientScope::installed();
    if (!scope) co_return;
    try {
        const std::shared_ptr<SettingsRepo> repo = co_await scope->sources().settingsRepo->value();
        co_await repo->setAgreedPolicyVersion();
    } catch (...) {
        // Unrecorded: the screen stays and the user may try again.
        co_return;
    }
    if (self) emit agreed();
}

void ConsentController::refuse() {
    if (ClientScope* scope = ClientScope::installed()) scope->exit(0);
}

void ConsentController::openLink(const QUrl& url) {
    PolicyLinks::open(url);
}
