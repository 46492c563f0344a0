#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// A newer release of the client, as the update source reports it. Nothing reads it yet: no
// screen shows an update prompt.
struct UpdateInfo {
    QString ver;
    QString notes;

    bool operator==(const UpdateInfo&) const = default;
};

// Asks for a newer release. This client has no update service: the answer is always
// "no update", at once.
QCoro::Task<std::optional<UpdateInfo>> latestUpdate();
