/*
 * Opens a socket inside a named network namespace by entering that namespace on a short-lived
 * thread, so the caller's thread stays where it was.
 */
#include "netns_socket.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace pelix::e2e {

Result<int> SocketInNamespace(const std::string& ns, int domain, int type, int protocol) {
    Result<int> result;
    // setns moves only the calling thread; joining before the return keeps the captured references
    // valid and result fully written.
    std::thread([&] {
        const int nsFd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0) {
            result = Error("enter namespace " + ns + ": " + std::strerror(errno));
        } else {
            const int fd = socket(domain, type | SOCK_CLOEXEC, protocol);
            if (fd < 0) {
                result = Error(std::string("socket: ") + std::strerror(errno));
            } else {
                result = fd;
            }
        }
        // The socket stays bound to the namespace it was created in, so it outlives both this
        // descriptor and the thread.
        if (nsFd >= 0) close(nsFd);
    }).join();
    return result;
}

}  // namespace pelix::e2e
