#pragma once

#include <QString>
#include <optional>

#include "data/models/config_profile.h"

// What the configuration form's fields hold, as typed.
struct ConfigFormFields {
    QString name;
    QString host;
    QString port;
    QString mtu;
};

// A stored server address cut into the form's host and port fields.
struct HostPort {
    QString host;
    QString port;

    bool operator==(const HostPort&) const = default;
};

// The form's rules that need no window: reading a stored address, checking the fields,
// and building the profile to store.
namespace ConfigFormRules {

// Cuts at the last ":"; without one the whole text is the host and the port is empty. A
// bracketed host ("[::1]:443") loses its brackets: they belong to the "host:port" notation,
// and joinServerAddr puts them back.
HostPort splitHostPort(const QString& serverAddr);

// "host:port", with an IPv6 host in brackets as the engine's address parser requires.
// Expects checked fields (validate).
QString joinServerAddr(const QString& host, const QString& port);

// The first failing check as the message the form shows, or none. Fields are trimmed first.
std::optional<QString> validate(const ConfigFormFields& fields);

// The MTU field as a number; none when it is not a plain decimal number.
std::optional<int> readMtu(const QString& text);

// What the form knows besides its text fields.
struct SaveContext {
    bool encrypted = true;
    bool keepAlive = false;
    std::optional<ConfigProfile> loaded;  // the profile being edited
    QString freshId;                      // the id of a new profile
    qint64 now = 0;                       // milliseconds since the epoch
    int defaultMtu = ConfigProfile::kDefaultMtu;
};

// The profile a save stores: a checked form's fields over what the form does not show (the
// edited profile's id, user name, keep-alive and creation time); the adapter name is always
// left to the engine.
ConfigProfile buildProfile(const ConfigFormFields& fields, const SaveContext& context);

// Whether editing this profile opens the advanced section: it differs there from a new one.
bool advancedDiffers(const ConfigProfile& profile, int defaultMtu);

}  // namespace ConfigFormRules
