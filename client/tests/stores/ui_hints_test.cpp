/*
 * UiHints has to take each acceptable value from a JSON file and keep its built-in default for the
 * rest, and these tests check that rule by rule. The table passes bytes to fromJson and compares
 * the whole result with the defaults plus the few fields a row expects to change, so a rejected
 * key must not disturb its neighbours. A later test loads the bundled file and compares it with a
 * plain Qt parse. It relies on current() still holding the defaults beforehand, because load()
 * changes what current() returns.
 */
#include "data/ui_hints.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "data/sources/update_check.h"
#include "run_task.h"

namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. Each starts
// from fresh defaults and names only the fields its row changes.
UiHints defaultsWith(void (*change)(UiHints&)) {
    UiHints hints;
    change(hints);
    return hints;
}

const UiHints kDefaults;

}  // namespace

char* toString(const UiHints& h) {
    // The seven texts fill %1 to %7 in one call and the two numbers then take %8 and %9. QtTest
    // frees the result with delete[], hence qstrdup.
    return qstrdup(
        qPrintable(QStringLiteral("{%1 | %2 | %3 | %4 | %5 | %6 | [%7] | %8 | %9}")
                       .arg(h.namePlaceholder, h.hostPlaceholder, h.portPlaceholder, h.brandName,
                            h.statusBrand, h.brandTagline, h.namePresets.join(u','))
                       .arg(h.splashMinMs)
                       .arg(h.defaultMtu)));
}

class UiHintsTest : public QObject {
    Q_OBJECT

  private slots:
    void acceptance_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<UiHints>("expected");
        using H = UiHints&;

