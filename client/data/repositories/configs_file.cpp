/*
 * Turns the profile list into JSON text and back. Writing runs from encodeConfigs through
 * appendProfile to the field writers, all adding to one QString that becomes UTF-8 at the end.
 * Reading lets Qt parse the bytes, then readProfile checks each element field by field. An empty
 * optional from any reader travels up and rejects the whole input. The two directions share only
 * the key names, so a key changed in one must change in the other.
 */
#include "data/repositories/configs_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <limits>

namespace {

// Writes the text as a quoted JSON string. Each escaped case uses continue to go on to the next
// character, bypassing the surrogate and control checks below the switch.
void appendString(QString& out, const QString& text) {
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
            case u'"':
                out += u"\\\"";
                continue;
            case u'\\':
                out += u"\\\\";
                continue;
            case u'\b':
                out += u"\\b";
                continue;
            case u'\f':
                out += u"\\f";
                continue;
            case u'\n':
                out += u"\\n";
                continue;
            case u'\r':
                out += u"\\r";
                continue;
            case u'\t':
                out += u"\\t";
                continue;
        }
        // Characters beyond U+FFFF take two UTF-16 units: U+1F600 is D83D then DE00. Both are
        // copied together and the index skips the second, which would otherwise be escaped as a
        // lone surrogate. The length test guards a high surrogate at the very end.
        const bool pairedHigh =
            c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pairedHigh) {
            out += c;
            out += text.at(++i);
        } else if (c.unicode() < 0x20 || c.isSurrogate()) {
            // Control characters and lone surrogates have no raw UTF-8 form in JSON.
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += u'"';
}

// The key goes in unescaped, so it must be plain text without quotes or backslashes; only the
// value passes through appendString.
void appendField(QString& out, const char* key, const QString& value) {
    out += QLatin1String("\"%1\":").arg(QLatin1String(key));
    appendString(out, value);
}

void appendField(QString& out, const char* key, bool value) {
    out += QLatin1String("\"%1\":%2")
               .arg(QLatin1String(key), value ? QLatin1String("true") : QLatin1String("false"));
}

void appendField(QString& out, const char* key, qint64 value) {
    out += QLatin1String("\"%1\":%2").arg(QLatin1String(key)).arg(value);
}

void appendProfile(QString& out, const ConfigProfile& p) {
    out += u'{';
    appendField(out, "id", p.id);
    out += u',';
    appendField(out, "name", p.name);
    out += u',';
    appendField(out, "serverAddr", p.serverAddr);
    out += u',';
    appendField(out, "interfaceName", p.interfaceName);
    out += u',';
    appendField(out, "username", p.username);
    out += u',';
    appendField(out, "encrypted", p.encrypted);
    out += u',';
    // Widened explicitly because an int converts equally well to bool and to qint64, which would
    // make the overload call ambiguous.
    appendField(out, "mtu", qint64{p.mtu});
    out += u',';
    appendField(out, "keepAlive", p.keepAlive);
    out += u',';
    appendField(out, "createdAt", p.createdAt);
    out += u',';
    appendField(out, "updatedAt", p.updatedAt);
    out += u'}';
}

// A field that is missing or null takes its fallback; without one the file is rejected.
// A value of the wrong JSON type always rejects the file.
bool absent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// An empty result means either a wrong type or a required key that is missing; callers treat both
// as a rejection.
std::optional<QString> readText(const QJsonObject& o, const char* key,
                                std::optional<QString> fallback = std::nullopt) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (absent(v)) return fallback;
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<bool> readFlag(const QJsonObject& o, const char* key, bool fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (absent(v)) return fallback;
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

// Whole numbers keep their exact value; others are cut towards zero. Numbers beyond
// the range of T reject the file.
template <typename T>
std::optional<T> readInteger(const QJsonObject& o, const char* key,
                             std::optional<T> fallback = std::nullopt) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (absent(v)) return fallback;
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // Casting a double outside the qint64 range is undefined, so this comes before the cast. The
    // upper bound is exclusive because 2^63 is one more than the largest qint64.
    if (!(d >= -0x1p63 && d < 0x1p63)) return std::nullopt;
    // The cast value is used only when the number is not whole: 1420.9 gives 1420 and -1.5 gives
    // -1. Whole numbers come from toInteger itself, since a double cannot hold every integer above
    // 2^53.
    const qint64 whole = v.toInteger(static_cast<qint64>(d));
    // Matters for int: 3000000000 passes the check above but is rejected here rather than
    // wrapping.
    if (whole < std::numeric_limits<T>::min() || whole > std::numeric_limits<T>::max()) {
        return std::nullopt;
    }
    return static_cast<T>(whole);
}

std::optional<ConfigProfile> readProfile(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = readText(o, "id");
    const auto name = readText(o, "name");
    const auto serverAddr = readText(o, "serverAddr");
    // Passing an empty string as fallback makes this key optional, whereas the other text fields
    // have no fallback and must be present.
    const auto interfaceName = readText(o, "interfaceName", QString());
    const auto username = readText(o, "username");
    const auto encrypted = readFlag(o, "encrypted", true);
    const auto mtu = readInteger<int>(o, "mtu", ConfigProfile::kDefaultMtu);
    const auto keepAlive = readFlag(o, "keepAlive", false);
    const auto createdAt = readInteger<qint64>(o, "createdAt");
    const auto updatedAt = readInteger<qint64>(o, "updatedAt");
    // These test whether a value was read, not what it is, so a stored false or 0 passes.
    if (!id || !name || !serverAddr || !interfaceName || !username || !encrypted || !mtu ||
        !keepAlive || !createdAt || !updatedAt) {
        return std::nullopt;
    }
    ConfigProfile p;
    p.id = *id;
    p.name = *name;
    p.serverAddr = *serverAddr;
    p.interfaceName = *interfaceName;
    p.username = *username;
    p.encrypted = *encrypted;
    p.mtu = *mtu;
    p.keepAlive = *keepAlive;
    p.createdAt = *createdAt;
    p.updatedAt = *updatedAt;
    return p;
}

}  // namespace

// An empty list gives "[]", which decodes to an empty list and not to a rejection.
QByteArray encodeConfigs(const QList<ConfigProfile>& profiles) {
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (i > 0) out += u',';
        appendProfile(out, profiles.at(i));
    }
    out += u']';
    return out.toUtf8();
}

std::optional<QList<ConfigProfile>> decodeConfigs(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Zero-length input is a parse error, and valid JSON with an object at the top is turned down
    // too.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<ConfigProfile> profiles;
    for (const QJsonValue& element : doc.array()) {
        auto profile = readProfile(element);
        // One bad element rejects everything. If it were skipped, the repository would take the
        // shorter list as complete and its next write would drop that profile from disk.
        if (!profile) return std::nullopt;
        profiles.append(std::move(*profile));
    }
    return profiles;
}
