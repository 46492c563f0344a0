#pragma once

#include <QJsonObject>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <functional>

class LogSink;
class QLocalSocket;

// The holding process's end of the control channel (control_channel.h). Only the user's own
// processes are served: the socket is closed to others and a peer of another user is dropped.
class ControlServer : public QObject {
    Q_OBJECT

  public:
    ControlServer(std::function<QJsonObject()> status, LogSink& log, QObject* parent = nullptr);

    // Listens at the path, replacing a socket file left by a process that is gone. False, with
    // the reason in errorString(), when it cannot.
    bool listen(const QString& path);
    QString errorString() const;

    // Tells every waiting disconnect request that the tunnel is down, ends every log follower
    // and stops listening.
    void finish();

  signals:
    // A disconnect was asked for; the answer waits for finish().
    void disconnectRequested();

  private:
    void _accept();
    void _serve(QLocalSocket* socket);
    void _sendLog(QLocalSocket* socket, bool follow);

    std::function<QJsonObject()> _status;
    LogSink& _log;
    QLocalServer _server;
    QList<QPointer<QLocalSocket>> _waitingForDisconnect;
    QList<QPointer<QLocalSocket>> _followers;
};
