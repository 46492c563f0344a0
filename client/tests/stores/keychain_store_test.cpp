/*
 * Round trips through the credential store itself, then through the profile repository that keeps
 * its passwords there. Reads are made through a new store object where it matters, so a value that
 * comes back was held by the service and not by one object's memory. The probe in initTestCase
 * runs first and decides whether the other tests run.
 */
#include "data/repositories/keychain_store.h"

#include <QTest>

#include "data/repositories/config_repo.h"
#include "run_task.h"
#include "temp_home.h"

// Against the platform's real credential store. Run by ctest inside a private D-Bus session
// with its own gnome-keyring (run_with_keyring.sh); skipped where no Secret Service answers.
class KeychainStoreTest : public QObject {
    Q_OBJECT

    std::optional<TempHome> _home;

  private slots:
    void initTestCase() {
        _home.emplace();
        KeychainStore store;
        // QSKIP inside initTestCase skips every test of the class, so a machine without the
        // service reports a skip and not failures.
        if (!runTask(store.write(QStringLiteral("nerova.probe"), QStringLiteral("x")))) {
            QSKIP("no Secret Service reachable");
        }
        runTask(store.remove(QStringLiteral("nerova.probe")));
    }

    void writeReadOverwriteRemove() {
        KeychainStore store;
        const QString key = QStringLiteral("cfg.t1.pwd");
        // The trailing blank shows up trimming, the umlauts and CJK letters a lossy encoding.
        const QString secret = QStringLiteral("pä$$ wörd 密码 ");
        QVERIFY(runTask(store.write(key, secret)));
        QCOMPARE(runTask(KeychainStore().read(key)), std::optional(secret));
        QVERIFY(runTask(store.write(key, QStringLiteral("second"))));
        QCOMPARE(runTask(store.read(key)), std::optional(QStringLiteral("second")));
        QVERIFY(runTask(store.remove(key)));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());
        // Removing a key that is already gone counts as success.
        QVERIFY(runTask(store.remove(key)));
    }

    void passwordsSurviveARestartAndGoWithTheirProfile() {
        auto keychain = std::make_shared<KeychainStore>();
        // Leftovers under the two global keys; both must be gone once the first run has saved its
        // profile and login.
        runTask(keychain->write(QStringLiteral("global.user"), QStringLiteral("old")));
        runTask(keychain->write(QStringLiteral("global.pwd"), QStringLiteral("old")));

        ConfigProfile p;
        p.id = ConfigRepo::newId();
        p.name = QStringLiteral("node");
        p.serverAddr = QStringLiteral("h:1");
        p.username = QStringLiteral("alice");
        {
            // The block ends the first repository, so the next one can know the password only from
            // the keychain.
            ConfigRepo firstRun(keychain);
            runTask(firstRun.save(p));
            runTask(firstRun.saveNodeCred(p.id, QStringLiteral("alice"), QStringLiteral("s3cr=t")));
        }
        QCOMPARE(runTask(keychain->read(QStringLiteral("global.user"))), std::optional<QString>());
        QCOMPARE(runTask(keychain->read(QStringLiteral("global.pwd"))), std::optional<QString>());

        ConfigRepo nextRun(std::make_shared<KeychainStore>());
        QCOMPARE(runTask(nextRun.credFor(p.id)), (Credentials{"alice", "s3cr=t"}));
        // Removing the profile must take its password along, or a secret nobody refers to would
        // stay in the keychain.
        runTask(nextRun.remove(p.id));
        QCOMPARE(runTask(nextRun.password(p.id)), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(KeychainStoreTest)
#include "keychain_store_test.moc"
