#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "control/control_server.h"
#include "data/models/config_profile.h"
#include "domain/tunnel_view.h"

class LogSink;

// The user's one tunnel holder. A process takes the hold before it connects (the window, or a
// nerova-cli connect) and keeps it while it wants a tunnel: meanwhile no other process of the
// user can take it, and this one answers nerova-cli on the control socket (control_channel.h).
class TunnelHold : public QObject {
    Q_OBJECT

  public:
    struct Refusal {
        bool heldElsewhere;  // another process holds it; else it could not be taken at all
        QString message;
    };

    // `view` gives the tunnel's state for status requests.
    TunnelHold(std::function<TunnelView()> view, LogSink& log, QObject* parent = nullptr);
    ~TunnelHold() override;

    // Takes the lock and starts answering on the socket; nothing to do while held already.
    std::optional<Refusal> take();
    // The profile that status names from now on.
    void setProfile(const ConfigProfile& profile) { _profile = profile; }
    bool held() const { return _lock != nullptr; }
    // Answers the waiting disconnect requests, ends the log followers, stops answering and lets
    // other processes take the hold. Nothing to do when not held.
    void release();

  signals:
    // A nerova-cli asked for the tunnel to end; the answer waits for release().
    void disconnectRequested();
    void released();

  private:
    std::function<TunnelView()> _view;
    std::optional<ConfigProfile> _profile;
    std::unique_ptr<QLockFile> _lock;
    ControlServer _server;
};
