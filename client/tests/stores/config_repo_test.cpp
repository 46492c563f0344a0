/*
 * Drives ConfigRepo against a configs.json in a temporary home and an in-memory credential store,
 * so that file bytes, backups and calls to the store can be checked directly. Profiles go to the
 * file, while passwords go to the store under keys such as "cfg.a.pwd". init() gives each test a
 * new home, store and repo; restart() replaces only the repo, which shows what really reached the
 * disk. A repo works from memory after its first load, so several tests overwrite the file behind
 * its back and see whether a call writes it again. runTask runs the repo's coroutines to their
 * result, or rethrows their StoreError.
 */
#include "data/repositories/config_repo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "data/repositories/configs_file.h"
#include "data/repositories/store_error.h"
#include "file_size_limit.h"
#include "memory_credential_store.h"
#include "run_task.h"
#include "temp_home.h"

namespace {

// Looked up on every call and not cached, because init() changes the home between tests.
QString dataDir() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString configsPath() {
    return dataDir() + QStringLiteral("/configs.json");
}

// Creates the directory too, since a test may call this before any save. A failing QVERIFY marks
// the test as failed but returns only from this helper, not from the test that called it.
void writeConfigs(const QByteArray& bytes) {
    QDir().mkpath(dataDir());
    QFile file(configsPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty bytes, so tests that care about absence check
// QFile::exists instead.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList backups() {
    return QDir(dataDir()).entryList({QStringLiteral("configs.json.bak.*")}, QDir::Files);
}

// Fields not set here keep their defaults, which the expected JSON below shows: an empty
// interfaceName, encrypted true, mtu 1420 and keepAlive false. The fixed times make the stamp that
// save() puts in updatedAt easy to tell apart.
ConfigProfile profile(const QString& id, const QString& username = QStringLiteral("u")) {
    ConfigProfile p;
    p.id = id;
    p.name = QStringLiteral("Node ") + id;
    p.serverAddr = QStringLiteral("vpn.example.com:8443");
    p.username = username;
    p.createdAt = 1700000000000;
    p.updatedAt = 1700000000000;
    return p;
}

// Drops a task's result so that tasks of different types fit one conditional expression. An
// exception still passes through the co_await to whoever runs the outer task.
template <typename T>
QCoro::Task<> discard(QCoro::Task<T> task) {
    co_await std::move(task);
}

// The profile that a file holding only the required keys of "a" yields.
ConfigProfile minimal() {
    ConfigProfile p;
    p.id = QStringLiteral("a");
    p.name = QStringLiteral("N");
    p.serverAddr = QStringLiteral("h:1");
    p.username = QStringLiteral("u");
    // The two times differ so that a decoder mixing them up would be caught.
    p.createdAt = 1;
    p.updatedAt = 2;
    return p;
}

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

// QCOMPARE finds this overload by argument type and prints both profiles as JSON when they differ.
// It stands outside the unnamed namespace for that lookup, and returns a qstrdup copy because
// QTest releases the text with delete[].
char* toString(const ConfigProfile& p) {
    return qstrdup(encodeConfigs({p}).constData());
}

class ConfigRepoTest : public QObject {
    Q_OBJECT

    std::optional<TempHome> _home;
    // Shared with the repo and kept across restart(), so passwords outlive a simulated new run
    // just as the file does.
    std::shared_ptr<MemoryCredentialStore> _creds;
    std::unique_ptr<ConfigRepo> _repo;

    // A new run of the client: nothing is loaded yet.
    void restart() { _repo = std::make_unique<ConfigRepo>(_creds); }

  private slots:
    // emplace() destroys the previous test's home before it builds the next one. The repo comes
    // last because it takes the new store.
    void init() {
        _home.emplace();
        _creds = std::make_shared<MemoryCredentialStore>();
        restart();
    }

    void encodesTenKeysInOrderCompactUtf8() {
        ConfigProfile tricky = profile(QStringLiteral("a1"));
        tricky.name = QStringLiteral("美国-\"直播\"\\\n\t") + QChar(0x01) + QStringLiteral("🚀/");
        tricky.interfaceName = QStringLiteral("tun9");
        tricky.encrypted = false;
        tricky.mtu = 1400;
        tricky.keepAlive = true;
        tricky.updatedAt = 1700000000123;
        const QByteArray expected =
            "[{\"id\":\"a1\",\"name\":\"美国-\\\"直播\\\"\\\\\\n\\t\\u0001🚀/\","
            R"("serverAddr":"vpn.example.com:8443",)"
            R"("interfaceName":"tun9","username":"u","encrypted":false,"mtu":1400,"keepAlive":true,)"
            R"("createdAt":1700000000000,"updatedAt":1700000000123},)"
            R"({"id":"b","name":"Node b","serverAddr":"vpn.example.com:8443","interfaceName":"",)"
            R"("username":"u","encrypted":true,"mtu":1420,"keepAlive":false,)"
            R"("createdAt":1700000000000,"updatedAt":1700000000000}])";
        QCOMPARE(encodeConfigs({tricky, profile(QStringLiteral("b"))}), expected);
        // The same bytes must decode to the same profiles, so the escapes are checked in both
        // directions.
        QCOMPARE(decodeConfigs(expected), (QList<ConfigProfile>{tricky, profile("b")}));
        QCOMPARE(encodeConfigs({}), QByteArray("[]"));
    }

    void saveWritesTheFile() {
        QVERIFY(!QFile::exists(configsPath()));
        const ConfigProfile stored = runTask(_repo->save(profile(QStringLiteral("a1"))));
        // save() stamps updatedAt from the clock, so the expected text takes that value from the
        // returned profile. createdAt is stored as the caller gave it.
        const QByteArray expected =
            QStringLiteral(R"([{"id":"a1","name":"Node a1","serverAddr":"vpn.example.com:8443",)"
                           R"("interfaceName":"","username":"u","encrypted":true,"mtu":1420,)"
                           R"("keepAlive":false,"createdAt":1700000000000,"updatedAt":%1}])")
                .arg(stored.updatedAt)
                .toUtf8();
        QCOMPARE(readFile(configsPath()), expected);
    }

    // Each row is a file and what loading it gives. A rejected file lists as empty and gets a
    // backup; an accepted one leaves no backup, even when it holds no profiles.
    void loadingRules_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("rejected");
        QTest::addColumn<QList<ConfigProfile>>("expected");

        // Kept apart from the times so that a row can leave out or replace either group.
        const QByteArray required = R"("id":"a","name":"N","serverAddr":"h:1","username":"u")";
        const QByteArray times = R"("createdAt":1,"updatedAt":2)";
        auto file = [](const QByteArray& fields) { return "[{" + fields + "}]"; };
        const QList<ConfigProfile> none;
        ConfigProfile full = minimal();
        full.interfaceName = QStringLiteral("tun9");
        full.encrypted = false;
        full.mtu = 1380;
        full.keepAlive = true;
        // The result of the fractions row: 1400.7 becomes 1400, and -5.5 becomes -5, where
        // rounding down would give -6.
        ConfigProfile cut = minimal();
        cut.mtu = 1400;
        cut.createdAt = 1700000000000;
        cut.updatedAt = -5;

        QTest::newRow("optional keys missing")
            << file(required + "," + times) << false << QList{minimal()};
        QTest::newRow("optional keys null")
            << file(required + "," + times +
                    R"(,"interfaceName":null,"encrypted":null,"mtu":null,"keepAlive":null)")
            << false << QList{minimal()};
        QTest::newRow("all keys given")
            << file(required + "," + times +
                    R"(,"interfaceName":"tun9","encrypted":false,"mtu":1380,"keepAlive":true)")
            << false << QList{full};
        QTest::newRow("fractions cut towards zero")
            << file(required + R"(,"mtu":1400.7,"createdAt":1700000000000.9,"updatedAt":-5.5)")
            << false << QList{cut};
        QTest::newRow("unknown keys ignored")
            << file(required + "," + times + R"(,"version":3,"extra":{"x":[1]})") << false
            << QList{minimal()};
        QTest::newRow("empty array") << QByteArray("[]") << false << none;

        // The fields are all valid here, so only the missing array can cause the rejection.
        QTest::newRow("object instead of array")
            << QByteArray("{" + required + "," + times + "}") << true << none;
        QTest::newRow("not JSON") << QByteArray("[{") << true << none;
        // The bytes 0xff and 0xfe never occur in UTF-8. The file must be refused, not loaded with
        // replacement characters in the id.
        QTest::newRow("not UTF-8")
            << file(R"("id":")" + QByteArray("\xff\xfe") + R"(",)" +
                    R"("name":"N","serverAddr":"h:1","username":"u",)" + times)
            << true << none;
        QTest::newRow("element not an object") << QByteArray("[1]") << true << none;
        QTest::newRow("username missing")
            << file(R"("id":"a","name":"N","serverAddr":"h:1",)" + times) << true << none;
        QTest::newRow("id null")
            << file(R"("id":null,"name":"N","serverAddr":"h:1","username":"u",)" + times) << true
            << none;
        QTest::newRow("name a number")
            << file(R"("id":"a","name":7,"serverAddr":"h:1","username":"u",)" + times) << true
            << none;
        // Optional keys may be missing or null, but a value of the wrong type is not converted,
        // even when its text reads like a valid one.
        QTest::newRow("encrypted a text")
            << file(required + "," + times + R"(,"encrypted":"true")") << true << none;
        QTest::newRow("mtu a text")
            << file(required + "," + times + R"(,"mtu":"1420")") << true << none;
        // 1e10 is above 2147483647, the largest 32-bit integer, so it is rejected and not wrapped
        // or clamped.
        QTest::newRow("mtu beyond an integer")
            << file(required + "," + times + R"(,"mtu":1e10)") << true << none;
        QTest::newRow("createdAt missing") << file(required + R"(,"updatedAt":2)") << true << none;
        // The first profile is complete and the second lacks its times. Keeping just the first
        // would silently lose the other on the next save.
        QTest::newRow("one bad profile rejects all")
            << QByteArray("[{" + required + "," + times + "},{" + required + "}]") << true << none;
    }

    void loadingRules() {
        QFETCH(QByteArray, file);
        QFETCH(bool, rejected);
        QFETCH(QList<ConfigProfile>, expected);
        writeConfigs(file);

        // The two clock readings enclose the load, so the time in the backup's name must fall
        // between them.
        const qint64 before = nowMs();
        QCOMPARE(runTask(_repo->list()), expected);
        const qint64 after = nowMs();

        QCOMPARE(readFile(configsPath()), file);  // loading never rewrites
        const QStringList copies = backups();
        QCOMPARE(copies.size(), rejected ? 1 : 0);
        if (rejected) {
            // The stamp is the part after the last dot: "configs.json.bak.1700000000123" gives
            // 1700000000123, in milliseconds.
            const qint64 stamp = copies.first().section(u'.', -1).toLongLong();
            QVERIFY(stamp >= before && stamp <= after);
            QCOMPARE(readFile(dataDir() + '/' + copies.first()), file);
        }
    }

    void nextSaveReplacesDamagedFile() {
        // Valid JSON, but an object and not an array, so the load that precedes the save rejects
        // it.
        writeConfigs("{}");
        const ConfigProfile stored = runTask(_repo->save(profile(QStringLiteral("a"))));
        QCOMPARE(readFile(configsPath()), encodeConfigs({stored}));
        // The damaged bytes must survive in the backup, since the save has just replaced the only
        // other copy. With no backup, value(0) is an empty name and the comparison fails.
        QCOMPARE(readFile(dataDir() + '/' + backups().value(0)), QByteArray("{}"));
    }

    void failedBackupIsReportedAndLoadRetried() {
        // A directory in the file's place can be neither read nor copied.
        QVERIFY(QDir().mkpath(configsPath()));
        QVERIFY_THROWS_EXCEPTION(StoreError, runTask(_repo->list()));
        // The load stopped before its removal of the old global keys, so a failed load leaves the
        // credential store alone.
        QVERIFY(_creds->calls.isEmpty());

        QVERIFY(QDir(configsPath()).removeRecursively());
        writeConfigs(encodeConfigs({profile(QStringLiteral("a"))}));
        // The same repo is used without restart(): a failed load must not count as done, or this
        // would list nothing.
        QCOMPARE(runTask(_repo->list()), QList{profile(QStringLiteral("a"))});
    }

    void failedWriteKeepsPreviousFile() {
        runTask(_repo->save(profile(QStringLiteral("a"))));
        const QByteArray previous = readFile(configsPath());
        ConfigProfile big = profile(QStringLiteral("b"));
        // Makes the new content far larger than the 64 bytes of room that the limit leaves above
        // the previous file's size.
        big.name = QString(4096, u'x');
        {
            FileSizeLimit diskFull(previous.size() + 64);
            QVERIFY_THROWS_EXCEPTION(StoreError, runTask(_repo->save(big)));
        }
        // Read after the block has ended the limit. A write made straight into configs.json would
        // have left it cut short here.
        QCOMPARE(readFile(configsPath()), previous);
        // Neither a half-written temporary file nor a backup may stay behind.
        QCOMPARE(QDir(dataDir()).entryList(QDir::Files), QStringList{"configs.json"});
    }

    // If list() moved the profiles out of the repo instead of copying them, the second listing
    // would be empty and the later save would write b alone.
    void listingLeavesTheStoreWhole() {
        const ConfigProfile a = runTask(_repo->save(profile(QStringLiteral("a"))));
        QCOMPARE(runTask(_repo->list()), QList{a});
        QCOMPARE(runTask(_repo->list()), QList{a});
        const ConfigProfile b = runTask(_repo->save(profile(QStringLiteral("b"))));
        QCOMPARE(readFile(configsPath()), encodeConfigs({a, b}));
    }

    // Memory never runs ahead of the file: a later save must not carry the failed change.
    void failedWriteLeavesMemoryAsOnDisk_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("save of a new profile") << "save c";
        QTest::newRow("save of a stored profile") << "save a";
        QTest::newRow("remove") << "remove a";
        QTest::newRow("new user name with the password") << "cred a";
    }

