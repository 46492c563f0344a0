#include "router/route_table.h"

#include <QStringList>
#include <array>
#include <optional>

namespace {

struct Route {
    const char* pattern;
    const char* screen;
    bool inShell;
    PageTransition transition;
};

constexpr auto fade = PageTransition::FadeThrough;

const std::array<Route, 9> kRoutes = {{
    {"/", "SplashPage", false, PageTransition::PlatformDefault},
    {"/consent", "ConsentPage", false, fade},
    {"/login", "LoginPage", false, fade},
    {"/status", "StatusPage", true, fade},
    {"/config", "ConfigListPage", true, fade},
    {"/config/new", "AddConfigPage", true, fade},
    {"/config/edit/:id", "AddConfigPage", true, fade},
    {"/settings", "SettingsPage", true, fade},
    {"/log", "LogPage", true, fade},
}};

// The parameter's value when the location fits the pattern.
std::optional<QString> fit(const QString& pattern, const QString& location) {
    const QStringList want = pattern.split(u'/');
    const QStringList have = location.split(u'/');
    if (want.size() != have.size()) return std::nullopt;
    QString id;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i] == QStringLiteral(":id")) {
            if (have[i].isEmpty()) return std::nullopt;
            id = have[i];
        } else if (want[i] != have[i]) {
            return std::nullopt;
        }
    }
    return id;
}

}  // namespace

RouteMatch matchRoute(const QString& location) {
    for (const Route& route : kRoutes) {
        if (const auto id = fit(QLatin1String(route.pattern), location)) {
            return RouteMatch{location,         true, QLatin1String(route.screen), route.inShell,
                              route.transition, *id};
        }
    }
    RouteMatch unmatched;
    unmatched.location = location;
    return unmatched;
}
