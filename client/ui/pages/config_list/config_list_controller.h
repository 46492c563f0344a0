#pragma once

#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <memory>
#include <optional>

#include "data/models/config_profile.h"

class Providers;
class TunnelController;

// The configuration list: the profiles as the store lists them, the active one, the wide
// layout's selection and creating mode, and deleting. The choice and the mode last as long
// as this does, which is as long as the screen is shown.
class ConfigListController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // ConfigProfile values in store order; empty while loading or after a failed load.
    Q_PROPERTY(QVariantList profiles READ profiles NOTIFY listChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    // The failed load's text; empty unless loading failed.
    Q_PROPERTY(QString error READ error NOTIFY listChanged)
    // The profile the tunnel uses or is connecting; empty for none.
    Q_PROPERTY(QString activeId READ activeId NOTIFY activeChanged)
    Q_PROPERTY(bool creating READ creating NOTIFY selectionChanged)
    // The profile the wide layout shows; empty for none.
    Q_PROPERTY(QString effectiveId READ effectiveId NOTIFY selectionChanged)
    // Names the wide layout's form: "new" while creating, else the shown profile's id. The
    // selection is announced only when creating mode or the shown profile changes, and each
    // announcement means a fresh form.
    Q_PROPERTY(QString formKey READ formKey NOTIFY selectionChanged)

  public:
    // Without providers the client scope's are used.
    explicit ConfigListController(QObject* parent = nullptr);

    // Starts watching the profiles and the tunnel.
    void setProviders(Providers* providers);

    void classBegin() override {}
    // Watches the client scope's providers unless others were given.
    void componentComplete() override;

    QVariantList profiles() const;
    int count() const { return int(_profiles.size()); }
    bool loading() const { return _loading; }
    QString error() const { return _error; }
    QString activeId() const { return _activeId.value_or(QString()); }
    bool creating() const { return _creating; }
    QString effectiveId() const;
    QString formKey() const;

    // Shows the profile in the wide layout and ends creating mode.
    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void setCreating(bool on);
    // Removes the profile and its password; the list follows once the store is done.
    Q_INVOKABLE void remove(const QString& id);

    Q_INVOKABLE static bool isWide(qreal windowWidth);
    Q_INVOKABLE static QString avatarLetter(const QString& name);

  signals:
    void listChanged();
    void activeChanged();
    void selectionChanged();

  private:
    void _readList();
    void _followTunnel();
    void _readActive();
    void _announceSelection();
    QCoro::Task<> _remove(QString id);

    QPointer<Providers> _providers;
    std::shared_ptr<TunnelController> _tunnel;
    QList<ConfigProfile> _profiles;
    bool _listed = false;  // a list has arrived since the last failure
    bool _loading = false;
    QString _error;
    std::optional<QString> _activeId;
    std::optional<QString> _selectedId;
    bool _creating = false;
    // What the last announcement showed.
    bool _shownCreating = false;
    QString _shownId;
};
