/*
 * Answers nerova-cli over a local socket, one request per connection. A new connection has its
 * peer checked, then waits until a whole line has arrived and is dispatched on its kind. Status
 * and plain log requests are answered and closed at once, while disconnect requests and log
 * followers stay open in two lists until finish() ends them. Sockets delete themselves when they
 * disconnect, so the lists hold guarded pointers that may have turned null.
 */
#include "control/control_server.h"

#include <QLocalSocket>

#include "control/control_channel.h"
#include "control/peer_user.h"
#include "data/sources/log_sink.h"

using namespace control_channel;

namespace {

// disconnectFromServer() lets data still waiting to be written go out before it closes, so the
// last answer is not cut off.
void endConnection(QLocalSocket* socket) {
    socket->flush();
    socket->disconnectFromServer();
}

}  // namespace

ControlServer::ControlServer(std::function<QJsonObject()> status, LogSink& log, QObject* parent)
    : QObject(parent), _status(std::move(status)), _log(log) {
    // Qt binds in a private folder and sets the mode before the socket appears at its path.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &ControlServer::_accept);
}

bool ControlServer::listen(const QString& path) {
    // This removes the file without asking whether a live server is behind it, so the caller must
    // already hold the lock, as TunnelHold::take() does.
    QLocalServer::removeServer(path);
    return _server.listen(path);
}

QString ControlServer::errorString() const {
    return _server.errorString();
}

void ControlServer::finish() {
    _server.close();
    for (const QPointer<QLocalSocket>& socket : std::as_const(_waitingForDisconnect)) {
        if (!socket) continue;
        writeMessage(*socket, {{QStringLiteral("disconnected"), true}});
        endConnection(socket);
    }
    // Log entries arrive queued: those written before the end still go out first.
    for (const QPointer<QLocalSocket>& socket : std::as_const(_followers)) {
        if (!socket) continue;
        // With the socket as context, the queued call is dropped if the socket is deleted first.
        QMetaObject::invokeMethod(
            socket.data(), [socket] { endConnection(socket); }, Qt::QueuedConnection);
    }
    // With the lists empty, a second finish(), as from the holder's destructor after a release,
    // answers nobody twice.
    _waitingForDisconnect.clear();
    _followers.clear();
}

void ControlServer::_accept() {
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        // Checked before readyRead is connected, so a refused peer's request never reaches _serve.
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _serve(socket); });
    }
}

void ControlServer::_serve(QLocalSocket* socket) {
    // An incomplete line waits for the next readyRead, but more than kMaxLine bytes without a
    // newline drop the connection, which bounds the wait for a line's end.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine) socket->abort();
        return;
    }
    // One request per connection: what follows it is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const std::optional<QJsonObject> request = takeMessage(*socket);
    // A malformed line leaves the kind empty and so ends in the unknown request answer; past a
    // matching kind, request is known to be set.
    const QString kind = request ? request->value(QStringLiteral("request")).toString() : QString();
    if (kind == QLatin1String("status")) {
        writeMessage(*socket, _status());
        endConnection(socket);
    } else if (kind == QLatin1String("disconnect")) {
        // Listed before the signal, since a directly connected slot may call finish() before emit
        // returns.
        _waitingForDisconnect.append(socket);
        emit disconnectRequested();
    } else if (kind == QLatin1String("log")) {
        _sendLog(socket, request->value(QStringLiteral("follow")).toBool());
    } else {
        writeMessage(*socket, {{QStringLiteral("error"), QStringLiteral("unknown request")}});
        endConnection(socket);
    }
}

void ControlServer::_sendLog(QLocalSocket* socket, bool follow) {
    // Opened before the snapshot, so an entry logged between the two steps has a stream to land
    // in.
    LogStream* stream = follow ? _log.stream(socket) : nullptr;
    for (const LogEntry& entry : _log.snapshot()) {
        writeMessage(*socket, logEntryObject(entry));
    }
    if (!stream) {
        endConnection(socket);
        return;
    }
    _followers.append(socket);
    // The socket is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    connect(stream, &LogStream::entry, socket, [socket](const LogEntry& entry) {
        writeMessage(*socket, logEntryObject(entry));
    });
}
