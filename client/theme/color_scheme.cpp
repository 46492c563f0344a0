/*
 * Defines the dark and light palettes and computes the schemes between them. mix() walks kRoles, a
 * table of member pointers, and blends one role at a time with mixColor(). A new role therefore
 * needs a value in both palettes and an entry in kRoles; without the entry it would be an invalid
 * colour for the length of a blend.
 */
#include "theme/color_scheme.h"

namespace {

// The top byte is the opacity, 0xFF being opaque. fromRgba() keeps it, while QColor's constructor
// from a QRgb ignores it.
QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}

QColor mixColor(const QColor& a, const QColor& b, qreal t) {
    // Linear in each channel, opacity included: from 0.2 to 0.6 at t = 0.25 gives 0.3.
    const auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

// Every role, so mix() cannot forget one.
constexpr QColor ColorScheme::*kRoles[] = {
    &ColorScheme::primary,
    &ColorScheme::onPrimary,
    &ColorScheme::secondary,
    &ColorScheme::onSecondary,
    &ColorScheme::tertiary,
    &ColorScheme::onTertiary,
    &ColorScheme::surface,
    &ColorScheme::onSurface,
    &ColorScheme::surfaceContainerHighest,
    &ColorScheme::surfaceContainerHigh,
    &ColorScheme::surfaceContainer,
    &ColorScheme::outline,
    &ColorScheme::outlineVariant,
    &ColorScheme::error,
    &ColorScheme::onError,
    &ColorScheme::background,
    &ColorScheme::divider,
    &ColorScheme::muted,
};

}  // namespace

// Primary, secondary, tertiary and error equal AppTheme's fixed blue, cyan, orange and red here;
// the light palette has its own shades of them.
ColorScheme ColorScheme::dark() {
    ColorScheme s;
    s.primary = argb(0xFF3B82F6);
    s.onPrimary = argb(0xFF04101F);
    s.secondary = argb(0xFF22D3EE);
    s.onSecondary = argb(0xFF04222A);
    s.tertiary = argb(0xFFFF7A1A);
    s.onTertiary = argb(0xFF0A0E14);
    s.surface = argb(0xFF0F141C);
    s.onSurface = argb(0xFFE5ECF4);
    s.surfaceContainerHighest = argb(0xFF141B25);
    s.surfaceContainerHigh = argb(0xFF141B25);
    s.surfaceContainer = argb(0xFF0F141C);
    s.outline = argb(0xFF2A3645);
    s.outlineVariant = argb(0xFF1E2733);
    s.error = argb(0xFFFF6B6B);
    s.onError = argb(0xFF2A0A0A);
    s.background = argb(0xFF0A0E14);
    s.divider = argb(0xFF1E2733);
    s.muted = argb(0xFF8A98AB);
    return s;
}

// As in the dark palette, surfaceContainer repeats surface, the two higher containers share a
// colour, and divider repeats outlineVariant.
ColorScheme ColorScheme::light() {
    ColorScheme s;
    s.primary = argb(0xFF1F6FE0);
    s.onPrimary = argb(0xFFFFFFFF);
    s.secondary = argb(0xFF0E9BB5);
    s.onSecondary = argb(0xFFFFFFFF);
    s.tertiary = argb(0xFFE0540C);
    s.onTertiary = argb(0xFFFFFFFF);
    s.surface = argb(0xFFFFFFFF);
    s.onSurface = argb(0xFF0F1722);
    s.surfaceContainerHighest = argb(0xFFEEF1F6);
    s.surfaceContainerHigh = argb(0xFFEEF1F6);
    s.surfaceContainer = argb(0xFFFFFFFF);
    s.outline = argb(0xFFC5CDDA);
    s.outlineVariant = argb(0xFFD7DDE7);
    s.error = argb(0xFFD23B3B);
    s.onError = argb(0xFFFFFFFF);
    s.background = argb(0xFFF4F6FA);
    s.divider = argb(0xFFD7DDE7);
    s.muted = argb(0xFF4A5666);
    return s;
}

ColorScheme ColorScheme::mix(const ColorScheme& from, const ColorScheme& to, qreal t) {
    // The ends are returned unmixed, so a finished blend holds the palette's exact values. A t
    // outside 0..1 is clamped by the same tests.
    if (t <= 0) return from;
    if (t >= 1) return to;
    ColorScheme out;
    for (QColor ColorScheme::*role : kRoles) out.*role = mixColor(from.*role, to.*role, t);
    return out;
}
