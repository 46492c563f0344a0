// The configuration list without a window: the effective selection, the avatar letter, and
// the list controller against a real store and a scripted engine.
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "app/providers.h"
#include "fake_bridge.h"
#include "../stores/file_size_limit.h"
#include "memory_credential_store.h"
#include "run_task.h"
#include "temp_home.h"
#include "ui/pages/config_list/config_list_controller.h"
#include "ui/pages/config_list/config_list_rules.h"

namespace {

using Id = std::optional<QString>;

// The name falls back to the id, so profile("a") is also called "a" and the tests can tell
// profiles apart by id alone.
ConfigProfile profile(const QString& id, const QString& name = QString()) {
    ConfigProfile p;
    p.id = id;
    p.name = name.isEmpty() ? id : name;
    p.serverAddr = QStringLiteral("h.example:443");
    return p;
}

// Worked out anew on each call. init() deletes the folder around this path, and
// failedLoadShowsTheError() puts a directory at the path itself.
QString configsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/configs.json");
}

}  // namespace

// Lets an optional id travel in a QVariant, as the columns of effectiveSelection_data() need. The
// macro has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Id)

class ConfigListTest : public QObject {
    Q_OBJECT

    std::optional<TempHome> _home;
    // Shared with the providers, so a test can look into the entries after the controller has
    // changed them.
    std::shared_ptr<MemoryCredentialStore> _creds;
    std::shared_ptr<FakeBridge> _bridge;
    // Built anew for each test. The controller gets only a raw pointer to it, so a list must be
    // gone before cleanup() runs; as a local of the test function it is.
    std::unique_ptr<Providers> _providers;

    ConfigRepo& repo() { return *_providers->configRepoProvider().read(); }

    // Saves one profile after the other, each finished before the next starts, so the store order
    // the tests expect is the order of the argument.
    void store(const QList<ConfigProfile>& profiles) {
        for (const ConfigProfile& p : profiles) runTask(repo().save(p));
    }

    // Setting the providers starts the load, and the wait runs the event loop until it ends. A
    // failed load ends the wait too, which failedLoadShowsTheError() relies on.
    std::unique_ptr<ConfigListController> openList() {
        auto list = std::make_unique<ConfigListController>();
        list->setProviders(_providers.get());
        QTest::qWaitFor([&] { return !list->loading(); });
        return list;
    }

    QStringList ids(const ConfigListController& list) {
        QStringList out;
        for (const QVariant& v : list.profiles()) out << v.value<ConfigProfile>().id;
        return out;
    }

  private slots:
    // One temporary home serves the whole run; init() empties it between tests.
    void initTestCase() { _home.emplace(); }

    void init() {
        QSettings().clear();
        // Removes recursively because a test may leave a directory where configs.json belongs, not
        // just a file.
        QDir(QFileInfo(configsPath()).absolutePath()).removeRecursively();
        _creds = std::make_shared<MemoryCredentialStore>();
        _bridge = std::make_shared<FakeBridge>();
        // The factories capture copies of the shared pointers, so the providers work on the same
        // fake engine and credential store that the test holds.
        _providers = std::make_unique<Providers>(ProviderFactories{
            .bridge = [bridge = _bridge] { return std::shared_ptr<PelixBridge>(bridge); },
            .credentials = [creds = _creds] { return std::shared_ptr<CredentialStore>(creds); }});
    }

    void cleanup() { _providers.reset(); }

    // ---- rules ----

