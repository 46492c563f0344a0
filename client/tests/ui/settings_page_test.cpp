// The settings screen's state and changes against the real settings store in a temporary home.
#include <QCoroFuture>
#include <QDir>
#include <QPromise>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "run_task.h"
#include "settings_samples.h"
#include "temp_home.h"
#include "data/repositories/store_error.h"
#include "ui/pages/settings/settings_controller.h"

namespace {

using RepoCell = SettingsController::RepoCell;
using SettingsCell = SettingsController::SettingsCell;

// What the store holds when each test begins.
AppSettings stored() {
    return settingsAwayFromDefaults();
}

QString describe(const std::optional<AppSettings>& s) {
    return s ? settingsText(*s) : QStringLiteral("<not loaded>");
}

AppSettings inStore() {
    return runTask(SettingsRepo::open())->load();
}

// Parameters, not captures: the coroutines outlive the lambdas that start them.
QCoro::Task<std::shared_ptr<SettingsRepo>> openAfter(QFuture<void> gate) {
    co_await gate;
    co_return co_await SettingsRepo::open();
}

QCoro::Task<AppSettings> loadFrom(RepoCell* repo, const bool* fail) {
    const std::shared_ptr<SettingsRepo> r = co_await repo->value();
    if (*fail) throw StoreError(QStringLiteral("preferences unreadable"));
    co_return r->load();
}

}  // namespace

class SettingsPageTest : public QObject {
    Q_OBJECT

    std::optional<TempHome> _home;
    // Opening the store waits until the gate opens.
    std::shared_ptr<QPromise<void>> _gate;
    bool _failLoad = false;
    std::unique_ptr<RepoCell> _repo;
    std::unique_ptr<SettingsCell> _settings;

    void closeGate() {
        _gate = std::make_shared<QPromise<void>>();
        _gate->start();
    }
    void openGate() { _gate->finish(); }

    std::unique_ptr<SettingsController> readyScreen() {
        auto c = std::make_unique<SettingsController>(*_repo, *_settings);
        [&] { QTRY_COMPARE(c->phase(), QStringLiteral("ready")); }();
        return c;
    }

  private slots:
    void initTestCase() { _home.emplace(); }

    void init() {
        QSettings().clear();
        runTask(runTask(SettingsRepo::open())->save(stored()));
        closeGate();
        openGate();
        _failLoad = false;
        _repo = std::make_unique<RepoCell>([this] { return openAfter(_gate->future()); });
        _settings =
            std::make_unique<SettingsCell>([this] { return loadFrom(_repo.get(), &_failLoad); });
    }

    void cleanup() {
        _settings.reset();
        _repo.reset();
    }

