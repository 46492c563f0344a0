/*
 * Moves the theme's colours and text styles between palettes through a timed blend. A new mode, or
 * in system mode a palette change reported to the application object, leads to _retarget(), which
 * picks the target and starts the animation. Its ticks reach _show(), which stores the mixed
 * colours and rebuilds the text styles from them before signalling.
 */
#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QEvent>

#include "theme/system_scheme.h"

AppTheme::AppTheme(QObject* parent) : QObject(parent) {
    _blend.setDuration(kChangeMs);
    _blend.setStartValue(0.0);
    _blend.setEndValue(1.0);
    _blend.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&_blend, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& t) { _show(ColorScheme::mix(_from, _to, t.toReal())); });
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

// In system mode a change of the system's colours is a change of theme.
bool AppTheme::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange &&
        watched == QCoreApplication::instance() && _mode == ThemeMode::system) {
        // The mode is unchanged here, but modeChanged also notifies `dark`.
        emit modeChanged();
        _retarget();
    }
    return QObject::eventFilter(watched, event);
}

void AppTheme::setMode(ThemeMode mode) {
    if (mode == _mode) return;
    _mode = mode;
    emit modeChanged();
    _retarget();
}

bool AppTheme::dark() const {
    return _mode == ThemeMode::dark || (_mode == ThemeMode::system && systemPrefersDark());
}

TextStyle AppTheme::mono(qreal size, const QVariantMap& options) const {
    return AppTypography::mono(size, options);
}

QColor AppTheme::fade(const QColor& color, qreal alpha) {
    QColor out = color;
    // Opacity 0.5 with alpha 0.5 gives 0.25.
    out.setAlphaF(float(color.alphaF() * alpha));
    return out;
}

// A change in the middle of a blend starts from the colours on screen, so nothing jumps.
void AppTheme::_retarget() {
    const ColorScheme target = dark() ? ColorScheme::dark() : ColorScheme::light();
    // Compared with the blend's end, not the colours on screen, so a blend already heading there
    // is not restarted.
    if (target == _to) return;
    // start() does nothing on a running animation, so it is stopped first.
    _blend.stop();
    _from = _colors;
    _to = target;
    _blend.start();
}

void AppTheme::_show(const ColorScheme& colors) {
    _colors = colors;
    _text = AppTypography::build(colors.onSurface, colors.muted);
    emit colorsChanged();
}
