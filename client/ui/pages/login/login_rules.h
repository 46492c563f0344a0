#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

#include "domain/tunnel_view.h"

// What the login screen's main button does when pressed.
namespace LoginPresses {
Q_NAMESPACE
QML_NAMED_ELEMENT(LoginPress)
enum class LoginPress { None, Connect, Disconnect };
Q_ENUM_NS(LoginPress)
}  // namespace LoginPresses
using LoginPresses::LoginPress;

// The main button as the tunnel state makes it; `None` leaves it disabled.
struct LoginButton {
    QString label;
    QString icon;  // an AppIcon name, empty for none
    bool busy = false;
    LoginPress press = LoginPress::None;

    bool operator==(const LoginButton&) const = default;
};

LoginButton loginButton(TunnelState state, bool hasProfiles);

// The message of the first check a connect attempt fails, in the order the user meets
// them; none when it may go on. The user name is trimmed, the password is taken as typed.
std::optional<QString> connectCheck(bool hasProfile, const QString& user, const QString& password,
                                    bool agreed);

// The letter of a profile's badge: its name's first character upper-cased, "?" for no name.
QString badgeLetter(const QString& name);