        QTest::newRow("not JSON") << QByteArray("{") << kDefaults;
        // The object inside would be acceptable by itself; only the array around it makes the
        // input invalid.
        QTest::newRow("array, not object") << QByteArray(R"([{"brand_name":"X"}])") << kDefaults;
        QTest::newRow("brand trimmed") << QByteArray(R"({"brand_name":"  Nerova Pro \t"})")
                                       << defaultsWith([](H h) { h.brandName = "Nerova Pro"; });
        // Trimming leaves nothing here, and a blank text keeps the default instead of emptying the
        // brand.
        QTest::newRow("brand blank") << QByteArray(R"({"brand_name":"   "})") << kDefaults;
        QTest::newRow("brand a number") << QByteArray(R"({"brand_name":7})") << kDefaults;
        // Each key gets a different letter, so two keys read into each other's fields would show.
        QTest::newRow("every text key")
            << QByteArray(
                   R"({"name_placeholder":"a","host_placeholder":"b","port_placeholder":"c",)"
                   R"("brand_name":"d","status_brand":"e","brand_tagline":"f",)"
                   R"("update_title":"g","update_body":"h","update_later":"i",)"
                   R"("update_now":"j"})")
            << defaultsWith([](H h) {
                   h.namePlaceholder = "a";
                   h.hostPlaceholder = "b";
                   h.portPlaceholder = "c";
                   h.brandName = "d";
                   h.statusBrand = "e";
                   h.brandTagline = "f";
                   h.updateTitle = "g";
                   h.updateBody = "h";
                   h.updateLater = "i";
                   h.updateNow = "j";
               });
        QTest::newRow("presets only blank")
            << QByteArray(R"({"name_presets":[" ",""]})") << kDefaults;
        QTest::newRow("presets empty") << QByteArray(R"({"name_presets":[]})") << kDefaults;
        QTest::newRow("presets not a list") << QByteArray(R"({"name_presets":"a"})") << kDefaults;
        // Preset entries are tested for blankness but stored untrimmed, unlike the single texts: "
        // 德国 " keeps its spaces, while 7 and the blank entry are dropped without costing the rest
        // of the list.
        QTest::newRow("presets kept as written, others dropped")
            << QByteArray(R"({"name_presets":[" 德国 ",7,"  ","法国"]})") << defaultsWith([](H h) {
                   h.namePresets = {" 德国 ", "法国"};
               });
        QTest::newRow("splash -1") << QByteArray(R"({"splash_min_ms":-1})") << kDefaults;
        QTest::newRow("splash 0") << QByteArray(R"({"splash_min_ms":0})")
                                  << defaultsWith([](H h) { h.splashMinMs = 0; });
        QTest::newRow("splash 10000") << QByteArray(R"({"splash_min_ms":10000})")
                                      << defaultsWith([](H h) { h.splashMinMs = 10000; });
        // The accepted range is 0 to 10000 with both ends included. A value outside it falls back
        // to the default and is not clamped to 10000.
        QTest::newRow("splash 10001") << QByteArray(R"({"splash_min_ms":10001})") << kDefaults;
        QTest::newRow("splash a fraction") << QByteArray(R"({"splash_min_ms":500.5})") << kDefaults;
        // The value decides, not the spelling: 500.0 is whole and accepted, whereas 500.5 is
        // neither rounded nor cut.
        QTest::newRow("splash a whole number written as real")
            << QByteArray(R"({"splash_min_ms":500.0})")
            << defaultsWith([](H h) { h.splashMinMs = 500; });
        QTest::newRow("splash a text") << QByteArray(R"({"splash_min_ms":"500"})") << kDefaults;
        QTest::newRow("mtu 575") << QByteArray(R"({"default_mtu":575})") << kDefaults;
        QTest::newRow("mtu 576") << QByteArray(R"({"default_mtu":576})")
                                 << defaultsWith([](H h) { h.defaultMtu = 576; });
        QTest::newRow("mtu 9000") << QByteArray(R"({"default_mtu":9000})")
                                  << defaultsWith([](H h) { h.defaultMtu = 9000; });
        QTest::newRow("mtu 9001") << QByteArray(R"({"default_mtu":9001})") << kDefaults;
        // 1e9 is a whole number but far above 9000, and the empty brand is blank; the valid
        // status_brand beside them still applies, trimmed to "S".
        QTest::newRow("bad values beside good ones")
            << QByteArray(R"({"default_mtu":1e9,"brand_name":"","status_brand":" S "})")
            << defaultsWith([](H h) { h.statusBrand = "S"; });
    }

    void acceptance() {
        QFETCH(QByteArray, json);
        QFETCH(UiHints, expected);
        QCOMPARE(UiHints::fromJson(json), expected);
    }

    void builtInDefaultsAreAcceptable() {
        // The built-in values do not pass through fromJson, so their ranges are checked here
        // against the same bounds.
        QVERIFY(kDefaults.defaultMtu >= 576 && kDefaults.defaultMtu <= 9000);
        QVERIFY(kDefaults.splashMinMs >= 0 && kDefaults.splashMinMs <= 10000);
        QVERIFY(kDefaults.brandName.contains("Nerova"));
        QVERIFY(kDefaults.statusBrand.contains("Nerova"));
        QCOMPARE(kDefaults.namePresets.size(), 6);
    }

    // Every value in the shipped file must pass its rule, or it would silently not apply.
    void shippedFileIsReadAndFullyAccepted() {
        // Has to come before load(), and holds only while no earlier test in this program calls
        // load().
        QCOMPARE(UiHints::current(), kDefaults);
        runTask(UiHints::load());
        const UiHints& hints = UiHints::current();

        QFile file(":/assets/config/ui_hints.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Parsed without the acceptance rules, so a value that UiHints refused shows up as a
        // difference below.
        const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(!o.isEmpty());
        const QList<std::pair<const char*, QString>> texts = {
            {"name_placeholder", hints.namePlaceholder},
            {"host_placeholder", hints.hostPlaceholder},
            {"port_placeholder", hints.portPlaceholder},
            {"brand_name", hints.brandName},
            {"status_brand", hints.statusBrand},
            {"brand_tagline", hints.brandTagline},
            {"update_title", hints.updateTitle},
            {"update_body", hints.updateBody},
            {"update_later", hints.updateLater},
            {"update_now", hints.updateNow},
        };
        for (const auto& [key, value] : texts) {
            // Reports a missing key by name, which a mismatch against an empty text would not do.
            QVERIFY2(o.contains(key), key);
            QCOMPARE(value, o.value(key).toString().trimmed());
        }
        // Compared without trimming, because presets are kept as written; a dropped entry makes
        // the lists differ.
        QCOMPARE(QJsonArray::fromStringList(hints.namePresets), o.value("name_presets").toArray());
        // -1 is outside the accepted range, so a missing or non-integer value in the file cannot
        // match by accident.
        QCOMPARE(hints.splashMinMs, o.value("splash_min_ms").toInt(-1));
        QCOMPARE(hints.defaultMtu, o.value("default_mtu").toInt(-1));
        // If the file merely repeated the defaults, the comparisons above would pass even when
        // load() did nothing.
        QVERIFY(hints != kDefaults);
    }

    void updateSourceAnswersNoUpdate() { QVERIFY(!runTask(latestUpdate())); }
};

QTEST_GUILESS_MAIN(UiHintsTest)
#include "ui_hints_test.moc"
