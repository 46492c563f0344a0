#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <memory>
#include <optional>

#include "data/models/config_profile.h"
#include "domain/tunnel_view.h"
#include "ui/pages/status/status_action.h"

class Providers;
class TunnelController;

// What the status screen shows of the tunnel's view, the profiles (nodes) and the node
// choice, and its actions. Every property but the node list changes with `changed`: the view is replaced once a
// second while the tunnel runs, and nothing else changes meanwhile.
class StatusController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TunnelStates::TunnelState state READ state NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // "" when there is no error to show.
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    // The profile the tunnel belongs to: its adapter name ("utun" when it has none) and
    // its name ("出口节点" without one).
    Q_PROPERTY(QString adapterName READ adapterName NOTIFY changed)
    Q_PROPERTY(QString exitName READ exitName NOTIFY changed)
    // While running the uptime as of the view's last change; "连接中" while logging in;
    // else "已断开".
    Q_PROPERTY(QString uptime READ uptime NOTIFY changed)
    Q_PROPERTY(QString rxRate READ rxRate NOTIFY changed)
    Q_PROPERTY(QString txRate READ txRate NOTIFY changed)
    Q_PROPERTY(QString rxBytes READ rxBytes NOTIFY changed)
    Q_PROPERTY(QString txBytes READ txBytes NOTIFY changed)
    Q_PROPERTY(QVariantList rxHistory READ rxHistory NOTIFY changed)
    Q_PROPERTY(QVariantList txHistory READ txHistory NOTIFY changed)
    // The node picker: each node a map of id, name and active (the tunnel runs through
    // it); the shown node is the chosen one, else the tunnel's, else the first.
    Q_PROPERTY(QVariantList nodes READ nodes NOTIFY nodesChanged)
    Q_PROPERTY(QString shownId READ shownId NOTIFY changed)
    Q_PROPERTY(QString shownName READ shownName NOTIFY changed)
    Q_PROPERTY(bool shownActive READ shownActive NOTIFY changed)
    Q_PROPERTY(StatusActions::StatusAction action READ action NOTIFY changed)
    Q_PROPERTY(QString switchLabel READ switchLabelText NOTIFY changed)
    // Whether the screen is seen. While it is not (the window minimised or hidden), the
    // tunnel's once-a-second changes are not followed; showing again catches up at once.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

  public:
    explicit StatusController(QObject* parent = nullptr);
    ~StatusController() override;

    TunnelState state() const { return _view.state; }
    bool running() const { return _view.state == TunnelState::running; }
    QString lastError() const { return _view.lastError.value_or(QString()); }
    QString adapterName() const;
    QString exitName() const;
    QString uptime() const;
    QString rxRate() const;
    QString txRate() const;
    QString rxBytes() const;
    QString txBytes() const;
    QVariantList rxHistory() const;
    QVariantList txHistory() const;
    QVariantList nodes() const { return _nodes; }
    QString shownId() const;
    QString shownName() const;
    bool shownActive() const;
    StatusAction action() const;
    QString switchLabelText() const;
    bool shown() const { return _shown; }
    void setShown(bool shown);

    // Stores the node choice; nothing connects.
    Q_INVOKABLE void choose(const QString& id);
    // Runs what the action button offers.
    Q_INVOKABLE void press();

  signals:
    void changed();
    void nodesChanged();
    void shownChanged();
    // Replace the location with `route`.
    void navigate(const QString& route);

  private:
    std::optional<ConfigProfile> _active() const;
    std::optional<QString> _target() const;
    void _follow();
    QCoro::Task<> _connectSelected();

    Providers* _providers = nullptr;
    std::shared_ptr<TunnelController> _tunnel;
    TunnelView _view;
    QList<ConfigProfile> _profiles;
    std::optional<QString> _chosen;
    QVariantList _nodes;
    qint64 _now = 0;  // wall-clock milliseconds at the view's last change
    bool _shown = true;
    bool _behind = false;  // a change came while not shown
};
