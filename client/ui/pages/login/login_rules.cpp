/*
 * Holds the login screen's decisions as plain functions without state: tunnel state to button,
 * input to first error message, and profile name to badge letter.
 */
#include "ui/pages/login/login_rules.h"

LoginButton loginButton(TunnelState state, bool hasProfiles) {
    switch (state) {
        case TunnelState::logging: return {QStringLiteral("正在登录..."), {}, true};
        case TunnelState::stopping: return {QStringLiteral("断开中..."), {}, true};
        // Disconnecting stays possible even when every profile is gone.
        case TunnelState::running:
            return {QStringLiteral("断开连接"), QStringLiteral("power"), false,
                    LoginPress::Disconnect};
        // Both idle states share the connect button below. The busy states above name no press, so
        // they keep the default None.
        case TunnelState::loggedOut:
        case TunnelState::loggedIn: break;
    }
    return {QStringLiteral("连接"), QStringLiteral("forward"), false,
            hasProfiles ? LoginPress::Connect : LoginPress::None};
}

std::optional<QString> connectCheck(bool hasProfile, const QString& user, const QString& password,
                                    bool agreed) {
    if (!hasProfile) return QStringLiteral("请先在配置页添加服务器");
    // A name of spaces only counts as empty, while a password of spaces passes, since spaces may
    // belong to it.
    if (user.trimmed().isEmpty()) return QStringLiteral("请输入用户名");
    if (password.isEmpty()) return QStringLiteral("请输入密码");
    if (!agreed) return QStringLiteral("请先勾选同意《隐私政策》和《服务条款与条件》");
    return std::nullopt;
}

QString badgeLetter(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("?");
    // A character outside the basic plane takes two code units.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    // "ann" gives "A". A name starting with an emoji keeps both code units of its surrogate pair,
    // as cutting after one would leave an invalid character.
    return name.left(length).toUpper();
}
