/*
 * Checks what a log sink stores and what its streams deliver. A written message is masked, kept in
 * a list of at most 1000 entries that snapshot() returns, and sent to the open streams on a later
 * turn of the event loop. The stream tests therefore compare the state right after a call with the
 * state once the loop has run. Each test gets a new sink from init(), so no entries carry over.
 */
#include "data/sources/log_sink.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The texts alone, for comparisons in which time, level and tag do not matter.
QStringList messages(const QList<LogEntry>& entries) {
    QStringList out;
    for (const LogEntry& e : entries) out << e.message;
    return out;
}

}  // namespace

class LogSinkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LogSink> _sink;

  private slots:
    void init() { _sink = std::make_unique<LogSink>(); }

    void masking_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");
        // The value ends at the blank, so the text after it stays readable.
        QTest::newRow("value up to the blank") << "login pwd=hunter2 ok"
                                               << "login pwd=*** ok";
        QTest::newRow("capitals kept") << "PassWord=x1"
                                       << "PassWord=***";
        QTest::newRow("token") << "token=abc.def"
                               << "token=***";
        // Only a blank ends the value: the second = and the & belong to the secret and are masked
        // with it.
        QTest::newRow("whole run after =") << "password=a=b&c=d end"
                                           << "password=*** end";
        QTest::newRow("end of a longer word") << "userpwd=abc"
                                              << "userpwd=***";
        // A tab ends a value as well and is kept, and the search goes on behind it for the next
        // key.
        QTest::newRow("several keys") << "pwd=a\ttoken=b"
                                      << "pwd=***\ttoken=***";
        // The = must follow the key directly; with a blank between them the message stays as it
        // is.
        QTest::newRow("blank before =") << "token =abc"
                                        << "token =abc";
        QTest::newRow("further letter") << "tokens=abc"
                                        << "tokens=abc";
        QTest::newRow("colon") << "password: abc"
                               << "password: abc";
        // A value needs at least one character right after the =, so the x behind the blank is not
        // taken for one.
        QTest::newRow("nothing after =") << "pwd= x"
                                         << "pwd= x";
        // The blank here is the full-width one of CJK text, not an ASCII space.
        QTest::newRow("unicode blank ends the value")
            << QStringLiteral("password=密码　下一个") << QStringLiteral("password=***　下一个");
    }

    void masking() {
        QFETCH(QString, message);
        QFETCH(QString, stored);
        _sink->w(message);
        // Masking happens before storing, so even the snapshot never holds the secret.
        const LogEntry entry = _sink->snapshot().constLast();
        QCOMPARE(entry.message, stored);
        QCOMPARE(entry.level, LogLevel::warn);
        QCOMPARE(entry.tag, QStringLiteral("Tunnel"));
    }

    void bound_data() {
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("oldest");
        QTest::newRow("below") << 999 << 999 << "m1";
        QTest::newRow("at the bound") << 1000 << 1000 << "m1";
        QTest::newRow("one over") << 1001 << 1000 << "m2";
        // 2500 writes with room for 1000 drop the first 1500, which leaves m1501 as the oldest.
        QTest::newRow("far over") << 2500 << 1000 << "m1501";
    }

    void bound() {
        QFETCH(int, writes);
        QFETCH(int, kept);
        QFETCH(QString, oldest);
        for (int n = 1; n <= writes; ++n) _sink->i(QStringLiteral("m%1").arg(n));
        const QList<LogEntry> entries = _sink->snapshot();
        QCOMPARE(entries.size(), kept);
        QCOMPARE(entries.constFirst().message, oldest);
        QCOMPARE(entries.constLast().message, QStringLiteral("m%1").arg(writes));
        QCOMPARE(entries.constLast().level, LogLevel::info);
    }

    void streamDeliversAfterTheWriteReturns() {
        LogStream* stream = _sink->stream(this);
        QSignalSpy received(stream, &LogStream::entry);
        _sink->i("password=x");
        // No event loop has run since the write, so nothing may have arrived; a delivery inside
        // the call would run the receiver's code in the middle of the writer's.
        QCOMPARE(received.count(), 0);
        QTRY_COMPARE(received.count(), 1);
        // The stream carries the same entry as the store, hence the masked text.
        QCOMPARE(received.at(0).at(0).value<LogEntry>(), _sink->snapshot().constLast());
        delete stream;
    }

    void laterSubscriberGetsOnlyLaterEntries() {
        _sink->i("early");
        LogStream* stream = _sink->stream(this);
        QSignalSpy received(stream, &LogStream::entry);
        _sink->i("late");
        QTRY_COMPARE(received.count(), 1);
        // One more turn of the loop gives a wrongly replayed "early" the chance to arrive before
        // the count is checked again.
        QTest::qWait(0);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).value<LogEntry>().message, QStringLiteral("late"));
        delete stream;
    }

    void clearEmptiesAndNotifiesWithoutStoring() {
        _sink->i("a");
        LogStream* stream = _sink->stream(this);
        QSignalSpy received(stream, &LogStream::entry);
        _sink->clear();
        QVERIFY(_sink->snapshot().isEmpty());
        QTRY_COMPARE(received.count(), 1);
        // The notice reaches open streams only; the snapshot stays empty before and after its
        // delivery.
        const LogEntry notice = received.at(0).at(0).value<LogEntry>();
        QCOMPARE(notice.tag, QStringLiteral("Log"));
        QCOMPARE(notice.message, QStringLiteral("cleared"));
        QCOMPARE(notice.level, LogLevel::info);
        QVERIFY(_sink->snapshot().isEmpty());
        delete stream;
    }

    void endedSubscriptionGetsNothing() {
        LogStream* stream = _sink->stream(this);
        _sink->i("pending");
        delete stream;  // must not crash when the queued delivery comes due
        QTest::qWait(0);
        // Ending the stream drops the delivery, not the stored entry.
        QCOMPARE(messages(_sink->snapshot()), QStringList{"pending"});
    }
};

QTEST_GUILESS_MAIN(LogSinkTest)
#include "log_sink_test.moc"
