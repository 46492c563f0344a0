#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "data/models/config_profile.h"

// The profile a screen works with: the one whose id is `id`, else the first of the list;
// none when the list is empty. A deleted choice thus falls back to the first profile.
std::optional<ConfigProfile> chooseProfile(const QList<ConfigProfile>& profiles,
                                           const std::optional<QString>& id);

template <typename T>
class AsyncCell;

// The profile list as a screen shows it: the loaded list; the previous list while it is read
// again after a change; empty while the first load runs and after a failed load.
QList<ConfigProfile> shownProfiles(AsyncCell<QList<ConfigProfile>>& cell,
                                   const QList<ConfigProfile>& previous);
