/*
 * Turns each bridge call into a named request with a list of arguments, posts it to a worker
 * thread's channel and awaits the future of its reply. The first request creates the channel and
 * the worker. Replies arrive as QVariant and are checked for their type before conversion. close()
 * ends this path for good: it runs on destruction or when the application is about to quit, and
 * later requests throw.
 */
#include "platform/pelix_bridge_desktop.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <thread>

#include "platform/pelix_worker.h"
#include "platform/request_channel.h"

namespace {

// Qt's loader ignores the executable's RUNPATH, so its folder is named explicitly. "pelix" is
// the engine's file name as the build and the packages put it beside the program.
QStringList defaultLibraryLocations() {
    // The program's own folder comes first; the bare name leaves the search to the system's
    // loader.
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pelix")),
            QStringLiteral("pelix")};
}

qint64 asInteger(const QVariant& reply, const QString& command) {
    const int type = reply.typeId();
    // toLongLong would quietly turn an invalid reply into 0, which would pass for a real result,
    // so other types throw.
    if (type != QMetaType::Int && type != QMetaType::LongLong) {
        throw BridgeError(QStringLiteral("reply to %1 is not an integer").arg(command));
    }
    return reply.toLongLong();
}

qint64 counter(const QVariantMap& reply, const QString& key) {
    const QVariant value = reply.value(key);
    // A missing key gives a null QVariant and counts as 0; a non-null value of another type
    // throws.
    return value.isNull() ? 0 : asInteger(value, QStringLiteral("readStats"));
}

}  // namespace

DesktopBridge::DesktopBridge() = default;

DesktopBridge::DesktopBridge(QStringList libraryLocations)
    : _libraryLocations(std::move(libraryLocations)) {}

DesktopBridge::~DesktopBridge() {
    close();
}

void DesktopBridge::close() {
    // Set first, so that a later _call throws instead of posting to the closed channel or spawning
    // a second worker.
    _closed = true;
    // The quit handler captures this, so the connection must not outlive the bridge.
    QObject::disconnect(_onQuit);
    // Without a port no request was made and there is no worker. The join below blocks the caller
    // until pelix_worker::run returns.
    if (_port) _port->close();
    // The library's engine outlives this thread: it must not be inside a call, or hold a
    // login, when the process unwinds.
    if (_worker.joinable()) _worker.join();
}

std::shared_ptr<RequestChannel> DesktopBridge::_spawn() {
    auto channel = std::make_shared<RequestChannel>();
    QStringList locations =
        _libraryLocations.isEmpty() ? defaultLibraryLocations() : _libraryLocations;
    // The thread holds its own reference to the channel, so the channel lasts as long as either
    // side uses it.
    _worker = std::thread(pelix_worker::run, channel, std::move(locations));
    if (QCoreApplication* application = QCoreApplication::instance()) {
        _onQuit =
            QObject::connect(application, &QCoreApplication::aboutToQuit, [this] { close(); });
    }
    return channel;
}

QCoro::Task<QVariant> DesktopBridge::_call(QString command, QVariantList arguments) {
    // In a coroutine this exception reaches the caller when it awaits the task, not at the call
    // itself.
    if (_closed) throw BridgeError(QStringLiteral("bridge closed: ") + command);
    // The first request starts the worker; requests queue until it has loaded the library.
    if (!_port) _port = _spawn();
    PelixRequest request{std::move(command), std::move(arguments), QPromise<QVariant>()};
    // The future must be taken before the post, which moves the request and its promise away.
    const QFuture<QVariant> reply = request.reply.future();
    _port->post(std::move(request));
    co_return co_await reply;
}

QCoro::Task<int> DesktopBridge::_callForInt(QString command, QVariantList arguments) {
    // command is passed as a copy because the error text below still needs it.
    const QVariant reply = co_await _call(command, std::move(arguments));
    co_return static_cast<int>(asInteger(reply, command));
}

QCoro::Task<int> DesktopBridge::init(QString serverAddr, QString listenAddr, QString interfaceName,
                                     bool feedInterfaceUpdates) {
    return _callForInt(QStringLiteral("init"),
                       {serverAddr, listenAddr, interfaceName, feedInterfaceUpdates ? 1 : 0});
}

QCoro::Task<int> DesktopBridge::login(QString username, QString password, int mtu) {
    return _callForInt(QStringLiteral("login"), {username, password, mtu});
}

QCoro::Task<int> DesktopBridge::setKillSwitch(bool on) {
    return _callForInt(QStringLiteral("setKillSwitch"), {on ? 1 : 0});
}

QCoro::Task<int> DesktopBridge::start() {
    return _callForInt(QStringLiteral("start"));
}

QCoro::Task<int> DesktopBridge::stop() {
    return _callForInt(QStringLiteral("stop"));
}

QCoro::Task<int> DesktopBridge::logout() {
    return _callForInt(QStringLiteral("logout"));
}

QCoro::Task<int> DesktopBridge::reconnect() {
    return _callForInt(QStringLiteral("reconnect"));
}

QCoro::Task<int> DesktopBridge::getState() {
    return _callForInt(QStringLiteral("getState"));
}

QCoro::Task<bool> DesktopBridge::isVpnActive() {
    // Answers without asking the engine, so it neither starts the worker nor fails after close().
    co_return false;
}

QCoro::Task<PelixStats> DesktopBridge::readStats() {
    const QVariant reply = co_await _call(QStringLiteral("readStats"));
    // A reply that is not a map gives default counters, while a wrongly typed counter inside a map
    // throws.
    if (reply.typeId() != QMetaType::QVariantMap) co_return PelixStats{};
    const QVariantMap counters = reply.toMap();
    co_return PelixStats{counter(counters, QStringLiteral("rx")),
                         counter(counters, QStringLiteral("tx"))};
}

QCoro::Task<std::optional<QString>> DesktopBridge::getLastError() {
    const QVariant reply = co_await _call(QStringLiteral("getLastError"));
    // Any reply other than a string, such as an invalid QVariant, means there is no error text.
    if (reply.typeId() != QMetaType::QString) co_return std::nullopt;
    co_return reply.toString();
}
