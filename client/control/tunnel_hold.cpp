/*
 * Joins a lock file and the control server into one hold. take() gets the lock first and then
 * opens the socket; release() undoes this in reverse. _lock is set only once both have worked, so
 * a failed take() leaves the object not held. Disconnect requests are merely passed on as a
 * signal: the owner has to end the tunnel and call release() before the client gets its answer.
 */
#include "control/tunnel_hold.h"

#include <QCoreApplication>

#include "control/control_channel.h"

TunnelHold::TunnelHold(std::function<TunnelView()> view, LogSink& log, QObject* parent)
    : QObject(parent),
      _view(std::move(view)),
      _server(
          [this] {
              return control_channel::statusObject(_view(), _profile,
                                                   QCoreApplication::applicationPid());
          },
          log) {
    connect(&_server, &ControlServer::disconnectRequested, this, &TunnelHold::disconnectRequested);
}

TunnelHold::~TunnelHold() {
    _server.finish();
}

std::optional<TunnelHold::Refusal> TunnelHold::take() {
    if (_lock) return std::nullopt;
    const QString lockPath = control_channel::lockPath();
    if (lockPath.isEmpty()) {
        return Refusal{false,
                       QStringLiteral("no runtime folder (XDG_RUNTIME_DIR) for the control socket")};
    }
    auto lock = std::make_unique<QLockFile>(lockPath);
    // A lock left by a process that is gone is taken over.
    lock->setStaleLockTime(0);
    // A stale time of 0 keeps a long-held lock from expiring by age, and tryLock(0) reports
    // failure at once instead of waiting.
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            return Refusal{false, QStringLiteral("cannot take %1").arg(lockPath)};
        }
        qint64 pid = 0;
        QString host;
        QString app;
        lock->getLockInfo(&pid, &host, &app);
        return Refusal{true, QStringLiteral("another Nerova process (pid %1) already holds a "
                                            "tunnel; `nerova-cli disconnect` ends it")
                                 .arg(pid)};
    }
    // Only the lock's owner gets here, so replacing the socket file is allowed. On failure the
    // local lock object is destroyed, which frees the lock again.
    if (!_server.listen(control_channel::socketPath())) {
        return Refusal{false,
                       QStringLiteral("cannot open the control socket: ") + _server.errorString()};
    }
    _lock = std::move(lock);
    return std::nullopt;
}

void TunnelHold::release() {
    if (!_lock) return;
    // The socket closes before the lock is freed; otherwise the next holder could already be
    // listening at the same path when this server removes its file.
    _server.finish();
    _lock.reset();
    _profile.reset();
    emit released();
}
