// The status screen's rules that need no window: numbers, bars and the action button.
#include <QTest>

#include "ui/common/profile_choice.h"
#include "ui/pages/status/status_action.h"
#include "ui/pages/status/status_format.h"

namespace {

ConfigProfile profile(const QString& id, const QString& name) {
    ConfigProfile p;
    p.id = id;
    p.name = name;
    return p;
}

// Test columns hold plain strings, so a null QString stands for "no value". An empty but non-null
// string stays a value, which is why rows use QString() and not "" for nothing chosen.
std::optional<QString> opt(const QString& s) {
    return s.isNull() ? std::nullopt : std::optional(s);
}

}  // namespace

// The tables put their rows at the edges of each rule, on both sides of a unit change or a
// fallback. The helpers above build the profiles and optional ids that the later tests pass in.
class StatusRulesTest : public QObject {
    Q_OBJECT

  private slots:
    void bytesStepBy1024_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        // Qt Test requires each value to have exactly its column's type, hence the qint64 around
        // small numbers here and in the tables below.
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("last byte count") << qint64(1023) << "1023 B";
        QTest::newRow("one KB") << qint64(1024) << "1.0 KB";
        QTest::newRow("one and a half KB") << qint64(1536) << "1.5 KB";
        // The unit is chosen before rounding: 1048575 is one byte short of a MB, so it stays in
        // KB, and 1023.999 is then rounded to 1024.0.
        QTest::newRow("rounds up within KB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("one MB") << qint64(1048576) << "1.00 MB";
        QTest::newRow("rounds up within MB") << qint64(1073741823) << "1024.00 MB";
        QTest::newRow("one GB") << qint64(1073741824) << "1.00 GB";
        // 5 * 1024^4 bytes are 5 * 1024 = 5120 GB; no larger unit takes over.
        QTest::newRow("GB is the last unit") << qint64(5) * 1099511627776 << "5120.00 GB";
    }

