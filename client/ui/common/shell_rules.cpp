#include "ui/common/shell_rules.h"

#include <QVariantMap>
#include <array>

namespace {

struct NavItem {
    const char* icon;
    const char* label;
    const char* location;
};

const std::array<NavItem, 4> kItems = {{
    {"clock", "状态", "/status"},
    {"agenda", "配置", "/config"},
    {"lines", "日志", "/log"},
    {"gear", "设置", "/settings"},
}};

}  // namespace

QVariantList ShellRules::items() const {
    QVariantList out;
    for (const NavItem& item : kItems) {
        out.append(QVariantMap{{QStringLiteral("icon"), QString::fromUtf8(item.icon)},
                               {QStringLiteral("label"), QString::fromUtf8(item.label)},
                               {QStringLiteral("location"), QString::fromUtf8(item.location)}});
    }
    return out;
}

bool ShellRules::isWide(qreal windowWidth) {
    return windowWidth >= kWideMinWidth;
}

bool ShellRules::tabBarShown(const QString& location) {
    for (const NavItem& item : kItems) {
        if (location == QLatin1String(item.location)) return true;
    }
    return false;
}

bool ShellRules::tabSelected(const QString& item, const QString& location) {
    return location == item;
}

bool ShellRules::railActive(const QString& item, const QString& location) {
    return location.startsWith(item);
}
