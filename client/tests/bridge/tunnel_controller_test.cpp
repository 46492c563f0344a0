// The tunnel controller against an in-memory bridge, with the real stores in a temporary home.
#include "domain/tunnel_controller.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "data/repositories/config_repo.h"
#include "data/repositories/settings_repo.h"
#include "data/repositories/store_error.h"
#include "data/sources/log_sink.h"
#include "fake_bridge.h"
#include "memory_credential_store.h"
#include "profile_samples.h"
#include "platform/pelix_bridge_desktop.h"
#include "run_task.h"
#include "temp_home.h"

namespace {

// Stands in for the windowed application's activation reports.
class FakeApplication : public QObject {
    Q_OBJECT

  signals:
    // Has the name and signature of QGuiApplication's signal, so activation can be reported in a
    // program that runs without a GUI.
    void applicationStateChanged(Qt::ApplicationState state);
};

// Stands in for the platform's reports of wake-ups from sleep.
class FakeSleep : public QObject {
    Q_OBJECT

  signals:
    void resumedFromSleep();
};

// The co_return after the throw is never reached, but it makes this function a coroutine. The
// StoreError is therefore kept in the task and thrown where the task is awaited, as with a real
// open that fails, and not at the call itself.
QCoro::Task<std::shared_ptr<SettingsRepo>> lockedSettings() {
    throw StoreError(QStringLiteral("preferences locked"));
    co_return std::shared_ptr<SettingsRepo>();
}

// What one successful connect asks of an engine that was logged out, in order. Tests cut this list
// by position: mid(2) leaves out the two questions about a leftover login, and index 3 is the
// place between init and login. The closing getLastError reads the text that a later drop is
// compared with.
const QStringList kConnectCalls{
    "getState", "isVpnActive", "init vpn.example:4500|0.0.0.0:0|nv0|0", "login alice|secret|1400",
    "start",    "getLastError"};

}  // namespace

// Lets QTest columns carry these types, since addColumn and QFETCH pass values through QVariant.
// The macro has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(TunnelState)
Q_DECLARE_METATYPE(std::optional<QString>)

class TunnelControllerTest : public QObject {
    Q_OBJECT

  private:
    TempHome _home;  // before the first QSettings
    std::shared_ptr<FakeBridge> _bridge;
    std::shared_ptr<MemoryCredentialStore> _keychain;
    std::shared_ptr<ConfigRepo> _configs;
    // Controllers get this as a raw pointer, so it must outlive them. It does, because each test
    // holds its controller in a local variable that is gone before init() replaces the sink.
    std::unique_ptr<LogSink> _log;
    FakeApplication _application;
    FakeSleep _sleep;
    // How the controller opens the settings. It is looked up through this object at each use, so a
    // test can put lockedSettings here even after the controller has been built.
    std::function<QCoro::Task<std::shared_ptr<SettingsRepo>>()> _settings;
    // The last draft the controller handed to replaceLoginDraft.
    LoginDraft _draft;

    // Over the scripted bridge unless given another.
    std::unique_ptr<TunnelController> makeController(
        std::chrono::milliseconds loginLimit = std::chrono::seconds(15),
        std::shared_ptr<PelixBridge> bridge = nullptr) {
        if (!bridge) bridge = _bridge;
        // The bridge and the profile store are captured by value, so the controller keeps the ones
        // that were current when it was made. Construction already asks the bridge for its state,
        // which is why a test about adoption must script the bridge before it calls this.
        return std::make_unique<TunnelController>(TunnelControllerDeps{
            .bridge = [bridge] { return bridge; },
            .configRepo = [configs = _configs] { return configs; },
            .settingsRepo = [this] { return _settings(); },
            .replaceLoginDraft = [this](const LoginDraft& draft) { _draft = draft; },
            .log = _log.get(),
            .lifecycle = &_application,
            .sleep = &_sleep,
            .loginLimit = loginLimit});
    }

    // A controller that has connected kProfile; the real ticker is stopped so tests tick.
    std::unique_ptr<TunnelController> connected() {
        auto controller = makeController();
        runTask(controller->connect(kProfile, "secret"));
        // Stopping the timer leaves the object in place, so tests can still tell by _ticker
        // whether the controller is following a tunnel.
        controller->_ticker->stop();
        // Set after the connect on purpose. With code 3 in place earlier, the controller would
        // adopt a tunnel at construction and the connect would first clear it with stop and
        // logout.
        _bridge->state = 3;
        return controller;
    }

    void storeProfile(const QString& user, const QString& password) {
        // The profile and its password are saved in separate steps, the user name going into both.
        // An empty password is possible here, and the reconnect test uses that.
        runTask(_configs->save(kProfile.copyWith({.username = user})));
        runTask(_configs->saveNodeCred(kProfile.id, user, password));
    }

    QStringList logLines() const {
        QStringList lines;
        for (const LogEntry& entry : _log->snapshot()) {
            // Levels other than warn are shown as I, and the tag is left out.
            lines << (entry.level == LogLevel::warn ? "W " : "I ") + entry.message;
        }
        return lines;
    }

    // Calls asked since construction (which reads the state and asks isVpnActive).
    QStringList callsAfterStart() const { return _bridge->calls.mid(2); }

  private slots:
    // QSettings built without arguments takes its location from the organization name, so the name
    // is set before a test function runs.
    void initTestCase() { QCoreApplication::setOrganizationName("nerova-tests"); }

