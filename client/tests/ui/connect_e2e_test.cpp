// The login and status screens over the real client core and the real engine library, inside
// the client namespace of with-netns.sh, against pelix-server in the server namespace: log in
// through the screen, watch the tunnel, switch nodes, live through a server restart, disconnect.
#include <QtQml/qqmlextensionplugin.h>

#include <QCoroTask>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>

#include "app/client_scope.h"
#include "app/providers.h"
#include "server_fixture.h"
#include "memory_credential_store.h"
#include "run_task.h"
#include "temp_home.h"

// Links the statically built QML plugin into this program, so that "import Nerova" in kRoot can be
// resolved.
Q_IMPORT_QML_PLUGIN(NerovaPlugin)

namespace {

using namespace std::chrono_literals;

constexpr char kHostBehindServer[] = "10.8.0.1";

// The router's pages, shown once AppRouter has left the splash for the login screen.
constexpr char kRoot[] = R"(
import QtQuick
import Nerova

Item {
    property bool started: false
    width: 420
    height: 820
    Component.onCompleted: { AppRouter.go("/login"); started = true; }
    Loader {
        anchors.fill: parent
        active: parent.started
        sourceComponent: RouterView {}
    }
}
)";

// Searches depth first, starting with the object itself, and returns the first match or null.
// Names that occur more than once need a narrower root, as with "value" inside "rxBytesCell".
QObject* find(QObject* root, const char* name) {
    if (root->objectName() == QLatin1String(name)) return root;
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        // Visual children need not be QObject children, and non-visual objects such as controllers
        // appear only among the latter, so both trees are searched.
        for (QQuickItem* child : item->childItems()) {
            if (QObject* hit = find(child, name)) return hit;
        }
    }
    for (QObject* child : root->children()) {
        if (QObject* hit = find(child, name)) return hit;
    }
    return nullptr;
}

// A missing object gives an empty string, so a wait can poll a label before its screen exists.
QString text(QObject* object) {
    return object ? object->property("text").toString() : QString();
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(done, int(limit.count()));
}

// Replies to three pings of the host behind the server, through the tunnel.
int pingReplies() {
    QProcess ping;
    ping.start(QStringLiteral("ping"), {"-n", "-q", "-c", "3", "-i", "0.2", "-W", "2",
                                        QString::fromLatin1(kHostBehindServer)});
    // Waits by running the event loop, so the screens in this process stay alive during the ping.
    waitFor([&] { return ping.state() == QProcess::NotRunning; }, 15s);
    const QString out = QString::fromLocal8Bit(ping.readAllStandardOutput());
    // Takes the number before " received". In "3 packets transmitted, 3 received" that text starts
    // at 24 and the space before it is at 22, so mid(23, 1) gives "3". Output without the word
    // counts as no replies.
    const qsizetype at = out.indexOf(QStringLiteral(" received"));
    if (at < 0) return 0;
    return out.mid(out.lastIndexOf(u' ', at - 1) + 1, at - out.lastIndexOf(u' ', at - 1) - 1)
        .toInt();
}

