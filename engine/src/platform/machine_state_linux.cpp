#include "platform/machine_state_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/sys_error_linux.h"
#include "platform/unique_fd_linux.h"

namespace pelix {

namespace {

// The first line; a file without it is not ours.
constexpr char kHeader[] = "nerova-machine-state 1";
constexpr char kFileName[] = "nerova-machine-state";
// Far above what a run records; a larger file is not ours either.
constexpr off_t kMaxFileSize = 64 * 1024;

bool validKey(const std::string& key) {
    if (key.empty()) return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-'))
            return false;
    return true;
}

bool validValue(const std::string& value) {
    return value.find_first_of(std::string("\n\0", 2)) == std::string::npos;
}

// Parses the file's text; on failure `problem` says where it went wrong.
std::map<std::string, std::string> parse(const std::string& text, std::string& problem) {
    std::map<std::string, std::string> entries;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        problem = "not a state file of this program";
        return {};
    }
    for (int n = 2; std::getline(in, line); ++n) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        if (space == std::string::npos || !validKey(key)) {
            problem = "bad line " + std::to_string(n);
            return {};
        }
        entries[key] = line.substr(space + 1);
    }
    return entries;
}

// Reads the file without following a link to somewhere else; `problem` is set when a file is
// there but unusable. Missing: empty, no problem.
std::string readFile(const std::string& path, std::string& problem) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT) problem = SysError("open", errno).text();
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        problem = SysError("stat", errno).text();
        return {};
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > kMaxFileSize) {
        problem = "not a regular file of this user of at most 64 KiB";
        return {};
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = SysError("read", errno).text();
            return {};
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return text;
}

bool privateDir(const std::string& dir) {
    struct stat st {};
    return !dir.empty() && dir[0] == '/' && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

MachineState::MachineState(std::string path) : path_(std::move(path)) {}

Error MachineState::own(bool* busy) {
    if (lockFd_.get() >= 0) return {};
    const std::string lockPath = path_ + ".lock";
    // Never removed: a process that opened it just before would lock a file no one else sees.
    UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return SysError("open " + lockPath, errno);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err != EWOULDBLOCK) return SysError("lock " + lockPath, err);
        if (busy) *busy = true;
        return Error("machine state: another process of this user holds its changes");
    }
    lockFd_ = std::move(fd);
    load();
    return {};
}

void MachineState::disown() {
    lockFd_.reset();
}

void MachineState::load() {
    std::string problem;
    const std::string text = readFile(path_, problem);
    std::map<std::string, std::string> found;
    if (problem.empty() && !text.empty()) found = parse(text, problem);
    if (!problem.empty()) {
        ::unlink(path_.c_str());  // removes a link itself, never what it points to
        loadProblem_ = std::move(problem);
        return;
    }
    // Whatever is in the file now was left by an owner that is gone. Kept until undone: the
    // file keeps naming it if this run ends badly too.
    for (const auto& [key, value] : found) {
        entries_.emplace(key, value);
        leftovers_.emplace(key, value);
    }
}

Error MachineState::Put(const std::string& key, const std::string& value) {
    if (!validKey(key) || !validValue(value))
        return Error("machine state: bad entry \"" + key + "\"");
    std::lock_guard lock(mu_);
    if (path_.empty()) return {};
    if (Error e = own()) return e;
    entries_[key] = value;
    return write();
}

Error MachineState::Drop(const std::string& key) {
    std::lock_guard lock(mu_);
    if (lockFd_.get() < 0 || entries_.erase(key) == 0) return {};
    Error e = write();
    // The file is gone with the last entry: nothing of this run is left to guard.
    if (!e && entries_.empty()) disown();
    return e;
}

MachineState::Leftovers MachineState::TakeLeftovers() {
    std::lock_guard lock(mu_);
    Leftovers out;
    if (path_.empty()) return out;
    bool busy = false;
    const Error e = own(&busy);
    // The owner's changes stand: none of it is a leftover.
    if (busy) return out;
    out.entries = std::move(leftovers_);
    out.problem = e ? e.text() : std::move(loadProblem_);
    leftovers_.clear();
    loadProblem_.clear();
    if (entries_.empty()) disown();
    return out;
}

Error MachineState::write() {
    if (entries_.empty()) {
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
            return SysError("remove " + path_, errno);
        return {};
    }
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [key, value] : entries_) text += key + " " + value + "\n";

    const std::string temp = path_ + ".new";
    ::unlink(temp.c_str());  // a leftover of a write cut short
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return SysError("create " + temp, errno);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::unlink(temp.c_str());
            return SysError("write " + temp, err);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0 || ::rename(temp.c_str(), path_.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return SysError("save " + path_, err);
    }
    return {};
}

std::string DefaultMachineStatePath() {
    std::string candidates[3];
    if (const char* xdg = ::secure_getenv("XDG_RUNTIME_DIR")) candidates[0] = xdg;
    candidates[1] = "/run/user/" + std::to_string(::geteuid());
    if (::geteuid() == 0) candidates[2] = "/run";
    for (const auto& dir : candidates)
        if (privateDir(dir)) return dir + "/" + kFileName;
    return {};
}

}  // namespace pelix
