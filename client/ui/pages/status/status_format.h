#pragma once

#include <QList>
#include <QString>
#include <array>

// The status screen's numbers for people: bytes step by 1024, speeds by 1000, uptime as
// hours:minutes:seconds with the hours not wrapped, and the heights of the speed bars.
namespace StatusFormat {

// "1023 B", "1.5 KB", "1.00 MB", "1.00 GB".
QString bytes(qint64 count);
// "999 bps", "1.0 Kbps", "12.35 Mbps"; the speed is in bits per second.
QString rate(qint64 bitsPerSecond);
// "01:02:05", "100:00:00"; a negative duration (the clock went back) shows as zero.
QString fmt(qint64 durationMs);

inline constexpr int kBarCount = 14;

// Height fractions of the bars, left to right, for the newest kBarCount samples of a speed
// history (oldest first); the newest sample is always the rightmost bar.
std::array<qreal, kBarCount> barFractions(const QList<qint64>& history);

}  // namespace StatusFormat