    void effectiveSelection_data() {
        QTest::addColumn<bool>("creating");
        QTest::addColumn<Id>("selected");
        QTest::addColumn<Id>("active");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<Id>("shown");

        const QStringList abc{"a", "b", "c"};
        // An empty optional means that no profile is shown, which is different from an id that is
        // an empty string.
        const Id none;
        QTest::newRow("creating shows no profile") << true << Id("b") << Id("c") << abc << none;
        QTest::newRow("explicit choice first") << false << Id("b") << Id("c") << abc << Id("b");
        QTest::newRow("else the active profile") << false << none << Id("c") << abc << Id("c");
        QTest::newRow("else the first") << false << none << none << abc << Id("a");
        // A choice that no longer exists does not count as no choice: with "gone" selected and "c"
        // active the result is "a", not "c".
        QTest::newRow("deleted choice: the first, not the active")
            << false << Id("gone") << Id("c") << abc << Id("a");
        QTest::newRow("active profile not listed: the first")
            << false << none << Id("gone") << abc << Id("a");
        QTest::newRow("empty list") << false << Id("b") << Id("c") << QStringList() << none;
    }

    void effectiveSelection() {
        QFETCH(bool, creating);
        QFETCH(Id, selected);
        QFETCH(Id, active);
        QFETCH(QStringList, listed);
        QFETCH(Id, shown);
        QCOMPARE(ConfigListRules::effectiveSelection(creating, selected, active, listed), shown);
    }

    void layoutThreshold() {
        QVERIFY(!ConfigListRules::isWide(899));
        // The limit of 900 is inclusive, and 899.5 shows that the width is not rounded up to it
        // first.
        QVERIFY(!ConfigListRules::isWide(899.5));
        QVERIFY(ConfigListRules::isWide(900));
    }

