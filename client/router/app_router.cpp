/*
 * Keeps the matched route and replaces it before announcing a changed location.
 */
#include "router/app_router.h"

AppRouter::AppRouter(QObject* parent)
    : QObject(parent), _route(matchRoute(QLatin1String(kStart))) {}

void AppRouter::go(const QString& location) {
    if (location == _route.location) return;
    _route = matchRoute(location);
    emit locationChanged();
}
