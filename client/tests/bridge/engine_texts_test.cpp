// The engine's own failure texts on Linux, from real failing calls where the failure can be made
// without a network or root, through the controller's friendly-message rules: each must reach
// the message meant for it, not the raw text.
#include <netdb.h>

#include <QTest>
#include <cerrno>
#include <cstring>

#include "common/error.h"
#include "common/error_texts.h"
#include "domain/tunnel_controller.h"
#include "platform/tun_device.h"
#include "tunnel/datagram_socket.h"

namespace {

// The text PELIXGetLastError gives when the server's name does not resolve.
QString serverLookupFailure(int gaiCode) {
    const std::string host = "vpn.example.invalid";
    const pelix::Error lookup(pelix::texts::LookupFailed(host, gai_strerror(gaiCode)));
    const pelix::Error wrapped =
        pelix::Error::wrap(pelix::texts::kResolveServerDomainFailed + host + "]", lookup);
    return QString::fromStdString(pelix::texts::kLoginFailed + wrapped.text());
}

// The text of opening an adapter with this name, as Start reports it.
QString adapterFailure(const std::string& name) {
    pelix::TunOptions options;
    options.name = name;
    auto created = pelix::CreateTunDevice(options);
    if (created.ok()) return QStringLiteral("the adapter was created");
    return QString::fromStdString(
        pelix::Error::wrap(pelix::texts::kCreateTun, created.error).text());
}

// A datagram above what UDP carries, sent through the engine's socket on loopback.
QString oversizedSendFailure() {
    auto socket = pelix::BindUdpSocket("127.0.0.1:0");
    if (!socket.ok()) return QString::fromStdString(socket.error.text());
    const std::vector<uint8_t> datagram(70000, 0);
    const pelix::Error sent =
        socket.value->SendTo(datagram.data(), datagram.size(), socket.value->LocalEndpoint());
    return sent ? QString::fromStdString(sent.text()) : QStringLiteral("the datagram went out");
}

}  // namespace

class EngineTextsTest : public QObject {
    Q_OBJECT

  private slots:
    void eachTextReachesItsMessage_data() {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("engineText");
        QTest::addColumn<QString>("message");
        const QString unresolved = QString::fromUtf8("服务器地址解析失败");
        const QString badName = QString::fromUtf8("网卡名称不合法（留空让系统自动分配）");
        QTest::newRow("unknown server name")
            << "login" << serverLookupFailure(EAI_NONAME) << unresolved;
        QTest::newRow("name server not answering")
            << "login" << serverLookupFailure(EAI_AGAIN) << unresolved;
        QTest::newRow("adapter name too long")
            << "start" << adapterFailure("nerova-adapter-0123") << badName;
        QTest::newRow("adapter name with a slash") << "start" << adapterFailure("nv/0") << badName;
        QTest::newRow("adapter name dot-dot") << "start" << adapterFailure("..") << badName;
        QTest::newRow("datagram too long")
            << "runtime" << oversizedSendFailure() << QString::fromUtf8("网络发送失败");
    }

    void eachTextReachesItsMessage() {
        QFETCH(QString, stage);
        QFETCH(QString, engineText);
        QFETCH(QString, message);
        QCOMPARE(TunnelController::_friendly(stage, engineText), message);
    }

    // The user's message comes from the phrase; the system's own words stay for the log.
    void theSystemsWordsStay() {
        QVERIFY2(
            serverLookupFailure(EAI_NONAME).contains(QString::fromUtf8(gai_strerror(EAI_NONAME))),
            qPrintable(serverLookupFailure(EAI_NONAME)));
        QVERIFY2(oversizedSendFailure().contains(QString::fromUtf8(strerror(EMSGSIZE))),
                 qPrintable(oversizedSendFailure()));
    }
};

QTEST_GUILESS_MAIN(EngineTextsTest)
#include "engine_texts_test.moc"