    void avatarLetter_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("latin") << "tokyo" << "T";
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("chinese") << "东京" << "东";
        // This emoji takes two UTF-16 units, so taking just the first QChar would give half a
        // surrogate pair instead of the letter.
        QTest::newRow("outside the basic plane") << "😀 fun" << "😀";
        QTest::newRow("one character") << "x" << "X";
    }

    void avatarLetter() {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(ConfigListRules::avatarLetter(name), letter);
    }

    // ---- the controller ----

    void listsInStoreOrderAndFollowsTheTunnel() {
        store({profile("a"), profile("b"), profile("c")});
        const auto list = openList();
        QCOMPARE(ids(*list), (QStringList{"a", "b", "c"}));
        QCOMPARE(list->count(), 3);
        // Nothing is chosen or connected yet, so the first profile is shown.
        QCOMPARE(list->effectiveId(), QStringLiteral("a"));

        // A connection marks its profile active and, without a choice, shows it.
        QSignalSpy selection(list.get(), &ConfigListController::selectionChanged);
        const std::shared_ptr<TunnelController> tunnel = _providers->tunnelProvider().read();
        runTask(tunnel->connect(profile("c"), QStringLiteral("pw")));
        QCOMPARE(list->activeId(), QStringLiteral("c"));
        QCOMPARE(list->effectiveId(), QStringLiteral("c"));
        // The shown profile moves from "a" to "c" with exactly one announcement, although the
        // active id changed as well.
        QCOMPARE(selection.count(), 1);

        // An explicit choice wins over the active profile.
        list->select(QStringLiteral("b"));
        QCOMPARE(list->effectiveId(), QStringLiteral("b"));
    }

    // The form is keyed by "new" or the shown id, and the selection is announced (a fresh
    // form) only when one of the two changes.
    void selectionAnnouncementsAndFormKey() {
        store({profile("a"), profile("b")});
        const auto list = openList();
        QSignalSpy selection(list.get(), &ConfigListController::selectionChanged);

        list->select(QStringLiteral("a"));  // already shown: the form stays
        QCOMPARE(selection.count(), 0);

        list->setCreating(true);
        QCOMPARE(list->formKey(), QStringLiteral("new"));
        // The controller reports "no profile" as an empty string, where the rule returns an empty
        // optional.
        QCOMPARE(list->effectiveId(), QString());
        QCOMPARE(selection.count(), 1);

        list->select(QStringLiteral("b"));
        // Selecting a profile ends creating mode by itself, and both changes together make a
        // single announcement: the count goes from 1 to 2.
        QVERIFY(!list->creating());
        QCOMPARE(list->formKey(), QStringLiteral("b"));
        QCOMPARE(selection.count(), 2);

        // A save in creating mode ends it; the new profile is not shown.
        list->setCreating(true);
        runTask(repo().save(profile("n")));
        // The save went straight to the repository, so the provider has to be told to load again;
        // only then can the count reach 3.
        _providers->configsProvider().invalidate();
        list->setCreating(false);
        QTRY_COMPARE(list->count(), 3);
        // The choice of "b" made before creating mode is still in force after it.
        QCOMPARE(list->effectiveId(), QStringLiteral("b"));
    }

    // A reload after a change keeps the last list on show until the new one arrives.
    void reloadKeepsTheLastList() {
        store({profile("a"), profile("b")});
        const auto list = openList();
        QSignalSpy selection(list.get(), &ConfigListController::selectionChanged);
        runTask(repo().save(profile("c")));
        _providers->configsProvider().invalidate();
        // Compared before the event loop runs again, so this sees the state between the
        // invalidation and the arrival of the new list.
        QCOMPARE(ids(*list), (QStringList{"a", "b"}));
        QVERIFY(!list->loading());
        QTRY_COMPARE(list->count(), 3);
        // "c" comes after "a" and "b", so the shown profile is still "a" and the form must not be
        // rebuilt.
        QCOMPARE(selection.count(), 0);
    }

    void removeDropsProfileAndPassword() {
        store({profile("a"), profile("b")});
        runTask(repo().saveNodeCred(QStringLiteral("b"), QStringLiteral("u"), QStringLiteral("pw")));
        const auto list = openList();
        list->select(QStringLiteral("b"));
        list->remove(QStringLiteral("b"));
        QTRY_COMPARE(ids(*list), QStringList{"a"});
        // Checked without a further wait: the password must already be gone when the shorter list
        // appears.
        QVERIFY(!_creds->entries.contains(QStringLiteral("cfg.b.pwd")));
        // The deleted choice falls back to the first profile.
        QCOMPARE(list->effectiveId(), QStringLiteral("a"));
    }

    // The active profile can be deleted like any other.
    void removeTheActiveProfile() {
        store({profile("a"), profile("b")});
        const auto list = openList();
        // Connecting makes "b" the active profile, and thereby the shown one, before it is
        // removed.
        runTask(_providers->tunnelProvider().read()->connect(profile("b"), QStringLiteral("pw")));
        list->remove(QStringLiteral("b"));
        QTRY_COMPARE(ids(*list), QStringList{"a"});
    }

    // A removal the store cannot write leaves the list as it is, without a message.
    void failedRemoveKeepsTheList() {
        store({profile("a"), profile("b")});
        const auto list = openList();
        QSignalSpy changed(list.get(), &ConfigListController::listChanged);
        {
            FileSizeLimit full(8);
            list->remove(QStringLiteral("b"));
            // The removal runs on after remove() returns, so the wait belongs inside this block.
            // Outside it the limit would be lifted and a late write could succeed.
            QTest::qWait(100);
        }
        QCOMPARE(ids(*list), (QStringList{"a", "b"}));
        QCOMPARE(list->error(), QString());
        QCOMPARE(changed.count(), 0);
    }

    // A list that cannot be loaded shows the error's text and no profiles.
    void failedLoadShowsTheError() {
        // Must come before openList(), because the load starts as soon as the controller gets its
        // providers.
        QDir().mkpath(configsPath());  // a folder where the file should be: unreadable, no backup
        const auto list = openList();
        QCOMPARE(list->count(), 0);
        QVERIFY(!list->loading());
        QVERIFY2(!list->error().isEmpty(), "no error text");
        QCOMPARE(list->effectiveId(), QString());
    }
};

QTEST_MAIN(ConfigListTest)

#include "config_list_test.moc"
