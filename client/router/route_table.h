#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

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
    Q_PROPERTY(bool inShell MEMBER inShell CONSTANT)
    Q_PROPERTY(PageTransitions::PageTransition transition MEMBER transition CONSTANT)
    Q_PROPERTY(QString id MEMBER id CONSTANT)

  public:
    QString location;
    bool matched = false;  // false: no route has this location
    QString screen;        // the page's type name
    bool inShell = false;
    PageTransition transition = PageTransition::PlatformDefault;
    QString id;  // the ":id" path parameter, where the route has one

    bool operator==(const RouteMatch&) const = default;
};

// The client's routes; a location matches exactly, ":id" standing for one non-empty segment.
RouteMatch matchRoute(const QString& location);
