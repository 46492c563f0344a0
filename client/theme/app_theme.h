#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QVariantAnimation>

#include "data/models/app_settings.h"
#include "theme/app_typography.h"
#include "theme/color_scheme.h"

// The theme in force: the mode chosen by the user, the colours and text styles it selects,
// and the 200 ms blend from the old colours to the new ones when the mode changes. The
// fixed state colours carry meaning and never change with the theme.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ThemeModes::ThemeMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY modeChanged)
    Q_PROPERTY(ColorScheme colors READ colors NOTIFY colorsChanged)
    Q_PROPERTY(TextStyles text READ text NOTIFY colorsChanged)
    Q_PROPERTY(int changeDuration READ changeDuration CONSTANT)

    Q_PROPERTY(QColor upGreen MEMBER _upGreen CONSTANT)
    Q_PROPERTY(QColor errorRed MEMBER _errorRed CONSTANT)
    Q_PROPERTY(QColor warnAmber MEMBER _warnAmber CONSTANT)
    Q_PROPERTY(QColor signalCyan MEMBER _signalCyan CONSTANT)
    Q_PROPERTY(QColor transmitOrange MEMBER _transmitOrange CONSTANT)
    Q_PROPERTY(QColor switchBlue MEMBER _switchBlue CONSTANT)

  public:
    static constexpr int kChangeMs = 200;
    // Signal colours, the same in both palettes; the tray icon shows the tunnel's state in them.
    static constexpr QRgb kUpGreen = 0xFF34D399;
    static constexpr QRgb kErrorRed = 0xFFFF6B6B;
    static constexpr QRgb kWarnAmber = 0xFFFFB23E;

    explicit AppTheme(QObject* parent = nullptr);

    ThemeMode mode() const { return _mode; }
    void setMode(ThemeMode mode);
    // The brightness in force: the mode itself, or for system mode the system's preference.
    bool dark() const;

    const ColorScheme& colors() const { return _colors; }
    const TextStyles& text() const { return _text; }
    int changeDuration() const { return kChangeMs; }

    // The monospace style; options may hold color, height, spacing and weight.
    Q_INVOKABLE TextStyle mono(qreal size, const QVariantMap& options = {}) const;
    // `color` with its opacity multiplied by `alpha`.
    Q_INVOKABLE static QColor fade(const QColor& color, qreal alpha);

  signals:
    void modeChanged();
    void colorsChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void _retarget();
    void _show(const ColorScheme& colors);

    ThemeMode _mode = ThemeMode::dark;
    ColorScheme _colors = ColorScheme::dark();
    ColorScheme _from = _colors;
    ColorScheme _to = _colors;
    TextStyles _text = AppTypography::build(_colors.onSurface, _colors.muted);
    QVariantAnimation _blend;

    const QColor _upGreen = QColor::fromRgba(kUpGreen);
    const QColor _errorRed = QColor::fromRgba(kErrorRed);
    const QColor _warnAmber = QColor::fromRgba(kWarnAmber);
    const QColor _signalCyan = QColor::fromRgba(0xFF22D3EE);
    const QColor _transmitOrange = QColor::fromRgba(0xFFFF7A1A);
    const QColor _switchBlue = QColor::fromRgba(0xFF3B82F6);
};