    void init() {
        // Runs before every test function and every data row. The temporary home is shared by the
        // whole class, so the data directory and the settings are emptied here. The directory goes
        // before the new ConfigRepo is built, so that the store starts without profiles from an
        // earlier row.
        _bridge = std::make_shared<FakeBridge>();
        _keychain = std::make_shared<MemoryCredentialStore>();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        _configs = std::make_shared<ConfigRepo>(_keychain);
        QSettings().clear();
        _log = std::make_unique<LogSink>();
        _settings = &SettingsRepo::open;
        _draft = {};
    }

    void connectBringsTheTunnelUp() {
        auto controller = makeController();
        QCOMPARE(_bridge->calls, (QStringList{"getState", "isVpnActive"}));
        // Leaves an old error in the view to show that connect clears it. The listener is attached
        // afterwards, so this publication is not counted among the two expected below.
        controller->_publish(TunnelView{.lastError = "old"});
        QList<TunnelView> published;
        connect(controller.get(), &TunnelController::viewChanged,
                [&] { published << controller->view(); });

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        runTask(controller->connect(kProfile, "secret"));

        QCOMPARE(callsAfterStart(), kConnectCalls);
        // One view when the login begins and one when the tunnel runs. The first already names the
        // profile and has no error, so the old text is gone before the outcome is known.
        QCOMPARE(published.size(), 2);
        QCOMPARE(published[0], (TunnelView{TunnelState::logging, "p1", {}, std::nullopt}));
        const TunnelView& view = controller->view();
        QCOMPARE(view.state, TunnelState::running);
        QCOMPARE(view.activeId, "p1");
        QCOMPARE(view.lastError, std::nullopt);
        QVERIFY(view.stats.startedAt >= before &&
                view.stats.startedAt <= QDateTime::currentMSecsSinceEpoch());
        // Comparing with a value that has just the same startedAt shows that the remaining
        // counters, rates and histories are still at their defaults.
        QCOMPARE(view.stats, TunnelStats{.startedAt = view.stats.startedAt});
        QVERIFY(controller->_ticker && controller->_ticker->isActive());
        QCOMPARE(controller->_ticker->interval(), 1000);
        QCOMPARE(QSettings().value("lastActiveConfigId").toString(), "p1");
        QCOMPARE(_draft, (LoginDraft{"alice", "secret", "p1"}));
        QCOMPARE(logLines(), (QStringList{"I connect 东京", "I connected"}));
        for (const LogEntry& entry : _log->snapshot()) QCOMPARE(entry.tag, "Tunnel");
    }

