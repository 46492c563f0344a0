#pragma once

#include <QCoroTask>

#include "cli/cli_command.h"

class Providers;

// The commands that only read: `list` from the saved profiles, and `status`, `log` and
// `disconnect` from the process that holds the tunnel. Each returns the exit status.
int runStatus(const CliCommand& command);
int runDisconnect();
int runLog(const CliCommand& command);
QCoro::Task<int> runList(CliCommand command, Providers* providers);
