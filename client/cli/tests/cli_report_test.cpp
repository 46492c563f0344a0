/*
 * Checks how states, profiles and log entries become JSON for scripts and text for people, using
 * fixed values and no running tunnel. Status data goes first into a JSON object and from there
 * into text, so the text tests also exercise the objects. Exact strings are compared because
 * scripts and users both depend on them.
 */
#include "cli/cli_report.h"

#include <QJsonDocument>
#include <QTest>

#include "control/control_channel.h"

using namespace cli_report;
using namespace control_channel;

namespace {

const ConfigProfile kOffice{.id = "0a1b",
                            .name = "office",
                            .serverAddr = "vpn.example:4433",
                            .interfaceName = "",
                            .username = "alice"};

// The numbers are chosen to land on different units: 3 * 1024 * 1024 bytes show as 3.0 MiB, 2048
// as 2.0 KiB, a rate of 12000 as 12.0 kbit/s and 800 as 800 bit/s.
TunnelView runningView() {
    return TunnelView{.state = TunnelState::running,
                      .activeId = "0a1b",
                      .stats = TunnelStats{.rxBytes = 3 * 1024 * 1024,
                                           .txBytes = 2048,
                                           .rxRate = 12000,
                                           .txRate = 800,
                                           .startedAt = 1'000'000},
                      .lastError = std::nullopt};
}

}  // namespace

class CliReportTest : public QObject {
    Q_OBJECT

  private slots:
    // Scripts read these keys; the values keep their JSON kinds (numbers, null).
    void statusObjectShape() {
        const QJsonObject status = statusObject(runningView(), kOffice, 4242);
        const QJsonObject expected = QJsonDocument::fromJson(R"({
            "state": "running",
            "profile": {"id": "0a1b", "name": "office", "serverAddr": "vpn.example:4433"},
            "rxBytes": 3145728, "txBytes": 2048, "rxRate": 12000, "txRate": 800,
            "startedAt": 1000000, "lastError": null, "pid": 4242})")
                                         .object();
        QCOMPARE(status, expected);

        const QJsonObject idle = idleStatusObject();
        QCOMPARE(idle.value("state").toString(), "loggedOut");
        QVERIFY(idle.value("pid").isNull());
        QVERIFY(idle.value("profile").isNull());
        QVERIFY(idle.value("startedAt").isNull());
        // The idle object has the same keys as a running one, so a script can read any of them
        // without first checking the state.
        QCOMPARE(idle.keys(), expected.keys());
    }

    void statusTextForAPerson() {
        QJsonObject failed =
            statusObject(runningView().copyWith({.state = TunnelState::loggedOut,
                                                 .lastError = std::optional<QString>("认证失败")}),
                         kOffice, 7);
        // The current time is passed in, which keeps the result fixed: 3,723,000 ms after the
        // start is 3723 s, or 1 h, 2 min and 3 s.
        const QString text = statusText(failed, 1'000'000 + 3'723'000);
        QVERIFY2(text.contains("state:     loggedOut\n"), qPrintable(text));
        QVERIFY2(text.contains("profile:   office\n"), qPrintable(text));
        QVERIFY2(text.contains("server:    vpn.example:4433\n"), qPrintable(text));
        // The match stops before the start time itself and leaves its format open.
        QVERIFY2(text.contains("up:        01:02:03 (since "), qPrintable(text));
        QVERIFY2(text.contains("received:  3.0 MiB (12.0 kbit/s)\n"), qPrintable(text));
        QVERIFY2(text.contains("sent:      2.0 KiB (800 bit/s)\n"), qPrintable(text));
        QVERIFY2(text.contains("error:     认证失败\n"), qPrintable(text));
        QVERIFY2(text.contains("pid:       7\n"), qPrintable(text));
        QCOMPARE(statusText(idleStatusObject(), 0), "disconnected\n");
    }

    // Each row calls the function while the table is built; units() only compares the two strings.
    // Sizes step by 1024 and rates by 1000.
    void units_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no bytes") << byteSize(0) << "0 B";
        QTest::newRow("below a KiB") << byteSize(1023) << "1023 B";
        QTest::newRow("one KiB") << byteSize(1024) << "1.0 KiB";
        // 5 * 2^50 bytes is 5 * 1024 TiB. With no larger unit to move to, the number grows to
        // 5120.0 instead.
        QTest::newRow("largest unit stays") << byteSize(qint64(5) << 50) << "5120.0 TiB";
        // A counter below zero shows as nothing received, not as a negative size.
        QTest::newRow("negative counter") << byteSize(-5) << "0 B";
        QTest::newRow("slow") << bitRate(999) << "999 bit/s";
        QTest::newRow("kbit") << bitRate(1000) << "1.0 kbit/s";
        QTest::newRow("Mbit") << bitRate(12'345'678) << "12.3 Mbit/s";
        // Parts of a second are dropped, not rounded: 999 ms is still zero seconds.
        QTest::newRow("just started") << duration(999) << "00:00:00";
        // 86,399 s is 23 h, 59 min and 59 s; one second more starts the day count in the next row.
        QTest::newRow("a day less a second") << duration(86'399'000) << "23:59:59";
        QTest::newRow("a day") << duration(86'400'000) << "1d 00:00:00";
        // A clock set back after the start would give a negative time, which is shown as zero.
        QTest::newRow("clock behind the start") << duration(-5000) << "00:00:00";
    }

    void units() {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    void profilesInColumns() {
        const QList<ConfigProfile> profiles{kOffice,
                                            {.id = "ff",
                                             .name = "home network",
                                             .serverAddr = "10.0.0.1:1",
                                             .interfaceName = "",
                                             .username = "bob"}};
        const QStringList lines = profilesText(profiles).split('\n', Qt::SkipEmptyParts);
        // One header line and one line for each of the two profiles.
        QCOMPARE(lines.size(), 3);
        // The columns line up under the header whatever the names' lengths.
        const qsizetype serverColumn = lines[0].indexOf("SERVER");
        QCOMPARE(lines[1].indexOf("vpn.example"), serverColumn);
        QCOMPARE(lines[2].indexOf("10.0.0.1"), serverColumn);
        QVERIFY(lines[2].endsWith(" ff"));
        QCOMPARE(profilesText({}), "no saved profiles\n");
        QCOMPARE(profilesArray(profiles).at(1).toObject().value("name").toString(), "home network");
    }

    void logLineMatchesTheLogScreen() {
        // The time is built from local clock values, so the expected 03:04:05 does not depend on
        // the time zone of the machine.
        const LogEntry entry{
            .timeMs = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch(),
            .level = LogLevel::warn,
            .tag = "Tunnel",
            .message = "login failed"};
        QCOMPARE(logLine(logEntryObject(entry)), "[03:04:05] [WARN] [Tunnel] login failed");
    }
};

QTEST_GUILESS_MAIN(CliReportTest)
#include "cli_report_test.moc"
