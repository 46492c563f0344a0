// The frame's rules that need no window: routes, locale choice, colour blending, figures.
#include <QFile>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

#include "app/locale_choice.h"
#include "router/app_router.h"
#include "theme/app_typography.h"
#include "theme/color_scheme.h"

// Checks the lookups and calculations behind the app frame: which page a location opens, which
// locale a list of system languages selects, how two colour schemes blend, and whether monospaced
// digits share a width. The table-driven tests come in pairs: Qt Test calls the _data method
// first, then runs the method of the same name once per row, which reads its values with QFETCH.
// Column names therefore have to agree between the two halves. The test methods share no state, so
// each builds what it needs and can run alone.
class FrameRulesTest : public QObject {
    Q_OBJECT

  private slots:
    // An empty screen name stands for a location that must not match. Such rows also expect no
    // shell, no id and no fade.
    void routesMatchExactly_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("inShell");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("fade");

        QTest::newRow("splash") << "/"
                                << "SplashPage" << false << "" << false;
        QTest::newRow("consent") << "/consent"
                                 << "ConsentPage" << false << "" << true;
        QTest::newRow("login") << "/login"
                               << "LoginPage" << false << "" << true;
        QTest::newRow("status") << "/status"
                                << "StatusPage" << true << "" << true;
        QTest::newRow("list") << "/config"
                              << "ConfigListPage" << true << "" << true;
        QTest::newRow("new") << "/config/new"
                             << "AddConfigPage" << true << "" << true;
        // The last path segment becomes the page's configId, so "/config/edit/7f3a" opens the same
        // screen as "/config/new" but with "7f3a" as a property.
        QTest::newRow("edit") << "/config/edit/7f3a"
                              << "AddConfigPage" << true << "7f3a" << true;
        QTest::newRow("settings") << "/settings"
                                  << "SettingsPage" << true << "" << true;
        QTest::newRow("log") << "/log"
                             << "LogPage" << true << "" << true;
        // Exact matching: no prefixes, no trailing slash, no empty or extra segments.
        QTest::newRow("trailing slash") << "/status/"
                                        << "" << false << "" << false;
        QTest::newRow("edit without id") << "/config/edit/"
                                         << "" << false << "" << false;
        QTest::newRow("edit with two segments") << "/config/edit/a/b"
                                                << "" << false << "" << false;
        QTest::newRow("prefix of a route") << "/conf"
                                           << "" << false << "" << false;
        QTest::newRow("empty") << ""
                               << "" << false << "" << false;
    }

    void routesMatchExactly() {
        QFETCH(QString, location);
        QFETCH(QString, screen);
        QFETCH(bool, inShell);
        QFETCH(QString, id);
        QFETCH(bool, fade);

        const RouteMatch m = matchRoute(location);
        // The location is handed back unchanged even when nothing matched.
        QCOMPARE(m.location, location);
        QCOMPARE(m.matched, !screen.isEmpty());
        QCOMPARE(m.screen, screen);
        QCOMPARE(m.inShell, inShell);
        // Without an id the map must be entirely empty; a configId key holding an empty string
        // would fail the comparison.
        const QVariantMap properties =
            id.isEmpty() ? QVariantMap() : QVariantMap{{QStringLiteral("configId"), id}};
        QCOMPARE(m.properties, properties);
        QCOMPARE(m.transition == PageTransition::FadeThrough, fade);
    }

    // A route whose page file is missing, or whose type name differs from its file, would
    // show nothing.
    void everyRoutePageIsInTheModule() {
        const QStringList pages = routePages();
        // With an empty list the loop below would check nothing and the test would still pass.
        QVERIFY(!pages.isEmpty());
        for (const QString& page : pages) {
            // QFile reads resources through a leading colon, not the qrc scheme:
            // "qrc:/Nerova/x.qml" has the path "/Nerova/x.qml", which becomes ":/Nerova/x.qml".
            QVERIFY2(QFile::exists(QUrl(page).path().prepend(u':')), qPrintable(page));
        }
        QCOMPARE(matchRoute(QStringLiteral("/config/edit/x")).page,
                 QStringLiteral("qrc:/Nerova/ui/pages/add_config/AddConfigPage.qml"));
    }

    void navigationItemsComeFromTheRoutesInOrder() {
        QStringList locations;
        for (const NavItem& item : navItems()) {
            QVERIFY(matchRoute(item.location).inShell);
            locations << item.location;
        }
        QCOMPARE(locations, (QStringList{"/status", "/config", "/log", "/settings"}));
    }

    void routerStartsAtSplashAndIgnoresTheShownLocation() {
        AppRouter router;
        QCOMPARE(router.location(), QStringLiteral("/"));
        // The spy starts after construction, so it counts only the moves requested below.
        QSignalSpy moved(&router, &AppRouter::locationChanged);
        router.go(QStringLiteral("/"));
        QCOMPARE(moved.count(), 0);
        router.go(QStringLiteral("/config/edit/x"));
        // Repeating the current location emits nothing, so two calls add one signal.
        router.go(QStringLiteral("/config/edit/x"));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(router.route().properties.value("configId"), QStringLiteral("x"));
        // An unknown location still counts as a move: the signal fires and the current route
        // becomes an unmatched one.
        router.go(QStringLiteral("/nowhere"));
        QCOMPARE(moved.count(), 2);
        QVERIFY(!router.route().matched);
    }

    void localeFollowsSystemLanguages_data() {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("chosen");

        QTest::newRow("exact English") << QStringList{"en-US"} << "en_US";
        QTest::newRow("exact Chinese with script") << QStringList{"zh-Hans-CN"} << "zh_CN";
        QTest::newRow("language alone") << QStringList{"en-GB"} << "en_US";
        // "en-GB" shares only its language with en_US, while "zh-CN" fits zh_CN fully, so the
        // later entry wins.
        QTest::newRow("exact beats an earlier language match")
            << QStringList{"en-GB", "zh-CN"} << "zh_CN";
        QTest::newRow("bare language is no exact match") << QStringList{"en", "zh-CN"} << "zh_CN";
        // "de-DE" fits nothing and no entry is exact, so "en-AU" decides by language before
        // "zh-TW" is considered.
        QTest::newRow("first language match wins")
            << QStringList{"de-DE", "en-AU", "zh-TW"} << "en_US";
        // zh_CN is the fallback when no language fits, and also for an empty list.
        QTest::newRow("nothing supported") << QStringList{"de-DE", "fr"} << "zh_CN";
        QTest::newRow("no languages") << QStringList{} << "zh_CN";
    }

    void localeFollowsSystemLanguages() {
        QFETCH(QStringList, languages);
        QFETCH(QString, chosen);
        QCOMPARE(chooseLocale(languages).name(), chosen);
    }

    void themeBlendRunsFromOneSchemeToTheOther() {
        const ColorScheme dark = ColorScheme::dark();
        const ColorScheme light = ColorScheme::light();
        // The ends must equal the given schemes exactly, with no rounding drift in any compared
        // colour.
        QCOMPARE(ColorScheme::mix(dark, light, 0), dark);
        QCOMPARE(ColorScheme::mix(dark, light, 1), light);
        const ColorScheme half = ColorScheme::mix(dark, light, 0.5);
        // Window background 0x0A0E14 to 0xF4F6FA: halfway is about 0x7F8287.
        QVERIFY(qAbs(half.background.red() - 0x7F) <= 1);
        // Green runs from 0x0E to 0xF6: (14 + 246) / 2 = 130, or 0x82. One step either way is
        // allowed for rounding.
        QVERIFY(qAbs(half.background.green() - 0x82) <= 1);
        QVERIFY(qAbs(half.background.blue() - 0x87) <= 1);
        // A second colour shows that the blend reaches more than the background.
        QVERIFY(half.secondary != dark.secondary && half.secondary != light.secondary);
    }

    // Changing numbers must not move the text around them.
    void monoDigitsShareOneWidth() {
        const QFontMetricsF metrics(AppTypography::mono(14).font);
        const qreal width = metrics.horizontalAdvance(QStringLiteral("0000"));
        for (const char* digits : {"1111", "4444", "7777", "8888"}) {
            // For floating-point values QCOMPARE is approximate, so tiny rounding differences in
            // the advance pass.
            QCOMPARE(metrics.horizontalAdvance(QString::fromLatin1(digits)), width);
        }
    }
};

// Supplies main() with the application object that font metrics need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(FrameRulesTest)

#include "frame_rules_test.moc"
