#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/error.h"

namespace pelix::e2e {

using namespace std::chrono_literals;

// A program started by a test. Its standard output and error go to one pipe, which is collected
// (and echoed to the test's stderr, so a failing test shows them). The child is killed when this
// object goes away, and also when the thread that started it dies, so a crashing test leaves
// nothing running: start children from the test's own thread.
class ChildProcess {
  public:
    // argv[0] is looked up in PATH.
    static Result<std::unique_ptr<ChildProcess>> start(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    Error signal(int sig);

    // True once the output holds `text`; false when the time is up or the output ended first.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout);
    std::string output() const;
    // True once the child and everything it started have closed their output.
    bool waitForOutputEnd(std::chrono::milliseconds timeout);

    // The exit code (128 + signal number when killed by one), or nothing while still running
    // after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL if it has not ended after `grace`; the exit code as from wait().
    int stop(std::chrono::milliseconds grace = 3s);

  private:
    ChildProcess(pid_t pid, int pidFd, int outFd, int wakeFd);
    void collect();

    pid_t pid_;
    int pidFd_;
    int outFd_;
    int wakeFd_;  // ends the collecting thread
    std::optional<int> exitCode_;
    mutable std::mutex mu_;
    std::condition_variable grown_;
    std::string output_;
    bool outputEnded_ = false;
    // Last: the collecting thread uses the members above from its first step, so they must be
    // built before it starts.
    std::thread reader_;
};

struct RunResult {
    int exitCode = 0;
    std::string output;
};

// Runs a program to its end; one still running after `timeout` is killed and fails the call.
Result<RunResult> RunCommand(const std::vector<std::string>& argv,
                             std::chrono::milliseconds timeout = 30s);

}  // namespace pelix::e2e
