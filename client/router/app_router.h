#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "router/route_table.h"

// The single router: the current location and its route. Navigation only ever replaces the
// location; nothing is stacked.
class AppRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(RouteMatch route READ route NOTIFY locationChanged)

  public:
    static constexpr auto kStart = "/";

    explicit AppRouter(QObject* parent = nullptr);

    QString location() const { return _route.location; }
    const RouteMatch& route() const { return _route; }

    // Replaces the location; going to the location already shown does nothing, so no
    // second copy of a page appears.
    Q_INVOKABLE void go(const QString& location);

  signals:
    void locationChanged();

  private:
    RouteMatch _route;
};
