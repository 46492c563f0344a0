/*
 * Checks parseCommandLine() and helpText() without starting a program. One table pairs argument
 * lists with the exact command they must give, another with a piece of the error they must cause.
 * The last test holds the help text against the exit codes and the verbs, so that the
 * documentation and the parser stay in step.
 */
#include "cli/cli_command.h"

#include <QRegularExpression>
#include <QTest>

// Lets QTest keep a CliCommand in a table column and hand it back through QFETCH.
Q_DECLARE_METATYPE(CliCommand)

class CliCommandTest : public QObject {
    Q_OBJECT

  private slots:
    void parses_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CliCommand>("expected");
        // Fields a row leaves out hold their default values, so an option the parser set by
        // mistake differs from the expected command.
        QTest::newRow("status") << QStringList{"status"} << CliCommand{.verb = Verb::status};
        QTest::newRow("status json")
            << QStringList{"status", "--json"} << CliCommand{.verb = Verb::status, .json = true};
        QTest::newRow("list json")
            << QStringList{"list", "--json"} << CliCommand{.verb = Verb::list, .json = true};
        QTest::newRow("connect by name") << QStringList{"connect", "office"}
                                         << CliCommand{.verb = Verb::connect, .profile = "office"};
        QTest::newRow("password option before the profile")
            << QStringList{"connect", "--password-stdin", "home vpn"}
            << CliCommand{.verb = Verb::connect, .profile = "home vpn", .passwordStdin = true};
        // After "--" a dash no longer starts an option, so "-odd" is read as the profile's name.
        QTest::newRow("profile starting with a dash after --")
            << QStringList{"connect", "--", "-odd"}
            << CliCommand{.verb = Verb::connect, .profile = "-odd"};
        QTest::newRow("disconnect")
            << QStringList{"disconnect"} << CliCommand{.verb = Verb::disconnect};
        QTest::newRow("log") << QStringList{"log"} << CliCommand{.verb = Verb::log};
        QTest::newRow("log -f") << QStringList{"log", "-f"}
                                << CliCommand{.verb = Verb::log, .follow = true};
        QTest::newRow("log --follow")
            << QStringList{"log", "--follow"} << CliCommand{.verb = Verb::log, .follow = true};
        // Help anywhere explains rather than fails, even beside a mistake.
        QTest::newRow("help") << QStringList{"--help"} << CliCommand{.verb = Verb::help};
        QTest::newRow("help after a bad option")
            << QStringList{"connect", "--bogus", "-h"} << CliCommand{.verb = Verb::help};
        QTest::newRow("version") << QStringList{"--version"} << CliCommand{.verb = Verb::version};
    }

    void parses() {
        QFETCH(QStringList, arguments);
        QFETCH(CliCommand, expected);
        const CliCommand parsed = parseCommandLine(arguments);
        // Checked before the comparison, so a refused row prints the parser's own message instead
        // of a bare mismatch.
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QCOMPARE(parsed, expected);
    }

    void rejects_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("nothing") << QStringList{} << "no command";
        QTest::newRow("unknown command") << QStringList{"up"} << "unknown command 'up'";
        QTest::newRow("connect without a profile") << QStringList{"connect"} << "needs a profile";
        // An empty string is still an argument that was given, so its message differs from that of
        // the row without a profile.
        QTest::newRow("connect with an empty profile") << QStringList{"connect", ""} << "empty";
        QTest::newRow("two profiles")
            << QStringList{"connect", "a", "b"} << "unexpected argument 'b'";
        QTest::newRow("operand to status") << QStringList{"status", "x"} << "unexpected";
        // Options of one command are not silently taken by another.
        QTest::newRow("json on connect")
            << QStringList{"connect", "a", "--json"} << "connect does not take --json";
        QTest::newRow("password on status")
            << QStringList{"status", "--password-stdin"} << "does not take --password-stdin";
        QTest::newRow("follow on status") << QStringList{"status", "-f"} << "does not take -f";
        // The first argument is taken as the command whatever it looks like, hence "unknown
        // command" rather than a complaint about an option.
        QTest::newRow("options before the command")
            << QStringList{"--json", "status"} << "unknown command '--json'";
        QTest::newRow("typo") << QStringList{"log", "--folow"} << "does not take --folow";
    }

    void rejects() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        const CliCommand parsed = parseCommandLine(arguments);
        QVERIFY2(parsed.error.contains(says), qPrintable(parsed.error));
    }

    // Scripts read the statuses from --help: each one the program can end with is there with
    // its number, and the help names every command the parser takes.
    void helpDocumentsEveryExitStatusAndCommand() {
        const QString help = helpText();
        // The list is written by hand: a new exit code is checked against the help only once it is
        // added here.
        for (const ExitCode code :
             {ExitCode::ok, ExitCode::failed, ExitCode::usage, ExitCode::notConnected,
              ExitCode::noProfile, ExitCode::noPassword, ExitCode::alreadyRunning}) {
            // For code 3 the pattern is a line start, two spaces, "3", two spaces and some text.
            // The spaces on both sides keep 1 from matching a row for 12.
            const QRegularExpression row(QStringLiteral("\\n  %1  \\S").arg(exitStatus(code)));
            QVERIFY2(help.contains(row), qPrintable(QString::number(exitStatus(code))));
        }
        for (const char* verb : {"status", "list", "connect", "disconnect", "log"}) {
            QVERIFY2(help.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(verb))), verb);
            // Other errors are accepted here: a bare "connect" fails for want of a profile, yet
            // the verb itself was recognised.
            QVERIFY(!parseCommandLine({QLatin1String(verb)}).error.startsWith("unknown command"));
        }
    }
};

QTEST_GUILESS_MAIN(CliCommandTest)
#include "cli_command_test.moc"
