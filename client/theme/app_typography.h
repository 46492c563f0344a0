#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantMap>

// One text style: its font and its colour.
struct TextStyle {
    Q_GADGET
    Q_PROPERTY(QFont font MEMBER font CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(qreal lineHeight MEMBER lineHeight CONSTANT)

  public:
    QFont font;
    QColor color;          // invalid: inherited from the surrounding text
    qreal lineHeight = 0;  // a multiple of the font size; 0: inherited

    bool operator==(const TextStyle&) const = default;
};

// The text styles of a theme.
struct TextStyles {
    Q_GADGET
    Q_PROPERTY(TextStyle displayLarge MEMBER displayLarge CONSTANT)
    Q_PROPERTY(TextStyle displayMedium MEMBER displayMedium CONSTANT)
    Q_PROPERTY(TextStyle displaySmall MEMBER displaySmall CONSTANT)
    Q_PROPERTY(TextStyle titleLarge MEMBER titleLarge CONSTANT)
    Q_PROPERTY(TextStyle titleMedium MEMBER titleMedium CONSTANT)
    Q_PROPERTY(TextStyle titleSmall MEMBER titleSmall CONSTANT)
    Q_PROPERTY(TextStyle bodyLarge MEMBER bodyLarge CONSTANT)
    Q_PROPERTY(TextStyle bodyMedium MEMBER bodyMedium CONSTANT)
    Q_PROPERTY(TextStyle bodySmall MEMBER bodySmall CONSTANT)
    Q_PROPERTY(TextStyle labelLarge MEMBER labelLarge CONSTANT)
    Q_PROPERTY(TextStyle labelMedium MEMBER labelMedium CONSTANT)
    Q_PROPERTY(TextStyle labelSmall MEMBER labelSmall CONSTANT)

  public:
    TextStyle displayLarge;
    TextStyle displayMedium;
    TextStyle displaySmall;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle titleSmall;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelMedium;
    TextStyle labelSmall;

    bool operator==(const TextStyles&) const = default;
};

// The optional parts of the monospace style.
struct MonoOptions {
    QColor color = {};  // invalid: inherited
    qreal height = 0;   // line height as a multiple of the font size; 0: inherited
    qreal spacing = 0;  // letter spacing in logical pixels
    int weight = QFont::Medium;
};

// The product's typography: twelve text styles and the monospace style used for labels and
// numbers.
class AppTypography {
  public:
    // The twelve styles in a main and a muted colour; each palette gives its own pair.
    static TextStyles build(const QColor& main, const QColor& muted);

    // The monospace style. Its fonts have fixed-width digits, so numbers that change do not
    // shift the text around them.
    static TextStyle mono(qreal size, const MonoOptions& options = {});
    // The same from QML: the options map may hold color, height, spacing and weight.
    static TextStyle mono(qreal size, const QVariantMap& options);

    static const QStringList& monoFamilies();
};