// Holds the client side of a test: SetUp() builds the providers and installs the scope, then the
// test seeds profiles and calls open(). item(), click() and type() need the root that open() sets.
class ConnectScreensE2E : public pelix::e2e::ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The base class may have skipped the test. Nothing is built then, which is why TearDown()
        // checks providers for null.
        if (IsSkipped()) return;
        credentials = std::make_shared<MemoryCredentialStore>();
        // Only the credential store is replaced; every other factory keeps its default.
        providers = std::make_unique<Providers>(
            ProviderFactories{.credentials = [store = credentials] { return store; }});
        scope = std::make_unique<ClientScope>(*providers, [](int) {});
        ClientScope::install(scope.get());
    }

    void TearDown() override {
        // Asking created() first avoids building a tunnel just to disconnect it.
        if (providers && providers->tunnelProvider().created())
            runTask(providers->tunnelProvider().read()->disconnect());
        // The window owns the root item, so the screens are destroyed here while the scope and the
        // providers still exist. Only then is the scope uninstalled, before its own destruction.
        window.reset();
        ClientScope::install(nullptr);
    }

    ConfigProfile seed(const QString& id, const QString& name, const std::string& server) {
        ConfigProfile p;
        p.id = id;
        p.name = name;
        p.serverAddr = QString::fromStdString(server);
        // The id becomes part of the adapter name: "a" gives "nvea", which the test later reads
        // from the status screen to tell which profile is connected.
        p.interfaceName = QStringLiteral("nve") + id;
        return runTask(providers->configRepoProvider().read()->save(p));
    }

    // The screens in a window of their own.
    void open() {
        engine.addImportPath(QStringLiteral(NEROVA_QML_DIR));
        QQmlComponent component(&engine);
        component.setData(kRoot, QUrl());
        auto* root = qobject_cast<QQuickItem*>(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(420, 820);
        // The visual parent puts the item into the window's scene, while the QObject parent makes
        // the window its owner. Both are needed.
        root->setParentItem(window->contentItem());
        root->setParent(window.get());
        window->show();
        this->root = root;
    }

    QObject* item(const char* name) { return find(root, name); }

    void click(const char* name) {
        auto* target = qobject_cast<QQuickItem*>(item(name));
        ASSERT_TRUE(target) << name;
        // Mouse events take window coordinates, so the item's centre is mapped to the scene: a 100
        // by 40 item at (10, 20) is clicked at (60, 40).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Replaces the field's content with real key presses, so the handlers of the field run as they
    // would for a user. Characters must be within Latin-1, since toLatin1() turns others into 0.
    void type(const char* field, const QString& value) {
        auto* target = qobject_cast<QQuickItem*>(item(field));
        ASSERT_TRUE(target) << field;
        target->forceActiveFocus();
        QMetaObject::invokeMethod(target, "selectAll");
        QTest::keyClick(window.get(), Qt::Key_Delete);
        for (const QChar c : value) QTest::keyClick(window.get(), c.toLatin1());
    }

    std::shared_ptr<MemoryCredentialStore> credentials;
    std::unique_ptr<Providers> providers;
    std::unique_ptr<ClientScope> scope;
    // Declared after the scope and the providers, so it is destroyed before them.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QObject* root = nullptr;
};

TEST_F(ConnectScreensE2E, LoginWatchSwitchRecoverAndDisconnect) {
    auto server = startServer({"--tun", "pxs0"});
    ASSERT_TRUE(server);
    // Both profiles point to the same server and differ in id, name, adapter and credentials.
    seed(QStringLiteral("a"), QStringLiteral("alpha"), server->address());
    seed(QStringLiteral("b"), QStringLiteral("beta"), server->address());
    // Beta's credentials are stored; alpha's are typed on the login screen.
    runTask(providers->configRepoProvider().read()->saveNodeCred(
        QStringLiteral("b"), QStringLiteral("bob"), QStringLiteral("hunter2")));

    open();
    ASSERT_TRUE(waitFor([&] { return item("userField") != nullptr; }, 5s));
    // The spaces around the name are deliberate: the login has to succeed in spite of them.
    type("userField", QStringLiteral(" alice "));
    type("passwordField", QString::fromLatin1(pelix::e2e::kAlicePassword));
    click("mainButton");

    // Connected: the status screen shows the tunnel up through alpha's adapter.
    ASSERT_TRUE(waitFor([&] { return text(item("tunnelLabel")) == "TUNNEL UP"; }, 20s))
        << text(item("errorText")).toStdString();
    EXPECT_EQ(text(item("adapterName")), "nvea");
    EXPECT_EQ(item("exitNode")->property("label").toString(), "alpha");
    EXPECT_EQ(text(item("actionButton")), "断开连接");

    // The wire moves and the numbers advance every second.
    QObject* wire = item("wire");
    const double phase = wire->property("phase").toDouble();
    EXPECT_TRUE(waitFor([&] { return wire->property("phase").toDouble() != phase; }, 2s));
    const QString uptime = text(item("uptime"));
    EXPECT_TRUE(waitFor([&] { return text(item("uptime")) != uptime; }, 3s));
    QObject* received = find(item("rxBytesCell"), "value");
    // Read before the pings, so that their replies must change the figure.
    const QString before = text(received);
    EXPECT_GT(pingReplies(), 0);
    EXPECT_TRUE(waitFor([&] { return text(received) != before; }, 3s)) << before.toStdString();

    // Another node: choosing it offers the switch, which connects it with its stored
    // credentials.
    QObject* status = item("statusController");
    ASSERT_TRUE(status);
    QMetaObject::invokeMethod(status, "choose", Q_ARG(QString, QStringLiteral("b")));
    ASSERT_TRUE(waitFor([&] { return item("switchButton") != nullptr; }, 2s));
    EXPECT_EQ(text(item("switchLabel")), "切换到 beta");
    click("switchButton");
    // Both conditions are needed together, because the label may still say "TUNNEL UP" from
    // alpha's connection when the switch begins.
    ASSERT_TRUE(waitFor(
        [&] {
            return text(item("adapterName")) == "nveb" && text(item("tunnelLabel")) == "TUNNEL UP";
        },
        20s));
    // The server's log confirms that beta logged in with its own stored account and not with the
    // one typed for alpha.
    EXPECT_TRUE(server->waitForLog("login bob", 5s));
    EXPECT_EQ(text(item("actionButton")), "断开连接");

    // The server goes away and comes back on the same address: the engine logs in again by
    // itself and the screen follows, with nothing pressed.
    const std::string address = server->address();
    server->stop();
    server.reset();
    ASSERT_TRUE(waitFor([&] { return text(item("tunnelLabel")) == "TUNNEL DOWN"; }, 60s));
    server = startServer({"--tun", "pxs0", "--listen", address});
    ASSERT_TRUE(server);
    EXPECT_TRUE(waitFor([&] { return text(item("tunnelLabel")) == "TUNNEL UP"; }, 90s))
        << text(item("uptime")).toStdString();

    // The same button disconnects and connects; its label shows which of the two comes next.
    click("actionButton");
    EXPECT_TRUE(waitFor([&] { return text(item("uptime")) == "已断开"; }, 10s));
    EXPECT_EQ(text(item("actionButton")), "连接");
}

}  // namespace

int main(int argc, char** argv) {
    // Created before the application and destroyed after it, so the whole run uses the temporary
    // home.
    TempHome home;
    QGuiApplication app(argc, argv);
    // The application name is part of the standard data path, so it is set before any test touches
    // the store.
    QCoreApplication::setApplicationName(QStringLiteral("nerova_connect_e2e"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
