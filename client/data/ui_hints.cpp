/*
 * Overlays the acceptable values of a JSON object on the built-in defaults and keeps one such set
 * for the whole process. Each take function writes its target after the value has passed its
 * checks, so a bad value costs that one hint and no other. load() replaces the whole shared set,
 * so a key absent from the file gets its default.
 */
#include "data/ui_hints.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// Made on the first call. The reference stays valid, but load() changes the values behind it.
UiHints& process() {
    static UiHints hints;
    return hints;
}

// Stores the trimmed text: " VPN " becomes "VPN", and a blank string leaves the default.
void takeText(const QJsonObject& o, const char* key, QString& hint) {
    const QJsonValue v = o.value(QLatin1String(key));
    const QString text = v.toString().trimmed();
    if (v.isString() && !text.isEmpty()) hint = text;
}

// Presets are kept as written, but blank ones do not count.
void takePresets(const QJsonObject& o, QStringList& hint) {
    const QJsonValue v = o.value(QLatin1String("name_presets"));
    if (!v.isArray()) return;
    QStringList presets;
    for (const QJsonValue& entry : v.toArray()) {
        if (entry.isString() && !entry.toString().trimmed().isEmpty()) {
            presets.append(entry.toString());
        }
    }
    // A list with no usable entry keeps the default presets instead of emptying them.
    if (!presets.isEmpty()) hint = presets;
}

// JSON has one kind of number: 500 and 500.0 are the same integer, 500.5 is none.
void takeInteger(const QJsonObject& o, const char* key, int min, int max, int& hint) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return;
    const double d = v.toDouble();
    // The range is tested before the cast, which is undefined for a double that int cannot hold.
    // For default_mtu, 1400.0 gives 1400, while 1400.5 and 9001 leave the default.
    if (d >= min && d <= max && d == std::trunc(d)) hint = static_cast<int>(d);
}

}  // namespace

UiHints UiHints::fromJson(const QByteArray& json) {
    UiHints hints;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return hints;
    const QJsonObject o = doc.object();
    // The hints file's keys (snake case, unlike the rest of the client): whoever edits the
    // shipped file writes these names.
    takeText(o, "name_placeholder", hints.namePlaceholder);
    takeText(o, "host_placeholder", hints.hostPlaceholder);
    takeText(o, "port_placeholder", hints.portPlaceholder);
    takeText(o, "brand_name", hints.brandName);
    takeText(o, "status_brand", hints.statusBrand);
    takeText(o, "brand_tagline", hints.brandTagline);
    takeText(o, "update_title", hints.updateTitle);
    takeText(o, "update_body", hints.updateBody);
    takeText(o, "update_later", hints.updateLater);
    takeText(o, "update_now", hints.updateNow);
    takePresets(o, hints.namePresets);
    takeInteger(o, "splash_min_ms", 0, 10000, hints.splashMinMs);
    takeInteger(o, "default_mtu", 576, 9000, hints.defaultMtu);
    return hints;
}

const UiHints& UiHints::current() {
    return process();
}

QCoro::Task<> UiHints::load() {
    QFile file(QStringLiteral(":/assets/config/ui_hints.json"));
    if (file.open(QIODevice::ReadOnly)) process() = fromJson(file.readAll());
    co_return;
}
