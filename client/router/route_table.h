#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// How a page enters and leaves.
namespace PageTransitions {
Q_NAMESPACE
QML_NAMED_ELEMENT(PageTransition)
enum class PageTransition {
    PlatformDefault,  // the toolkit's own page change
    FadeThrough,      // fades through the window background, the new page growing into place
};
Q_ENUM_NS(PageTransition)
}  // namespace PageTransitions
using PageTransitions::PageTransition;

// A location matched against the route table.
struct RouteMatch {
    Q_GADGET
    Q_PROPERTY(QString location MEMBER location CONSTANT)
    Q_PROPERTY(bool matched MEMBER matched CONSTANT)
    Q_PROPERTY(QString screen MEMBER screen CONSTANT)
    Q_PROPERTY(QString page MEMBER page CONSTANT)
    Q_PROPERTY(QVariantMap properties MEMBER properties CONSTANT)
    Q_PROPERTY(bool inShell MEMBER inShell CONSTANT)
    Q_PROPERTY(PageTransitions::PageTransition transition MEMBER transition CONSTANT)

  public:
    QString location;
    bool matched = false;  // false: no route has this location
    QString screen;        // the page's type name
    QString page;          // the URL of the page's QML file inside the Nerova module
    // The page's properties filled from the location's path parameters.
    QVariantMap properties;
    bool inShell = false;
    PageTransition transition = PageTransition::PlatformDefault;

    bool operator==(const RouteMatch&) const = default;
};

// An entry of the shell's navigation: the rail and the tab bar show them in this order.
struct NavItem {
    QString icon;
    QString label;
    QString location;

    bool operator==(const NavItem&) const = default;
};

// The client's routes; a location matches exactly, ":name" standing for one non-empty segment.
RouteMatch matchRoute(const QString& location);

// The routes that carry a navigation item, in route-table order.
QList<NavItem> navItems();

// Every route's page, for checks that each one exists.
QStringList routePages();
