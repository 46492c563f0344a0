#pragma once

#include <QColor>
#include <QObject>

// The colour roles the screens use, for one brightness. Each palette is seeded with its
// primary colour; the further roles a seeded scheme has are left to the control style, which
// gets the primary as its seed.
struct ColorScheme {
    Q_GADGET
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary CONSTANT)
    Q_PROPERTY(QColor tertiary MEMBER tertiary CONSTANT)
    Q_PROPERTY(QColor onTertiary MEMBER onTertiary CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER onSurface CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHighest MEMBER surfaceContainerHighest CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHigh MEMBER surfaceContainerHigh CONSTANT)
    Q_PROPERTY(QColor surfaceContainer MEMBER surfaceContainer CONSTANT)
    Q_PROPERTY(QColor outline MEMBER outline CONSTANT)
    Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor onError MEMBER onError CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor divider MEMBER divider CONSTANT)
    // The secondary text colour of the typography (labels, small print).
    Q_PROPERTY(QColor muted MEMBER muted CONSTANT)

  public:
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor tertiary;
    QColor onTertiary;
    QColor surface;
    QColor onSurface;
    QColor surfaceContainerHighest;
    QColor surfaceContainerHigh;
    QColor surfaceContainer;
    QColor outline;
    QColor outlineVariant;
    QColor error;
    QColor onError;
    QColor background;
    QColor divider;
    QColor muted;

    static ColorScheme dark();
    static ColorScheme light();

    // The scheme a fraction t (0..1) of the way from `from` to `to`, role by role.
    static ColorScheme mix(const ColorScheme& from, const ColorScheme& to, qreal t);

    bool operator==(const ColorScheme&) const = default;
};
