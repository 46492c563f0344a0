#pragma once

#include <QCoroTask>

#include "cli/cli_command.h"

class Providers;

// `connect`: brings the profile's tunnel up and holds it in this process until a stop signal
// or a disconnect request from another invocation; meanwhile it answers status and log
// requests. Completes with the program's exit status.
QCoro::Task<int> runConnect(CliCommand command, Providers* providers);
