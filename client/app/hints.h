/*
 * Gives QML read-only access to the current UI hints through a singleton that stores nothing
 * itself. Each getter goes through one private accessor to the shared hints. Since the properties
 * are constant, bindings do not follow a later change, so the hints must be loaded before the
 * first view is built; clientMain awaits that load.
 */
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>

#include "data/ui_hints.h"

// The UI hints as QML reads them. They are fixed before the first view is built. The update
// prompt's texts are left out: no screen shows one.
class Hints : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString namePlaceholder READ namePlaceholder CONSTANT)
    Q_PROPERTY(QString hostPlaceholder READ hostPlaceholder CONSTANT)
    Q_PROPERTY(QString portPlaceholder READ portPlaceholder CONSTANT)
    Q_PROPERTY(QString brandName READ brandName CONSTANT)
    Q_PROPERTY(QString statusBrand READ statusBrand CONSTANT)
    Q_PROPERTY(QString brandTagline READ brandTagline CONSTANT)
    Q_PROPERTY(QStringList namePresets READ namePresets CONSTANT)
    Q_PROPERTY(int splashMinMs READ splashMinMs CONSTANT)
    Q_PROPERTY(int defaultMtu READ defaultMtu CONSTANT)

  public:
    using QObject::QObject;

    QString namePlaceholder() const { return h().namePlaceholder; }
    QString hostPlaceholder() const { return h().hostPlaceholder; }
    QString portPlaceholder() const { return h().portPlaceholder; }
    QString brandName() const { return h().brandName; }
    QString statusBrand() const { return h().statusBrand; }
    QString brandTagline() const { return h().brandTagline; }
    QStringList namePresets() const { return h().namePresets; }
    int splashMinMs() const { return h().splashMinMs; }
    int defaultMtu() const { return h().defaultMtu; }

  private:
    // Looked up anew on each read, so creating this object early does not pin old values. A new
    // hint needs both a getter and a property to be visible in QML.
    static const UiHints& h() { return UiHints::current(); }
};
