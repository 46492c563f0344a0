/*
 * Turns byte counts, speeds, durations and sample lists into the texts and bar heights the status
 * screen shows. The functions keep no state, so equal input gives equal output.
 */
#include "ui/pages/status/status_format.h"

#include <algorithm>

namespace StatusFormat {

namespace {

QString scaled(qint64 n, double unit, int decimals, const char* suffix) {
    return QString::number(double(n) / unit, 'f', decimals) + QLatin1String(suffix);
}

// Two is the least width, not the greatest: 5 becomes "05" and 100 stays "100", which lets the
// hours run past 99.
QString twoDigits(qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString bytes(qint64 count) {
    if (count < 1024) return QString::number(count) + QStringLiteral(" B");
    if (count < 1048576) return scaled(count, 1024.0, 1, " KB");
    if (count < 1073741824) return scaled(count, 1048576.0, 2, " MB");
    return scaled(count, 1073741824.0, 2, " GB");
}

QString rate(qint64 bitsPerSecond) {
    if (bitsPerSecond < 1000) return QString::number(bitsPerSecond) + QStringLiteral(" bps");
    if (bitsPerSecond < 1000000) return scaled(bitsPerSecond, 1e3, 1, " Kbps");
    return scaled(bitsPerSecond, 1e6, 2, " Mbps");
}

QString fmt(qint64 durationMs) {
    const qint64 seconds = std::max<qint64>(durationMs, 0) / 1000;
    // 3725000 ms is 3725 s: 1 hour, 62 % 60 = 2 minutes and 5 seconds, so "01:02:05".
    return twoDigits(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) + u':' +
           twoDigits(seconds % 60);
}

std::array<qreal, kBarCount> barFractions(const QList<qint64>& history) {
    const QList<qint64> window = history.mid(std::max<qsizetype>(0, history.size() - kBarCount));
    const qsizetype n = window.size();
    const qint64 m = n ? *std::max_element(window.begin(), window.end()) : 0;
    std::array<qreal, kBarCount> out{};
    for (int i = 0; i < kBarCount; ++i) {
        // Aligns the samples to the right. With 3 samples bar 11 takes sample 0, and bars 0 to 10
        // get a negative index and the 0.1 stub.
        const qsizetype sample = i + n - kBarCount;
        // Heights are relative to the window's peak: with a peak of 200, a sample of 50 gives 0.25
        // * 0.88 + 0.12 = 0.34, the peak 1.0 and a zero 0.12. A peak below 1 would make the
        // division useless, so the bars are then all stubs.
        const qreal f = (sample < 0 || m < 1) ? 0.1 : double(window[sample]) / double(m) * 0.88 + 0.12;
        out[i] = std::clamp<qreal>(f, 0.06, 1.0);
    }
    return out;
}

}  // namespace StatusFormat
