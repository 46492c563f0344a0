// The short user messages for engine failures.
#include <array>

#include "domain/tunnel_controller.h"

namespace {

// The lower-cased error text must contain `needle` and, where given, `alsoNeedle`.
struct Rule {
    const char* needle;
    const char* alsoNeedle;
    const char* message;
};

// Tested in order; the first rule that holds gives the message. The needles are words of the
// texts the engine hands back through PELIXGetLastError: its own (engine/src/common/
// error_texts.h), the system's socket and device errors it wraps, and the server's refusals it
// passes on ("invname", "invpass"); "load" with "failed" is the bridge's text for a library that
// did not load (platform/pelix_worker.cpp). A needle changes only together with the text it
// matches. The messages are shown to users as they stand.
constexpr std::array kRules{
    Rule{"invname", nullptr, "账号不存在，请检查用户名"},
    Rule{"invpass", nullptr, "密码错误，请重新输入"},
    Rule{"timeout", nullptr, "连接超时"},
    Rule{"deadline", nullptr, "连接超时"},
    Rule{"refused", nullptr, "服务器拒绝连接"},
    Rule{"unreachable", nullptr, "网络不可达"},
    Rule{"no route", nullptr, "网络不可达"},
    Rule{"no such host", nullptr, "服务器地址解析失败"},
    Rule{"dns", nullptr, "服务器地址解析失败"},
    Rule{"auth", nullptr, "账号或密码错误"},
    Rule{"password", nullptr, "账号或密码错误"},
    Rule{"load", "failed", "SDK 加载失败"},
    Rule{"can't assign", nullptr, "本地网络绑定失败"},
    Rule{"eaddrnotavail", nullptr, "本地网络绑定失败"},
    Rule{"sendto", nullptr, "网络发送失败"},
    Rule{"connection", "reset", "网络发送失败"},
    Rule{"bad tun name", nullptr, "网卡名称不合法（留空让系统自动分配）"},
    Rule{"tun", "permission", "需要管理员权限创建虚拟网卡"},
};

bool holds(const Rule& rule, const QString& lowered) {
    return lowered.contains(QLatin1String(rule.needle)) &&
           (!rule.alsoNeedle || lowered.contains(QLatin1String(rule.alsoNeedle)));
}

}  // namespace

QString TunnelController::_friendly(const QString& stage, const std::optional<QString>& error) {
    const QString text = error.value_or(QString());
    const QString lowered = text.toLower();
    for (const Rule& rule : kRules) {
        if (holds(rule, lowered)) return QString::fromUtf8(rule.message);
    }
    const bool hasText = !text.isEmpty();
    if (stage == u"init")
        return hasText ? QStringLiteral("初始化失败：") + text : QStringLiteral("初始化失败");
    if (stage == u"login")
        return hasText ? QStringLiteral("登录失败：") + text : QStringLiteral("登录失败");
    if (stage == u"start") {
        return hasText ? QStringLiteral("隧道启动失败：") + text : QStringLiteral("隧道启动失败");
    }
    return hasText ? text : QStringLiteral("连接失败");
}
