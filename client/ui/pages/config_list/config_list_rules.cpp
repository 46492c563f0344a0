/*
 * Decides the layout, the profile to show and the avatar text from the arguments and fixed limits
 * alone, keeping no state.
 */
#include "ui/pages/config_list/config_list_rules.h"

namespace ConfigListRules {

bool isWide(qreal windowWidth) {
    return windowWidth >= kWideMinWidth;
}

std::optional<QString> effectiveSelection(bool creating, const std::optional<QString>& selected,
                                          const std::optional<QString>& active,
                                          const QStringList& listedIds) {
    if (creating) return std::nullopt;
    const std::optional<QString> first =
        listedIds.isEmpty() ? std::nullopt : std::optional(listedIds.first());
    const std::optional<QString> chosen = selected ? selected : active ? active : first;
    // An unlisted choice falls back to the first profile, not to the active one: selected "x",
    // active "b" and listed "a", "b" give "a".
    if (chosen && listedIds.contains(*chosen)) return chosen;
    return first;
}

QString avatarLetter(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("?");
    const bool pair = name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate();
    return name.left(pair ? 2 : 1).toUpper();
}

}  // namespace ConfigListRules
