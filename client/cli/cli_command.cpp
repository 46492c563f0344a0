/*
 * Turns the arguments after the program's name into one CliCommand, and holds the help text. A
 * table gives each command its verb, the options it takes and whether it needs a profile; the
 * parser looks up the first argument there and checks the rest against that row. Parsing stops at
 * the first problem and reports it through the error field, so callers test error before they look
 * at verb.
 */
#include "cli/cli_command.h"

#include <QMap>
#include <QSet>

namespace {

struct VerbRule {
    Verb verb;
    QSet<QString> options;  // the options this command takes
    bool takesProfile;
};

// Built on the first call and returned by reference, so the iterators from constFind and constEnd
// in the parser belong to the same map. A new option needs its name here and a branch in the
// parser.
const QMap<QString, VerbRule>& verbRules() {
    static const QMap<QString, VerbRule> rules{
        {QStringLiteral("status"), {Verb::status, {QStringLiteral("--json")}, false}},
        {QStringLiteral("list"), {Verb::list, {QStringLiteral("--json")}, false}},
        {QStringLiteral("connect"), {Verb::connect, {QStringLiteral("--password-stdin")}, true}},
        {QStringLiteral("disconnect"), {Verb::disconnect, {}, false}},
        {QStringLiteral("log"),
         {Verb::log, {QStringLiteral("--follow"), QStringLiteral("-f")}, false}},
    };
    return rules;
}

// Only error is set, so verb keeps its default, help; a caller that skipped the error test would
// show the help and report success.
CliCommand failure(QString message) {
    return CliCommand{.error = std::move(message)};
}

}  // namespace

CliCommand parseCommandLine(const QStringList& arguments) {
    // Help and version win wherever they stand, so "connect --help" explains instead of failing.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) return {};
        if (argument == QLatin1String("--version")) return CliCommand{.verb = Verb::version};
    }
    if (arguments.isEmpty()) return failure(QStringLiteral("no command given"));
    const QString name = arguments.first();
    const auto rule = verbRules().constFind(name);
    // Options cannot come before the command: "--json status" fails here with unknown command
    // '--json'.
    if (rule == verbRules().constEnd()) {
        return failure(QStringLiteral("unknown command '%1'").arg(name));
    }
    CliCommand command{.verb = rule->verb};
    bool optionsEnded = false;
    QStringList operands;
    for (const QString& argument : arguments.mid(1)) {
        // A lone "-" counts as an operand, and after "--" everything does, a second "--" included.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) ||
            argument == QLatin1String("-")) {
            operands.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;  // a profile whose name begins with "-"
        } else if (!rule->options.contains(argument)) {
            return failure(QStringLiteral("%1 does not take %2").arg(name, argument));
        } else if (argument == QLatin1String("--json")) {
            command.json = true;
        } else if (argument == QLatin1String("--password-stdin")) {
            command.passwordStdin = true;
        } else {
            // The table check above lets only --follow and -f get this far; an option added to the
            // table without its own branch would set follow.
            command.follow = true;
        }
    }
    if (rule->takesProfile) {
        if (operands.isEmpty()) return failure(QStringLiteral("%1 needs a profile").arg(name));
        // Taken out of the list, so what is left is surplus: "connect home office" keeps home and
        // reports office below.
        command.profile = operands.takeFirst();
        // An argument of "" is an operand too, so the list can be non-empty and the name still
        // empty.
        if (command.profile.isEmpty()) return failure(QStringLiteral("the profile is empty"));
    }
    if (!operands.isEmpty()) {
        return failure(QStringLiteral("unexpected argument '%1'").arg(operands.first()));
    }
    return command;
}

// The exit statuses repeat the values of ExitCode and the commands repeat the table above, so a
// change to either belongs here too.
QString helpText() {
    return QStringLiteral(
        "Usage: nerova-cli <command> [options]\n"
        "\n"
        "Connects the profiles saved by the Nerova window, from a terminal or a script.\n"
        "The tunnel lives in the process that connected it: `connect` stays in the\n"
        "foreground until Ctrl-C, SIGTERM or `nerova-cli disconnect` from another shell.\n"
        "One process of the user holds a tunnel at a time, the Nerova window or a\n"
        "`connect`; status, disconnect and log reach whichever holds it.\n"
        "\n"
        "Commands:\n"
        "  status [--json]              the tunnel's state, profile and traffic\n"
        "  list [--json]                the saved profiles\n"
        "  connect <profile> [--password-stdin]\n"
        "                               connects the profile (its name or id) and holds the\n"
        "                               tunnel; the password is read from standard input with\n"
        "                               --password-stdin, else taken from the credential\n"
        "                               store, else asked for on the terminal\n"
        "  disconnect                   ends the tunnel of the window or the running connect\n"
        "  log [-f|--follow]            the client log of the process holding the tunnel;\n"
        "                               --follow goes on printing until the tunnel ends\n"
        "\n"
        "Options:\n"
        "  -h, --help                   this text\n"
        "  --version                    the version\n"
        "\n"
        "Exit status:\n"
        "  0  success (status: a tunnel is held)\n"
        "  1  the connection failed, or the process holding the tunnel did not answer\n"
        "  2  wrong usage\n"
        "  3  not connected: no process holds a tunnel\n"
        "  4  no saved profile has that name or id, or several share the name\n"
        "  5  no credentials: the profile has no user name, or no password was stored,\n"
        "     given on standard input or typed\n"
        "  6  another process (the Nerova window or a nerova-cli) already holds a tunnel\n");
}
