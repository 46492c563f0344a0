/*
 * Formats what the commands print: the status answer, the list of profiles, single log lines, and
 * the sizes, rates and times inside them. The functions only build and return text or JSON;
 * printing is left to the caller. statusText draws on byteSize, bitRate and duration, and the
 * first two share scaled, which picks the unit. Status and log objects are read by key, and a
 * value of the wrong type becomes an empty string or 0 rather than an error.
 */
#include "cli/cli_report.h"

#include <QDateTime>
#include <algorithm>

namespace cli_report {

namespace {

// A number with one decimal and the largest unit that keeps it at least 1.
QString scaled(double value, double step, const QStringList& units) {
    qsizetype unit = 0;
    // 1536 with a step of 1024 is divided once and gives "1.5 KiB". The last unit takes whatever
    // is left, so 2048 TiB stays "2048.0 TiB".
    while (value >= step && unit + 1 < units.size()) {
        value /= step;
        ++unit;
    }
    // A value in the base unit was not divided, so it is shown as a whole number.
    if (unit == 0) return QStringLiteral("%1 %2").arg(qint64(value)).arg(units[0]);
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(units[unit]);
}

}  // namespace

QString statusText(const QJsonObject& status, qint64 nowMs) {
    // Only an explicit null pid means that no process holds a tunnel. A missing key yields an
    // undefined value, for which isNull() is false; the tests of startedAt and lastError below
    // work the same way.
    if (status.value(QStringLiteral("pid")).isNull()) return QStringLiteral("disconnected\n");
    QString text;
    const auto row = [&text](const QString& label, const QString& value) {
        // The negative width pads on the right to 10 columns; the longest label, "received:",
        // takes 9 of them.
        text += QStringLiteral("%1 %2\n").arg(label + QLatin1Char(':'), -10).arg(value);
    };
    row(QStringLiteral("state"), status.value(QStringLiteral("state")).toString());
    const QJsonObject profile = status.value(QStringLiteral("profile")).toObject();
    // A null or missing profile reads as an empty object, and both rows are left out.
    if (!profile.isEmpty()) {
        row(QStringLiteral("profile"), profile.value(QStringLiteral("name")).toString());
        row(QStringLiteral("server"), profile.value(QStringLiteral("serverAddr")).toString());
    }
    const QJsonValue startedAt = status.value(QStringLiteral("startedAt"));
    if (!startedAt.isNull()) {
        const qint64 since = startedAt.toInteger();
        row(QStringLiteral("up"),
            QStringLiteral("%1 (since %2)")
                .arg(duration(nowMs - since),
                     QDateTime::fromMSecsSinceEpoch(since).toString(Qt::ISODate)));
    }
    // Totals are bytes in steps of 1024, rates are bits per second in steps of 1000.
    const auto traffic = [&status](const char* bytes, const char* rate) {
        return QStringLiteral("%1 (%2)").arg(
            byteSize(status.value(QLatin1String(bytes)).toInteger()),
            bitRate(status.value(QLatin1String(rate)).toInteger()));
    };
    row(QStringLiteral("received"), traffic("rxBytes", "rxRate"));
    row(QStringLiteral("sent"), traffic("txBytes", "txRate"));
    const QJsonValue error = status.value(QStringLiteral("lastError"));
    if (!error.isNull()) row(QStringLiteral("error"), error.toString());
    row(QStringLiteral("pid"), QString::number(status.value(QStringLiteral("pid")).toInteger()));
    return text;
}

QJsonArray profilesArray(const QList<ConfigProfile>& profiles) {
    QJsonArray array;
    for (const ConfigProfile& p : profiles) {
        array.append(QJsonObject{
            {QStringLiteral("id"), p.id},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("serverAddr"), p.serverAddr},
            {QStringLiteral("username"), p.username},
        });
    }
    return array;
}

QString profilesText(const QList<ConfigProfile>& profiles) {
    if (profiles.isEmpty()) return QStringLiteral("no saved profiles\n");
    // The widths start at the lengths of the headings NAME and SERVER, so the columns line up even
    // when every entry is shorter.
    qsizetype nameWidth = 4;
    qsizetype serverWidth = 6;
    for (const ConfigProfile& p : profiles) {
        nameWidth = std::max(nameWidth, p.name.size());
        serverWidth = std::max(serverWidth, p.serverAddr.size());
    }
    const auto row = [&](const QString& name, const QString& server, const QString& id) {
        return QStringLiteral("%1  %2  %3\n")
            .arg(name, -int(nameWidth))
            .arg(server, -int(serverWidth))
            .arg(id);
    };
    QString text = row(QStringLiteral("NAME"), QStringLiteral("SERVER"), QStringLiteral("ID"));
    for (const ConfigProfile& p : profiles) text += row(p.name, p.serverAddr, p.id);
    return text;
}

QString logLine(const QJsonObject& entry) {
    const QString clock =
        QDateTime::fromMSecsSinceEpoch(entry.value(QStringLiteral("timeMs")).toInteger())
            .toString(QStringLiteral("HH:mm:ss"));
    // All four values go in with one arg call, so a "%1" inside a message is printed as it is;
    // chained calls could replace it.
    return QStringLiteral("[%1] [%2] [%3] %4")
        .arg(clock, entry.value(QStringLiteral("level")).toString().toUpper(),
             entry.value(QStringLiteral("tag")).toString(),
             entry.value(QStringLiteral("message")).toString());
}

QString byteSize(qint64 bytes) {
    static const QStringList units{QStringLiteral("B"), QStringLiteral("KiB"),
                                   QStringLiteral("MiB"), QStringLiteral("GiB"),
                                   QStringLiteral("TiB")};
    return scaled(double(std::max<qint64>(bytes, 0)), 1024.0, units);
}

QString bitRate(qint64 bitsPerSecond) {
    static const QStringList units{QStringLiteral("bit/s"), QStringLiteral("kbit/s"),
                                   QStringLiteral("Mbit/s"), QStringLiteral("Gbit/s")};
    return scaled(double(std::max<qint64>(bitsPerSecond, 0)), 1000.0, units);
}

QString duration(qint64 ms) {
    // A start time ahead of the clock counts as 0. 183845000 ms is 183845 s: 2 days, 51 % 24 = 3
    // hours, 3064 % 60 = 4 minutes and 5 seconds, so "2d 03:04:05".
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    const qint64 days = seconds / 86400;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(seconds / 3600 % 24, 2, 10, QLatin1Char('0'))
                              .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1d %2").arg(days).arg(clock) : clock;
}

}  // namespace cli_report
