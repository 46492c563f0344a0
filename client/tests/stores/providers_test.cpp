/*
 * Exercises the provider cells: values made on first use, asynchronous values with loading, data
 * and error states, and replaceable state that signals each set(). Most tests build their own
 * Providers scope over in-memory credentials, while two load tests drive a bare AsyncCell whose
 * loads end when a Gate says so. A value is kept until its cell, or a cell it depends on, is
 * invalidated; the next await then loads again. Loads progress on the event loop, so the tests
 * must let it run between steps.
 */
#include "app/providers.h"

#include <QCoroSignal>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "data/repositories/store_error.h"
#include "memory_credential_store.h"
#include "run_task.h"
#include "temp_home.h"

namespace {

// Lets a test decide when each pending load ends.
class Gate : public QObject {
    Q_OBJECT

  signals:
    void opened(int load);
};

// The signal wakes all waiting loads at once. One that sees another number goes back to waiting:
// opened(2) ends load 2 and leaves load 1 pending.
QCoro::Task<int> waitForGate(Gate* gate, int load) {
    for (;;) {
        const int opened = co_await qCoro(gate, &Gate::opened);
        if (opened == load) co_return load;
    }
}

// The co_return is never reached, but it makes this function a coroutine. Without it the exception
// would leave the call itself instead of being stored in the task and thrown to whoever awaits it.
QCoro::Task<int> failWith(QString text) {
    throw StoreError(text);
    co_return 0;
}

// Providers over an in-memory credential store; the rest is the desktop's own.
ProviderFactories inMemoryCredentials() {
    return {.credentials = [] { return std::make_shared<MemoryCredentialStore>(); }};
}

ConfigProfile profile(const QString& id) {
    ConfigProfile p;
    p.id = id;
    p.name = id;
    p.serverAddr = QStringLiteral("h:1");
    p.username = QStringLiteral("u");
    return p;
}

}  // namespace

class ProvidersTest : public QObject {
    Q_OBJECT

    std::optional<TempHome> _home;

  private slots:
    void initTestCase() { _home.emplace(); }
    // Settings are cleared before each test, but the temporary home is shared by the class, so
    // stored profiles outlive the test that saved them.
    void init() { QSettings().clear(); }

    void nothingIsMadeBeforeFirstUse() {
        Providers scope(inMemoryCredentials());
        QVERIFY(!scope.configRepoProvider().created());
        QVERIFY(!scope.loginDraftProvider().created());
        QCOMPARE(scope.loginDraftProvider().read(), LoginDraft{});
        QCOMPARE(scope.statusSelectedProvider().read(), std::optional<QString>());
        // Reading the draft and the selection must not create the repository as a side effect.
        QVERIFY(!scope.configRepoProvider().created());
    }

    void asyncValueLoadsAfterTheReadingCall() {
        Providers scope(inMemoryCredentials());
        auto& configs = scope.configsProvider();
        QSignalSpy changed(&configs, &ProviderCell::changed);
        // The first access starts the load, which cannot finish inside the call; a caller has time
        // to connect to changed() before the result comes.
        QVERIFY(configs.loading());
        QVERIFY(!configs.data());
        QCOMPARE(changed.count(), 0);
        QTRY_VERIFY(!configs.loading());
        // The whole load signals once, when it settles.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(configs.data(), std::optional(QList<ConfigProfile>()));
        QVERIFY(configs.error().isEmpty());
    }

    void everyWaiterGetsTheValue() {
        Providers scope(inMemoryCredentials());
        const ConfigProfile saved =
            runTask(scope.configRepoProvider().read()->save(profile(QStringLiteral("a"))));
        // Awaiting must copy the value out: a moved-from cell would hand the next waiter nothing.
        QCOMPARE(runTask(scope.configsProvider().value()), QList{saved});
        QCOMPARE(runTask(scope.configsProvider().value()), QList{saved});
        QCOMPARE(scope.configsProvider().data(), std::optional(QList{saved}));
        QVERIFY(runTask(scope.settingsRepoProvider().value()) != nullptr);
        QVERIFY(runTask(scope.settingsRepoProvider().value()) != nullptr);
        // The next test expects an empty list at its start and uses the same home folder.
        runTask(scope.configRepoProvider().read()->remove(saved.id));
    }

    void invalidatedConfigsShowTheChange() {
        Providers scope(inMemoryCredentials());
        QCOMPARE(runTask(scope.configsProvider().value()), QList<ConfigProfile>());
        const ConfigProfile saved =
            runTask(scope.configRepoProvider().read()->save(profile(QStringLiteral("a"))));
        // Saving through the repository does not touch the cell, so it still gives the empty list
        // it loaded before.
        QCOMPARE(runTask(scope.configsProvider().value()), QList<ConfigProfile>());

        scope.configsProvider().invalidate();
        QCOMPARE(runTask(scope.configsProvider().value()), QList{saved});
    }

