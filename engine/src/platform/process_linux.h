#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/error.h"

namespace pelix {

// The full path of `name` in the first directory of `searchPath` (":"-separated) that holds an
// executable file of that name; empty when none does.
std::string FindProgram(const std::string& name, const std::string& searchPath);

// Runs argv[0] (a full path) with argv, no shell, `input` on its standard input (a few KB at
// most). Fails when it cannot start, is still running after `limit` (it is then killed), or
// exits other than with 0; the text then carries the start of what it wrote to standard error.
Error RunProgram(const std::vector<std::string>& argv, const std::string& input,
                 std::chrono::milliseconds limit);

}  // namespace pelix