    void failedWriteLeavesMemoryAsOnDisk() {
        QFETCH(QString, change);
        const ConfigProfile a = runTask(_repo->save(profile(QStringLiteral("a"))));
        const ConfigProfile b = runTask(_repo->save(profile(QStringLiteral("b"))));
        // Put straight into the store, so the test can tell whether a failed change touched the
        // password.
        _creds->entries.insert("cfg.a.pwd", "old");
        const QList<ConfigProfile> stored{a, b};
        // Takes what follows the first space: "save c" gives "c".
        const QString id = change.section(u' ', 1);
        {
            // One byte is too little even for "[]", so whichever change is tried, its write fails.
            FileSizeLimit diskFull(1);
            // A QCoro task starts running as soon as it is called, so the attempt has to be
            // created while the limit is in force. discard() gives the three branches one type.
            QCoro::Task<> attempt =
                change.startsWith("remove") ? _repo->remove(id)
                : change.startsWith("cred")
                    ? discard(_repo->saveNodeCred(id, QStringLiteral("zed"), "new"))
                    : discard(_repo->save(profile(id).copyWith({.name = "Z"})));
            QVERIFY_THROWS_EXCEPTION(StoreError, runTask(std::move(attempt)));
        }
        QCOMPARE(runTask(_repo->list()), stored);
        QCOMPARE(readFile(configsPath()), encodeConfigs(stored));
        // saveNodeCred must write the file before it stores the password; otherwise a failed write
        // would leave the new password beside the old user name.
        QCOMPARE(_creds->entries.value("cfg.a.pwd"), "old");

        // This write succeeds and carries the whole list from memory, so a change wrongly kept
        // from the failed attempt would reach the file now.
        const ConfigProfile d = runTask(_repo->save(profile(QStringLiteral("d"))));
        QCOMPARE(readFile(configsPath()), encodeConfigs({a, b, d}));
        restart();
        QCOMPARE(runTask(_repo->list()), (QList{a, b, d}));
    }

