#include "ui/pages/add_config/config_form_rules.h"

#include <QUrl>

namespace ConfigFormRules {
namespace {

// The engine reads a port as at most five ASCII digits.
constexpr int kMaxPortDigits = 5;
constexpr int kMinMtu = 576;
constexpr int kMaxMtu = 9000;

bool asciiDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

bool bracketed(const QString& host) {
    return host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']');
}

// The host without the brackets a user may have typed around an IPv6 address.
QString bareHost(const QString& trimmedHost) {
    return bracketed(trimmedHost) ? trimmedHost.mid(1, trimmedHost.size() - 2) : trimmedHost;
}

// An IPv6 address as the URL parser reads one between brackets, with an optional zone
// after "%" ("fe80::1%eth0"), which name resolution takes as it is.
bool ipv6Address(const QString& host) {
    const qsizetype zone = host.indexOf(u'%');
    if (zone == host.size() - 1) return false;
    QUrl url;
    url.setHost(u'[' + host.left(zone) + u']', QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

// A host the engine can take apart from "host:port" again and hand to name resolution: a
// colon only inside an IPv6 address, no stray brackets, no white space.
bool usableHost(const QString& trimmedHost) {
    const QString host = bareHost(trimmedHost);
    if (host.isEmpty()) return false;
    for (const QChar c : host) {
        if (c.isSpace() || c == u'[' || c == u']' || c.category() == QChar::Other_Control)
            return false;
    }
    if (host.contains(u':')) return ipv6Address(host);
    return !bracketed(trimmedHost);
}

bool usablePort(const QString& port) {
    if (!asciiDigits(port) || port.size() > kMaxPortDigits) return false;
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

}  // namespace

HostPort splitHostPort(const QString& serverAddr) {
    const qsizetype colon = serverAddr.lastIndexOf(u':');
    if (colon < 0) return {serverAddr, QString()};
    const QString host = serverAddr.left(colon);
    return {bracketed(host) ? host.mid(1, host.size() - 2) : host, serverAddr.mid(colon + 1)};
}

QString joinServerAddr(const QString& host, const QString& port) {
    const QString bare = bareHost(host.trimmed());
    const QString shown = bare.contains(u':') ? u'[' + bare + u']' : bare;
    return shown + u':' + port.trimmed();
}

std::optional<int> readMtu(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!asciiDigits(trimmed)) return std::nullopt;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<QString> validate(const ConfigFormFields& fields) {
    if (fields.name.trimmed().isEmpty()) return QStringLiteral("请输入服务名");
    const QString host = fields.host.trimmed();
    if (host.isEmpty()) return QStringLiteral("请输入服务地址");
    if (!usableHost(host)) return QStringLiteral("服务地址格式不正确");
    if (!usablePort(fields.port.trimmed())) return QStringLiteral("端口号需为 1-65535");
    const int mtu = readMtu(fields.mtu).value_or(0);
    if (mtu < kMinMtu || mtu > kMaxMtu) return QStringLiteral("MTU 需在 576–9000");
    return std::nullopt;
}

ConfigProfile buildProfile(const ConfigFormFields& fields, const SaveContext& context) {
    const std::optional<ConfigProfile>& loaded = context.loaded;
    ConfigProfile profile;
    profile.id = loaded ? loaded->id : context.freshId;
    profile.name = fields.name.trimmed();
    profile.serverAddr = joinServerAddr(fields.host, fields.port);
    profile.interfaceName = QString();
    profile.username = loaded ? loaded->username : QString();
    profile.encrypted = context.encrypted;
    profile.mtu = readMtu(fields.mtu).value_or(context.defaultMtu);
    profile.keepAlive = context.keepAlive;
    profile.createdAt = loaded ? loaded->createdAt : context.now;
    profile.updatedAt = context.now;
    return profile;
}

bool advancedDiffers(const ConfigProfile& profile, int defaultMtu) {
    return profile.mtu != defaultMtu || !profile.encrypted || profile.keepAlive;
}

}  // namespace ConfigFormRules
