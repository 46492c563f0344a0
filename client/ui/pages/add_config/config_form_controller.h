#pragma once

#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

#include "data/models/config_profile.h"

class Providers;

// The configuration form: its fields, loading the profile to edit, checking and saving. It
// starts once its `configId` is set (when QML completes it); the form is shown for as long
// as this lives.
class ConfigFormController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The profile to edit; empty for a new one. Read once, at the start.
    Q_PROPERTY(QString configId MEMBER _configId NOTIFY configIdChanged)
    Q_PROPERTY(bool isEdit READ isEdit NOTIFY configIdChanged)
    Q_PROPERTY(QString name MEMBER _name NOTIFY fieldsChanged)
    Q_PROPERTY(QString host MEMBER _host NOTIFY fieldsChanged)
    Q_PROPERTY(QString port MEMBER _port NOTIFY fieldsChanged)
    Q_PROPERTY(QString mtu MEMBER _mtu NOTIFY fieldsChanged)
    Q_PROPERTY(bool encrypted READ encrypted WRITE setEncrypted NOTIFY fieldsChanged)
    Q_PROPERTY(bool advancedOpen MEMBER _advancedOpen NOTIFY fieldsChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    // The last check's or save's failure; empty when none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

  public:
    // Without providers the client scope's are used.
    explicit ConfigFormController(QObject* parent = nullptr);

    void setProviders(Providers* providers);

    bool isEdit() const { return !_configId.isEmpty(); }
    bool encrypted() const { return _encrypted; }
    void setEncrypted(bool on);
    bool loaded() const { return _loaded; }
    bool saving() const { return _saving; }
    QString errorMessage() const { return _error; }

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Makes the form ready: at once for a new profile, after loading the one to edit.
    void start();

    // Checks and stores the profile; with thenLogin the login screen opens with it selected.
    Q_INVOKABLE void save(bool thenLogin = false);

  signals:
    void configIdChanged();
    void fieldsChanged();
    void stateChanged();
    // A plain save is done and "已保存" shows: run the after-save action or go to the list.
    void saved();
    // Replace the location with `route`.
    void navigate(const QString& route);

  private:
    QCoro::Task<> _loadEdit();
    QCoro::Task<> _seedEncryption();
    QCoro::Task<> _save(bool thenLogin);
    void _setState(bool loaded, bool saving, const QString& error);
    Providers* _scope() const;

    QPointer<Providers> _providers;
    QString _configId;
    QString _name;
    QString _host;
    QString _port;
    QString _mtu;
    bool _encrypted = true;
    bool _encryptionChosen = false;  // the user or a loaded profile set it
    bool _keepAlive = false;
    bool _advancedOpen = false;
    bool _loaded = false;
    bool _saving = false;
    bool _started = false;
    QString _error;
    std::optional<ConfigProfile> _loadedProfile;
};
