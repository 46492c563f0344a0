#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The login form's shared draft: what the login screen shows when it opens.
struct LoginDraft {
    Q_GADGET
    Q_PROPERTY(QString user MEMBER user CONSTANT)
    Q_PROPERTY(QString password MEMBER password CONSTANT)
    Q_PROPERTY(QString editingId READ editingIdText CONSTANT)

  public:
    QString user;
    QString password;
    std::optional<QString> editingId;  // the profile the login screen pre-selects

    // Fields to replace in copyWith; an absent field keeps its value, so
    // editingId cannot be cleared this way.
    struct Changes {
        std::optional<QString> user = {};
        std::optional<QString> password = {};
        std::optional<QString> editingId = {};
    };

    LoginDraft copyWith(const Changes& changes) const {
        return LoginDraft{changes.user.value_or(user), changes.password.value_or(password),
                          changes.editingId ? changes.editingId : editingId};
    }

    bool operator==(const LoginDraft&) const = default;

  private:
    QString editingIdText() const { return editingId.value_or(QString()); }
};
