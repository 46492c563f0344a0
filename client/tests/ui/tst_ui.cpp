// Runs the QML tests of the frame against TestCore, in a temporary home.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <memory>

#include "temp_home.h"
#include "test_core.h"
#include "test_log.h"

Q_IMPORT_QML_PLUGIN(NerovaPlugin)

class Setup : public QObject {
    Q_OBJECT

  public slots:
    // The order matters: the home and the application names decide where preferences and the
    // profile file go, so both are set before TestCore exists. The style has to be chosen before
    // any QML loads Controls.
    void applicationAvailable() {
        _home = std::make_unique<TempHome>();
        QCoreApplication::setOrganizationName(QStringLiteral("NerovaTest"));
        QCoreApplication::setApplicationName(QStringLiteral("nerova_ui_test"));
        QQuickStyle::setStyle(QStringLiteral("Material"));
        _core = std::make_unique<TestCore>();
        ClientScope::install(&_core->scope());
        qmlRegisterSingletonInstance("NerovaTest", 1, 0, "TestCore", _core.get());
        qmlRegisterSingletonInstance("NerovaTest", 1, 0, "TestLog", &_log);
    }

    // Each test file starts from a fresh core.
    void qmlEngineAvailable(QQmlEngine*) { _core->reset(); }

  private:
    // Members are destroyed in reverse order, so the core goes while its temporary home still
    // exists.
    std::unique_ptr<TempHome> _home;
    std::unique_ptr<TestCore> _core;
    TestLog _log;
};

QUICK_TEST_MAIN_WITH_SETUP(nerova_ui, Setup)

#include "tst_ui.moc"
