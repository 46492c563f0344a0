#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "app/client_scope.h"
#include "app/providers.h"
#include "data/sources/log_sink.h"
#include "domain/tunnel_view.h"

class FakeBridge;
class MemoryCredentialStore;
class TunnelController;

// The real client core as the QML tests drive it: a real Providers whose engine bridge is a
// scripted fake and whose credential store lives in memory; the settings store, the
// configuration file (in the temporary home of the test run) and the client log are the real
// ones. The settings
// store's opening and the settings' loading can each be made to answer, wait or fail; exits
// are counted.
class TestCore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList exits READ exits NOTIFY changed)
    // The tunnel controller's published view (reading it makes the controller).
    Q_PROPERTY(TunnelView tunnel READ tunnel NOTIFY tunnelChanged)

  public:
    enum class Mode { answer, wait, fail };

    explicit TestCore(QObject* parent = nullptr);
    ~TestCore() override;

    ClientScope& scope() { return _scope; }
    Providers& providers() { return _providers; }
    QVariantList exits() const { return _exits; }
    TunnelView tunnel();

    // Back to a first run: nothing stored (no settings, no agreement, no profiles, no
    // passwords), a working credential store, a fresh engine bridge and tunnel controller,
    // every provider made again on its next use, loads answering at once, nothing counted.
    Q_INVOKABLE void reset();

    Q_INVOKABLE void setAgreed(int version);
    Q_INVOKABLE int agreed() const;

    // Each takes "answer", "wait" or "fail"; a waiting load goes on when the mode changes.
    // The repo mode governs opening the settings store, the settings mode reading from it.
    Q_INVOKABLE void setRepoMode(const QString& mode);
    Q_INVOKABLE void setSettingsMode(const QString& mode);

    // Writes preference keys as the settings store keeps them, e.g. themeMode ("system",
    // "light", "dark"), autoConnect, lastActiveConfigId; an empty text removes the key.
    // Loaded settings keep their values until reloadSettings().
    Q_INVOKABLE void setSettings(const QVariantMap& settings);
    // Drops the loaded settings, as the settings screen does after saving.
    Q_INVOKABLE void reloadSettings();

    // Replaces the stored profiles. Each entry is an id (name = id) or a map of
    // ConfigProfile fields plus an optional "password" for the credential store. The profile
    // list is read again on its next use.
    Q_INVOKABLE void setProfiles(const QVariantList& profiles);
    // The profiles in the configuration file now, as maps of their fields.
    Q_INVOKABLE QVariantList storedProfiles() const;
    // The password the credential store holds for the profile; empty when none.
    Q_INVOKABLE QString storedPassword(const QString& id) const;
    // Makes every read, write and removal of the credential store fail, as when no store
    // is running.
    Q_INVOKABLE void setCredentialsFailing(bool failing);

    // Scripts the fake engine: state, initResult, loginResult, startResult, logoutResult
    // (0 or -1), vpnActive, lastError (empty: none), rxBytes, txBytes, and failing (the
    // operation that throws).
    Q_INVOKABLE void setBridge(const QVariantMap& script);
    // The bridge calls so far ("init <server>|<listen>|<interface>|0", "login <user>|...").
    Q_INVOKABLE QStringList bridgeCalls() const;
    // The next call of `operation` and every later one wait until releaseBridge().
    Q_INVOKABLE void holdBridge(const QString& operation);
    Q_INVOKABLE void releaseBridge();
    // Drive the real tunnel controller.
    Q_INVOKABLE void connectTunnel(const QString& profileId, const QString& password);
    Q_INVOKABLE void disconnectTunnel();

    // The messages of the client log, oldest first.
    Q_INVOKABLE QStringList logMessages() const;

    Mode repoMode() const { return _repoMode; }
    Mode settingsMode() const { return _settingsMode; }
    // Completes at the next change of a mode; waiting loads then look again.
    QFuture<void> nextRelease() { return _release->future(); }

  signals:
    void changed();
    void tunnelChanged();

  private:
    void _releaseWaiting();
    std::shared_ptr<TunnelController> _controller();

    std::shared_ptr<FakeBridge> _bridge;
    std::shared_ptr<MemoryCredentialStore> _credentials;
    Providers _providers;
    ClientScope _scope;
    std::shared_ptr<QPromise<void>> _release;
    // Controllers and bridges of earlier tests: a coroutine of theirs may still be pending.
    std::vector<std::shared_ptr<void>> _retired;
    TunnelController* _watched = nullptr;

    Mode _repoMode = Mode::answer;
    Mode _settingsMode = Mode::answer;
    QVariantList _exits;
};
