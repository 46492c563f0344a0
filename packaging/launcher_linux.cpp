// The commands nerova and nerova-cli (/usr/lib/nerova/nerova-launcher): holds CAP_NET_ADMIN as a
// file capability and hands it to the program beside it as an ambient capability. A file
// capability puts the process into secure-execution mode, in which GLib ignores the session bus,
// so libsecret (and with it the keyring) would be out of the program's reach; an ambient one
// leaves the mode ordinary. Ordinary also means the loader no longer drops its dangerous
// variables for us, so the launcher drops them itself: otherwise any user could load code of
// their own into a process holding the capability (LD_PRELOAD=... nerova).
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// The program beside this launcher that the command's name asks for: /usr/bin/nerova-cli starts
// the command line, anything else the window. The name is the caller's to choose, so it only
// picks between these two.
const char* programFor(const char* calledAs) {
    const std::string_view called(calledAs ? calledAs : "");
    const std::string_view name = called.substr(called.rfind('/') + 1);
    return name == "nerova-cli" ? "nerova-cli" : "nerova";
}

// Moves CAP_NET_ADMIN from the permitted into the inheritable and ambient sets.
bool passOnNetAdmin() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    constexpr unsigned bit = 1u << CAP_NET_ADMIN;  // in the first word
    if (!(data[0].permitted & bit)) return false;
    data[0].inheritable |= bit;
    if (syscall(SYS_capset, &header, data) != 0) return false;
    return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0) == 0;
}

// Variables that make the loader, Qt or GLib read code or data from a path the caller chooses:
// the loader's own list for privileged programs, then the toolkits' module paths.
bool loadsCallersCode(std::string_view entry) {
    static constexpr std::string_view kPrefixes[] = {"LD_", "QT_PLUGIN_PATH=",
        "QT_QPA_PLATFORM_PLUGIN_PATH=", "QML_IMPORT_PATH=", "QML2_IMPORT_PATH=",
        "QT_QUICK_CONTROLS_STYLE_PATH=", "GIO_EXTRA_MODULES=", "GIO_MODULE_DIR=", "GTK_PATH=",
        "GTK_MODULES=", "GTK3_MODULES=", "GCONV_PATH=", "GETCONF_DIR=", "HOSTALIASES=",
        "LOCALDOMAIN=", "LOCPATH=", "MALLOC_", "GLIBC_TUNABLES=", "NIS_PATH=", "NLSPATH=",
        "RESOLV_HOST_CONF=", "RES_OPTIONS=", "TMPDIR=", "TZDIR="};
    for (const std::string_view prefix : kPrefixes) {
        if (entry.starts_with(prefix)) return true;
    }
    return false;
}

std::vector<char*> safeEnvironment() {
    std::vector<char*> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!loadsCallersCode(*entry)) kept.push_back(*entry);
    }
    kept.push_back(nullptr);
    return kept;
}

std::string besideSelf(const char* name) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace

int main(int, char** argv) {
    // Without the capability (a file system without extended attributes) the program still
    // starts; connecting then tells the user what is missing.
    if (!passOnNetAdmin()) {
        std::fprintf(stderr, "nerova: no network administration capability to pass on\n");
    }
    const std::string program = besideSelf(programFor(argv[0]));
    std::vector<char*> environment = safeEnvironment();
    execve(program.c_str(), argv, environment.data());
    std::fprintf(stderr, "nerova: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
