#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol_client.h"
#include "server_process.h"

namespace pelix::e2e {

inline constexpr char kAlicePassword[] = "correct horse battery staple";  // over 16 bytes

// Each test starts its own pelix-server in the server namespace; outside with-netns.sh the
// tests are skipped.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env_ = Environment::fromProcess();
        if (!env_) GTEST_SKIP() << kNotInFixture;
    }

    // Users alice and bob ("hunter2"), then `extra`.
    std::unique_ptr<ServerProcess> startServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--user", std::string("alice:") + kAlicePassword, "--user",
                                         "bob:hunter2"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto server = ServerProcess::start(*env_, args);
        if (!server.ok()) {
            ADD_FAILURE() << server.error.text();
            return nullptr;
        }
        return std::move(server.value);
    }

    std::optional<Environment> env_;
};

}  // namespace pelix::e2e
