/*
 * Two table-driven tests run replaceFile and removeStaleTemporaries on a real temporary folder and
 * judge them by what is left on disk. A row gives the starting state and the expected outcome; the
 * test body builds that state, makes the call under test, then compares file contents and names.
 * Failed writes come from a FileSizeLimit that lives only around the call, so the setup before it
 * and the checks after it run without the limit.
 */
#include "data/replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "file_size_limit.h"

namespace {

// At 47 bytes this outlasts the 5 bytes of "short", so a replacement that wrote over the old bytes
// without truncating would leave a visible tail.
const QByteArray kOld = "old contents, longer than some of the new ones\n";

enum class Before { nothing, file, folder };

// A file that cannot be opened reads the same as an empty one. For the "empty replaces a file" row
// it is therefore the folder listing that proves the file still exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class ReplaceFileTest : public QObject {
    Q_OBJECT

  private slots:
    void replacesWholeOrLeavesWhatWasThere_data() {
        QTest::addColumn<Before>("before");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("sizeLimit");  // 0: no limit
        QTest::addColumn<bool>("succeeds");
        // 8192 bytes do not fit in the 1024-byte limit of the disk-full rows. The folder rows use
        // the same bytes with no limit, so there the path alone causes the failure.
        const QByteArray big(8192, 'x');
        QTest::newRow("new file") << Before::nothing << "f.txt" << QByteArray("new\n") << 0 << true;
        QTest::newRow("shorter replaces longer")
            << Before::file << "f.txt" << QByteArray("short") << 0 << true;
        QTest::newRow("empty replaces a file")
            << Before::file << "f.txt" << QByteArray() << 0 << true;
        QTest::newRow("disk full keeps the old file")
            << Before::file << "f.txt" << big << 1024 << false;
        QTest::newRow("disk full makes no file")
            << Before::nothing << "f.txt" << big << 1024 << false;
        QTest::newRow("folder missing") << Before::nothing << "missing/f.txt" << big << 0 << false;
        QTest::newRow("a folder in the way") << Before::folder << "f.txt" << big << 0 << false;
    }

    void replacesWholeOrLeavesWhatWasThere() {
        QFETCH(Before, before);
        QFETCH(QString, target);
        QFETCH(QByteArray, bytes);
        QFETCH(int, sizeLimit);
        QFETCH(bool, succeeds);
        QTemporaryDir dir;
        const QString path = dir.filePath(target);
        if (before == Before::file) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file closes at the end of this branch, so the old bytes are on disk before
            // replaceFile runs.
            file.write(kOld);
        } else if (before == Before::folder) {
            QVERIFY(QDir(dir.path()).mkdir(target));
        }

        std::optional<QString> failure;
        {
            std::optional<FileSizeLimit> diskFull;
            // The limit is made only for rows that ask for one, and ends with the block, before
            // anything is read back.
            if (sizeLimit > 0) diskFull.emplace(sizeLimit);
            failure = replaceFile(path, bytes);
        }

        if (succeeds) {
            QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
            QCOMPARE(readFile(path), bytes);
        } else {
            QVERIFY(failure && !failure->isEmpty());
            // Both checks are false for Before::nothing, so together they tell the three starting
            // states apart.
            QCOMPARE(QFileInfo(path).isDir(), before == Before::folder);
            QCOMPARE(QFileInfo(path).isFile(), before == Before::file);
            if (before == Before::file) QCOMPARE(readFile(path), kOld);
        }
        // No half-written file or missing folder is left behind.
        const QStringList expected =
            succeeds || before != Before::nothing ? QStringList{target} : QStringList{};
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), expected);
    }

    // What a save killed mid-write leaves goes at the next save; nothing else in the folder does.
    void removesOnlyItsOwnStaleTemporaries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("olderThanTheSave");
        QTest::addColumn<bool>("removed");
        QTest::newRow("left by a killed save") << "configs.json.qasACt" << false << true << true;
        QTest::newRow("of a save under way") << "configs.json.qasACt" << false << false << false;
        // "backup" and "BACKUP" also have six letters after the dot, so the count alone must not
        // condemn a file; "qasACt" differs from both in mixing upper and lower case.
        QTest::newRow("a person's backup") << "configs.json.backup" << false << true << false;
        QTest::newRow("a person's BACKUP") << "configs.json.BACKUP" << false << true << false;
        QTest::newRow("the damaged file's copy")
            << "configs.json.bak.1797356389901" << false << true << false;
        QTest::newRow("five letters") << "configs.json.qasAC" << false << true << false;
        QTest::newRow("seven letters") << "configs.json.qasACtx" << false << true << false;
        QTest::newRow("a digit") << "configs.json.qa5ACt" << false << true << false;
        QTest::newRow("another file's") << "settings.ini.qasACt" << false << true << false;
        QTest::newRow("dot taken literally") << "configsXjson.qasACt" << false << true << false;
        // Name and age match the first row, which is removed; being a folder is the only
        // difference.
        QTest::newRow("a folder") << "configs.json.qasACt" << true << true << false;
    }

    void removesOnlyItsOwnStaleTemporaries() {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(bool, olderThanTheSave);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("configs.json"));
        QVERIFY(!replaceFile(path, kOld));
        if (folder) {
            QVERIFY(QDir(dir.path()).mkdir(name));
        } else {
            QVERIFY(!replaceFile(dir.filePath(name), "left\n"));
        }

        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The cut-off moves instead of the file's age: a file made just now is older than a save
        // an hour ahead and newer than one an hour ago.
        removeStaleTemporaries(path, olderThanTheSave ? now.addSecs(3600) : now.addSecs(-3600));

        QCOMPARE(QFileInfo::exists(dir.filePath(name)), !removed);
        // With the cut-off in the future the target is older than it too, and must still survive.
        QCOMPARE(readFile(path), kOld);
    }
};

QTEST_GUILESS_MAIN(ReplaceFileTest)
#include "replace_file_test.moc"
