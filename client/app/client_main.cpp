#include "app/client_main.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "app/client_scope.h"
#include "app/locale_choice.h"
#include "app/providers.h"
#include "data/ui_hints.h"

namespace {

// The core behind the QML side; lives as long as the engine.
ClientScope* makeScope(QObject* owner, QStringList args) {
    auto* providers = new Providers({.holdsUserTunnel = true}, owner);
    auto* scope = new ClientScope(
        *providers, [](int status) { QCoreApplication::exit(status); }, std::move(args), owner);
    ClientScope::install(scope);
    return scope;
}

}  // namespace

QCoro::Task<QQuickItem*> clientMain(QQmlEngine* engine, QQuickItem* parent, QStringList args) {
    // Names the per-user preferences and data folders: settings and configs.json of earlier
    // runs are found by these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Nerova"));
    QCoreApplication::setApplicationName(QStringLiteral("Nerova"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NEROVA_VERSION));
    applyLocale(chooseLocale(QLocale::system().uiLanguages()));
    co_await UiHints::load();
    makeScope(engine, std::move(args));

    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nerova/app/NerovaApp.qml")));
    QObject* root = component.create();
    auto* view = qobject_cast<QQuickItem*>(root);
    if (!view) {
        qWarning().noquote() << component.errorString();
        delete root;
        co_return nullptr;
    }
    view->setParentItem(parent);
    view->setParent(parent);
    co_return view;
}
