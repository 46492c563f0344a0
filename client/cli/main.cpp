// nerova-cli: the client core from a terminal or a script, without a window.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/providers.h"
#include "cli/cli_command.h"
#include "cli/cli_process.h"
#include "cli/connect_command.h"
#include "cli/instance_commands.h"

namespace {

// Takes the task by value, so it lives in this coroutine's frame until the command ends, although
// the caller drops the task returned here.
QCoro::Task<> exitWith(QCoro::Task<int> command) {
    const int status = co_await std::move(command);
    QCoreApplication::exit(status);
}

// Runs a command that needs the event loop (the stores, the engine) to its end.
int runInEventLoop(std::function<QCoro::Task<int>()> command) {
    // The command starts from within the loop: exit() has no effect before exec() runs, so a
    // command that finished at once, such as a refused connect, would otherwise leave the loop
    // running.
    QTimer::singleShot(0, [command = std::move(command)] { exitWith(command()); });
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    // Done before Qt is set up, so that a program started later by Qt does not inherit the
    // capability.
    cli_process::keepCapabilitiesToSelf();
    QCoreApplication app(argc, argv);
    // The window's names: they locate the same configs.json, preferences and stored passwords.
    QCoreApplication::setOrganizationName(QStringLiteral("Nerova"));
    QCoreApplication::setApplicationName(QStringLiteral("Nerova"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NEROVA_VERSION));

    const CliCommand command = parseCommandLine(QCoreApplication::arguments().mid(1));
    // Tested before the verb, which is help after a failed parse.
    if (!command.error.isEmpty()) {
        std::fprintf(stderr, "nerova-cli: %s\nTry 'nerova-cli --help'.\n",
                     qUtf8Printable(command.error));
        return exitStatus(ExitCode::usage);
    }
    switch (command.verb) {
        case Verb::help:
            std::fputs(helpText().toUtf8().constData(), stdout);
            return exitStatus(ExitCode::ok);
        case Verb::version:
            std::printf("nerova-cli %s\n", NEROVA_VERSION);
            return exitStatus(ExitCode::ok);
        // These three wait on the socket themselves and need no event loop.
        case Verb::status:
            return runStatus(command);
        case Verb::disconnect:
            return runDisconnect();
        case Verb::log:
            return runLog(command);
        case Verb::list:
        case Verb::connect:
            break;
    }
    // Lives in main until exec() has returned, so the pointer handed to the coroutine stays valid
    // while the loop runs. The flag is set for connect alone.
    Providers providers({.holdsUserTunnel = command.verb == Verb::connect});
    return runInEventLoop([&providers, command]() {
        return command.verb == Verb::list ? runList(command, &providers)
                                          : runConnect(command, &providers);
    });
}
