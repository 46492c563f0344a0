// Shell commands for the tests that set up namespaces and links with iproute2.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelix::test {

// Runs `command`; a failure fails the test, and the caller may stop on the result.
inline bool sh(const std::string& command) {
    const int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << command;
    return rc == 0;
}

// What `command` writes to its standard output; empty when it cannot be started.
inline std::string capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace pelix::test
