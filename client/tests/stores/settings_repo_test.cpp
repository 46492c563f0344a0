/*
 * These tests run SettingsRepo on a real QSettings store inside a temporary home, covering
 * defaults, round trips, odd stored values and recovery from failed writes. Before each test the
 * store is cleared and then a repository is opened on it, in that order. Persistence is checked by
 * opening a second repository and loading from that. Asynchronous calls go through runTask, which
 * brings their exceptions back into the test.
 */
#include "data/repositories/settings_repo.h"

#include <QSettings>
#include <QTest>

#include "data/repositories/store_error.h"
#include "file_size_limit.h"
#include "run_task.h"
#include "settings_samples.h"
#include "temp_home.h"

// QCOMPARE uses this overload to print both sides of a mismatch. QtTest releases the text with
// delete[], so it has to be a qstrdup copy.
char* toString(const AppSettings& s) {
    return qstrdup(qPrintable(settingsText(s)));
}

class SettingsRepoTest : public QObject {
    Q_OBJECT

    std::optional<TempHome> _home;
    // Declared after _home, so it is destroyed first, while the temporary folder still exists.
    std::shared_ptr<SettingsRepo> _repo;

  private slots:
    void initTestCase() { _home.emplace(); }

    void init() {
        QSettings().clear();
        _repo = runTask(SettingsRepo::open());
    }

    void emptyStoreLoadsDefaults() {
        // The fields are spelled out because comparing with a plain AppSettings{} would silently
        // follow any changed default.
        AppSettings expected;
        expected.defaultEncrypted = true;
        expected.defaultMtu = 1420;
        expected.defaultKeepAlive = false;
        expected.themeMode = ThemeMode::dark;
        expected.locale = QStringLiteral("system");
        expected.launchAtStartup = false;
        expected.autoConnect = false;
        expected.killSwitch = false;
        expected.startMinimized = false;
        expected.lastActiveConfigId = std::nullopt;
        QCOMPARE(_repo->load(), expected);
        QCOMPARE(_repo->agreedPolicyVersion(), 0);
    }

    void saveThenLoadGivesEveryField() {
        const AppSettings changed = settingsAwayFromDefaults();
        runTask(_repo->save(changed));
        QCOMPARE(_repo->load(), changed);
        // A later run reads the same values from the store itself.
        QCOMPARE(runTask(SettingsRepo::open())->load(), changed);
        // Pins the stored form: the mode is kept as its name, not as the enum's number.
        QCOMPARE(QSettings().value("themeMode").toString(), QStringLiteral("light"));
    }

    void savingNoLastProfileRemovesTheKey() {
        runTask(_repo->save(AppSettings{}.copyWith({.lastActiveConfigId = QStringLiteral("x")})));
        // Clearing needs its own flag, because copyWith takes an absent lastActiveConfigId to mean
        // "keep the current one".
        runTask(_repo->save(_repo->load().copyWith({.clearLastActiveConfigId = true})));
        QVERIFY(!QSettings().contains("lastActiveConfigId"));
        QCOMPARE(_repo->load().lastActiveConfigId, std::optional<QString>());
    }

    void themeModeReading_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<ThemeMode>("expected");
        // An invalid QVariant marks the row that writes no key at all, which differs from the
        // "empty" row, where the key exists with no text.
        QTest::newRow("absent") << QVariant() << ThemeMode::dark;
        QTest::newRow("light") << QVariant("light") << ThemeMode::light;
        QTest::newRow("system") << QVariant("system") << ThemeMode::system;
        QTest::newRow("dark") << QVariant("dark") << ThemeMode::dark;
        QTest::newRow("other letter case") << QVariant("Light") << ThemeMode::dark;
        QTest::newRow("unknown name") << QVariant("sepia") << ThemeMode::dark;
        QTest::newRow("empty") << QVariant("") << ThemeMode::dark;
    }

    void themeModeReading() {
        QFETCH(QVariant, stored);
        QFETCH(ThemeMode, expected);
        // The repository was opened in init(), before this write, so the "light" and "system" rows
        // pass only if load() looks at the store again.
        if (stored.isValid()) QSettings().setValue("themeMode", stored);
        QCOMPARE(_repo->load().themeMode, expected);
    }

    void themeModeNamesRoundTrip() {
        // The list is written by hand: a new theme mode has to be added here to be covered.
        for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
            QCOMPARE(themeModeFromName(themeModeName(mode)), mode);
        }
    }

    void agreementIsRecordedAsVersionOne() {
        runTask(_repo->setAgreedPolicyVersion());
        QCOMPARE(_repo->agreedPolicyVersion(), 1);
        QCOMPARE(runTask(SettingsRepo::open())->agreedPolicyVersion(), 1);
    }

    void copyWithKeepsOrClearsTheLastProfile() {
        const AppSettings s = AppSettings{}.copyWith({.lastActiveConfigId = QStringLiteral("a")});
        QCOMPARE(s.copyWith({.autoConnect = true}).lastActiveConfigId, QStringLiteral("a"));
        QCOMPARE(s.copyWith({.lastActiveConfigId = QStringLiteral("b")}).lastActiveConfigId,
                 QStringLiteral("b"));
        QCOMPARE(s.copyWith({.clearLastActiveConfigId = true}).lastActiveConfigId,
                 std::optional<QString>());
        // The two values differ only in the last profile, so unequal hashes show that this field
        // takes part in qHash.
        QVERIFY(qHash(s) != qHash(AppSettings{}));
    }

    void failingWriteStopsSaveAtThatKeyAndALaterSaveSucceeds() {
        const AppSettings changed{.defaultMtu = 1300, .autoConnect = true};
        {
            FileSizeLimit diskFull(1);
            try {
                runTask(_repo->save(changed));
                QFAIL("save succeeded on a full disk");
            } catch (const StoreError& e) {
                // The caller never set defaultEncrypted. An error that names it shows that save
                // also writes fields left at their defaults.
                QVERIFY2(QString::fromUtf8(e.what()).contains("defaultEncrypted"), e.what());
            }
            // Still inside the block, so the limit applies to this write as well.
            QVERIFY_THROWS_EXCEPTION(StoreError, runTask(_repo->setAgreedPolicyVersion()));
        }
        // The disk has room again: the same repository writes, and another run reads it.
        runTask(_repo->save(changed));
        runTask(_repo->setAgreedPolicyVersion());
        QCOMPARE(_repo->load(), changed);
        const std::shared_ptr<SettingsRepo> nextRun = runTask(SettingsRepo::open());
        QCOMPARE(nextRun->load(), changed);
        QCOMPARE(nextRun->agreedPolicyVersion(), 1);
    }
};

QTEST_GUILESS_MAIN(SettingsRepoTest)
#include "settings_repo_test.moc"
