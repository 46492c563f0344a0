#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantList>

// The shell's navigation items (the routes that carry one) and the rules that place and
// highlight them.
class ShellRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Each item is a map of icon, label and location, in tab-bar order; the rail puts the
    // last one at its foot.
    Q_PROPERTY(QVariantList items READ items CONSTANT)

  public:
    // Windows at least this wide get the side rail and the wide screen variants.
    static constexpr int kWideMinWidth = 600;

    using QObject::QObject;

    QVariantList items() const;

    Q_INVOKABLE static bool isWide(qreal windowWidth);
    // The narrow layout shows the tab bar only on the navigation items' own locations.
    Q_INVOKABLE static bool tabBarShown(const QString& location);
    // A tab is selected on its own location only.
    Q_INVOKABLE static bool tabSelected(const QString& item, const QString& location);
    // A rail item is active on every location that begins with its own.
    Q_INVOKABLE static bool railActive(const QString& item, const QString& location);
};