    void bytesStepBy1024() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(StatusFormat::bytes(count), text);
    }

    void rateStepsBy1000_data() {
        QTest::addColumn<qint64>("bps");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 bps";
        QTest::newRow("last bps") << qint64(999) << "999 bps";
        QTest::newRow("one Kbps") << qint64(1000) << "1.0 Kbps";
        // As with bytes, the unit comes first: 999999 is below a million, so 999.999 Kbps is
        // rounded up to 1000.0.
        QTest::newRow("rounds up within Kbps") << qint64(999999) << "1000.0 Kbps";
        QTest::newRow("one Mbps") << qint64(1000000) << "1.00 Mbps";
        QTest::newRow("two decimals") << qint64(12345678) << "12.35 Mbps";
        // The qint64 also makes the product 64-bit; 40000000000 does not fit in an int.
        QTest::newRow("Mbps is the last unit") << qint64(40) * 1000000000 << "40000.00 Mbps";
    }

    void rateStepsBy1000() {
        QFETCH(qint64, bps);
        QFETCH(QString, text);
        QCOMPARE(StatusFormat::rate(bps), text);
    }

    void uptimeKeepsHoursWhole_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("part of a second is dropped") << qint64(999) << "00:00:00";
        // 3725 seconds are 3600 + 2 * 60 + 5, so one hour, two minutes and five seconds.
        QTest::newRow("hours minutes seconds") << qint64(3725000) << "01:02:05";
        // 3599.999 seconds are cut down to 3599; rounding would show 01:00:00.
        QTest::newRow("last second of an hour") << qint64(3599999) << "00:59:59";
        QTest::newRow("past a day") << qint64(25) * 3600000 << "25:00:00";
        QTest::newRow("three hour digits") << qint64(100) * 3600000 << "100:00:00";
        // A negative duration is shown as zero, with no minus sign.
        QTest::newRow("clock went back") << qint64(-5000) << "00:00:00";
    }

    void uptimeKeepsHoursWhole() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(StatusFormat::fmt(ms), text);
    }

    void barsShowTheNewestFourteen_data() {
        using Bars = QList<qreal>;
        QTest::addColumn<QList<qint64>>("history");
        QTest::addColumn<Bars>("fractions");
        // A bar with no sample behind it has height 0.1. All-zero history looks the same, since it
        // has no peak to scale against.
        const Bars empty(14, 0.1);
        QTest::newRow("no history") << QList<qint64>{} << empty;
        QTest::newRow("all zero") << QList<qint64>(20, 0) << empty;
        Bars two(12, 0.1);
        // A sample's height is sample / peak * 0.88 + 0.12. With a peak of 10, the 5 gives 0.5 *
        // 0.88 + 0.12 = 0.56 and the 10 gives 1.0; the twelve bars to the left stay empty.
        two << 0.56 << 1.0;
        QTest::newRow("short fills from the right") << QList<qint64>{5, 10} << two;
        // Samples older than the window do not set the scale.
        QList<qint64> long_(6, 1000000);
        // The kept samples run from 100 to 1400, so sample i is i / 14 of the peak. If the six old
        // samples of 1000000 counted, every bar would sink to about 0.12.
        for (int i = 1; i <= 14; ++i) long_.append(i * 100);
        Bars scaled;
        for (int i = 1; i <= 14; ++i) scaled.append(i / 14.0 * 0.88 + 0.12);
        QTest::newRow("long keeps the last fourteen") << long_ << scaled;
        // Once there is a peak, a zero sample gets 0.12, a little above the 0.1 of a bar without
        // data.
        Bars tiny(13, 0.12);
        tiny << 1.0;
        QTest::newRow("zero beside a peak") << QList<qint64>(13, 0) + QList<qint64>{7} << tiny;
        Bars negative(13, 0.1);
        // -100 against a peak of 10 would give -10 * 0.88 + 0.12 = -8.68, so the result is held at
        // 0.06, lower than an empty bar.
        negative.replace(12, 0.06);
        negative << 1.0;
        QTest::newRow("a negative sample is held at the floor")
            << QList<qint64>{-100, 10} << negative;
    }

    void barsShowTheNewestFourteen() {
        QFETCH(QList<qint64>, history);
        QFETCH(QList<qreal>, fractions);
        const auto got = StatusFormat::barFractions(history);
        for (int i = 0; i < StatusFormat::kBarCount; ++i) {
            // qFuzzyCompare is relative and does not work against zero; the smallest height
            // expected here is 0.06. Each row must supply at least kBarCount fractions, as they
            // are read by index.
            if (!qFuzzyCompare(got[i], fractions[i]))
                QFAIL(qPrintable(QStringLiteral("bar %1: %2, expected %3")
                                     .arg(i)
                                     .arg(got[i])
                                     .arg(fractions[i])));
        }
    }

    void actionFollowsStateAndChoice_data() {
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("active");
        QTest::addColumn<StatusAction>("action");
        // Left null so that opt() turns it into an empty optional.
        const QString none;
        QTest::newRow("logging") << TunnelState::logging << "a" << "a" << StatusAction::Logging;
        QTest::newRow("stopping") << TunnelState::stopping << "a" << "a" << StatusAction::Stopping;
        QTest::newRow("running the chosen node")
            << TunnelState::running << "a" << "a" << StatusAction::Disconnect;
        // With no target there is nothing to switch to, so the button disconnects.
        QTest::newRow("running with nothing chosen")
            << TunnelState::running << none << none << StatusAction::Disconnect;
        QTest::newRow("running another node")
            << TunnelState::running << "b" << "a" << StatusAction::SwitchNode;
        // A target is chosen but the running profile is not known, which counts as a different
        // node.
        QTest::newRow("adopted tunnel of an unknown profile")
            << TunnelState::running << "b" << none << StatusAction::SwitchNode;
        // Without a tunnel the choice does not matter: this row has differing ids, the next has
        // equal ones, and both connect.
        QTest::newRow("logged out") << TunnelState::loggedOut << "b" << "a" << StatusAction::Connect;
        QTest::newRow("logged in") << TunnelState::loggedIn << "a" << "a" << StatusAction::Connect;
    }

    void actionFollowsStateAndChoice() {
        QFETCH(TunnelState, state);
        QFETCH(QString, target);
        QFETCH(QString, active);
        QFETCH(StatusAction, action);
        QCOMPARE(statusAction(state, opt(target), opt(active)), action);
    }

    void switchLabelNamesTheTarget_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("label");
        QTest::newRow("named") << "b" << "切换到 东京";
        QTest::newRow("deleted") << "gone" << "切换到 所选节点";
        // Profile "c" exists but its name is empty, so it gets the same general wording as an id
        // that is not in the list.
        QTest::newRow("unnamed") << "c" << "切换到 所选节点";
        QTest::newRow("nothing chosen") << QString() << "切换到 所选节点";
    }

    void switchLabelNamesTheTarget() {
        QFETCH(QString, target);
        QFETCH(QString, label);
        const QList<ConfigProfile> profiles{profile("a", "香港"), profile("b", "东京"),
                                            profile("c", "")};
        QCOMPARE(switchLabel(profiles, opt(target)), label);
    }

    void choiceFallsBackToTheFirstProfile_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("named") << "b" << "b";
        // An id that matches no profile is handled like no id at all: the first profile in the
        // list is taken.
        QTest::newRow("deleted") << "gone" << "a";
        QTest::newRow("nothing chosen") << QString() << "a";
    }

    void choiceFallsBackToTheFirstProfile() {
        QFETCH(QString, id);
        QFETCH(QString, chosen);
        const QList<ConfigProfile> profiles{profile("a", "A"), profile("b", "B")};
        // The result is dereferenced directly, which relies on a non-empty list always giving a
        // profile.
        QCOMPARE(chooseProfile(profiles, opt(id))->id, chosen);
        // With no profiles there is no first one to fall back to, so the result is empty whatever
        // the id.
        QVERIFY(!chooseProfile({}, opt(id)));
    }
};

QTEST_GUILESS_MAIN(StatusRulesTest)
#include "status_rules_test.moc"
