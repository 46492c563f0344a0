#pragma once

#include <QString>
#include <QStringList>

// What a run of nerova-cli ends with; scripts rely on these values (the help lists them).
enum class ExitCode : int {
    ok = 0,
    failed = 1,          // the connection failed, or the running instance did not answer
    usage = 2,           // unknown command or option, missing or extra argument
    notConnected = 3,    // no process holds a tunnel
    noProfile = 4,       // no saved profile has that name or id (or several share the name)
    noPassword = 5,      // no user name, or no password stored, given or typed
    alreadyRunning = 6,  // another process of the user (window or nerova-cli) holds a tunnel
};

inline int exitStatus(ExitCode code) {
    return static_cast<int>(code);
}

enum class Verb { help, version, status, list, connect, disconnect, log };

// One parsed command line. `error` is set (and the rest is unspecified) when it is unusable.
struct CliCommand {
    Verb verb = Verb::help;
    QString profile = {};        // connect: a profile's name or id
    bool json = false;           // status, list
    bool follow = false;         // log
    bool passwordStdin = false;  // connect
    QString error = {};

    bool operator==(const CliCommand&) const = default;
};

// Parses the arguments after the program's name.
CliCommand parseCommandLine(const QStringList& arguments);

// The text of --help.
QString helpText();
