// The tray icon in a real tray: a tray host owns the system-tray selection of a virtual X
// display, the icon is embedded in it, and its menu is opened and clicked through the X server.
// The core behind it is the real one over a scripted engine.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include "domain/tunnel_controller.h"
#include "temp_home.h"
#include "test_core.h"
#include "ui/tray/tray_icon.h"
#include "ui/tray/tray_look.h"

namespace {

// Pointer actions through the X server, as a user's.
void xdotool(const QStringList& arguments) {
    QCOMPARE(QProcess::execute(QStringLiteral(XDOTOOL), arguments), 0);
}

void clickAt(QPoint at, int button) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QString::number(button)});
}

// The colour the screen shows at the middle of the tray icon.
QColor shownColour(QSystemTrayIcon& icon) {
    const QRect at = icon.geometry();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.center().x(), at.center().y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

bool near(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 24;
}

QAction* action(QMenu& menu, const QString& name) {
    for (QAction* a : menu.actions()) {
        if (a->objectName() == name) return a;
    }
    return nullptr;
}

// The visible top-level widget of this class, if any.
QWidget* shownWidget(const QByteArray& className) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && QByteArray(w->metaObject()->className()) == className) return w;
    }
    return nullptr;
}

// A picture of the screen from the tray to the far corner of `widget`, for people to look at.
void keepShot(QWidget* widget, const QString& name) {
    const QRect area = QRect(0, 0, 64, 64).united(widget->geometry()).adjusted(0, 0, 8, 8);
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
    QDir().mkpath(QStringLiteral(TRAY_ARTIFACT_DIR));
    QVERIFY(shot.save(QStringLiteral(TRAY_ARTIFACT_DIR "/") + name));
}

// A visible notice of the tray icon (Qt's own balloon where the tray has none of its own).
bool noticeShown() {
    return shownWidget("QBalloonTip");
}

const QVariantMap kTokyo{{"id", "a"},         {"name", "Tokyo"},    {"serverAddr", "10.0.0.1:7000"},
                         {"username", "amy"}, {"password", "pw-a"}};

}  // namespace

class TrayTest : public QObject {
    Q_OBJECT

    std::optional<TempHome> _home;
    std::unique_ptr<TestCore> _core;
    QProcess _trayHost;
    std::unique_ptr<QWindow> _window;
    std::unique_ptr<TrayIcon> _tray;
    int _shown = 0;
    int _quits = 0;

    TunnelController& tunnel() { return *_core->providers().tunnelProvider().read(); }

    void makeTray() {
        _window = std::make_unique<QWindow>();
        // Away from the tray in the corner: without a window manager nothing moves it.
        _window->setGeometry(400, 300, 320, 240);
        _window->show();
        _tray = std::make_unique<TrayIcon>(
            _core->providers(), *_window,
            TrayIcon::Hooks{.showWindow = [this] { ++_shown, _window->show(); },
                            .quit = [this] { ++_quits; }});
    }

    void connectTokyo() {
        _core->setBridge({{"state", 3}});
        _core->connectTunnel("a", "pw-a");
        QTRY_COMPARE(tunnel().view().state, TunnelState::running);
    }

    // Opens the icon's menu with the right button, as a user does.
    void openMenu() {
        QTRY_VERIFY(_tray->icon().geometry().isValid());
        clickAt(_tray->icon().geometry().center(), 3);
        QTRY_VERIFY(_tray->menu().isVisible());
    }

    void choose(const QString& name) {
        openMenu();
        QAction* entry = action(_tray->menu(), name);
        QVERIFY(entry);
        clickAt(_tray->menu().mapToGlobal(_tray->menu().actionGeometry(entry).center()), 1);
        QTRY_VERIFY(!_tray->menu().isVisible());
    }

  private slots:
    void initTestCase() {
        _home.emplace();
        QCoreApplication::setApplicationName(QStringLiteral("tray_test"));
        _core = std::make_unique<TestCore>();
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        _trayHost.start(QStringLiteral(TRAY_HOST),
                        {"--non-wmaker", "-geometry", "64x64+0+0", "--bgcolor", "#20242c"});
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }

    void init() {
        _core->reset();
        _core->setProfiles({kTokyo});
        _shown = _quits = 0;
        makeTray();
        QTRY_VERIFY_WITH_TIMEOUT(_tray->inTray() && _tray->icon().geometry().isValid(), 10000);
    }

    void cleanup() {
        if (tunnel().view().state == TunnelState::running) {
            _core->disconnectTunnel();
            QTRY_COMPARE(tunnel().view().state, TunnelState::loggedOut);
        }
        _tray.reset();
        _window.reset();
    }

    void cleanupTestCase() {
        _core.reset();
        if (_trayHost.state() != QProcess::NotRunning) {
            _trayHost.kill();
            _trayHost.waitForFinished();
        }
    }

