// The log screen's rules and its list, without a window.
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ui/pages/log/log_controller.h"

namespace {

qint64 at(int h, int m, int s, int ms = 0) {
    return QDateTime(QDate(2026, 3, 14), QTime(h, m, s, ms)).toMSecsSinceEpoch();
}

LogEntry entry(LogLevel level, const QString& tag, const QString& message) {
    return {at(12, 0, 0), level, tag, message};
}

// One of each level, two tags, and "tun" in several letter cases and places.
const QList<LogEntry>& fixture() {
    static const QList<LogEntry> entries = {
        entry(LogLevel::debug, "Tunnel", "poll state 3"),
        entry(LogLevel::info, "Tunnel", "connected"),
        entry(LogLevel::warn, "Dns", "TUN adapter has no DNS"),
        entry(LogLevel::error, "Dns", "resolve failed"),
        entry(LogLevel::info, "Log", "cleared"),
        entry(LogLevel::warn, "Route", "retry via eth0, Tun0 down"),
    };
    return entries;
}

QStringList messagesOf(const QList<LogEntry>& entries) {
    QStringList out;
    for (const LogEntry& e : entries) out << e.message;
    return out;
}

// The list as shown: row 0 first.
QStringList rows(const LogController& c, int role = LogController::MessageRole) {
    QStringList out;
    for (int r = 0; r < c.rowCount(); ++r) out << c.data(c.index(r), role).toString();
    return out;
}

// Lets the log's feed deliver what it has announced, without the list taking it in.
void arrive() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Lets the log's feed deliver what it has announced and the list take it in.
void deliver(LogController& c) {
    QSignalSpy counted(&c, &LogController::countsChanged);
    arrive();
    QVERIFY(counted.wait());
}

// What a screen opened now would list, row 0 first.
QStringList fresh(LogSink& sink, const QStringList& levels, const QString& query) {
    QStringList out = messagesOf(visibleEntries(sink.snapshot(), LevelSet::fromNames(levels), query));
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

class LogPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LogSink> _sink;

  private slots:
    void init() { _sink = std::make_unique<LogSink>(); }

    void fullLine_data() {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<LogLevel>("level");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");

        QTest::newRow("padded clock") << at(9, 5, 3) << LogLevel::info << "Tunnel"
                                      << "connected"
                                      << "[09:05:03] [INFO] [Tunnel] connected";
        QTest::newRow("midnight, debug") << at(0, 0, 0) << LogLevel::debug << "Tunnel"
                                         << "poll"
                                         << "[00:00:00] [DEBUG] [Tunnel] poll";
        // Milliseconds are cut, never rounded up into the next second (or day).
        QTest::newRow("last millisecond of the day")
            << at(23, 59, 59, 999) << LogLevel::error << "Dns"
            << "x"
            << "[23:59:59] [ERROR] [Dns] x";
        QTest::newRow("afternoon is 24-hour") << at(13, 7, 0) << LogLevel::warn << "Log"
                                              << "w"
                                              << "[13:07:00] [WARN] [Log] w";
        // Placeholders in the texts stay as written.
        QTest::newRow("percent signs kept") << at(9, 5, 3) << LogLevel::info << "%2"
                                            << "100% done %1 %3"
                                            << "[09:05:03] [INFO] [%2] 100% done %1 %3";
        QTest::newRow("empty tag and message") << at(9, 5, 3) << LogLevel::info << ""
                                               << ""
                                               << "[09:05:03] [INFO] [] ";
    }

    void fullLine() {
        QFETCH(qint64, time);
        QFETCH(LogLevel, level);
        QFETCH(QString, tag);
        QFETCH(QString, message);
        QFETCH(QString, line);
        QCOMPARE(::fullLine({time, level, tag, message}), line);
    }

    void visible_data() {
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");

        const QStringList all = {"debug", "info", "warn", "error"};
        QTest::newRow("everything")
            << all << "" << QStringList{"poll state 3",   "connected", "TUN adapter has no DNS",
                                        "resolve failed", "cleared",   "retry via eth0, Tun0 down"};
        QTest::newRow("one level")
            << QStringList{"info"} << "" << QStringList{"connected", "cleared"};
        // The tag "Tunnel" matches whatever its message says; so do messages with "TUN" in any
        // letter case, whatever their tag.
        QTest::newRow("tag or message, any case")
            << all << "tun"
            << QStringList{"poll state 3", "connected", "TUN adapter has no DNS",
                           "retry via eth0, Tun0 down"};
        QTest::newRow("upper-case query")
            << all << "TUN"
            << QStringList{"poll state 3", "connected", "TUN adapter has no DNS",
                           "retry via eth0, Tun0 down"};
        QTest::newRow("levels and query together")
            << QStringList{"info", "warn"} << "tun"
            << QStringList{"connected", "TUN adapter has no DNS", "retry via eth0, Tun0 down"};
        QTest::newRow("tag match outside the levels")
            << QStringList{"error"} << "tunnel" << QStringList{};
        QTest::newRow("query in the middle of a word")
            << all << "olv" << QStringList{"resolve failed"};
        QTest::newRow("no levels") << QStringList{} << "" << QStringList{};
        QTest::newRow("no match") << all << "zzz" << QStringList{};
    }

    void visible() {
        QFETCH(QStringList, levels);
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        QCOMPARE(messagesOf(visibleEntries(fixture(), LevelSet::fromNames(levels), query)), shown);
    }

    void chipHighlight_data() {
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<int>("chip");

        QTest::newRow("all four") << QStringList{"debug", "info", "warn", "error"} << 0;
        QTest::newRow("info") << QStringList{"info"} << 1;
        QTest::newRow("warn") << QStringList{"warn"} << 2;
        QTest::newRow("error") << QStringList{"error"} << 3;
        // Sets only the filter sheet makes.
        QTest::newRow("info and warn") << QStringList{"info", "warn"} << -1;
        QTest::newRow("all but debug") << QStringList{"info", "warn", "error"} << -1;
        QTest::newRow("debug alone") << QStringList{"debug"} << -1;
        QTest::newRow("none") << QStringList{} << -1;
    }

    void chipHighlight() {
        QFETCH(QStringList, levels);
        QFETCH(int, chip);
        QCOMPARE(highlightedChip(LevelSet::fromNames(levels)), chip);
    }

    // The snapshot, then everything the log announces while the screen is open, newest first.
    void listFollowsTheLogNewestFirst() {
        _sink->i("one");
        _sink->w("two");
        LogController c(*_sink, nullptr);
        QCOMPARE(rows(c), (QStringList{"two", "one"}));
        _sink->i("three");
        QCOMPARE(c.rowCount(), 2);  // not inside the writing call
        deliver(c);
        QCOMPARE(rows(c), (QStringList{"three", "two", "one"}));
        QCOMPARE(rows(c, LogController::LevelLabelRole), (QStringList{"INFO", "WARN", "INFO"}));
        QCOMPARE(c.data(c.index(1), LogController::LineRole).toString(),
                 ::fullLine(_sink->snapshot()[1]));
    }

    // New entries that fail the filter stay out; changing the filter brings them back.
    void filterAppliesToLiveEntries() {
        LogController c(*_sink, nullptr);
        c.setLevels({"warn"});
        c.setQuery("ROUTE");
        _sink->w("route added");
        _sink->i("route info");
        _sink->w("dns set");
        deliver(c);
        QCOMPARE(rows(c), (QStringList{"route added"}));
        QCOMPARE(c.entryCount(), 3);
        c.setLevels({"info", "warn"});
        QCOMPARE(rows(c), (QStringList{"route info", "route added"}));
        QCOMPARE(c.highlightedChip(), -1);
        c.setLevels({"debug", "info", "warn", "error"});
        QCOMPARE(c.highlightedChip(), 0);
    }

    // The screen's own list keeps the log's bound, dropping its oldest entries, and its shown
    // rows stay those of the kept entries when the oldest one was shown.
    void listIsBoundedLikeTheLog() {
        for (int i = 0; i < 1000; ++i) _sink->i(QString::number(i));
        LogController c(*_sink, nullptr);
        c.setQuery("5");
        for (int i = 1000; i < 2600; ++i)
            (i % 2 ? _sink->w(QString::number(i)) : _sink->i(QString::number(i)));
        deliver(c);
        QCOMPARE(c.entryCount(), int(LogController::kCapacity));
        QStringList expected;
        for (int i = 2599; i >= 1600; --i) {
            if (QString::number(i).contains('5')) expected << QString::number(i);
        }
        QCOMPARE(rows(c), expected);
        c.setQuery("");
        QCOMPARE(c.shownCount(), 1000);
        QCOMPARE(rows(c).constLast(), QStringLiteral("1600"));
    }

    // Clearing a full list leaves exactly the log's "cleared" notice, and copying all then
    // copies its one line.
    void clearLeavesOnlyTheNotice() {
        for (int i = 0; i < 1000; ++i) _sink->w(QString::number(i));
        LogController c(*_sink, nullptr);
        c.clear();
        QCOMPARE(c.rowCount(), 0);
        QCOMPARE(c.emptyText(), QStringLiteral("— 暂无日志 —"));
        deliver(c);
        QCOMPARE(rows(c), QStringList{"cleared"});
        QCOMPARE(rows(c, LogController::TagRole), QStringList{"Log"});
        QCOMPARE(rows(c, LogController::LevelRole), QStringList{"info"});
        QVERIFY(_sink->snapshot().isEmpty());
        QVERIFY(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] \[INFO\] \[Log\] cleared$)")
                    .match(c.shownText())
                    .hasMatch());
        c.copyAll();
        QCOMPARE(QGuiApplication::clipboard()->text(), c.shownText());
    }

    // Only what passes the filter, oldest first, one line each, no line feed after the last.
    void copyAllWithAFilter() {
        _sink->i("tunnel up");
        _sink->w("retry 1");
        _sink->i("dns set");
        _sink->w("retry 2");
        LogController c(*_sink, nullptr);
        c.setLevels({"warn"});
        const QList<LogEntry> s = _sink->snapshot();
        QCOMPARE(c.shownText(), ::fullLine(s[1]) + '\n' + ::fullLine(s[3]));
        c.copyAll();
        QCOMPARE(QGuiApplication::clipboard()->text(), c.shownText());
        c.setLevels({});
        c.copyAll();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void burst_data() {
        QTest::addColumn<int>("before");  // entries in the log when the screen opens
        QTest::addColumn<int>("burst");   // entries announced together while it is open
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("removedRows");
        QTest::addColumn<int>("insertedRows");

        const QStringList all = {"debug", "info", "warn", "error"};
        QTest::newRow("room for all") << 3 << 5 << all << "" << 0 << 5;
        QTest::newRow("filtered") << 3 << 40 << QStringList{"warn"} << "7" << 0 << 4;
        QTest::newRow("nothing passes") << 3 << 10 << all << "zzz" << 0 << 0;
        // The oldest shown rows leave in one removal, the new ones come in one insertion.
        QTest::newRow("full list") << 1000 << 300 << all << "" << 300 << 300;
        QTest::newRow("full list, filtered") << 1000 << 300 << all << "5" << 57 << 57;
        QTest::newRow("more than the list holds") << 10 << 1500 << all << "" << 10 << 1000;
    }

    // Entries announced together join the list as one removal of the rows that leave and one
    // insertion of those that pass, newest first, with one countsChanged; the list is then the
    // one a screen opened now would show.
    void burst() {
        QFETCH(int, before);
        QFETCH(int, burst);
        QFETCH(QStringList, levels);
        QFETCH(QString, query);
        QFETCH(int, removedRows);
        QFETCH(int, insertedRows);

        for (int i = 0; i < before; ++i) _sink->i(QString::number(i));
        LogController c(*_sink, nullptr);
        QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
        c.setLevels(levels);
        c.setQuery(query);
        QSignalSpy removed(&c, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&c, &QAbstractItemModel::rowsInserted);
        QSignalSpy counted(&c, &LogController::countsChanged);
        for (int i = before; i < before + burst; ++i)
            (i % 2 ? _sink->w(QString::number(i)) : _sink->i(QString::number(i)));
        deliver(c);

        QCOMPARE(counted.size(), 1);
        QCOMPARE(removed.size(), removedRows ? 1 : 0);
        if (removedRows) {
            QCOMPARE(removed[0][2].toInt() - removed[0][1].toInt() + 1, removedRows);
        }
        QCOMPARE(inserted.size(), insertedRows ? 1 : 0);
        if (insertedRows) {
            QCOMPARE(inserted[0][1].toInt(), 0);
            QCOMPARE(inserted[0][2].toInt(), insertedRows - 1);
        }
        QCOMPARE(rows(c), fresh(*_sink, levels, query));
        QCOMPARE(c.entryCount(), std::min(before + burst, int(LogController::kCapacity)));
        QCOMPARE(c.shownCount(), rows(c).size());
    }

    // A filter changed before the arrived entries are taken in applies to them too, and they
    // are not taken in twice.
    void filterChangeTakesInArrivedEntries() {
        _sink->i("route one");
        LogController c(*_sink, nullptr);
        _sink->w("route two");
        _sink->i("dns");
        arrive();
        c.setQuery("route");
        QCOMPARE(rows(c), (QStringList{"route two", "route one"}));
        QCOMPARE(c.entryCount(), 3);
        _sink->i("route three");
        deliver(c);
        QCOMPARE(rows(c), (QStringList{"route three", "route two", "route one"}));
        QCOMPARE(c.entryCount(), 4);
    }

    // Entries that arrived before a clear are not listed after it.
    void clearDropsArrivedEntries() {
        LogController c(*_sink, nullptr);
        _sink->i("before the clear");
        arrive();
        c.clear();
        deliver(c);
        QCOMPARE(rows(c), QStringList{"cleared"});
    }

    void emptyTexts_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");

        const QStringList all = {"debug", "info", "warn", "error"};
        QTest::newRow("no entries") << 0 << all << ""
                                    << "— 暂无日志 —";
        QTest::newRow("no entries, filtered") << 0 << QStringList{} << "x"
                                              << "— 暂无日志 —";
        QTest::newRow("no levels") << 3 << QStringList{} << ""
                                   << "没有匹配的日志";
        QTest::newRow("no match") << 3 << all << "zzz"
                                  << "没有匹配的日志";
        QTest::newRow("something shown") << 3 << all << ""
                                         << "";
    }

    void emptyTexts() {
        QFETCH(int, entries);
        QFETCH(QStringList, levels);
        QFETCH(QString, query);
        QFETCH(QString, text);
        for (int i = 0; i < entries; ++i) _sink->i("entry");
        LogController c(*_sink, nullptr);
        c.setLevels(levels);
        c.setQuery(query);
        QCOMPARE(c.emptyText(), text);
    }

    // Entries announced after the screen has gone reach nothing.
    void closedScreenIgnoresLaterEntries() {
        auto c = std::make_unique<LogController>(*_sink, nullptr);
        _sink->i("announced while open");
        c.reset();
        arrive();
        _sink->i("after");
        arrive();
        QCOMPARE(_sink->snapshot().size(), 2);
    }

    // The file holds the shown lines, oldest first, each ended by a line feed, in UTF-8.
    void exportWritesTheShownLines() {
        QTemporaryDir dir;
        _sink->i("连接成功");
        _sink->w("retry");
        LogController c(*_sink, nullptr);
        c.setLevels({"info"});
        const QString path = dir.filePath("log.txt");
        QCOMPARE(c.exportTo(QUrl::fromLocalFile(path)), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), ::fullLine(_sink->snapshot()[0]) + '\n');

        // Nothing shown: an empty file.
        c.setLevels({});
        QCOMPARE(c.exportTo(QUrl::fromLocalFile(path)), QString());
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    void exportFailures_data() {
        QTest::addColumn<QString>("where");  // relative to a fresh folder; "" for a web address
        QTest::newRow("missing folder") << "no/such/folder/log.txt";
        QTest::newRow("a folder") << "sub";
        QTest::newRow("web address") << "";
    }

    // A failed export says why and leaves what was there.
    void exportFailures() {
        QFETCH(QString, where);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("sub");
        QFile keep(dir.filePath("sub/kept.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("kept");
        keep.close();
        _sink->i("x");
        LogController c(*_sink, nullptr);
        const QUrl url = where.isEmpty() ? QUrl("https://example.com/log.txt")
                                         : QUrl::fromLocalFile(dir.filePath(where));
        QVERIFY(!c.exportTo(url).isEmpty());
        QVERIFY(QFileInfo(dir.filePath("sub")).isDir());
        QVERIFY(!QFileInfo::exists(dir.filePath("no")));
        QVERIFY(keep.open(QIODevice::ReadOnly));
        QCOMPARE(keep.readAll(), QByteArray("kept"));
    }

    // Replacing a file is all or nothing: an existing file is replaced whole.
    void exportReplacesAnExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'z'));
        old.close();
        _sink->i("short");
        LogController c(*_sink, nullptr);
        QCOMPARE(c.exportTo(QUrl::fromLocalFile(path)), QString());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(old.readAll()), ::fullLine(_sink->snapshot()[0]) + '\n');
    }
};

QTEST_MAIN(LogPageTest)

#include "log_page_test.moc"
