/*
 * Builds the product's web addresses from the base address set at build time and opens them.
 */
#include "app/policy_links.h"

#include <QDesktopServices>

namespace {

QUrl under(const QString& path) {
    // Trailing slashes are dropped because each path brings its own.
    QString base = QStringLiteral(NEROVA_POLICY_BASE_URL);
    while (base.endsWith(u'/')) base.chop(1);
    return QUrl(base + path);
}

}  // namespace

QUrl PolicyLinks::site() {
    return under(QStringLiteral("/"));
}
QUrl PolicyLinks::privacy() {
    return under(QStringLiteral("/privacy"));
}
QUrl PolicyLinks::terms() {
    return under(QStringLiteral("/terms"));
}

void PolicyLinks::open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