    void connectClearsALeftoverLogin_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("vpnActive");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("clearing");
        // The calls expected before init. A code from 1 to 4 proves a leftover by itself, so
        // isVpnActive is not asked. With 0 or -1 the answer of isVpnActive decides whether stop
        // and logout follow.
        const QStringList none{"getState", "isVpnActive"};
        const QStringList stopped{"getState", "stop", "logout"};
        QTest::newRow("logged out") << 0 << false << "" << none;
        QTest::newRow("library missing") << -1 << false << "" << none;
        for (int code : {1, 2, 3, 4}) {
            QTest::addRow("engine state %d", code) << code << false << "" << stopped;
        }
        QTest::newRow("service alive")
            << 0 << true << "" << QStringList{"getState", "isVpnActive", "stop", "logout"};
        // A bridge call that throws ends the clearing at that point: after a failed getState
        // nothing is stopped, and after a failed stop there is no logout. In both rows the connect
        // still goes on to init.
        QTest::newRow("state read fails") << 3 << false << "getState" << QStringList{"getState"};
        QTest::newRow("stop fails") << 3 << false << "stop" << QStringList{"getState", "stop"};
    }

    void connectClearsALeftoverLogin() {
        QFETCH(int, code);
        QFETCH(bool, vpnActive);
        QFETCH(QString, failing);
        QFETCH(QStringList, clearing);
        auto controller = makeController();
        // The controller was built over a logged-out engine and its start-up calls are dropped
        // here. The leftover is scripted after that, so that the connect meets it and not the
        // adoption at construction.
        _bridge->calls.clear();
        _bridge->state = code;
        _bridge->vpnActive = vpnActive;
        _bridge->failing = failing;
        runTask(controller->connect(kProfile, "secret"));
        QCOMPARE(_bridge->calls, clearing + kConnectCalls.mid(2));
    }

    void connectFailureEndsAtItsStage_data() {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<std::optional<QString>>("engineError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QStringList>("cleanUp");
        QTest::newRow("init") << "init"
                              << std::optional<QString>("lookup vpn.example: no such host")
                              << "服务器地址解析失败"
                              << "W init failed: lookup vpn.example: no such host" << QStringList{};
        // Without an engine text the log says null and the message is the bare one for the stage,
        // with no colon or suffix.
        QTest::newRow("login without text") << "login" << std::optional<QString>() << "登录失败"
                                            << "W login failed: null" << QStringList{};
        // The engine is still logged in after a failed start.
        QTest::newRow("start") << "start" << std::optional<QString>("open tun: permission denied")
                               << "需要管理员权限创建虚拟网卡"
                               << "W start failed: open tun: permission denied"
                               << QStringList{"logout"};
    }

    void connectFailureEndsAtItsStage() {
        QFETCH(QString, stage);
        QFETCH(std::optional<QString>, engineError);
        QFETCH(QString, message);
        QFETCH(QString, logLine);
        QFETCH(QStringList, cleanUp);
        auto controller = makeController();
        (stage == "init"    ? _bridge->initResult
         : stage == "login" ? _bridge->loginResult
                            : _bridge->startResult) = -1;
        _bridge->lastError = engineError;
        runTask(controller->connect(kProfile, "secret"));

        // indexOf with a regular expression matches a whole entry, so the .* is needed to cover
        // the arguments. For "login" it finds index 3, so the expected list is the first four
        // calls, then getLastError for the reason, then the row's clean-up.
        const qsizetype reached = kConnectCalls.indexOf(QRegularExpression(stage + ".*"));
        QCOMPARE(callsAfterStart(), kConnectCalls.mid(0, reached + 1) << "getLastError" << cleanUp);
        QCOMPARE(controller->view(), (TunnelView{TunnelState::loggedOut, "p1", {}, message}));
        QCOMPARE(logLines(), (QStringList{"I connect 东京", logLine}));
        // A failed attempt leaves nothing behind: no ticker, no remembered profile, and the guard
        // against a second connect is released.
        QVERIFY(!controller->_ticker);
        QVERIFY(!QSettings().contains("lastActiveConfigId"));
        QVERIFY(!controller->_connecting);
    }

    void loginTimeoutGivesUpAfterTheLimit() {
        auto controller = makeController(std::chrono::milliseconds(20));
        // The fake keeps the login unanswered, so the 20 ms limit runs out while the call is still
        // pending.
        _bridge->hold("login");
        QCoro::Task<> connecting = controller->connect(kProfile, "secret");
        QTRY_VERIFY(logLines().contains("W login timeout"));
        // stop and logout wait behind the login, and so does the verdict.
        QCOMPARE(_bridge->calls.last(), "stop");
        QCOMPARE(controller->view().state, TunnelState::logging);

        _bridge->release();
        runTask(std::move(connecting));
        // The login was asked but start never is, and no getLastError follows, because the verdict
        // comes from the limit and not from an engine text.
        QCOMPARE(callsAfterStart(), kConnectCalls.mid(0, 4) << "stop"
                                                            << "logout");
        // The message says 15s although the limit here is 20 ms: the text does not depend on
        // loginLimit.
        QCOMPARE(controller->view(),
                 (TunnelView{TunnelState::loggedOut, "p1", {}, QString("连接超时（15s 无响应）")}));
        QVERIFY(!controller->_connecting);
    }

    void killSwitchFollowsTheSetting_data() {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<int>("engineAnswer");
        QTest::addColumn<QStringList>("between");  // calls between init and login
        QTest::addColumn<QString>("warning");
        // With the setting off no call is expected at all, since init has just made a new engine.
        QTest::newRow("off: a fresh engine has it off")
            << false << 0 << QStringList{} << QString();
        QTest::newRow("on") << true << 0 << QStringList{"setKillSwitch 1"} << QString();
        // Where the system has none, the tunnel still comes up; the log says why.
        QTest::newRow("on, not supported")
            << true << -1 << QStringList{"setKillSwitch 1", "getLastError"}
            << "W kill switch unavailable: kill switch not supported on this system";
    }

    // The setting reaches the new engine before the login, whose server lookup starts blocking.
    void killSwitchFollowsTheSetting() {
        QFETCH(bool, setting);
        QFETCH(int, engineAnswer);
        QFETCH(QStringList, between);
        QFETCH(QString, warning);
        auto repo = runTask(SettingsRepo::open());
        // Saved through the real repository, because the controller reads the setting from there
        // during the connect and takes no argument for it.
        runTask(repo->save(repo->load().copyWith({.killSwitch = setting})));
        _bridge->killSwitchResult = engineAnswer;
        _bridge->lastError = "kill switch not supported on this system";
        auto controller = makeController();

        runTask(controller->connect(kProfile, "secret"));

        QStringList expected = kConnectCalls;
        // Inserts after init, which is at index 2. In the unsupported row setKillSwitch lands at 3
        // and getLastError at 4, which moves login to 5 and start to 6.
        for (int i = 0; i < between.size(); ++i) expected.insert(3 + i, between[i]);
        QCOMPARE(callsAfterStart(), expected);
        QCOMPARE(controller->view().state, TunnelState::running);
        if (!warning.isEmpty()) QVERIFY2(logLines().contains(warning), qPrintable(logLines().join('\n')));
    }

    // Unreadable settings are no reason not to connect.
    void killSwitchSettingUnreadableStillConnects() {
        // The task from lockedSettings throws when awaited. The connect must turn that into a
        // warning and go on without a setKillSwitch call.
        _settings = lockedSettings;
        auto controller = makeController();
        runTask(controller->connect(kProfile, "secret"));
        QVERIFY(!_bridge->calls.contains("setKillSwitch 1"));
        QVERIFY(logLines().contains("W kill switch setting unreadable: preferences locked"));
    }

    void secondConnectWhileOneRunsIsIgnored() {
        auto controller = makeController();
        _bridge->hold("login");
        QCoro::Task<> first = controller->connect(kProfile, "secret");
        // Taken while the first login is held, to show below that the second connect asks nothing
        // of the bridge.
        const QStringList asked = _bridge->calls;
        QCoro::Task<> second = controller->connect(kProfile.copyWith({.id = "p2"}), "other");
        // Ready without running the event loop: the second call is turned away at once and does
        // not queue behind the first. The view keeps p1, so the profile p2 leaves no trace in it.
        QVERIFY(second.isReady());
        QCOMPARE(logLines().last(), "W connect ignored: another connect in flight");
        QCOMPARE(_bridge->calls, asked);
        QCOMPARE(controller->view().activeId, "p1");

        _bridge->release();
        runTask(std::move(first));
        QCOMPARE(controller->view().state, TunnelState::running);
    }

    void bridgeErrorInConnectReachesTheCaller() {
        auto controller = makeController();
        // Here the bridge call itself throws, unlike a call that returns -1. The error goes to the
        // caller and the view stays at logging, as no verdict was reached.
        _bridge->failing = "start";
        QVERIFY_THROWS_EXCEPTION(BridgeError, runTask(controller->connect(kProfile, "secret")));
        QCOMPARE(controller->view().state, TunnelState::logging);

        _bridge->failing.clear();
        // The connect after the error succeeds, which shows that the guard against parallel
        // connects is released on the throwing path as well.
        runTask(controller->connect(kProfile, "secret"));
        QCOMPARE(controller->view().state, TunnelState::running);
    }

    void friendlyMessages_data() {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("message");
        // The number in a row name is the rule the row is about. Rules are tried in order and the
        // first match wins, without regard to case, so a text that fits several rules shows
        // whether their order is kept.
        auto row = [](const char* name, const char* stage, std::optional<QString> error,
                      const char* message) {
            QTest::newRow(name) << stage << error << QString::fromUtf8(message);
        };
        row("1 invname", "login", "auth: INVNAME", "账号不存在，请检查用户名");
        // This text also contains "auth", which rule 10 would turn into the vaguer message about
        // account or password. The more specific rules therefore have to come first; the timeout
        // row below checks the same thing.
        row("2 invpass before auth", "login", "Auth Failed: InvPass", "密码错误，请重新输入");
        row("3 timeout before auth", "login", "auth timeout", "连接超时");
        row("4 deadline", "login", "i/o deadline exceeded", "连接超时");
        row("5 refused", "init", "connection refused", "服务器拒绝连接");
        row("6 unreachable", "login", "network is unreachable", "网络不可达");
        row("7 no route", "login", "no route to host", "网络不可达");
        row("8 no such host", "login", "lookup x: no such host", "服务器地址解析失败");
        row("9 dns", "login", "DNS failure", "服务器地址解析失败");
        row("10 auth", "login", "auth rejected", "账号或密码错误");
        row("11 password", "login", "bad password", "账号或密码错误");
        row("12 load failed", "init", "load pelix lib failed: not found", "SDK 加载失败");
        // The word "load" is not enough for rule 12. The text falls through to the default, which
        // puts the stage's own wording in front of the engine's text.
        row("12 load alone", "init", "load average", "初始化失败：load average");
        row("13 can't assign", "login", "bind: can't assign requested address", "本地网络绑定失败");
        row("14 eaddrnotavail", "login", "EADDRNOTAVAIL", "本地网络绑定失败");
        row("15 sendto", "runtime", "sendto: broken pipe", "网络发送失败");
        row("16 connection reset", "runtime", "read: Connection reset by peer", "网络发送失败");
        row("17 bad tun name", "start", "bad tun name", "网卡名称不合法（留空让系统自动分配）");
        row("18 tun permission", "start", "open TUN: Permission denied",
            "需要管理员权限创建虚拟网卡");
        // Rule 18 needs "tun" as well as the refused permission, so this text gets the default for
        // the start stage.
        row("18 needs tun", "start", "permission denied", "隧道启动失败：permission denied");
        // Matching ignores case, but a text that is passed through keeps its capitals.
        row("init text kept as written", "init", "Bad Thing", "初始化失败：Bad Thing");
        row("login text", "login", "odd", "登录失败：odd");
        // The runtime stage has no prefix: an unknown text is shown alone, and an empty one gives
        // a general failure message. For the other stages an absent or empty text leaves the
        // prefix without its colon.
        row("runtime text alone", "runtime", "odd", "odd");
        row("init nothing", "init", std::nullopt, "初始化失败");
        row("login empty", "login", "", "登录失败");
        row("start nothing", "start", std::nullopt, "隧道启动失败");
        row("runtime empty", "runtime", "", "连接失败");
    }

    // The desktop bridge with no engine library where it looks: a connect ends in
    // "SDK 加载失败" without throwing, and the controller stays usable for the next attempt.
    void missingEngineLibraryShowsItsMessageAndStaysUsable() {
        auto controller = makeController(
            std::chrono::seconds(15),
            std::make_shared<DesktopBridge>(QStringList{"/nonexistent/nerova/libpelix.so"}));
        // The second round shows that a failed load leaves no state that would block or change the
        // next connect.
        for (int attempt = 0; attempt < 2; ++attempt) {
            runTask(controller->connect(kProfile, "secret"));
            QCOMPARE(controller->view().state, TunnelState::loggedOut);
            QCOMPARE(controller->view().lastError, std::optional<QString>("SDK 加载失败"));
        }
        QVERIFY2(logLines().last().startsWith("W init failed: load pelix lib failed: "),
                 qPrintable(logLines().last()));
        // Leaving must also work with no library loaded: the call returns without throwing and the
        // view stays logged out.
        runTask(controller->disconnect());
        QCOMPARE(controller->view().state, TunnelState::loggedOut);
    }

    void friendlyMessages() {
        QFETCH(QString, stage);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, message);
        QCOMPARE(TunnelController::_friendly(stage, error), message);
    }

    void tickerKeepsTheLastSixtyReadings() {
        auto controller = connected();
        const std::optional<qint64> startedAt = controller->view().stats.startedAt;
        qint64 rx = 0;
        for (qint64 tick = 1; tick <= 61; ++tick) {
            // Tick n adds n bytes to rx and twice that to tx, so each tick has a rate of its own
            // and a lost or swapped reading would show. The totals after 61 ticks are 1891 and
            // 3782.
            rx += tick;
            _bridge->stats = {rx, 2 * rx};
            runTask(controller->_tick());
        }
        const TunnelStats& stats = controller->view().stats;
        QList<qint64> rxRates;
        QList<qint64> txRates;
        // Rates are in bits per second for a tick of one second, hence the factor 8. Of 61
        // readings the history keeps 60, so the first (8 for rx, 16 for tx) has been pushed out
        // and the lists start at 16 and 32.
        for (qint64 tick = 2; tick <= 61; ++tick) {
            rxRates << tick * 8;
            txRates << tick * 16;
        }
        QCOMPARE(stats, (TunnelStats{rx, 2 * rx, 61 * 8, 61 * 16, rxRates, txRates, startedAt}));
    }

    void tickStepIsClamped_data() {
        QTest::addColumn<qint64>("previous");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("rate");
        // 250 bytes in one tick give 2000 bits per second. A counter that goes backwards counts as
        // no traffic, and a step is capped at 2^30 bytes, which makes 2^33 the highest rate.
        QTest::newRow("steady") << qint64(1000) << qint64(1250) << qint64(2000);
        QTest::newRow("backwards") << qint64(5000) << qint64(4000) << qint64(0);
        QTest::newRow("at the limit") << qint64(0) << (qint64(1) << 30) << (qint64(1) << 33);
        QTest::newRow("beyond the limit") << qint64(7) << (qint64(1) << 40) << (qint64(1) << 33);
        // The difference, the largest qint64 plus 2, does not fit into a qint64. The row demands
        // the cap for it, so the step must not be computed in a way that overflows.
        QTest::newRow("wrapped counter")
            << qint64(-2) << std::numeric_limits<qint64>::max() << (qint64(1) << 33);
    }

    void tickStepIsClamped() {
        QFETCH(qint64, previous);
        QFETCH(qint64, current);
        QFETCH(qint64, rate);
        auto controller = connected();
        // Both directions get the same numbers, so that one row checks rx through its rate and tx
        // through its history.
        controller->_lastRx = previous;
        controller->_lastTx = previous;
        _bridge->stats = {current, current};
        runTask(controller->_tick());
        QCOMPARE(controller->view().stats.rxRate, rate);
        QCOMPARE(controller->view().stats.txHistory, QList<qint64>{rate});
        // The base for the next tick is the counter as read, not the clamped step. After a fall
        // from 5000 to 4000 the next step is measured from 4000.
        QCOMPARE(controller->_lastRx, current);
    }

    // The engine repairs a drop by itself: 3, 2 for its stop, 0 while it waits, 1, 2, 3.
    void tickFollowsTheEnginesOwnReconnection() {
        auto controller = connected();
        _bridge->stats = {100, 100};
        runTask(controller->_tick());
        // One engine code per tick and the view expected after it. The drop message appears with
        // the first 0, survives codes 1 and 2 while the engine logs in again, and goes away at 3.
        // The profile and the ticker stay throughout, since the controller must keep watching to
        // see the tunnel return.
        struct Step {
            int code;
            TunnelState state;
            std::optional<QString> lastError;
        };
        const std::optional<QString> dropMessage("网络发送失败");
        const QList<Step> steps{
            {2, TunnelState::loggedIn, std::nullopt}, {0, TunnelState::loggedOut, dropMessage},
            {0, TunnelState::loggedOut, dropMessage}, {1, TunnelState::logging, dropMessage},
            {2, TunnelState::loggedIn, dropMessage},  {3, TunnelState::running, std::nullopt}};
        for (const Step& step : steps) {
            _bridge->state = step.code;
            // The text is set at code 0 and differs from what the connect read when the tunnel
            // came up, so it counts as new. The first 2 comes before it and shows no error.
            if (step.code == 0) _bridge->lastError = "read: connection reset by peer";
            runTask(controller->_tick());
            QCOMPARE(controller->view().state, step.state);
            QCOMPARE(controller->view().lastError, step.lastError);
            QCOMPARE(controller->view().activeId, "p1");
            QVERIFY(controller->_ticker);
        }
        // Back to running, the counters of the new login are read again.
        _bridge->stats = {40, 40};
        // This tick takes 40 as the new base after the earlier 100. The next one then gives (50 -
        // 40) * 8 = 80 for rx and (60 - 40) * 8 = 160 for tx.
        runTask(controller->_tick());
        _bridge->stats = {50, 60};
        runTask(controller->_tick());
        QCOMPARE(controller->view().stats.rxRate, 80);
        QCOMPARE(controller->view().stats.txRate, 160);
        // Two ticks in a row saw code 0, but the loss is logged just once.
        QCOMPARE(logLines().filter("unexpected disconnect").size(), 1);

        // A new connect ends the watch over the old tunnel.
        _bridge->state = 0;
        runTask(controller->_tick());
        _bridge->hold("login");
        QCoro::Task<> connecting = controller->connect(kProfile, "secret");
        QVERIFY(!controller->_ticker);
        _bridge->release();
        runTask(std::move(connecting));
        QCOMPARE(controller->view().state, TunnelState::running);
        QCOMPARE(controller->view().lastError, std::nullopt);
    }

    void dropShowsOnlyAnErrorNewSinceTheTunnelCameUp_data() {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<std::optional<QString>>("atDrop");
        QTest::addColumn<std::optional<QString>>("shown");
        const std::optional<QString> none;
        // A failed login from before this tunnel. The engine may still report it at the drop,
        // although it has nothing to do with the drop.
        const std::optional<QString> typo("Login failed:auth: InvPass");
        const std::optional<QString> reset("read: connection reset by peer");
        QTest::newRow("an old typo stays old") << typo << typo << none;
        QTest::newRow("no error at all") << none << none << none;
        QTest::newRow("first error") << none << reset << std::optional<QString>("网络发送失败");
        QTest::newRow("replaced error") << typo << reset << std::optional<QString>("网络发送失败");
    }

    void dropShowsOnlyAnErrorNewSinceTheTunnelCameUp() {
        QFETCH(std::optional<QString>, before);
        QFETCH(std::optional<QString>, atDrop);
        QFETCH(std::optional<QString>, shown);
        // Must be in place before connected(), whose connect reads the engine's last error as the
        // text to compare with at the drop.
        _bridge->lastError = before;
        auto controller = connected();
        _bridge->state = 0;
        _bridge->lastError = atDrop;
        runTask(controller->_tick());
        // The drop keeps the profile and the statistics in the view and changes the state and
        // perhaps the error. When the text is not new, the warning in the log is left out too.
        QCOMPARE(controller->view(),
                 (TunnelView{TunnelState::loggedOut, "p1", controller->view().stats, shown}));
        QCOMPARE(logLines().filter("unexpected disconnect").size(), shown ? 1 : 0);
    }

    // A tick that read the state before the logout has its next read answered after it.
    void readsInFlightAtDisconnectAreDropped_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("running: counters follow") << 3;
        QTest::newRow("dropped: the error follows") << 0;
    }

    void readsInFlightAtDisconnectAreDropped() {
        QFETCH(int, code);
        auto controller = connected();
        _bridge->state = code;
        _bridge->lastError = "read: connection reset by peer";
        _bridge->stats = {4096, 4096};
        // The held getState belongs to the tick, and the logout queues behind it. After the
        // release the tick learns its code, but its follow-up read (counters for 3, the error text
        // for 0) is answered once the logout is through. Neither the 4096 bytes nor the error may
        // then reach the view.
        _bridge->hold("getState");
        QCoro::Task<> tick = controller->_tick();
        QCoro::Task<> leaving = controller->disconnect();
        _bridge->release();
        runTask(std::move(leaving));
        runTask(std::move(tick));
        QCOMPARE(controller->view(), TunnelView{});
    }

    void refreshStateFollowsTheEngine_data() {
        QTest::addColumn<TunnelState>("shown");
        QTest::addColumn<int>("code");
        QTest::addColumn<std::optional<QString>>("engineError");
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<std::optional<QString>>("lastError");
        QTest::addColumn<QString>("warning");
        const std::optional<QString> old("old");
        const std::optional<QString> reset("read: connection reset by peer");
        // The same state as shown means no publication, even though the engine has a new error
        // text.
        QTest::newRow("unchanged")
            << TunnelState::running << 3 << reset << TunnelState::running << old << "";
        QTest::newRow("reconnecting")
            << TunnelState::running << 1 << reset << TunnelState::logging << old << "";
        QTest::newRow("lost with a text")
            << TunnelState::running << 0 << reset << TunnelState::loggedOut
            << std::optional<QString>("网络发送失败")
            << "W unexpected disconnect: read: connection reset by peer";
        // Code -1 counts as logged out, like 0. An empty text is no reason to report, so the error
        // already shown stays and nothing is logged.
        QTest::newRow("lost without a text")
            << TunnelState::running << -1 << std::optional<QString>("") << TunnelState::loggedOut
            << old << "";
        QTest::newRow("stopping") << TunnelState::running << 4 << reset << TunnelState::stopping
                                  << old << "";
    }

    void refreshStateFollowsTheEngine() {
        QFETCH(TunnelState, shown);
        QFETCH(int, code);
        QFETCH(std::optional<QString>, engineError);
        QFETCH(TunnelState, state);
        QFETCH(std::optional<QString>, lastError);
        QFETCH(QString, warning);
        auto controller = makeController();
        // Published before the spy exists, so that the spy counts what refreshState publishes and
        // nothing else.
        controller->_publish(TunnelView{.state = shown, .activeId = "p1", .lastError = "old"});
        QSignalSpy published(controller.get(), &TunnelController::viewChanged);
        _bridge->state = code;
        _bridge->lastError = engineError;
        runTask(controller->refreshState());
        QCOMPARE(published.size(), state == shown ? 0 : 1);
        QCOMPARE(controller->view(), (TunnelView{state, "p1", {}, lastError}));
        QCOMPARE(logLines(), warning.isEmpty() ? QStringList{} : QStringList{warning});
    }

    void adoptsATunnelTheEngineHolds_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastActive");
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<std::optional<QString>>("activeId");
        QTest::newRow("running, known profile")
            << 3 << "p1" << TunnelState::running << std::optional<QString>("p1");
        // The stored id p9 matches no saved profile. The tunnel is still adopted, but without an
        // active profile.
        QTest::newRow("logged in, unknown profile")
            << 2 << "p9" << TunnelState::loggedIn << std::optional<QString>();
        QTest::newRow("logging, no last profile")
            << 1 << "" << TunnelState::logging << std::optional<QString>();
    }

    void adoptsATunnelTheEngineHolds() {
        QFETCH(int, code);
        QFETCH(QString, lastActive);
        QFETCH(TunnelState, state);
        QFETCH(std::optional<QString>, activeId);
        // Profile, last id, engine code and counters all have to be ready before makeController(),
        // because adoption begins at construction.
        storeProfile("alice", "secret");
        if (!lastActive.isEmpty()) QSettings().setValue("lastActiveConfigId", lastActive);
        _bridge->state = code;
        _bridge->stats = {500, 300};
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        auto controller = makeController();
        const QString text = tunnelStateText(state);
        QTRY_COMPARE(logLines(), (QStringList{"I adopted external tunnel state: " + text,
                                              "I restored native state: " + text}));

        const TunnelView& view = controller->view();
        // The engine does not say since when its tunnel is up, so the time counts from the
        // adoption.
        QVERIFY(view.stats.startedAt >= before);
        QCOMPARE(view,
                 (TunnelView{
                     state, activeId,
                     TunnelStats{.rxBytes = 500, .txBytes = 300, .startedAt = view.stats.startedAt},
                     std::nullopt}));
        QVERIFY(controller->_ticker);
        // The counters found at adoption become the base for the first tick. Starting from 0 would
        // show the 500 bytes already received as one burst of 4000 bits per second.
        QCOMPARE(controller->_lastRx, 500);
        QCOMPARE(controller->_lastTx, 300);
    }

    void stoppingEngineIsNotAdopted() {
        _bridge->state = 4;
        auto controller = makeController();
        // The line about the restored state is logged, but the one about adoption is not: a tunnel
        // that is going down is neither shown nor followed.
        QTRY_COMPARE(logLines(), QStringList{"I restored native state: TunnelState.stopping"});
        QCOMPARE(controller->view(), TunnelView{});
        QVERIFY(!controller->_ticker);
    }

    void adoptionYieldsToAConnect() {
        _bridge->state = 3;
        // Stops the adoption halfway, after it has read the state and before it has the counters,
        // so that the connect arrives in between.
        _bridge->hold("readStats");
        auto controller = makeController();
        QCoro::Task<> connecting = controller->connect(kProfile, "secret");
        // The connect waits for the adoption to finish before it does anything.
        QCOMPARE(_bridge->calls, (QStringList{"getState", "getState", "readStats"}));
        QCOMPARE(controller->view().state, TunnelState::loggedOut);
        _bridge->release();
        runTask(std::move(connecting));
        QCOMPARE(controller->view().state, TunnelState::running);
        QCOMPARE(controller->view().activeId, "p1");
        // The adoption finishes its reads but gives up the tunnel, because a connect is waiting by
        // then.
        QVERIFY(!logLines().join('\n').contains("adopted"));
        // From index 2 on: the last two reads of the adoption, then the connect, which finds code
        // 3 and clears the old login with stop.
        QCOMPARE(_bridge->calls.mid(2, 4),
                 (QStringList{"readStats", "getLastError", "getState", "stop"}));
    }

    void overlappingSyncsShareOne() {
        auto controller = makeController();
        _bridge->calls.clear();
        _bridge->state = 3;
        // Keeps the first sync unfinished while the second is asked for. The three calls below,
        // each made once, show that the second joined it.
        _bridge->hold("getState");
        QCoro::Task<> first = controller->syncFromNative();
        QCoro::Task<> second = controller->syncFromNative();
        _bridge->release();
        runTask(std::move(first));
        runTask(std::move(second));
        QCOMPARE(_bridge->calls, (QStringList{"getState", "readStats", "getLastError"}));
        QCOMPARE(controller->view().state, TunnelState::running);
        // The shared task is let go at the end, so a later sync reads the engine afresh.
        QVERIFY(!controller->_sync);
    }

    void reconnect_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastActive");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("settingsLocked");
        QTest::addColumn<bool>("result");
        QTest::addColumn<TunnelState>("state");
        // Code 3 is for the construction only, where the controller adopts the tunnel. In the
        // other rows it starts logged out, and reconnect needs a last profile, its saved copy and
        // a password that is not empty; if one is lacking, it answers false and leaves the state
        // alone.
        QTest::newRow("tunnel up") << 3 << "p1"
                                   << "secret" << false << true << TunnelState::running;
        QTest::newRow("stored credentials") << 0 << "p1"
                                            << "secret" << false << true << TunnelState::running;
        QTest::newRow("no last profile") << 0 << ""
                                         << "secret" << false << false << TunnelState::loggedOut;
        QTest::newRow("profile gone") << 0 << "p9"
                                      << "secret" << false << false << TunnelState::loggedOut;
        QTest::newRow("empty password") << 0 << "p1"
                                        << "" << false << false << TunnelState::loggedOut;
        QTest::newRow("settings locked") << 0 << "p1"
                                         << "secret" << true << false << TunnelState::loggedOut;
    }

    void reconnect() {
        QFETCH(int, code);
        QFETCH(QString, lastActive);
        QFETCH(QString, password);
        QFETCH(bool, settingsLocked);
        QFETCH(bool, result);
        QFETCH(TunnelState, state);
        // The stored user is bob while kProfile has alice, so "login bob" below proves that the
        // credentials came from the store.
        storeProfile("bob", password);
        if (!lastActive.isEmpty()) QSettings().setValue("lastActiveConfigId", lastActive);
        _bridge->state = code;
        auto controller = makeController();
        QTRY_VERIFY(!controller->_sync);
        // The adoption, if there was one, is over by now. For a tunnel shown as running, reconnect
        // must answer true from the controller's own view, without touching the keychain.
        _bridge->state = 0;
        // storeProfile has used the keychain too, so its calls are dropped before the count that
        // matters.
        _keychain->calls.clear();
        if (settingsLocked) _settings = lockedSettings;

        QCOMPARE(runTask(controller->reconnect()), result);
        QCOMPARE(controller->view().state, state);
        if (code != 0) QVERIFY(_keychain->calls.isEmpty());
        if (result && code == 0) {
            QVERIFY(_bridge->calls.contains("login bob|secret|1400"));
        }
        if (settingsLocked) QCOMPARE(logLines().last(), "W reconnect failed: preferences locked");
    }

    void disconnectEndsIdleEvenWhenLogoutFails() {
        auto controller = connected();
        _bridge->calls.clear();
        // The engine refuses the logout, yet the view goes back to its default and the ticker
        // ends. A single logout is asked, with no stop before it.
        _bridge->logoutResult = -1;
        runTask(controller->disconnect());
        QCOMPARE(_bridge->calls, QStringList{"logout"});
        QCOMPARE(controller->view(), TunnelView{});
        QVERIFY(!controller->_ticker);
        QCOMPARE(logLines().last(), "I disconnect");
    }

    void saveLastActiveWritesOnlyAChange() {
        auto controller = makeController();
        // Any real save rewrites this as "dark".
        QSettings().setValue("themeMode", "Light");
        QSettings().setValue("lastActiveConfigId", "p1");
        // The id is already p1, so no save takes place and "Light" keeps its spelling. Saving p2
        // below rewrites the settings as a whole, which is what turns the theme into "dark".
        runTask(controller->_saveLastActive("p1"));
        QCOMPARE(QSettings().value("themeMode").toString(), "Light");

        runTask(controller->_saveLastActive("p2"));
        QCOMPARE(QSettings().value("lastActiveConfigId").toString(), "p2");
        QCOMPARE(QSettings().value("themeMode").toString(), "dark");

        _settings = lockedSettings;
        // A failure to remember the profile becomes a warning and does not throw. The two saves
        // before it logged nothing.
        runTask(controller->_saveLastActive("p3"));
        QCOMPARE(logLines(), QStringList{"W save lastActiveConfigId failed: preferences locked"});
    }

    void activationSyncsUntilDisposed() {
        auto controller = makeController();
        _bridge->calls.clear();
        _bridge->state = 3;
        emit _application.applicationStateChanged(Qt::ApplicationInactive);
        // Becoming inactive asks nothing of the engine; becoming active starts a sync, which finds
        // code 3 and shows the tunnel as running.
        QCOMPARE(_bridge->calls, QStringList{});
        emit _application.applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(controller->view().state, TunnelState::running);

        controller->dispose();
        QVERIFY(!controller->_ticker);
        // After dispose() activation reports are ignored and the ticker is gone. A disconnect may
        // still be called and completes, but it publishes no view.
        QSignalSpy published(controller.get(), &TunnelController::viewChanged);
        _bridge->calls.clear();
        emit _application.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(_bridge->calls, QStringList{});
        runTask(controller->disconnect());
        QCOMPARE(published.size(), 0);
    }

    void wakeUpReestablishesOnlyAFollowedTunnel() {
        {
            // In a scope of its own, so that this controller is gone before the next wake-up. Both
            // would listen to the same _sleep and ask the same bridge.
            auto idle = makeController();
            emit _sleep.resumedFromSleep();
            QVERIFY(!_bridge->calls.contains("reconnect"));
        }
        auto controller = connected();
        _bridge->calls.clear();
        emit _sleep.resumedFromSleep();
        // Checked right after the signal, without an event loop: the bridge is asked within the
        // slot and nothing but reconnect is called.
        QCOMPARE(_bridge->calls, QStringList{"reconnect"});
        QCOMPARE(logLines().last(), "I woke from sleep: re-establishing the tunnel");

        // Refused by the engine (its tunnel went meanwhile): said in the log, the view untouched.
        _bridge->reconnectResult = -1;
        _bridge->lastError = "no tunnel to re-establish";
        emit _sleep.resumedFromSleep();
        QCOMPARE(logLines().last(), "W re-establish refused: no tunnel to re-establish");
        QCOMPARE(controller->view().state, TunnelState::running);

        // Now the call throws where before it returned -1. The log words the two differently, and
        // the exception must be caught in the controller, since a slot has no caller to take it.
        _bridge->failing = "reconnect";
        emit _sleep.resumedFromSleep();
        QCOMPARE(logLines().last(), "W re-establish failed: reconnect broke");

        controller->dispose();
        _bridge->calls.clear();
        emit _sleep.resumedFromSleep();
        QCOMPARE(_bridge->calls, QStringList{});
    }

    void wakeUpDuringAConnectLeavesItAlone() {
        auto controller = connected();
        _bridge->hold("login");
        QCoro::Task<> again = controller->connect(kProfile, "secret");
        // Makes sure the login is really pending when the wake-up arrives. A connect in progress
        // builds a new tunnel anyway, so asking for a reconnect would interfere with it.
        QVERIFY(_bridge->holding());
        emit _sleep.resumedFromSleep();
        _bridge->release();
        runTask(std::move(again));
        QCOMPARE(controller->view().state, TunnelState::running);
        QVERIFY(!_bridge->calls.contains("reconnect"));
    }

    void copyWithKeepsOrClearsTheLastError() {
        const TunnelView failed{TunnelState::loggedOut, "p1", {}, "连接失败"};
        QCOMPARE(failed.copyWith({.state = TunnelState::logging}).lastError, "连接失败");
        // lastError is an optional inside an optional: left out, it keeps the old text, and given
        // as an empty inner value it clears it. activeId has one level, so std::nullopt there
        // means "keep", and copyWith cannot clear the profile.
        QCOMPARE(failed.copyWith({.lastError = std::optional<QString>()}).lastError, std::nullopt);
        QCOMPARE(failed.copyWith({.activeId = std::nullopt}).activeId, "p1");
        QCOMPARE(failed.copyWith({.activeId = "p2"}).activeId, "p2");
    }
};

// Runs on a QCoreApplication: the coroutines, timers and QTRY checks need an event loop but no
// display.
QTEST_GUILESS_MAIN(TunnelControllerTest)
#include "tunnel_controller_test.moc"