    // What the tray shows is what the tunnel does: grey when idle, green with both speeds
    // while running, red after a failed attempt.
    void iconAndTooltipFollowTheTunnel() {
        QTRY_VERIFY(near(shownColour(_tray->icon()), TrayLook::colour(TunnelView{})));
        QCOMPARE(_tray->icon().toolTip(), QStringLiteral("Nerova · 已断开"));

        _core->setBridge({{"rxBytes", 1000}, {"txBytes", 1000}});
        connectTokyo();
        QTRY_VERIFY(near(shownColour(_tray->icon()), QColor::fromRgba(0xFF34D399)));
        // Once a tick has read the counters, 125000 bytes more by the next: one megabit per
        // second down, four hundred bits up.
        QTRY_VERIFY(!tunnel().view().stats.rxHistory.isEmpty());
        _core->setBridge({{"rxBytes", 126000}, {"txBytes", 1050}});
        QTRY_COMPARE(_tray->icon().toolTip(),
                     QStringLiteral("Nerova · 已连接 Tokyo\n↓ 1.00 Mbps  ↑ 400 bps"));

        // The tooltip the user sees on hovering is the same text.
        const QPoint at = _tray->icon().geometry().center();
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y() + 1)});
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
        QVERIFY2(QToolTip::text().startsWith(QStringLiteral("Nerova · 已连接 Tokyo")),
                 qPrintable(QToolTip::text()));
        QTest::qWait(300);  // the tip fades in
        keepShot(shownWidget("QTipLabel"), QStringLiteral("tray-tooltip.png"));
        xdotool({"mousemove", "600", "400"});

        _core->disconnectTunnel();
        QTRY_COMPARE(tunnel().view().state, TunnelState::loggedOut);
        _core->setBridge({{"state", 0}, {"loginResult", -1}, {"lastError", "dial: refused"}});
        _core->connectTunnel("a", "pw-a");
        QTRY_VERIFY(tunnel().view().lastError.has_value());
        QTRY_VERIFY(near(shownColour(_tray->icon()), QColor::fromRgba(0xFFFF6B6B)));
    }

    // Ticks that change neither the state nor the speeds leave the tray as it is: the icon is
    // not drawn again.
    void steadyTicksLeaveTheIconAlone() {
        _core->setBridge({{"rxBytes", 0}, {"txBytes", 0}});
        connectTokyo();
        QTRY_VERIFY(!tunnel().view().stats.rxHistory.isEmpty());
        const qint64 drawn = _tray->icon().icon().cacheKey();
        const QString tip = _tray->icon().toolTip();
        QSignalSpy ticks(&tunnel(), &TunnelController::viewChanged);
        QTRY_VERIFY(ticks.size() >= 2);
        QCOMPARE(_tray->icon().icon().cacheKey(), drawn);
        QCOMPARE(_tray->icon().toolTip(), tip);
    }

    // The menu connects the last profile with its stored password and disconnects it again.
    void menuConnectsAndDisconnectsTheLastProfile() {
        _core->setSettings({{"lastActiveConfigId", "a"}});
        _core->reloadSettings();
        QAction* connection = action(_tray->menu(), "connection");
        QTRY_COMPARE(connection->text(), QStringLiteral("连接 Tokyo"));

        // The engine reports the tunnel once the login is under way, not before: a running
        // engine would be adopted instead of connected.
        _core->holdBridge("login");
        choose("connection");
        QTRY_VERIFY(_core->bridgeCalls().contains("login amy|pw-a|1420"));
        _core->setBridge({{"state", 3}});
        _core->releaseBridge();
        QTRY_COMPARE(tunnel().view().state, TunnelState::running);
        QTRY_COMPARE(connection->text(), QStringLiteral("断开连接"));
        openMenu();
        QTest::qWait(300);
        keepShot(&_tray->menu(), QStringLiteral("tray-menu.png"));
        xdotool({"key", "Escape"});
        QTRY_VERIFY(!_tray->menu().isVisible());

        choose("connection");
        QTRY_COMPARE(tunnel().view().state, TunnelState::loggedOut);
        QVERIFY(_core->bridgeCalls().contains("logout"));
        QCOMPARE(connection->text(), QStringLiteral("连接 Tokyo"));
        QCOMPARE(_shown, 0);
    }

    // Nothing stored to connect with: the window comes up to log in.
    void connectWithoutAStoredProfileShowsTheWindow() {
        _window->hide();
        choose("connection");
        QTRY_COMPARE(_shown, 1);
        QVERIFY(_core->bridgeCalls().filter("login").isEmpty());
    }

    void showAndQuitEntries() {
        _window->hide();
        choose("show");
        QTRY_COMPARE(_shown, 1);
        QVERIFY(_window->isVisible());
        choose("quit");
        QTRY_COMPARE(_quits, 1);
    }

    // Closing with the tunnel up keeps the program in the tray and says so the first time;
    // closing with no tunnel closes as before.
    void closingWithTheTunnelUpKeepsRunning() {
        QSignalSpy kept(_tray.get(), &TrayIcon::keptRunning);
        connectTokyo();
        _window->close();
        QCOMPARE(kept.count(), 1);
        QVERIFY(!_window->isVisible());
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        QTRY_VERIFY(noticeShown());
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (QByteArray(w->metaObject()->className()) == "QBalloonTip") w->close();
        }
        QTRY_VERIFY(!noticeShown());

        choose("show");
        QVERIFY(_window->isVisible());
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
        _window->close();
        QCOMPARE(kept.count(), 2);
        QVERIFY(!_window->isVisible());
        QTest::qWait(300);
        QVERIFY2(!noticeShown(), "told a second time in one run");

        choose("show");
        _core->disconnectTunnel();
        QTRY_COMPARE(tunnel().view().state, TunnelState::loggedOut);
        _window->close();
        QCOMPARE(kept.count(), 2);
        QVERIFY(!_window->isVisible());
    }

    // Last: without a tray host, closing behaves as it always did, tunnel up or not.
    void withoutATrayClosingClosesTheWindow() {
        QSignalSpy kept(_tray.get(), &TrayIcon::keptRunning);
        connectTokyo();
        _trayHost.kill();
        _trayHost.waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(!_tray->inTray(), 10000);
        _window->close();
        QCOMPARE(kept.count(), 0);
        QVERIFY(!_window->isVisible());
    }
};

QTEST_MAIN(TrayTest)

#include "tray_test.moc"