    void dependentsFollowAnInvalidatedSource() {
        Providers scope(inMemoryCredentials());
        runTask(scope.configsProvider().value());
        QSignalSpy configsDropped(&scope.configsProvider(), &ProviderCell::invalidated);
        scope.configRepoProvider().invalidate();
        // The signal is counted with no event loop in between: invalidating the repository drops
        // the list that depends on it within the same call.
        QCOMPARE(configsDropped.count(), 1);

        QSettings().setValue("autoConnect", true);
        QVERIFY(runTask(scope.settingsProvider().value()).autoConnect);
        QSettings().setValue("autoConnect", false);
        QVERIFY(runTask(scope.settingsProvider().value()).autoConnect);  // kept until invalidated
        // Only the source is invalidated, yet the settings built from it must be loaded anew and
        // show the false written above.
        scope.settingsRepoProvider().invalidate();
        QVERIFY(!runTask(scope.settingsProvider().value()).autoConnect);
    }

    void failedLoadShowsItsErrorUntilInvalidated() {
        int calls = 0;
        AsyncCell<int> cell([&calls] {
            // The first call fails and later ones give 7. The inner lambda captures nothing,
            // because its coroutine must not refer to a closure that is gone after this
            // expression.
            return ++calls == 1 ? failWith(QStringLiteral("disk gone"))
                                : []() -> QCoro::Task<int> { co_return 7; }();
        });
        // Awaiting rethrows the load's exception, while error() keeps its text for those who only
        // look at the cell.
        QVERIFY_THROWS_EXCEPTION(StoreError, runTask(cell.value()));
        QCOMPARE(cell.error(), QStringLiteral("disk gone"));
        QVERIFY(!cell.loading());
        QVERIFY(!cell.data());

        cell.invalidate();
        QCOMPARE(runTask(cell.value()), 7);
        QVERIFY(cell.error().isEmpty());
    }

    void disownedLoadCannotOverwriteANewerOne() {
        Gate gate;
        int loads = 0;
        // Each load waits for its own number, so the test can end them in either order.
        AsyncCell<int> cell([&] { return waitForGate(&gate, ++loads); });
        QVERIFY(cell.loading());
        // Waits until the first load has really started; otherwise there would be no old load to
        // disown.
        QTRY_COMPARE(loads, 1);
        cell.invalidate();
        QVERIFY(cell.loading());
        QTRY_COMPARE(loads, 2);

        emit gate.opened(2);
        QTRY_COMPARE(cell.data().value_or(-1), 2);
        // The old load ends last, and its 1 must not replace the 2 of the newer load.
        emit gate.opened(1);
        QTest::qWait(0);
        QCOMPARE(cell.data().value_or(-1), 2);
    }

    void waiterSurvivesChangesInOneTurn() {
        Gate gate;
        AsyncCell<int> cell([&gate] { return waitForGate(&gate, 1); });
        // Whoever reacts to the settled value may change the cell again before the waiter runs.
        bool echoed = false;
        // The exchange allows a single echo: the first change finds false and emits again, the
        // nested one finds true and stops, so the signal does not recurse without end.
        connect(&cell, &ProviderCell::changed, &cell, [&] {
            if (!std::exchange(echoed, true)) emit cell.changed();
        });
        // Asking for the state starts the load. It must be waiting before the gate opens, since a
        // signal sent earlier is not remembered.
        QVERIFY(cell.loading());
        QTest::qWait(0);  // the load starts and waits at the gate
        std::optional<int> got;
        // The pointers are passed as parameters, so they are copied into the coroutine and stay
        // valid across its suspension.
        auto waiter = [](AsyncCell<int>* c, std::optional<int>* out) -> QCoro::Task<> {
            *out = co_await c->value();
        };
        auto task = waiter(&cell, &got);
        emit gate.opened(1);
        QTRY_COMPARE(got, std::optional(1));
        QTest::qWait(10);  // the second change reaches a waiter that has finished
        QCOMPARE(cell.data(), std::optional(1));
    }

    void replaceableStateNotifiesWatchers() {
        Providers scope(inMemoryCredentials());
        auto& draft = scope.loginDraftProvider();
        QSignalSpy changed(&draft, &ProviderCell::changed);
        const LoginDraft written{QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("a")};
        draft.set(written);
        // set() signals within the call; no event loop runs before the count is checked.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(draft.read(), written);

        // The login screen may set the user alone; the picked profile stays.
        const LoginDraft typed = draft.read().copyWith({.user = QStringLiteral("al")});
        QCOMPARE(typed, (LoginDraft{"al", "pw", QStringLiteral("a")}));

        scope.statusSelectedProvider().set(QStringLiteral("a"));
        QCOMPARE(scope.statusSelectedProvider().read(), std::optional<QString>("a"));
    }
};

QTEST_GUILESS_MAIN(ProvidersTest)
#include "providers_test.moc"
