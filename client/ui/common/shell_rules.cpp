/*
 * Derives the shell's layout and highlighting from navItems() by comparing locations, without
 * keeping state of its own.
 */
#include "ui/common/shell_rules.h"

#include <QVariantMap>
#include <algorithm>

#include "router/route_table.h"

QVariantList ShellRules::items() const {
    QVariantList out;
    for (const NavItem& item : navItems()) {
        out.append(QVariantMap{{QStringLiteral("icon"), item.icon},
                               {QStringLiteral("label"), item.label},
                               {QStringLiteral("location"), item.location}});
    }
    return out;
}

bool ShellRules::isWide(qreal windowWidth) {
    // The limit counts as wide: 600 is wide, 599.5 is not.
    return windowWidth >= kWideMinWidth;
}

bool ShellRules::tabBarShown(const QString& location) {
    const QList<NavItem> items = navItems();
    return std::any_of(items.begin(), items.end(),
                       [&](const NavItem& item) { return item.location == location; });
}

bool ShellRules::tabSelected(const QString& item, const QString& location) {
    return location == item;
}

bool ShellRules::railActive(const QString& item, const QString& location) {
    // A prefix test, so an item at "/a" stays highlighted on "/a/b", where tabSelected() is
    // already false.
    return location.startsWith(item);
}
