/*
 * Builds the fonts and colours of the text styles. build() sends each style's numbers through
 * style(), which leaves the line height inherited. The monospace styles take a list of families
 * and optional parts instead; the overload for QML unpacks its map into a MonoOptions and passes
 * that to the other one.
 */
#include "theme/app_typography.h"

namespace {

// A letter spacing of 0 means the font's own.
TextStyle style(qreal size, int weight, qreal spacing, const QColor& color) {
    QFont font;
    // QFont takes whole pixels, so 13.5 becomes 14.
    font.setPixelSize(qRound(size));
    font.setWeight(QFont::Weight(weight));
    if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return TextStyle{font, color, 0};
}

}  // namespace

// Only bodySmall, labelMedium and labelSmall take the muted colour. AppTheme calls this for each
// step of a blend, so the text colours move together with the rest.
TextStyles AppTypography::build(const QColor& main, const QColor& muted) {
    constexpr int normal = QFont::Normal;
    constexpr int semibold = QFont::DemiBold;
    constexpr int bold = QFont::Bold;
    TextStyles t;
    t.displayLarge = style(32, bold, -0.5, main);
    t.displayMedium = style(28, bold, -0.4, main);
    t.displaySmall = style(24, semibold, 0, main);
    t.titleLarge = style(20, bold, 0.2, main);
    t.titleMedium = style(18, semibold, 0, main);
    t.titleSmall = style(16, semibold, 0, main);
    t.bodyLarge = style(16, normal, 0, main);
    t.bodyMedium = style(14, normal, 0, main);
    t.bodySmall = style(13, normal, 0, muted);
    t.labelLarge = style(15, semibold, 0.3, main);
    t.labelMedium = style(13, normal, 0, muted);
    t.labelSmall = style(11, normal, 0.4, muted);
    return t;
}

const QStringList& AppTypography::monoFamilies() {
    // In order of preference: Qt tries the families from first to last. The list is built on the
    // first call and then shared, so the returned reference stays valid.
    static const QStringList families = {
        QStringLiteral("JetBrains Mono"), QStringLiteral("SF Mono"),
        QStringLiteral("Menlo"),          QStringLiteral("Consolas"),
        QStringLiteral("Roboto Mono"),    QStringLiteral("monospace"),
    };
    return families;
}

TextStyle AppTypography::mono(qreal size, const MonoOptions& options) {
    QFont font;
    font.setFamilies(monoFamilies());
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qRound(size));
    font.setWeight(QFont::Weight(options.weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, options.spacing);
    return TextStyle{font, options.color, options.height};
}

TextStyle AppTypography::mono(qreal size, const QVariantMap& options) {
    MonoOptions o;
    // Without a colour in the map, o.color stays invalid, which means inherited.
    if (options.contains(QStringLiteral("color"))) {
        o.color = options.value(QStringLiteral("color")).value<QColor>();
    }
    // A missing key keeps the default of MonoOptions: a map with only height 1.5 gives spacing 0
    // and weight Medium.
    o.height = options.value(QStringLiteral("height"), o.height).toReal();
    o.spacing = options.value(QStringLiteral("spacing"), o.spacing).toReal();
    o.weight = options.value(QStringLiteral("weight"), o.weight).toInt();
    return mono(size, o);
}