    void eachChangeWritesTheWholeRecord_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("encryption on") << "defaultEncrypted" << QVariant(true);
        QTest::newRow("auto-connect off") << "autoConnect" << QVariant(false);
        QTest::newRow("kill switch off") << "killSwitch" << QVariant(false);
        QTest::newRow("start minimised off") << "startMinimized" << QVariant(false);
        QTest::newRow("system theme") << "themeMode" << QVariant("system");
        QTest::newRow("dark theme") << "themeMode" << QVariant("dark");
        // The mode in force: saved again, nothing changes.
        QTest::newRow("same theme") << "themeMode" << QVariant("light");
    }

    // The one field changes in the store; every other keeps its value. The screen shows the
    // new value only once the store has been read again.
    void eachChangeWritesTheWholeRecord() {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        const auto c = readyScreen();
        AppSettings expected = stored();
        if (field == "defaultEncrypted") {
            c->setDefaultEncrypted(value.toBool());
            expected.defaultEncrypted = value.toBool();
        } else if (field == "autoConnect") {
            c->setAutoConnect(value.toBool());
            expected.autoConnect = value.toBool();
        } else if (field == "killSwitch") {
            c->setKillSwitch(value.toBool());
            expected.killSwitch = value.toBool();
        } else if (field == "startMinimized") {
            c->setStartMinimized(value.toBool());
            expected.startMinimized = value.toBool();
        } else {
            c->setThemeMode(value.toString());
            expected.themeMode = themeModeFromName(value.toString());
        }
        QCOMPARE(c->defaultEncrypted(), stored().defaultEncrypted);
        QCOMPARE(c->autoConnect(), stored().autoConnect);
        QCOMPARE(c->killSwitch(), stored().killSwitch);
        QCOMPARE(c->startMinimized(), stored().startMinimized);
        QCOMPARE(c->themeMode(), QStringLiteral("light"));

        QTRY_COMPARE(describe(inStore()), describe(expected));
        QTRY_COMPARE(describe(_settings->data()), describe(expected));
        QCOMPARE(c->defaultEncrypted(), expected.defaultEncrypted);
        QCOMPARE(c->autoConnect(), expected.autoConnect);
        QCOMPARE(c->killSwitch(), expected.killSwitch);
        QCOMPARE(c->startMinimized(), expected.startMinimized);
        QCOMPARE(c->themeMode(), themeModeName(expected.themeMode));
        QCOMPARE(c->phase(), QStringLiteral("ready"));
    }

    // Two changes before the first has been read back: both reach the store. So does a change
    // another writer made after the screen read the settings.
    void quickChangesAllSurvive() {
        const auto c = readyScreen();
        runTask(
            runTask(SettingsRepo::open())->save(stored().copyWith({.lastActiveConfigId = "p2"})));
        c->setDefaultEncrypted(true);
        c->setAutoConnect(false);
        AppSettings expected = stored().copyWith(
            {.defaultEncrypted = true, .autoConnect = false, .lastActiveConfigId = "p2"});
        QTRY_COMPARE(describe(_settings->data()), describe(expected));
        QCOMPARE(describe(inStore()), describe(expected));
        QVERIFY(c->defaultEncrypted());
        QVERIFY(!c->autoConnect());
    }

    // Changes made while the store is still opening wait their turn, and a screen closed
    // meanwhile does not lose them: they are saved and the settings are read again.
    void queuedChangesOutliveTheScreen() {
        auto c = readyScreen();
        closeGate();
        _repo->invalidate();
        c->setDefaultEncrypted(true);
        c->setThemeMode("dark");
        c->setAutoConnect(false);
        c.reset();
        QTest::qWait(20);
        QCOMPARE(describe(inStore()), describe(stored()));
        openGate();
        const AppSettings expected = stored().copyWith(
            {.defaultEncrypted = true, .themeMode = ThemeMode::dark, .autoConnect = false});
        QTRY_COMPARE(describe(inStore()), describe(expected));
        QTRY_COMPARE(describe(_settings->data()), describe(expected));
    }

    void loadingThenReady() {
        closeGate();
        SettingsController c(*_repo, *_settings);
        QCOMPARE(c.phase(), QStringLiteral("loading"));
        openGate();
        QTRY_COMPARE(c.phase(), QStringLiteral("ready"));
        QCOMPARE(c.themeMode(), QStringLiteral("light"));
    }

    // A failed load shows its text and allows no change.
    void failedLoadShowsItsTextAndChangesNothing() {
        _failLoad = true;
        SettingsController c(*_repo, *_settings);
        QTRY_COMPARE(c.phase(), QStringLiteral("failed"));
        QVERIFY2(c.error().contains(QStringLiteral("preferences unreadable")),
                 qPrintable(c.error()));
        c.setAutoConnect(false);
        c.setThemeMode("dark");
        QTest::qWait(20);
        QCOMPARE(describe(inStore()), describe(stored()));
    }

    // A save that fails is not read back: the screen keeps what it showed.
    void failedSaveIsNotReadBack() {
        const auto c = readyScreen();
        const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);  // a file where the store's folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy reread(_settings.get(), &ProviderCell::invalidated);
        c->setAutoConnect(false);
        QTest::qWait(20);
        QCOMPARE(reread.count(), 0);
        QVERIFY(c->autoConnect());
        QCOMPARE(c->phase(), QStringLiteral("ready"));
        QVERIFY(QFile::remove(folder));
    }
};

QTEST_MAIN(SettingsPageTest)

#include "settings_page_test.moc"
