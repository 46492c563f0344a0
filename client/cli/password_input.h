#pragma once

#include <QString>
#include <optional>

// Reading a password from the person or script that started the program.
namespace password_input {

// The first line of standard input without its line end; none when input ends before any
// character.
std::optional<QString> fromStandardInput();
// Whether standard input is a terminal a person could type on.
bool onTerminal();
// Shows the prompt on standard error and reads a line from the terminal without echo; none
// when input ends. The terminal's echo comes back even when the program is interrupted.
std::optional<QString> prompt(const QString& text);

}  // namespace password_input
