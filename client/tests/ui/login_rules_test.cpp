// The login screen's rules that need no window: the main button and the connect checks.
#include <QTest>

#include "ui/pages/login/login_rules.h"

// Each slot pairs with the slot of the same name plus _data: Qt Test runs the body once per row
// and QFETCH looks a column up by name, so the names and types on both sides must agree.
class LoginRulesTest : public QObject {
    Q_OBJECT

  private slots:
    void buttonFollowsTunnelState_data() {
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<bool>("hasProfiles");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<LoginPress>("press");
        QTest::newRow("logging") << TunnelState::logging << true << "正在登录..." << ""
                                 << true << LoginPress::None;
        QTest::newRow("stopping") << TunnelState::stopping << true << "断开中..." << ""
                                  << true << LoginPress::None;
        QTest::newRow("running") << TunnelState::running << true << "断开连接"
                                 << "power" << false << LoginPress::Disconnect;
        // Stopping a tunnel needs no profile, so hasProfiles is false here and the press is still
        // Disconnect; the "no profiles" row shows that connecting does need one.
        QTest::newRow("running without profiles still disconnects")
            << TunnelState::running << false << "断开连接"
            << "power" << false << LoginPress::Disconnect;
        QTest::newRow("logged out") << TunnelState::loggedOut << true << "连接"
                                    << "forward" << false << LoginPress::Connect;
        QTest::newRow("logged in") << TunnelState::loggedIn << true << "连接"
                                   << "forward" << false << LoginPress::Connect;
        // Looks the same as the logged-out button and is not busy; the missing profile shows in
        // the press alone.
        QTest::newRow("no profiles") << TunnelState::loggedOut << false << "连接"
                                     << "forward" << false << LoginPress::None;
    }

    void buttonFollowsTunnelState() {
        QFETCH(TunnelState, state);
        QFETCH(bool, hasProfiles);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QFETCH(bool, busy);
        QFETCH(LoginPress, press);
        // The extra parentheses keep the preprocessor from splitting the braced value at its
        // commas.
        QCOMPARE(loginButton(state, hasProfiles), (LoginButton{label, icon, busy, press}));
    }

    // The error rows also leave the later checks unmet: the first fails all four, the next three,
    // then two, then one. The message returned therefore proves which check ran first.
    void checksRunInOrder_data() {
        QTest::addColumn<bool>("hasProfile");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<QString>("error");
        const QString agree = QStringLiteral("请先勾选同意《隐私政策》和《服务条款与条件》");
        QTest::newRow("no profile comes first") << false << "" << "" << false << "请先在配置页添加服务器";
        QTest::newRow("blank user") << true << "  \t" << "" << false << "请输入用户名";
        QTest::newRow("no password") << true << "amy" << "" << false << "请输入密码";
        QTest::newRow("agreement last") << true << "amy" << "pw" << false << agree;
        // Three spaces pass as a password, while the blank user above, also whitespace alone, is
        // refused.
        QTest::newRow("spaces are a password") << true << "amy" << "   " << true << "";
        QTest::newRow("padded user passes") << true << " amy " << "pw" << true << "";
    }

    void checksRunInOrder() {
        QFETCH(bool, hasProfile);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, agreed);
        QFETCH(QString, error);
        // No error comes back as an empty optional, which value_or turns into the empty text that
        // the passing rows expect.
        QCOMPARE(connectCheck(hasProfile, user, password, agreed).value_or(QString()), error);
    }

    void badgeShowsTheFirstCharacter_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("latin") << "tokyo" << "T";
        QTest::newRow("accented") << "één" << "É";
        QTest::newRow("chinese") << "美国-直播运营" << "美";
        // One character of four UTF-8 bytes that takes two UTF-16 units in a QString, so a badge
        // cut after one unit would hold half a surrogate pair.
        QTest::newRow("outside the basic plane") << QString::fromUtf8("\xF0\x9D\x92\x9C-x")
                                                 << QString::fromUtf8("\xF0\x9D\x92\x9C");
        QTest::newRow("empty") << "" << "?";
    }

    void badgeShowsTheFirstCharacter() {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(badgeLetter(name), letter);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(LoginRulesTest)
#include "login_rules_test.moc"
