#include "router/route_table.h"

#include <QStringList>
#include <cstring>
#include <optional>

namespace {

struct Route {
    const char* pattern;
    // The page's type name; its file is ui/pages/<folder>/<screen>.qml, the folder being the
    // name without "Page" in lower snake case (AddConfigPage: add_config).
    const char* screen;
    // Page properties filled from the pattern's parameters, in the pattern's order.
    QStringList parameters;
    bool inShell;
    PageTransition transition;
    // The shell's navigation item for this route: icon and label; none when empty.
    const char* navIcon = nullptr;
    const char* navLabel = nullptr;
};

constexpr auto fade = PageTransition::FadeThrough;

// The locations are the client's external interface: links and tests name them.
const Route kRoutes[] = {
    {"/", "SplashPage", {}, false, PageTransition::PlatformDefault},
    {"/consent", "ConsentPage", {}, false, fade},
    {"/login", "LoginPage", {}, false, fade},
    {"/status", "StatusPage", {}, true, fade, "clock", "状态"},
    {"/config", "ConfigListPage", {}, true, fade, "agenda", "配置"},
    {"/config/new", "AddConfigPage", {}, true, fade},
    {"/config/edit/:id", "AddConfigPage", {"configId"}, true, fade},
    {"/log", "LogPage", {}, true, fade, "lines", "日志"},
    {"/settings", "SettingsPage", {}, true, fade, "gear", "设置"},
};

QString folderOf(const QString& screen) {
    QString folder;
    for (const QChar c : screen.chopped(qsizetype(std::strlen("Page")))) {
        if (c.isUpper() && !folder.isEmpty()) folder += u'_';
        folder += c.toLower();
    }
    return folder;
}

QString pageUrl(const Route& route) {
    const QString screen = QLatin1String(route.screen);
    return QStringLiteral("qrc:/Nerova/ui/pages/%1/%2.qml").arg(folderOf(screen), screen);
}

// The values of the pattern's parameters when the location fits it.
std::optional<QStringList> fit(const QString& pattern, const QString& location) {
    const QStringList want = pattern.split(u'/');
    const QStringList have = location.split(u'/');
    if (want.size() != have.size()) return std::nullopt;
    QStringList values;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(u':')) {
            if (have[i].isEmpty()) return std::nullopt;
            values.append(have[i]);
        } else if (want[i] != have[i]) {
            return std::nullopt;
        }
    }
    return values;
}

}  // namespace

RouteMatch matchRoute(const QString& location) {
    for (const Route& route : kRoutes) {
        const std::optional<QStringList> values = fit(QLatin1String(route.pattern), location);
        if (!values) continue;
        RouteMatch match;
        match.location = location;
        match.matched = true;
        match.screen = QLatin1String(route.screen);
        match.page = pageUrl(route);
        for (qsizetype i = 0; i < route.parameters.size() && i < values->size(); ++i)
            match.properties.insert(route.parameters[i], values->at(i));
        match.inShell = route.inShell;
        match.transition = route.transition;
        return match;
    }
    RouteMatch unmatched;
    unmatched.location = location;
    return unmatched;
}

QList<NavItem> navItems() {
    QList<NavItem> items;
    for (const Route& route : kRoutes) {
        if (!route.navIcon) continue;
        items.append({QString::fromUtf8(route.navIcon), QString::fromUtf8(route.navLabel),
                      QLatin1String(route.pattern)});
    }
    return items;
}

QStringList routePages() {
    QStringList pages;
    for (const Route& route : kRoutes) pages.append(pageUrl(route));
    return pages;
}
