/*
 * Reads one line from standard input, either as it comes or, through prompt(), with the terminal's
 * echo off. Signal handlers and the normal path restore the same saved terminal settings.
 */
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/password_input.h"

namespace password_input {

namespace {

termios savedTerminal;

// Ctrl-C while echo is off would otherwise leave the user's shell typing blind.
void restoreAndDie(int signal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::optional<QString> readLine() {
    std::string line;
    // A bare newline gives an empty string, not none, because getline succeeds there.
    if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
    // Input "secret\r\n" leaves "secret\r" after getline; the carriage return would become part of
    // the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

}  // namespace

std::optional<QString> fromStandardInput() {
    return readLine();
}

bool onTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

std::optional<QString> prompt(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return std::nullopt;
    termios silent = savedTerminal;
    silent.c_lflag &= ~tcflag_t(ECHO);
    const auto previousInt = std::signal(SIGINT, restoreAndDie);
    const auto previousTerm = std::signal(SIGTERM, restoreAndDie);
    const auto previousHup = std::signal(SIGHUP, restoreAndDie);
    // The handlers are in place before echo goes off, so an interrupt in between still restores
    // it.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    std::optional<QString> line = readLine();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    std::signal(SIGHUP, previousHup);
    std::fputs("\n", stderr);
    return line;
}

}  // namespace password_input
