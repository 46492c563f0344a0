/*
 * Settles which profile a screen uses and which list it shows while its cell loads.
 */
#include "ui/common/profile_choice.h"

#include <algorithm>

#include "domain/async_cell.h"

std::optional<ConfigProfile> chooseProfile(const QList<ConfigProfile>& profiles,
                                           const std::optional<QString>& id) {
    if (profiles.isEmpty()) return std::nullopt;
    // Without an id nothing matches, so the first profile is taken, as it is for an unknown id.
    const auto hit = std::find_if(profiles.begin(), profiles.end(),
                                  [&](const ConfigProfile& p) { return id && p.id == *id; });
    return hit != profiles.end() ? *hit : profiles.first();
}

QList<ConfigProfile> shownProfiles(AsyncCell<QList<ConfigProfile>>& cell,
                                   const QList<ConfigProfile>& previous) {
    // A loaded list wins even when it is empty; `previous` serves only while there is no data.
    if (std::optional<QList<ConfigProfile>> loaded = cell.data()) return *loaded;
    return cell.loading() ? previous : QList<ConfigProfile>{};
}
