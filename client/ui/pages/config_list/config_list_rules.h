#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The configuration list's rules that need no window.
namespace ConfigListRules {

// Windows at least this wide get the two-column layout.
constexpr int kWideMinWidth = 900;

bool isWide(qreal windowWidth);

// The profile the wide layout shows: none while creating; else the explicit choice, else the
// active profile, else the first; and the first again when that id names no listed profile.
std::optional<QString> effectiveSelection(bool creating, const std::optional<QString>& selected,
                                          const std::optional<QString>& active,
                                          const QStringList& listedIds);

// The avatar's letter: the name's first character upper-cased, "?" for an empty name. A
// character outside the basic plane is kept whole.
QString avatarLetter(const QString& name);

}  // namespace ConfigListRules
