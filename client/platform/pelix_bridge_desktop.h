#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <thread>

#include "domain/pelix_bridge.h"

class RequestChannel;

// The bridge on the desktop: one worker thread, started by the first request, is
// the only thread that enters the engine library. Requests are served strictly one
// at a time in the order they were made, so a slow call delays every later one;
// replies resume the caller on its own thread. The worker ends with the bridge, or when the
// application quits, whichever comes first.
class DesktopBridge : public PelixBridge {
  public:
    // Loads the library from the executable's folder, then by the system's search.
    DesktopBridge();
    // Loads the library from the first of these locations that works.
    explicit DesktopBridge(QStringList libraryLocations);
    // Closes the bridge.
    ~DesktopBridge() override;

    // Serves what is queued, logs the engine out (its adapter, routes and DNS go with it) and
    // waits for the worker to end; later requests fail with BridgeError. Blocks for as long as
    // the call in progress takes. Safe to call again.
    void close();

    QCoro::Task<int> init(QString serverAddr, QString listenAddr, QString interfaceName,
                          bool feedInterfaceUpdates) override;
    QCoro::Task<int> login(QString username, QString password, int mtu) override;
    QCoro::Task<int> setKillSwitch(bool on) override;
    QCoro::Task<int> start() override;
    QCoro::Task<int> stop() override;
    QCoro::Task<int> logout() override;
    QCoro::Task<int> reconnect() override;
    QCoro::Task<int> getState() override;
    QCoro::Task<bool> isVpnActive() override;
    QCoro::Task<PelixStats> readStats() override;
    QCoro::Task<std::optional<QString>> getLastError() override;

  protected:
    // One request and its reply; no time-out.
    QCoro::Task<QVariant> _call(QString command, QVariantList arguments = {});

  private:
    QCoro::Task<int> _callForInt(QString command, QVariantList arguments = {});
    std::shared_ptr<RequestChannel> _spawn();

    QStringList _libraryLocations;
    std::shared_ptr<RequestChannel> _port;
    std::thread _worker;
    bool _closed = false;
    // The application's quit closes the bridge while it lives.
    QMetaObject::Connection _onQuit;
};