    void noFileListsEmptyAndCreatesNothing() {
        QCOMPARE(runTask(_repo->list()), QList<ConfigProfile>());
        QVERIFY(!runTask(_repo->find(QStringLiteral("a"))));
        // Reading alone must not create the file.
        QVERIFY(!QFile::exists(configsPath()));
    }

    void saveKeepsPositionOrAppendsAndSurvivesRestart() {
        for (const char* id : {"a", "b", "c"}) runTask(_repo->save(profile(id)));
        ConfigProfile renamed = profile(QStringLiteral("b"));
        renamed.name = QStringLiteral("renamed");
        // Differs from the stored createdAt, to show that save() takes the caller's value and
        // replaces only updatedAt.
        renamed.createdAt = 5;
        const qint64 before = nowMs();
        const ConfigProfile stored = runTask(_repo->save(renamed));
        const qint64 after = nowMs();
        runTask(_repo->save(profile(QStringLiteral("d"))));

        QCOMPARE(stored, renamed.copyWith({.updatedAt = stored.updatedAt}));
        QVERIFY(stored.updatedAt >= before && stored.updatedAt <= after);
        const QList<ConfigProfile> listed = runTask(_repo->list());
        QStringList ids;
        for (const ConfigProfile& p : listed) ids << p.id;
        // The renamed b stays second and the new d goes to the end, so saving does not reorder the
        // list.
        QCOMPARE(ids, (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(listed.at(1), stored);

        restart();
        QCOMPARE(runTask(_repo->list()), listed);
    }

    void firstLoadRemovesOldGlobalKeysOnce() {
        _creds->entries = {{"global.user", "x"}, {"global.pwd", "y"}, {"cfg.a.pwd", "z"}};
        runTask(_repo->list());
        runTask(_repo->find(QStringLiteral("a")));
        // The exact list shows that the first load makes these two removals and nothing else, and
        // that the find() after it loads nothing again.
        QCOMPARE(_creds->calls, (QStringList{"remove global.user", "remove global.pwd"}));
        QCOMPARE(_creds->entries.keys(), QStringList{"cfg.a.pwd"});

        _creds->failing = true;
        restart();
        // The cleanup is best effort: a failing credential store must not keep the profiles from
        // loading.
        QCOMPARE(runTask(_repo->list()), QList<ConfigProfile>());
    }

    void saveNodeCredRewritesOnlyForANewUserName() {
        const ConfigProfile stored = runTask(_repo->save(profile(QStringLiteral("a"))));
        // The store never reads the file again, so an untouched marker proves no rewrite.
        writeConfigs("marker");
        // "u" is already the stored user name, so only the password is saved.
        QVERIFY(runTask(
            _repo->saveNodeCred(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("p1"))));
        QCOMPARE(readFile(configsPath()), QByteArray("marker"));
        QCOMPARE(_creds->entries.value("cfg.a.pwd"), QStringLiteral("p1"));

        runTask(
            _repo->saveNodeCred(QStringLiteral("a"), QStringLiteral("v"), QStringLiteral("p2")));
        const QList<ConfigProfile> rewritten = *decodeConfigs(readFile(configsPath()));
        // Only the user name changes: unlike save(), this call leaves updatedAt as it was.
        QCOMPARE(rewritten, QList{stored.copyWith({.username = QStringLiteral("v")})});
        QCOMPARE(_creds->entries.value("cfg.a.pwd"), QStringLiteral("p2"));

        // An unknown id still gets its password stored, but no profile is created for it.
        runTask(_repo->saveNodeCred(QStringLiteral("ghost"), QStringLiteral("g"), "p3"));
        QCOMPARE(_creds->entries.value("cfg.ghost.pwd"), QStringLiteral("p3"));
        QVERIFY(!runTask(_repo->find(QStringLiteral("ghost"))));

        // A store that cannot take the password says so; the profile keeps what it had.
        _creds->failing = true;
        QVERIFY(!runTask(_repo->saveNodeCred(QStringLiteral("a"), QStringLiteral("w"), "p4")));
        // The user name is written before the password is tried, so "w" stays although the call
        // returns false, while the store still holds "p2".
        QCOMPARE(runTask(_repo->find(QStringLiteral("a")))->username, QStringLiteral("w"));
        QCOMPARE(_creds->entries.value("cfg.a.pwd"), QStringLiteral("p2"));
    }

    void credForPairsUserAndPassword() {
        runTask(_repo->save(profile(QStringLiteral("a"), QStringLiteral("alice"))));
        // The save triggered the first load, whose removals of the old global keys would otherwise
        // show up in the list of calls.
        _creds->calls.clear();
        // An unknown id gives empty credentials without asking the store at all.
        QCOMPARE(runTask(_repo->credFor(QStringLiteral("zz"))), Credentials{});
        QVERIFY(_creds->calls.isEmpty());

        QCOMPARE(runTask(_repo->credFor(QStringLiteral("a"))), (Credentials{"alice", ""}));
        _creds->entries.insert("cfg.a.pwd", "s3cret");
        QCOMPARE(runTask(_repo->credFor(QStringLiteral("a"))), (Credentials{"alice", "s3cret"}));
        QCOMPARE(runTask(_repo->password(QStringLiteral("a"))).value_or(""),
                 QStringLiteral("s3cret"));

        _creds->failing = true;
        // credFor() turns a failing store into an empty password and still returns the user name.
        // password() returns no value in that case, so a caller who must tell the two apart needs
        // password().
        QCOMPARE(runTask(_repo->credFor(QStringLiteral("a"))), (Credentials{"alice", ""}));
        QVERIFY(!runTask(_repo->password(QStringLiteral("a"))));
    }

    void removeRewritesAndDeletesThePassword() {
        runTask(_repo->save(profile(QStringLiteral("a"))));
        const ConfigProfile b = runTask(_repo->save(profile(QStringLiteral("b"))));
        _creds->entries.insert("cfg.a.pwd", "pw");

        writeConfigs("marker");
        // Removing an unknown id still rewrites the file and deletes the password key. That also
        // clears a password that saveNodeCred stored without a profile.
        runTask(_repo->remove(QStringLiteral("zz")));
        QVERIFY(readFile(configsPath()) != "marker");
        QCOMPARE(_creds->calls.last(), QStringLiteral("remove cfg.zz.pwd"));

        runTask(_repo->remove(QStringLiteral("a")));
        QCOMPARE(runTask(_repo->list()), QList{b});
        QCOMPARE(readFile(configsPath()), encodeConfigs({b}));
        QVERIFY(!_creds->entries.contains("cfg.a.pwd"));

        // The profile goes even when its password cannot be deleted; the failure is not reported
        // as an exception.
        _creds->failing = true;
        runTask(_repo->remove(QStringLiteral("b")));
        QCOMPARE(runTask(_repo->list()), QList<ConfigProfile>());
    }

    void newIdIs32LowercaseHexDigits() {
        const QString id = ConfigRepo::newId();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch(),
                 qPrintable(id));
        // Two ids in a row must differ, which a constant of the right form would not pass.
        QVERIFY(ConfigRepo::newId() != id);
    }

    // One row for each of the ten fields, each with a value unlike the one profile() gives, such
    // as mtu 1300 against 1420. A row that repeated the old value would fail the inequality check.
    void copyWithReplacesOnlyTheGivenField_data() {
        QTest::addColumn<ConfigProfile>("changed");
        const ConfigProfile p = profile(QStringLiteral("a"));
        QTest::newRow("id") << p.copyWith({.id = QStringLiteral("b")});
        QTest::newRow("name") << p.copyWith({.name = QStringLiteral("x")});
        QTest::newRow("serverAddr") << p.copyWith({.serverAddr = QStringLiteral("h:2")});
        QTest::newRow("interfaceName") << p.copyWith({.interfaceName = QStringLiteral("t")});
        QTest::newRow("username") << p.copyWith({.username = QStringLiteral("x")});
        QTest::newRow("encrypted") << p.copyWith({.encrypted = false});
        QTest::newRow("mtu") << p.copyWith({.mtu = 1300});
        QTest::newRow("keepAlive") << p.copyWith({.keepAlive = true});
        QTest::newRow("createdAt") << p.copyWith({.createdAt = 1});
        QTest::newRow("updatedAt") << p.copyWith({.updatedAt = 1});
    }

    void copyWithReplacesOnlyTheGivenField() {
        QFETCH(ConfigProfile, changed);
        const ConfigProfile p = profile(QStringLiteral("a"));
        QVERIFY(changed != p);
        // Each row must change the hash as well, so a field left out of qHash is noticed.
        QVERIFY(qHash(changed) != qHash(p));
        // Exactly one property differs.
        int differing = 0;
        // Going through the declared properties finds a change in any of them, so a copyWith that
        // also altered a second field would count 2. A new property is compared here by itself,
        // but needs its own row in the table.
        const QMetaObject& meta = ConfigProfile::staticMetaObject;
        for (int i = 0; i < meta.propertyCount(); ++i) {
            const QMetaProperty prop = meta.property(i);
            differing += prop.readOnGadget(&p) != prop.readOnGadget(&changed);
        }
        QCOMPARE(differing, 1);
        // With no field given, the copy equals the original and hashes the same.
        QCOMPARE(p.copyWith({}), p);
        QCOMPARE(qHash(p.copyWith({})), qHash(p));
    }
};

QTEST_GUILESS_MAIN(ConfigRepoTest)
#include "config_repo_test.moc"
