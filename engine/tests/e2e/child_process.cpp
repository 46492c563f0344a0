/*
 * Runs a program with its output on a pipe and follows it along two separate paths. A background
 * thread runs collect(), which appends pipe data to output_ under mu_ and wakes waiters through
 * grown_, while the caller polls a pidfd and reaps the child with waitpid(). Exit and end of
 * output are therefore separate events, and RunCommand() waits for the first and then the second.
 * exitCode_ is set in wait() alone, without mu_, so signal(), wait() and stop() belong on one
 * thread.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace pelix::e2e {
namespace {

Error systemError(const std::string& what) {
    return Error(what + ": " + std::strerror(errno));
}

// poll() takes an int and waits without limit when it is negative, so milliseconds::max(), which
// stop() passes after SIGKILL, becomes -1, while 3s becomes 3000.
int pollTimeout(std::chrono::milliseconds timeout) {
    return timeout.count() > INT_MAX ? -1 : static_cast<int>(timeout.count());
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void execChild(char* const* argv, int outFd, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent died before the line above
    // A signal mask survives exec: without this, a SIGTERM blocked in the calling thread would
    // stay blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The copies made by dup2() lack close-on-exec, so they outlive exec while both original pipe
    // ends close.
    dup2(outFd, STDOUT_FILENO);
    dup2(outFd, STDERR_FILENO);
    // Returns only on failure. start() has succeeded by then, so the caller learns of it from the
    // output and exit code 127.
    execvp(argv[0], argv);
    static constexpr char kFailed[] = "exec failed\n";
    [[maybe_unused]] auto n = write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
    _exit(127);
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const std::vector<std::string>& argv) {
    if (argv.empty()) return Error("no program to start");
    std::vector<char*> args;
    // Built before fork(), since allocating memory in the child is not async-signal-safe. The
    // pointers borrow from `argv`.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return systemError("pipe");
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        Error e = systemError("fork");
        close(pipeFds[0]);
        close(pipeFds[1]);
        return e;
    }
    if (pid == 0) execChild(args.data(), pipeFds[1], parent);
    // While the parent held a write end, read() in collect() would never report the end of output.
    close(pipeFds[1]);
    // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const int wakeFd = eventfd(0, EFD_CLOEXEC);
    if (pidFd < 0 || wakeFd < 0) {
        Error e = systemError("pidfd_open/eventfd");
        // The child is already running here, so it is killed and reaped rather than left as a
        // zombie.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        for (int fd : {pipeFds[0], pidFd, wakeFd}) {
            if (fd >= 0) close(fd);
        }
        return e;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pidFd, pipeFds[0], wakeFd));
}

ChildProcess::ChildProcess(pid_t pid, int pidFd, int outFd, int wakeFd)
    : pid_(pid), pidFd_(pidFd), outFd_(outFd), wakeFd_(wakeFd), reader_([this] { collect(); }) {}

ChildProcess::~ChildProcess() {
    if (!exitCode_) stop(1s);
    // Something the child started may still hold the pipe open: stop collecting anyway.
    if (!waitForOutputEnd(1s)) {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
    // Joined before the descriptors are closed, because the thread still polls them and a closed
    // number can be reused.
    reader_.join();
    for (int fd : {outFd_, pidFd_, wakeFd_}) close(fd);
}

void ChildProcess::collect() {
    char chunk[4096];
    for (;;) {
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
        if (fds[1].revents != 0) break;
        const ssize_t n = read(outFd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        [[maybe_unused]] auto echoed = write(STDERR_FILENO, chunk, static_cast<size_t>(n));
        std::lock_guard lock(mu_);
        output_.append(chunk, static_cast<size_t>(n));
        grown_.notify_all();
    }
    std::lock_guard lock(mu_);
    outputEnded_ = true;
    grown_.notify_all();
}

Error ChildProcess::signal(int sig) {
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (exitCode_) return Error("process " + std::to_string(pid_) + " has ended");
    if (kill(pid_, sig) != 0) return systemError("kill");
    return {};
}

bool ChildProcess::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // The end of output also ends the wait, so the search is repeated to tell the two cases apart.
    // Searching all of output_ finds text split over two reads.
    return grown_.wait_for(lock, timeout, [&] {
        return output_.find(text) != std::string::npos || outputEnded_;
    }) && output_.find(text) != std::string::npos;
}

bool ChildProcess::waitForOutputEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return grown_.wait_for(lock, timeout, [&] { return outputEnded_; });
}

std::string ChildProcess::output() const {
    std::lock_guard lock(mu_);
    return output_;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (exitCode_) return exitCode_;
    // A pidfd becomes readable when the process ends, so the waitpid() below has a child ready to
    // reap.
    pollfd p{pidFd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, pollTimeout(timeout));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return std::nullopt;
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid_) return std::nullopt;
    // Death by SIGKILL gives 128 + 9 = 137; a plain exit(3) gives 3.
    exitCode_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return exitCode_;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (exitCode_) return *exitCode_;
    kill(pid_, SIGTERM);
    if (const auto code = wait(grace)) return *code;
    kill(pid_, SIGKILL);
    return *wait(std::chrono::milliseconds::max());
}

Result<RunResult> RunCommand(const std::vector<std::string>& argv,
                             std::chrono::milliseconds timeout) {
    auto child = ChildProcess::start(argv);
    if (!child.ok()) return child.error;
    const auto code = child.value->wait(timeout);
    if (!code) {
        child.value->stop(0ms);
        return Error(argv[0] + " still running after " + std::to_string(timeout.count()) + " ms");
    }
    // The last output may still be in the pipe after the exit. A grandchild holding it open costs
    // one second, not the result.
    child.value->waitForOutputEnd(1s);
    return RunResult{*code, child.value->output()};
}

}  // namespace pelix::e2e
