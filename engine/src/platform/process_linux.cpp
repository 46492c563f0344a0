/*
 * Finds a program on a search path and runs one without a shell, under a time limit. RunProgram
 * puts the whole input into a pipe and closes the writing end before it spawns the child, so it
 * never has to feed and watch the child at once. It then waits on a process descriptor, kills the
 * child when time runs out, reaps it, and only then reads standard error to word a failure.
 */
#include "platform/process_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/sys_error_linux.h"
#include "platform/unique_fd_linux.h"

extern char** environ;

namespace pelix {

namespace {

constexpr size_t kMaxInput = 4096;  // fits a pipe's buffer, so writing it never blocks
constexpr size_t kErrorExcerpt = 200;

// Returns 0 or an errno value, which the caller hands to SysError. Both ends are close-on-exec, so
// the child keeps only the copies made by dup2.
int makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return errno;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return 0;
}

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > kErrorExcerpt) line.resize(kErrorExcerpt);
    return line;
}

// Stops once 200 bytes or more are held; a single read can bring up to 512, so firstLine cuts the
// rest. On the non-blocking pipe an empty buffer gives -1 and ends the loop just as end of file
// does.
std::string readAvailable(int fd) {
    std::string out;
    char buf[512];
    ssize_t n;
    while (out.size() < kErrorExcerpt && (n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, n);
    return out;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::string& searchPath) {
    std::istringstream dirs(searchPath);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry, as in "/sbin::/bin", is passed over rather than taken as the current
        // directory.
        if (dir.empty()) continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

Error RunProgram(const std::vector<std::string>& argv, const std::string& input,
                 std::chrono::milliseconds limit) {
    if (argv.empty()) return Error("run: no program given");
    const std::string& program = argv[0];
    if (input.size() > kMaxInput) return Error("run " + program + ": input too large");

    // The input goes into the pipe before the program starts, so an early exit of the program
    // cannot break our write.
    UniqueFd inRead, inWrite, errRead, errWrite;
    if (int e = makePipe(inRead, inWrite)) return SysError("run " + program, e);
    if (int e = makePipe(errRead, errWrite)) return SysError("run " + program, e);
    if (::write(inWrite.get(), input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return SysError("run " + program, errno);
    // With the only writing end shut, the child reads the input and then end of file instead of
    // waiting for more.
    inWrite.reset();
    // A process the child left behind may still hold the writing end; a blocking read would then
    // wait for it.
    if (::fcntl(errRead.get(), F_SETFL, O_NONBLOCK) < 0) return SysError("run " + program, errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawnErr =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnErr != 0) return SysError("run " + program, spawnErr);
    errWrite.reset();

    UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Saved now, as kill and waitpid can overwrite errno before it is reported.
    const int pidFdErr = errno;
    bool timedOut = false;
    if (pidFd.get() < 0) {
        ::kill(pid, SIGKILL);
    } else {
        pollfd p{pidFd.get(), POLLIN, 0};
        int r;
        while ((r = ::poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
        }
        if (r == 0) {
            timedOut = true;
            ::kill(pid, SIGKILL);
        }
    }
    // Reached on every path after a successful spawn, killed or not, so that no zombie stays
    // behind.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    if (pidFd.get() < 0) return SysError("run " + program + ": pidfd_open", pidFdErr);
    if (timedOut)
        return Error("run " + program + ": no answer within " + std::to_string(limit.count()) +
                     " ms");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    std::string text = "run " + program + ": ";
    text += WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                              : "killed by signal " + std::to_string(WTERMSIG(status));
    if (auto said = firstLine(readAvailable(errRead.get())); !said.empty()) text += ": " + said;
    return Error(std::move(text));
}

}  // namespace pelix
