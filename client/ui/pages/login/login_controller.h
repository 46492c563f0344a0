#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantList>
#include <memory>
#include <optional>

#include "data/models/config_profile.h"
#include "domain/tunnel_view.h"
#include "ui/pages/login/login_rules.h"

class Providers;
class TunnelController;

// The login screen's state and actions; the screen is shown for as long as this lives. The
// typed credentials and the chosen profile live in the shared login draft, so they survive
// leaving the screen; the agreement and the error start afresh on every visit.
class LoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The screen's window; its first frame starts filling empty fields from the store.
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY userChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool agreed MEMBER _agreed NOTIFY agreedChanged)
    // The error row's text; empty hides the row.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // Each a map of id, name, letter and selected, in the store's order.
    Q_PROPERTY(QVariantList profiles READ profiles NOTIFY profilesChanged)
    // The selected profile's id, name and badge letter; empty id: none.
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY profilesChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY profilesChanged)
    Q_PROPERTY(QString selectedLetter READ selectedLetter NOTIFY profilesChanged)
    // The main button.
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY buttonChanged)
    Q_PROPERTY(QString buttonIcon READ buttonIcon NOTIFY buttonChanged)
    Q_PROPERTY(bool buttonBusy READ buttonBusy NOTIFY buttonChanged)
    Q_PROPERTY(LoginPresses::LoginPress buttonPress READ buttonPress NOTIFY buttonChanged)
    // "v" and the application's version; "v" alone when it is unknown.
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)

  public:
    explicit LoginController(QObject* parent = nullptr);
    ~LoginController() override;

    QQuickWindow* window() const { return _window; }
    void setWindow(QQuickWindow* window);
    QString user() const { return _user; }
    void setUser(const QString& user);
    QString password() const { return _password; }
    void setPassword(const QString& password);
    QString error() const { return _error; }
    QVariantList profiles() const;
    QString selectedId() const;
    QString selectedName() const;
    QString selectedLetter() const;
    QString buttonLabel() const { return _button().label; }
    QString buttonIcon() const { return _button().icon; }
    bool buttonBusy() const { return _button().busy; }
    LoginPress buttonPress() const { return _button().press; }
    QString versionLine() const;

    // Selects the profile and puts its stored user name and password into the fields,
    // replacing what was typed (an empty stored value empties the field).
    Q_INVOKABLE void pickServer(const QString& id);
    // Runs what the main button offers: connect or disconnect.
    Q_INVOKABLE void press();
    Q_INVOKABLE void openLink(const QUrl& url);

  signals:
    void windowChanged();
    void userChanged();
    void passwordChanged();
    void agreedChanged();
    void errorChanged();
    void profilesChanged();
    void buttonChanged();
    // Replace the location with `route`.
    void navigate(const QString& route);
    // The credential store did not keep the password: the attempt goes on with the typed one,
    // but the next login starts with an empty field.
    void passwordNotKept();

  private:
    LoginButton _button() const;
    std::optional<ConfigProfile> _selected() const;
    void _followProfiles();
    void _setError(const QString& error);
    void _setSelectedId(const QString& id);
    QCoro::Task<> _prefill();
    QCoro::Task<> _pickServer(QString id);
    QCoro::Task<> _connect();

    Providers* _providers = nullptr;
    std::shared_ptr<TunnelController> _tunnel;
    QPointer<QQuickWindow> _window;
    QList<ConfigProfile> _profiles;
    std::optional<QString> _selectedId;
    QString _user;
    QString _password;
    QString _error;
    bool _agreed = true;
    bool _started = false;
};
